// SPDX-License-Identifier: MIT
// The application's preferences window, made on first use and kept for the process,
// and the Ctrl+, item that opens it from a notebook window.
#pragma once

#include "platform/app_paths.h"
#include "platform/status.h"
#include "preferences/pane_services.h"
#include "preferences/preferences_window_controller.h"

#include <QObject>

#include <memory>

class QAction;
class QWidget;

class ZPPreferencesWindow : public QObject {
  Q_OBJECT
 public:
  explicit ZPPreferencesWindow(preferences::PaneServices services, QObject* parent = nullptr);
  ~ZPPreferencesWindow() override;

  preferences::PreferencesWindowController& preferencesWindowController();
  bool isMade() const { return controller_ != nullptr; }
  void openPreferences();

  // Adds the item "Preferences…" with Ctrl+, to `window` (its objectName "openPreferences").
  QAction* addPreferencesItem(QWidget& window);

 private:
  preferences::PaneServices services_;
  std::unique_ptr<preferences::PreferencesWindowController> controller_;
};

// Deletes every notebook index kept between runs (the cache folder "Zephnote-Indexes");
// an open notebook writes its index there again when it closes. A missing folder is
// an empty cache; an item that cannot be deleted is reported.
platform::Status clearIndexCache(const platform::XdgEnvironment& env);
