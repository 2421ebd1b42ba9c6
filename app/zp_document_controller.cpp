// SPDX-License-Identifier: MIT
#include "app/zp_document_controller.h"

#include <QEvent>

#include <algorithm>
#include <filesystem>

#include "app/zp_notebook_window.h"
#include "app/zp_search_field.h"
#include "platform/user_defaults.h"

// Opens, tracks and reopens notebook windows, with at most one for a folder. windows_ runs from
// least to most recently used: openNotebook appends, the event filter moves an activated window to
// the end, and closing or destruction removes it. The list of open folders is written to defaults
// when a window opens or is forgotten, and reopenLastNotebooks reads it at a later start.
ZPDocumentController::ZPDocumentController(platform::UserDefaults& defaults, platform::XdgEnvironment env,
                                           platform::FileCoordinator* coordinator, QObject* parent)
    : QObject(parent), defaults_(defaults), env_(std::move(env)), coordinator_(coordinator) {}

ZPDocumentController::~ZPDocumentController() {
  // Windows still open when the program ends close their notebooks here, each saving
  // its note and index, and stay among the notebooks to reopen.
  const std::vector<ZPNotebookWindow*> open = windows();
  windows_.clear();
  for (ZPNotebookWindow* window : open) {
    // Without the filter, closing no longer reaches forget, so the saved list of notebooks stays
    // whole.
    window->removeEventFilter(this);
    disconnect(window, nullptr, this, nullptr);
    if (window->isVisible()) window->close();
    // A close with WA_DeleteOnClose defers the deletion to the event loop, so the window still
    // exists here and can be deleted at once.
    delete window;
  }
}

ZPNotebookWindow* ZPDocumentController::openNotebook(const std::string& folder, const QString& note) {
  std::filesystem::path standard = std::filesystem::path(folder).lexically_normal();
  // "/srv/notes/" becomes "/srv/notes", so both spellings match the same open window and share the
  // same keys in defaults.
  if (!standard.has_filename() && standard != standard.root_path()) standard = standard.parent_path();
  const std::string path = standard.string();
  ZPNotebookWindow* window = nullptr;
  for (const OpenWindow& open : windows_)
    if (open.window->folderViewController()->baseURL() == path) window = open.window;
  if (!window) {
    window = new ZPNotebookWindow(defaults_, env_, path, {}, coordinator_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->installEventFilter(this);
    // When destroyed is emitted only the QObject part is left, so the entry is found by its stored
    // QObject pointer.
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
      windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                    [gone](const OpenWindow& open) { return open.object == gone; }),
                     windows_.end());
    });
    if (const std::optional<platform::UserDefaults::Bytes> frame = defaults_.dataForKey(windowFrameKey(path)))
      window->restoreGeometry(QByteArray(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size())));
    windows_.push_back({window, window});
    defaults_.setBool(knownNotebookKey(path), true);
    // Must follow the push, because the saved list is built from windows_.
    rememberOpenNotebooks();
    if (windowMade_) windowMade_(*window);
    emit windowOpened(window);
  }
  window->show();
  window->raise();
  window->activateWindow();
  if (!note.isEmpty()) window->folderViewController()->searchField()->simulateTypedSearch(note);
  return window;
}

int ZPDocumentController::reopenLastNotebooks() {
  int opened = 0;
  const std::optional<platform::UserDefaults::Value> folders = defaults_.arrayForKey(kOpenNotebooksKey);
  if (!folders) return 0;
  for (const platform::UserDefaults::Value& folder : *folders) {
    std::error_code error;
    // The type is tested before get, which throws on a value that is no string. Folders that are
    // gone are skipped and not counted.
    if (!folder.is_string() || !std::filesystem::is_directory(folder.get<std::string>(), error)) continue;
    // Each new window rewrites the saved list, but the loop reads its own copy: with A and B
    // saved, opening A stores A alone until B follows.
    openNotebook(folder.get<std::string>());
    ++opened;
  }
  return opened;
}

ZPNotebookWindow* ZPDocumentController::frontWindow() const {
  return windows_.empty() ? nullptr : windows_.back().window;
}

// Returns a copy, so a caller can go through it while windows leave windows_.
std::vector<ZPNotebookWindow*> ZPDocumentController::windows() const {
  std::vector<ZPNotebookWindow*> open;
  for (const OpenWindow& window : windows_) open.push_back(window.window);
  return open;
}

void ZPDocumentController::toggleWindows() {
  const std::vector<ZPNotebookWindow*> open = windows();
  // One active window is enough to hide them all; otherwise they are raised in order of use, so
  // the last used ends on top and is activated.
  const bool shown = std::any_of(open.begin(), open.end(), [](ZPNotebookWindow* w) { return w->isActiveWindow(); });
  for (ZPNotebookWindow* window : open) {
    if (shown) {
      window->hide();
    } else {
      window->show();
      window->raise();
    }
  }
  if (!shown && !open.empty()) open.back()->activateWindow();
}

bool ZPDocumentController::eventFilter(QObject* watched, QEvent* event) {
  auto* window = qobject_cast<ZPNotebookWindow*>(watched);
  if (!window) return false;
  if (event->type() == QEvent::WindowActivate) {
    // The window used last is the front one.
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [window](const OpenWindow& open) { return open.window == window; });
    // With A, B, C and A activated, the order becomes B, C, A.
    if (found != windows_.end() && found + 1 != windows_.end()) std::rotate(found, found + 1, windows_.end());
  } else if (event->type() == QEvent::Close) {
    const std::string folder = window->folderViewController()->baseURL();
    // The filter sees the event before the window does, so the geometry is read while it is still
    // open.
    const QByteArray frame = window->saveGeometry();
    defaults_.setData(windowFrameKey(folder), platform::UserDefaults::Bytes(frame.begin(), frame.end()));
    forget(window);
  }
  // False lets the window handle the event itself, so closing goes on as usual.
  return false;
}

void ZPDocumentController::forget(ZPNotebookWindow* window) {
  const std::vector<ZPNotebookWindow*> open = windows();
  // The last window closed stays among the notebooks to reopen, as do those that
  // close as the program quits.
  if (open.size() <= 1 || quitting_) return;
  // Removed now rather than on destruction, so the list saved next already lacks this folder.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [window](const OpenWindow& open) { return open.window == window; }),
                 windows_.end());
  rememberOpenNotebooks();
}

void ZPDocumentController::rememberOpenNotebooks() {
  platform::UserDefaults::Value folders = platform::UserDefaults::Value::array();
  // Written in order of use, so the notebook used last is reopened last and ends up in front.
  // Activation alone does not save a new order.
  for (ZPNotebookWindow* window : windows()) folders.push_back(window->folderViewController()->baseURL());
  defaults_.setObject(kOpenNotebooksKey, std::move(folders));
}
