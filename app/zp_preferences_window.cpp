// SPDX-License-Identifier: MIT
#include "app/zp_preferences_window.h"

#include <QAction>
#include <QWidget>

#include <filesystem>

// Gives each window that asks for one a Preferences item, and opens the one preferences controller
// this object owns. The item's trigger leads to openPreferences(), which gets the controller
// through preferencesWindowController(). Separately, clearIndexCache() empties the folder of
// notebook indexes and reports the outcome as a status.
ZPPreferencesWindow::ZPPreferencesWindow(preferences::PaneServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

ZPPreferencesWindow::~ZPPreferencesWindow() = default;

preferences::PreferencesWindowController& ZPPreferencesWindow::preferencesWindowController() {
  // Built on the first request, so isMade() stays false until then; later calls get the same
  // controller.
  if (!controller_) controller_ = std::make_unique<preferences::PreferencesWindowController>(services_);
  return *controller_;
}

void ZPPreferencesWindow::openPreferences() { preferencesWindowController().showWindow(); }

QAction* ZPPreferencesWindow::addPreferencesItem(QWidget& window) {
  auto* item = new QAction(tr("Preferences\u2026"), &window);
  item->setObjectName(QStringLiteral("openPreferences"));
  item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // The shortcut answers in the active window alone, so several windows can each carry their own
  // Ctrl+, item without ambiguity.
  item->setShortcutContext(Qt::WindowShortcut);
  item->setMenuRole(QAction::PreferencesRole);
  connect(item, &QAction::triggered, this, &ZPPreferencesWindow::openPreferences);
  window.addAction(item);
  return item;
}

platform::Status clearIndexCache(const platform::XdgEnvironment& env) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = env.cacheHome / "Zephnote-Indexes";
  if (!fs::exists(folder, error)) return platform::Status::success();
  // If the folder cannot be read, the iterator starts at its end, the body is skipped and `error`
  // is reported below.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::error_code removal;
    fs::remove_all(entry.path(), removal);
    // Stops at the first item that fails; those deleted before it stay deleted.
    if (removal) return platform::Status::failure(removal.value(), entry.path().string() + ": " + removal.message());
  }
  if (error) return platform::Status::failure(error.value(), folder.string() + ": " + error.message());
  return platform::Status::success();
}
