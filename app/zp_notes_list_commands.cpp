// SPDX-License-Identifier: MIT
#include "app/zp_notes_list_commands.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QUndoStack>
#include <QUndoCommand>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/note_key_text.h"
#include "app/zp_folder_view_controller.h"
#include "platform/file_operations.h"
#include "platform/klb_alert_manager.h"

namespace fs = std::filesystem;

namespace {

// How long the file manager may take to answer before the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 2000;

QString warningTitle() { return QObject::tr("Warning"); }

// A rename's target inside the notebook, or the reason there is none: an absolute name,
// or one that climbs out of the notebook with "..", is refused.
std::optional<std::string> keyInsideNotebook(const std::string& key) {
  const fs::path path(key);
  if (key.empty() || path.is_absolute() || path.has_root_name()) return std::nullopt;
  for (const fs::path& part : path)
    if (part == ".." || part == ".") return std::nullopt;
  std::string normal = path.lexically_normal().generic_string();
  if (normal.empty() || normal.back() == '/') return std::nullopt;
  return normal;
}

// Whether the folder, or the part of it that exists, resolves inside the notebook: a
// symbolic link in the notebook may point anywhere.
bool resolvesInside(const fs::path& folder, const fs::path& notebook) {
  // A folder that is still to be made cannot be resolved, so the search climbs to the nearest
  // ancestor that exists: for "work/new/deep" with only "work" on the disk, "work" is what gets
  // resolved.
  std::error_code error;
  fs::path existing = folder;
  while (!existing.empty() && !fs::exists(existing, error)) existing = existing.parent_path();
  const fs::path resolved = fs::canonical(existing, error);
  const fs::path root = fs::canonical(notebook, error);
  // This error is that of the notebook root, since the second call overwrites the first one's. A
  // failure to resolve the folder leaves `resolved` empty, and the comparison below then answers
  // false.
  if (error) return false;
  // The paths are compared component by component, not as strings, so "/home/notes2" is not taken
  // to lie inside "/home/notes": the last component of the root finds no match. The folder is
  // inside only when the whole root was matched, which includes the root itself.
  const auto [end, unused] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  return end == root.end();
}

bool differsOnlyInCase(const std::string& a, const std::string& b) {
  return a != b && QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

ZPFileRevealer ZPFileRevealer::system() {
  ZPFileRevealer revealer;
  revealer.showItems = [](const QStringList& uris) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // ShowItems has two arguments, the URIs and a startup id, and the call must carry both to
    // match the method's signature.
    call << uris << QString();
    // The call blocks the calling thread until the service answers or the timeout runs out. A
    // timeout or a missing service gives an error message in place of a reply, so the lambda
    // answers false and reveal goes on to open the folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kShowItemsTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
  };
  revealer.openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
  return revealer;
}

// Tries showItems with all the files, then openFolder with the parent of the first one, and alerts
// only when both fail. Either function may be left unset, which counts as a failure. In the
// fallback, files that lie in other folders are not shown.
void ZPFileRevealer::reveal(const std::vector<std::string>& paths) const {
  if (paths.empty()) return;
  QStringList uris;
  for (const std::string& path : paths) uris << QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
  if (showItems && showItems(uris)) return;
  const QString folder = QString::fromStdString(fs::path(paths.front()).parent_path().string());
  if (!openFolder || !openFolder(QUrl::fromLocalFile(folder)))
    KLBAlertManager::alertWithMessage(QObject::tr("No file manager could show “%1”.").arg(folder), warningTitle());
}

// One Trash operation: undoing it puts every note back and re-indexes it. It is then
// dropped from the stack, since trashing again is a new command.
class ZPTrashUndoCommand : public QUndoCommand {
 public:
  ZPTrashUndoCommand(ZPNotesListCommands& commands, std::vector<platform::TrashedItem> items)
      : QUndoCommand(QObject::tr("Move to Trash")), commands_(commands), items_(std::move(items)) {}
  void undo() override {
    commands_.restoreFromTrash(items_);
    // QUndoStack deletes an obsolete command once its undo returns, so no redo is offered for a
    // move that redo() would not repeat.
    setObsolete(true);
  }
  void redo() override {}  // the move was done before the command was pushed

