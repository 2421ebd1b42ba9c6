// SPDX-License-Identifier: MIT
// One running Zephnote per user and settings folder: the first run listens on a local
// socket in the user's runtime folder (private to the user); a later run connects,
// hands over its arguments and exits, and the first run acts on them. Settings folders
// apart (another XDG_CONFIG_HOME) make instances apart, each with its own socket.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

class ZPSingleInstance : public QObject {
  Q_OBJECT
 public:
  // How long a later run waits for the running one to take its arguments.
  static constexpr int kHandOverTimeoutMs = 2000;

  // The socket of the instance for a settings folder: in $XDG_RUNTIME_DIR when it is
  // set, else in the settings folder itself.
  static std::filesystem::path socketPathFor(const std::filesystem::path& configHome, const char* runtimeDir);

  explicit ZPSingleInstance(std::filesystem::path socketPath, QObject* parent = nullptr);

  // A later run: hands the arguments to the running instance; false when none runs
  // (or it did not answer in time).
  bool handOver(const std::vector<std::string>& arguments) const;
  // The first run: listens for later runs; a socket left by a run that ended without
  // closing it is replaced. False when another instance listens already.
  bool listen();

 signals:
  void argumentsReceived(const QStringList& arguments);

 private:
  void readConnection(class QLocalSocket* socket);

  std::filesystem::path socketPath_;
  QLocalServer server_;
};
