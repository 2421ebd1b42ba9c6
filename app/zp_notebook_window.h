// SPDX-License-Identifier: MIT
// A notebook window: the notebook view of one folder as its content, titled with the
// folder's name. Closing it tears the notebook down (the open note saved, the index
// written to its cache files); leaving it for another window saves the note too.
#pragma once

#include <QMainWindow>
#include <QMenu>

#include <string>

#include "app/zp_folder_view_controller.h"

class ZPNotebookWindow : public QMainWindow {
  Q_OBJECT
 public:
  ZPNotebookWindow(platform::UserDefaults& defaults, const platform::XdgEnvironment& env, const std::string& folder,
                   zephnote::search::FolderIndexerOptions indexerOptions = {},
                   platform::FileCoordinator* coordinator = nullptr, QWidget* parent = nullptr);

  ZPFolderViewController* folderViewController() const { return controller_; }
  // The window's View menu (objectName "menu.View"), made when the bar has none.
  QMenu* viewMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The preview's items at the end of the View menu, and its zoom items in the Zoom
  // submenu; each item's objectName is the action it sends to the notebook view.
  void addPreviewMenuItems();

  ZPFolderViewController* controller_;
};
