// SPDX-License-Identifier: MIT
// The notebooks open in this run, one window each: opening a folder that has a window
// brings that window forward; a new window records its folder as a known notebook
// ("FOLDER: <path>") and among the notebooks to reopen at the next start, and keeps
// its frame under the folder's path. Closing a window closes its notebook (the window
// saves the open note and writes the index); the last window closed stays among the
// notebooks to reopen.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "platform/app_paths.h"

namespace platform {
class FileCoordinator;
class UserDefaults;
}  // namespace platform
class ZPNotebookWindow;

class ZPDocumentController : public QObject {
  Q_OBJECT
 public:
  // The folders of the notebooks open when the program last ran, in the order opened.
  static constexpr char kOpenNotebooksKey[] = "ZPOpenNotebooks";
  static std::string knownNotebookKey(const std::string& folder) { return "FOLDER: " + folder; }
  static std::string windowFrameKey(const std::string& folder) { return "NSWindow Frame " + folder; }

  ZPDocumentController(platform::UserDefaults& defaults, platform::XdgEnvironment env,
                       platform::FileCoordinator* coordinator, QObject* parent = nullptr);
  ~ZPDocumentController() override;

  // Runs for every window made, before it shows (the live settings, the menus).
  void setWindowMadeHook(std::function<void(ZPNotebookWindow&)> hook) { windowMade_ = std::move(hook); }

  // The window of the folder, made and shown when there is none, brought forward;
  // with a note's name, the name is typed into its search field as the user would.
  ZPNotebookWindow* openNotebook(const std::string& folder, const QString& note = {});
  // The notebooks open when the program last ran that still exist; how many opened.
  int reopenLastNotebooks();

  // The notebook window the user used last, or none.
  ZPNotebookWindow* frontWindow() const;
  std::vector<ZPNotebookWindow*> windows() const;
  bool hasOpenDocuments() const { return !windows_.empty(); }

  // Shows and raises every window when none is active, else hides them all.
  void toggleWindows();
  // From here on windows that close (as the program quits) stay among the notebooks
  // to reopen.
  void prepareToQuit() { quitting_ = true; }

 signals:
  void windowOpened(ZPNotebookWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void forget(ZPNotebookWindow* window);
  void rememberOpenNotebooks();

  platform::UserDefaults& defaults_;
  platform::XdgEnvironment env_;
  platform::FileCoordinator* coordinator_;
  std::function<void(ZPNotebookWindow&)> windowMade_;
  // The open windows, the last used last, each beside its QObject, by which its
  // destruction is told (when it no longer is a window).
  struct OpenWindow {
    const QObject* object;
    ZPNotebookWindow* window;
  };
  std::vector<OpenWindow> windows_;
  bool quitting_ = false;
};