 private:
  ZPNotesListCommands& commands_;
  std::vector<platform::TrashedItem> items_;
};

// Builds the menu and its actions, then hooks into the list in two ways: event filters on the list
// and its viewport for keys and the right button, and signals that keep the actions' enabled state
// current. The menu belongs to the list, the undo stack and the undo action to this object.
ZPNotesListCommands::ZPNotesListCommands(ZPFolderViewController& view, platform::Trash trash, ZPFileRevealer revealer)
    : view_(view), trashFolder_(std::move(trash)), revealer_(std::move(revealer)) {
  ZPNotesTableView* list = view_.notesTableView();
  undoStack_ = new QUndoStack(this);
  menu_ = new QMenu(list);
  reveal_ = menu_->addAction(tr("Show in File Manager"), this, &ZPNotesListCommands::revealFileRows);
  reveal_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
  pin_ = menu_->addAction(tr("Pin"), this, [this] { pinFileRows(true); });
  unpin_ = menu_->addAction(tr("Unpin"), this, [this] { pinFileRows(false); });
  menu_->addSeparator();
  rename_ = menu_->addAction(tr("Rename…"), this, &ZPNotesListCommands::renameFileRow);
  rename_->setShortcut(QKeySequence(Qt::Key_F2));
  trash_ = menu_->addAction(tr("Move to Trash"), this, &ZPNotesListCommands::trashFileRows);
  // The list's own keyPressEvent handles Ctrl+Delete and passes it to its owner, so this action is
  // not added to the list along with the reveal and rename actions below.
  trash_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  undo_ = new QAction(tr("Undo Move to Trash"), this);
  // This action is in neither the menu nor the list's actions; eventFilter matches the key itself
  // and triggers it.
  undo_->setShortcut(QKeySequence::Undo);
  connect(undo_, &QAction::triggered, undoStack_, &QUndoStack::undo);
  // The shortcuts work while the list has the focus; the editor keeps its own undo.
  for (QAction* action : {reveal_, rename_}) {
    action->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(action);
  }
  // Undo in the list is the list's own: the window's Undo belongs to the editor.
  list->installEventFilter(this);
  // The menu opens from the right button's press itself, once the list has handled the
  // press (the row pressed selected): the context-menu event Qt makes of that press
  // does not reach the list in the window, so the list takes none.
  list->setContextMenuPolicy(Qt::PreventContextMenu);
  // Mouse presses in an item view arrive at its viewport, not at the view, so the viewport needs a
  // filter of its own.
  list->viewport()->installEventFilter(this);
  connect(list, &QWidget::customContextMenuRequested, this, &ZPNotesListCommands::showContextMenu);
  connect(list, &ZPNotesTableView::selectionDidChange, this, &ZPNotesListCommands::updateActions);
  connect(undoStack_, &QUndoStack::canUndoChanged, this, &ZPNotesListCommands::updateActions);
  updateActions();
}

ZPNotesListCommands::~ZPNotesListCommands() = default;

// The position is in viewport coordinates. The clicked row has to stay set while exec runs,
// because the chosen command is triggered inside that call and reads the row through clickedKeys.
// Afterwards it goes back to -1, so that commands started by a key work on the selection again.
void ZPNotesListCommands::showContextMenu(const QPoint& position) {
  ZPNotesTableView* list = view_.notesTableView();
  const QModelIndex index = list->indexAt(position);
  clickedRow_ = index.isValid() ? index.row() : -1;
  updateActions();
  menu_->exec(list->viewport()->mapToGlobal(position));
  clickedRow_ = -1;
  updateActions();
}

std::vector<std::string> ZPNotesListCommands::clickedKeys() const {
  ZPNotesTableView* list = view_.notesTableView();
  std::vector<int> rows;
  // The selection model promises no order for its rows, hence the sort.
  for (const QModelIndex& index : list->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  // With rows 2 and 5 selected, a click on row 5 keeps both, while a click on row 3 gives row 3
  // alone. A click below the last row leaves clickedRow_ at -1, and the selection stands.
  if (clickedRow_ >= 0 && std::find(rows.begin(), rows.end(), clickedRow_) == rows.end()) rows = {clickedRow_};
  std::vector<std::string> keys;
  for (const int row : rows) {
    // A row whose key cannot be read gives an empty string and is left out, so the result may be
    // shorter than the list of rows.
    const QString key = list->fileKeyForRow(row);
    if (!key.isEmpty()) keys.push_back(keyBytes(key));
  }
  return keys;
}

void ZPNotesListCommands::updateActions() {
  const size_t clicked = clickedKeys().size();
  const bool haveIndex = view_.indexer() != nullptr;
  reveal_->setEnabled(clicked > 0);
  trash_->setEnabled(clicked > 0 && haveIndex);
  pin_->setEnabled(clicked > 0 && haveIndex);
  unpin_->setEnabled(clicked > 0 && haveIndex);
  // The edit takes place in one field over one row, so renaming needs exactly one note; the other
  // commands take several.
  rename_->setEnabled(clicked == 1 && haveIndex);
  undo_->setEnabled(undoStack_->canUndo());
}

void ZPNotesListCommands::revealFileRows() {
  auto* indexer = view_.indexer();
  if (!indexer) return;
  std::vector<std::string> paths;
  for (const std::string& key : clickedKeys())
    if (auto path = indexer->absolutePathForRelativePath(key)) paths.push_back(*path);
  revealer_.reveal(paths);
}

void ZPNotesListCommands::pinFileRows(bool pinned) {
  auto* indexer = view_.indexer();
  if (!indexer) return;
  // The keys are collected before the first pin changes, so the loop does not depend on row
  // numbers. The reload afterwards is needed because pinned notes sort first and carry a flag in
  // their title.
  for (const std::string& key : clickedKeys()) indexer->pinFileKey(key, pinned);
  view_.notesTableView()->reloadData();
}

// Takes each clicked note through the same steps: close it if it is open, drop it from the index,
// move its file. The failures are gathered and shown in one alert at the end, so one refused note
// does not stop the rest.
void ZPNotesListCommands::trashFileRows() {
  auto* indexer = view_.indexer();
  if (!indexer) return;
  std::vector<platform::TrashedItem> trashed;
  QStringList failures;
  for (const std::string& key : clickedKeys()) {
    const std::optional<std::string> path = indexer->absolutePathForRelativePath(key);
    if (!path) continue;
    if (view_.activeFileKey() == key) {
      // The open note is saved and closed first, so that no later save brings it back.
      view_.moveFocusToSearchField();
      view_.closeOpenFile();
    }
    indexer->deindexFileURL(*path);
    platform::Result<platform::TrashedItem> item = trashFolder_.moveToTrash(*path);
    if (item) {
      trashed.push_back(std::move(item.value()));
    } else {
      // A note the Trash refused stays where it is and stays listed.
      indexer->indexFileURL(*path);
      // The placeholder query comes first so that setting the user's query again counts as a
      // change and the search really runs, now with the note that was put back into the index.
      indexer->setActiveQuery(ZPFolderViewController::kForceSearchPlaceholder);
      indexer->setActiveQuery(view_.searchField()->userQuery().toStdString());
      failures << tr("“%1”: %2").arg(keyText(key), QString::fromStdString(item.status().message()));
    }
  }
  // All the notes moved in one go share one command, so a single undo brings them all back. Of
  // three notes with one refused, the command holds two and the alert names the third. With
  // nothing moved, no command is pushed and there is no empty undo step.
  if (!trashed.empty()) undoStack_->push(new ZPTrashUndoCommand(*this, std::move(trashed)));
  view_.searchField()->setStringValue(QString(), false);
  view_.notesTableView()->reloadData();
  if (!failures.isEmpty())
    KLBAlertManager::alertWithMessage(tr("These notes could not be moved to the Trash:\n%1").arg(failures.join('\n')),
                                      warningTitle());
}

// The undo half of trashFileRows, called by ZPTrashUndoCommand. Each note is handled by itself:
// one that cannot be restored is listed in the alert and not indexed, while the others go on.
// Without an indexer the files still come back, only unindexed.
void ZPNotesListCommands::restoreFromTrash(const std::vector<platform::TrashedItem>& items) {
  auto* indexer = view_.indexer();
  QStringList failures;
  for (const platform::TrashedItem& item : items) {
    const platform::Status restored = trashFolder_.restore(item);
    if (!restored.ok())
      failures << tr("“%1”: %2").arg(QString::fromStdString(item.originalPath.string()),
                                     QString::fromStdString(restored.message()));
    else if (indexer)
      indexer->indexFileURL(item.originalPath.string());
  }
  // Rows indexed anew are matched by the search shown, searched once more.
  if (indexer) {
    indexer->setActiveQuery(ZPFolderViewController::kForceSearchPlaceholder);
    indexer->setActiveQuery(view_.searchField()->userQuery().toStdString());
  }
  view_.notesTableView()->resetQuery();
  view_.notesTableView()->reloadData();
  if (!failures.isEmpty())
    KLBAlertManager::alertWithMessage(tr("These notes stay in the Trash:\n%1").arg(failures.join('\n')), warningTitle());
}

void ZPNotesListCommands::renameFileRow() {
  ZPNotesTableView* list = view_.notesTableView();
  const std::vector<std::string> keys = clickedKeys();
  // Only one name is edited at a time; a second request during an edit is ignored, which keeps
  // originalKey_ in step with the field.
  if (keys.size() != 1 || nameEditor_) return;
  const int row = list->rowForKey(keyText(keys.front()));
  if (row < 0) return;
  // The key is remembered, not the row: the list may be reordered while the user types, and
  // endNameEdit needs the note the edit began with.
  originalKey_ = keys.front();
  // Scrolling comes before visualRect, whose result depends on the scroll position. The field is a
  // child of the viewport, so the rectangle can be used as it is.
  list->scrollTo(list->model()->index(row, 0));
  nameEditor_ = new QLineEdit(list->viewport());
  nameEditor_->setGeometry(list->visualRect(list->model()->index(row, 0)));
  // The field starts with the displayed title, which may carry the pin flag and lack the
  // extension; renameKey undoes both.
  nameEditor_->setText(list->titleForRow(row));
  nameEditor_->selectAll();
  nameEditor_->installEventFilter(this);
  nameEditor_->show();
  nameEditor_->setFocus();
}

bool ZPNotesListCommands::eventFilter(QObject* watched, QEvent* event) {
  ZPNotesTableView* list = view_.notesTableView();
  if (watched == list->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    // The zero timer lets the list handle the press first, so the menu sees the new selection. The
    // point is copied because the event no longer exists by then.
    QTimer::singleShot(0, this, [this, at] { showContextMenu(at); });
    return false;
  }
  if (watched == list && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu) {
    const QModelIndex current = list->currentIndex();
    // showContextMenu expects viewport coordinates, and visualRect gives them.
    showContextMenu(current.isValid() ? list->visualRect(current).center() : QPoint(0, 0));
    return true;
  }
  if (watched == view_.notesTableView() &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
    // Accepting the ShortcutOverride makes Qt deliver the keys as an ordinary KeyPress instead of
    // firing a window shortcut. That KeyPress is consumed even when there is nothing to undo, so
    // the keystroke goes no further than the list.
    event->accept();
    if (event->type() == QEvent::KeyPress && undo_->isEnabled()) undo_->trigger();
    return event->type() == QEvent::KeyPress;
  }
  if (watched == nameEditor_) {
    if (event->type() == QEvent::ShortcutOverride) {
      // Return and Escape end the edit, whatever shortcut the window gives them.
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) event->accept();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        endNameEdit(key != Qt::Key_Escape);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      // Leaving the field keeps what was typed, as the file manager does.
      QMetaObject::invokeMethod(this, [this] { endNameEdit(true); }, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

void ZPNotesListCommands::endNameEdit(bool commit) {
  if (!nameEditor_) return;
  // The member is cleared first, so a queued call from a FocusOut that arrives after Return finds
  // no editor and does not rename twice. The filter is removed before setFocus for the same
  // reason: that call takes the focus from the field.
  QLineEdit* editor = std::exchange(nameEditor_, nullptr);
  const QString text = editor->text();
  editor->removeEventFilter(this);
  // The focus goes back to the list before the field goes, so it never passes on.
  view_.notesTableView()->setFocus();
  editor->hide();
  // The call may come from the field's own key event, so the field must live until control is back
  // in the event loop.
  editor->deleteLater();
  if (!commit) return;
  const QString why = renameKey(std::exchange(originalKey_, {}), text);
  if (!why.isEmpty())
    QMetaObject::invokeMethod(
        this, [why] { KLBAlertManager::alertWithMessage(why, tr("The note could not be renamed")); }, Qt::QueuedConnection);
}

// Turns the typed title back into a key, checks it as text and then against the disk, and only
// then closes the note, moves the file and updates the index. Each refusal returns before the file
// has been moved.
QString ZPNotesListCommands::renameKey(const std::string& oldKey, const QString& text) {
  auto* indexer = view_.indexer();
  ZPNotesTableView* list = view_.notesTableView();
  if (!indexer) return {};
  QString name = text;
  // The title of a pinned note carries the flag.
  const QString flag = QStringLiteral("\u2691 ");
  if (indexer->fileKeyIsPinned(oldKey) && name.startsWith(flag)) name.remove(0, flag.size());
  std::string newKey = keyBytes(name);
  // A name without an extension keeps the note's.
  const std::string extension = fs::path(oldKey).extension().string();
  if (!newKey.empty() && fs::path(newKey).filename().extension().empty() && fs::path(newKey).filename().string().front() != '.')
    newKey += extension;
  // This also catches a title left as it was: once the flag is gone and the extension is back, it
  // equals the old key, and nothing is touched.
  if (newKey.empty() || newKey == oldKey) {
    list->reloadData();
    return {};
  }
  const std::optional<std::string> inside = keyInsideNotebook(newKey);
  if (!inside) {
    list->reloadData();
    return tr("“%1” would lie outside the notebook folder.").arg(name);
  }
  newKey = *inside;
  const std::optional<std::string> oldPath = indexer->absolutePathForRelativePath(oldKey);
  const std::optional<std::string> newPath = indexer->absolutePathForRelativePath(newKey);
  if (!oldPath || !newPath) {
    list->reloadData();
    return tr("“%1” would lie outside the notebook folder.").arg(name);
  }
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link under the new name also counts as
  // taken.
  if (!differsOnlyInCase(oldKey, newKey) && fs::exists(fs::symlink_status(*newPath, ignored))) {
    list->reloadData();
    return tr("A note named “%1” exists already.").arg(keyText(newKey));
  }
  // A name with slashes moves the note into (new) sub-folders of the notebook.
  const fs::path folder = fs::path(*newPath).parent_path();
  // This has to come before create_directories, which would otherwise follow a link in the
  // notebook and make folders outside it.
  if (!resolvesInside(folder, indexer->folderURL())) {
    list->reloadData();
    return tr("“%1” would lie outside the notebook folder.").arg(name);
  }
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) {
    list->reloadData();
    return tr("The folder “%1” could not be made: %2").arg(QString::fromStdString(folder.string()),
                                                        QString::fromStdString(made.message()));
  }
  const bool wasActive = view_.activeFileKey() == oldKey;
  // The open note is closed while its old path still exists, so that no later save writes a file
  // under the old name again.
  if (wasActive) view_.closeOpenFile();
  const platform::Status moved = platform::renameRefusingReplace(*oldPath, *newPath);
  if (!moved.ok()) {
    list->reloadData();
    // Another program may have made the file since the check above, and a change of case alone
    // skipped that check, so the move itself must be able to report a name that is taken.
    if (moved.code() == EEXIST) return tr("A note named “%1” exists already.").arg(keyText(newKey));
    return tr("“%1” could not be renamed: %2").arg(keyText(oldKey), QString::fromStdString(moved.message()));
  }
  // The index follows only after the file has moved, so a failed move leaves the note listed under
  // its old key.
  indexer->moveKey(oldKey, newKey);
  list->reloadData();
  indexer->removeActiveFileKey();
  // The key is set before the row is selected, so an update of the selection that yields the same
  // key does not announce it a second time.
  list->setSelectedFileKey(keyText(newKey));
  list->selectRowWithKey(keyText(newKey));
  view_.searchField()->setStringValue(keyText(newKey), false);
  return {};
}
