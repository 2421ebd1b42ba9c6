// SPDX-License-Identifier: MIT
// The folder panel of folder access as a Qt file dialog: it opens in the folder asked
// about, shows the message, and answers the folders the user chose. Main thread only
// (the document engine asks for it there).
#pragma once

#include "editor/folder_access.h"

#include <QPointer>
#include <QWidget>

class QtFolderPanel : public editor::FolderPanel {
  public:
    // The dialog is a child of `parent` (the note's window), when given.
    explicit QtFolderPanel(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<std::vector<std::string>> chooseFolders(const std::string& directory,
                                                          const std::string& message) override;

  private:
    QPointer<QWidget> parent_;
};
