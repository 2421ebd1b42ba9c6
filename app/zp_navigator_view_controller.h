// SPDX-License-Identifier: MIT
// The folder navigator: a small window listing the notebooks opened before, narrowed
// as the user types a few letters of a folder's path, that opens the chosen ones or
// forgets them (their folders untouched).
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

class ZPNavigatorTableView : public QListWidget {
  Q_OBJECT
 public:
  explicit ZPNavigatorTableView(QWidget* parent = nullptr);

 signals:
  void openRequested();
  void forgetRequested();
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class ZPNavigatorViewController : public QWidget {
  Q_OBJECT
 public:
  using OpenFolder = std::function<void(const std::string& folder)>;

  ZPNavigatorViewController(platform::UserDefaults& defaults, std::string homeFolder, OpenFolder openFolder,
                            QWidget* parent = nullptr);

  // Forgets vanished folders and lists the notebooks for the field's text.
  void updateMatches();
  // With exactly one known notebook, opens it and stays hidden; else shows itself.
  void autoLaunch();
  // Opens every selected notebook, then closes.
  void doubleClickedFolderTable();
  // Forgets the selected notebooks, or the one right-clicked outside the selection.
  void deleteSelectedRows();

  QLineEdit* searchField() const { return searchField_; }
  ZPNavigatorTableView* folderTableView() const { return table_; }
  const std::vector<std::string>& matchedItems() const { return matchedItems_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openPath(const std::string& entry);

  platform::UserDefaults& defaults_;
  std::string homeFolder_;
  OpenFolder openFolder_;
  QLineEdit* searchField_;
  ZPNavigatorTableView* table_;
  std::vector<std::string> matchedItems_;
  int clickedRow_ = -1;
};
