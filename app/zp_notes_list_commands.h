// SPDX-License-Identifier: MIT
// The notes list's commands and its context menu: show in the file manager, pin, unpin,
// move to the Trash (undone with the list's own undo stack) and rename in place. A
// command works on the clicked notes: the row under the mouse for the context menu
// (the whole selection when that row is part of it), else the selection.
// Main thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

#include "platform/trash.h"

class QAction;
class QLineEdit;
class QMenu;
class QUndoStack;
class ZPFolderViewController;

// Shows files selected in the user's file manager: asks the freedesktop FileManager1
// service over D-Bus and, when nothing answers, opens the folder of the first file.
struct ZPFileRevealer {
  std::function<bool(const QStringList& fileUris)> showItems;
  std::function<bool(const QUrl& folder)> openFolder;
  static ZPFileRevealer system();
  void reveal(const std::vector<std::string>& paths) const;
};

class ZPNotesListCommands : public QObject {
  Q_OBJECT
 public:
  // The view must outlive the commands; they attach to its notes list.
  ZPNotesListCommands(ZPFolderViewController& view, platform::Trash trash, ZPFileRevealer revealer);
  ~ZPNotesListCommands() override;

  QMenu* contextMenu() const { return menu_; }
  void setRevealer(ZPFileRevealer revealer) { revealer_ = std::move(revealer); }
  QAction* revealAction() const { return reveal_; }
  QAction* pinAction() const { return pin_; }
  QAction* unpinAction() const { return unpin_; }
  QAction* trashAction() const { return trash_; }
  QAction* renameAction() const { return rename_; }
  QAction* undoAction() const { return undo_; }
  QUndoStack* undoStack() const { return undoStack_; }

  // The keys of the clicked notes, in row order.
  std::vector<std::string> clickedKeys() const;
  // The row a context menu was asked for (-1 when no click started the command).
  void setClickedRow(int row) { clickedRow_ = row; }

  void revealFileRows();
  void pinFileRows(bool pinned);
  void trashFileRows();
  // Edits the clicked note's name in a field over its row: Return or leaving the field
  // renames, Escape abandons the edit.
  void renameFileRow();
  QLineEdit* nameEditor() const { return nameEditor_; }
  // Ends an edit in place: `text` is what the user typed for the note `oldKey`. Answers
  // the reason a rename was refused or failed (empty when renamed or left as it was).
  QString renameKey(const std::string& oldKey, const QString& text);

 private:
  void showContextMenu(const QPoint& position);
  void updateActions();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void endNameEdit(bool commit);
  void restoreFromTrash(const std::vector<platform::TrashedItem>& items);

  ZPFolderViewController& view_;
  platform::Trash trashFolder_;
  ZPFileRevealer revealer_;
  QUndoStack* undoStack_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction *reveal_ = nullptr, *pin_ = nullptr, *unpin_ = nullptr, *trash_ = nullptr, *rename_ = nullptr,
          *undo_ = nullptr;
  int clickedRow_ = -1;
  QLineEdit* nameEditor_ = nullptr;
  std::string originalKey_;  // the note whose name is being edited
  friend class ZPTrashUndoCommand;
};
