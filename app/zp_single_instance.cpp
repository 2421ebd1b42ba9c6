// SPDX-License-Identifier: MIT
#include "app/zp_single_instance.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace {

// A message is one line of JSON: the array of arguments; the answer is "ok".
constexpr char kAnswer[] = "ok\n";
// Longer lines are not a later run of ours.
constexpr qint64 kMaxMessageBytes = 1 << 20;

}  // namespace

// The first run and every later run must arrive at the same name, so it depends on nothing but the
// text of the settings path; two spellings of one folder give two sockets. Twelve hex digits of
// the hash keep the name short, since local socket paths have a small length limit.
std::filesystem::path ZPSingleInstance::socketPathFor(const std::filesystem::path& configHome, const char* runtimeDir) {
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(configHome.string()), QCryptographicHash::Sha1).toHex().left(12);
  const std::string name = "zephnote-" + hash.toStdString() + ".socket";
  // An empty or relative runtime folder is passed over, as a relative one would depend on where
  // the program was started.
  if (runtimeDir && *runtimeDir == '/') return std::filesystem::path(runtimeDir) / name;
  return configHome / "Zephnote" / name;
}

ZPSingleInstance::ZPSingleInstance(std::filesystem::path socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
  // Has to come before listen(), which applies the option when it creates the socket.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) readConnection(socket);
  });
}

bool ZPSingleInstance::handOver(const std::vector<std::string>& arguments) const {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath_.string()));
  if (!socket.waitForConnected(kHandOverTimeoutMs)) return false;
  QJsonArray array;
  for (const std::string& argument : arguments) array.append(QString::fromStdString(argument));
  // Compact JSON escapes a newline inside an argument, so the one raw newline is the end mark that
  // canReadLine() looks for on the other side.
  socket.write(QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n');
  if (!socket.waitForBytesWritten(kHandOverTimeoutMs)) return false;
  // The answer may come in pieces. Each wait has its own time limit, so the whole exchange can
  // last longer than kHandOverTimeoutMs.
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(kHandOverTimeoutMs)) return false;
  return socket.readLine() == kAnswer;
}

bool ZPSingleInstance::listen() {
  const QString name = QString::fromStdString(socketPath_.string());
  std::error_code error;
  std::filesystem::create_directories(socketPath_.parent_path(), error);
  if (server_.listen(name)) return true;
  if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
  // Someone answers there: another instance. Nobody: a socket left by a crash.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(200)) return false;
  // Done only after the probe found nobody: removing the name under a live instance would cut it
  // off from later runs.
  QLocalServer::removeServer(name);
  return server_.listen(name);
}

void ZPSingleInstance::readConnection(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    // A partial line stays in the socket's buffer and is looked at again when more bytes come; the
    // size limit applies while no newline has arrived.
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
      return;
    }
    const QJsonDocument message = QJsonDocument::fromJson(socket->readLine());
    if (!message.isArray()) {
      socket->abort();
      return;
    }
    QStringList arguments;
    for (const QJsonValue& value : message.array()) arguments << value.toString();
    // Answered before the signal goes out, so the later run need not wait while connected slots
    // act on the arguments.
    socket->write(kAnswer);
    socket->flush();
    emit argumentsReceived(arguments);
  });
}
