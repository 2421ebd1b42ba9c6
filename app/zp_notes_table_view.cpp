// SPDX-License-Identifier: MIT
#include "app/zp_notes_table_view.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeDatabase>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/note_key_text.h"
#include "app/interface_strings.h"
#include "appcore/event_log.h"
#include "appcore/views/klb_sqlite_table_model.h"
#include "platform/klb_alert_manager.h"

namespace {

// A text note (Markdown, plain text and their kin) shows without its extension; HTML,
// PDF and every other kind keep theirs.
bool extensionIsHiddenText(const QString& key) {
  const QString suffix = QFileInfo(key).suffix();
  if (suffix.isEmpty()) return false;
  static const QMimeDatabase mimeTypes;
  // Matching by extension alone never opens a file, which matters because the key is a path
  // relative to the notebook, not to the working directory.
  const QMimeType type = mimeTypes.mimeTypeForFile(key, QMimeDatabase::MatchExtension);
  // In the shared MIME database HTML is a kind of plain text, so the first test alone would hide
  // its extension too.
  return type.inherits(QStringLiteral("text/plain")) && !type.inherits(QStringLiteral("text/html"));
}

// The result is pasted into the SQL text, so it is always one of these fixed strings and never
// text from the settings. Any number outside 1 to 7 sorts by date, newest first.
const char* sortTerm(int64_t defaultSort) {
  switch (defaultSort) {
    case 1: return "BINDEX.date ASC";
    case 2: return "key COLLATE NOCASE ASC";
    case 3: return "key COLLATE NOCASE DESC";
    case 4: return "BINDEX.size ASC";
    case 5: return "BINDEX.size DESC";
    case 6: return "BINDEX.creation DESC";
    case 7: return "BINDEX.creation ASC";
    default: return "BINDEX.date DESC";
  }
}

}  // namespace

// The cell draws the row's title in place of its key.
class ZPNotesTitleCell : public KLBVerticallyCenteredTextFieldCellB {
 public:
  explicit ZPNotesTitleCell(ZPNotesTableView* list) : KLBVerticallyCenteredTextFieldCellB(list, list), list_(list) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base call fills in the text from the model, so the title has to be set after it.
    KLBVerticallyCenteredTextFieldCellB::initStyleOption(option, index);
    option->text = list_->titleForRow(index.row());
  }

 private:
  ZPNotesTableView* list_;
};

// Pinned notes lead in every order. With ZPFilenameMatchesFirst on and defaultSort 2 the result is
// "ORDER BY BINDEX.pinned DESC, zephnote_mark(BINDEX.rowid, BINDEX.match) DESC, key COLLATE NOCASE
// ASC". zephnote_mark is not built into SQLite, so the connection that runs the query must have it
// registered.
std::string customOrderString(const platform::UserDefaults& defaults) {
  std::string order = "ORDER BY BINDEX.pinned DESC, ";
  if (defaults.boolForKey("ZPFilenameMatchesFirst")) order += "zephnote_mark(BINDEX.rowid, BINDEX.match) DESC, ";
  order += sortTerm(defaults.integerForKey("defaultSort"));
  return order;
}

ZPNotesTableView::ZPNotesTableView(platform::UserDefaults& defaults, QWidget* parent)
    : KLBSQLiteTableView(parent), defaults_(defaults) {
  preserveSelectedRows = false;
  setItemDelegate(new ZPNotesTitleCell(this));
  setTextElideMode(Qt::ElideMiddle);
  fileExtensionObserver_ = defaults_.observe("ZPHideFileExtension", [this](const std::string&) {
    // invokeMethod runs the reload at once when the setting changes on the list's thread, and
    // queues it there when the change comes from another one.
    QMetaObject::invokeMethod(this, [this] { reloadData(); });
  });
}

// The observer's callback captures this list, so it is let go while the list is still whole.
ZPNotesTableView::~ZPNotesTableView() { fileExtensionObserver_.reset(); }

void ZPNotesTableView::setQuery(CachedQueryPtr query) {
  KLBSQLiteTableView::setQuery(std::move(query));
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

QString ZPNotesTableView::fileKeyForRow(int row) const {
  // The key's own bytes, which need not be UTF-8: the displayed text would lose them.
  sqlite_cached_query* cache = query();
  const int column = tableModel()->queryColumn(0);
  const int32_t columns = cache ? sqlite_cached_query_column_count(cache) : 0;
  // Without a query `columns` is 0, so this one test also covers a missing cache, and the model's
  // display text serves instead.
  if (row < 0 || column < 0 || column >= columns)
    return tableModel()->data(tableModel()->index(row, 0), Qt::DisplayRole).toString();
  sqlite_cell* cells = sqlite_cached_retrieval_copy(cache, row);
  if (!cells) return tableModel()->data(tableModel()->index(row, 0), Qt::DisplayRole).toString();
  QString key;
  if (cells[column].type == SQLITE_TEXT && cells[column].value.text)
    key = keyText(std::string_view(cells[column].value.text, static_cast<size_t>(cells[column].size)));
  // The row is a copy that belongs to the caller: first the data held by the cells is freed, then
  // the array itself. The key must be built before this point.
  sqlite_value_array_data_free(cells, static_cast<uint64_t>(columns));
  free(cells);
  // A cell that is not text leaves the key empty, which callers such as clickedKeys take for a row
  // without a note.
  return key;
}

QString ZPNotesTableView::titleForRow(int row) const {
  QString key = fileKeyForRow(row);
  QString title = displayedKey(key);
  if (defaults_.boolForKey("ZPHideFileExtension") && extensionIsHiddenText(key))
    title.chop(QFileInfo(key).suffix().size() + 1);
  // renameKey strips this same prefix from an edited title, so the two strings must stay
  // identical.
  if (indexer_ && indexer_->fileKeyIsPinned(keyBytes(key))) title.prepend(QStringLiteral("\u2691 "));
  return title;
}

int ZPNotesTableView::rowForKey(const QString& key) const {
  sqlite_cached_query* cache = query();
  if (!cache) return -1;
  // The index stores canonical keys: the key is made canonical once and found by SQL,
  // never by reading (and canonicalising) every listed row, which at thousands of notes
  // cost more than the search itself.
  const std::string text = keyBytes(key);
  std::vector<std::string> candidates;
  if (indexer_)
    if (std::optional<std::string> canonical = indexer_->canonicalRelativePathForRelativePath(text)) candidates.push_back(*canonical);
  // The key as given is tried as well when it differs from the canonical form, or when there is
  // none. The canonical one stays first and so is looked up first.
  if (candidates.empty() || candidates.front() != text) candidates.push_back(text);
  // Most often the row is among those the list holds (the top of the list, where a
  // search puts what the user typed): looking there costs no query at all.
  if (const int held = heldRowForKey(candidates); held >= 0) return held;
  sqlite3* db = sqlite_cached_query_db(cache);
  const char* table = sqlite_cached_query_from(cache);
  if (!db || !table) return -1;
  // Only a row the query lists has a row number; one it leaves out is known as such
  // through the key's index, without ranking the whole list.
  const char* where = cache->where_clause ? cache->where_clause : "";
  // where_clause is a complete clause or empty, so it goes into an inner query as it stands and
  // the key is tested outside it. The key itself is bound, never pasted, so quotes in a name do no
  // harm to the statement.
  const std::string find =
      std::string("SELECT rowid FROM (SELECT rowid, key FROM ") + table + " " + where + ") WHERE key = ?1;";
  // The rowids are read and the statement finished before the row numbers are asked
  // for, so no statement is left open on a connection another thread writes to.
  std::vector<int64_t> rowids;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, find.c_str(), -1, &statement, nullptr) != SQLITE_OK) return -1;
  for (const std::string& candidate : candidates) {
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    sqlite3_bind_text(statement, 1, candidate.data(), static_cast<int>(candidate.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) rowids.push_back(sqlite3_column_int64(statement, 0));
    // A statement that has been stepped must be reset before another value can be bound to it for
    // the next candidate.
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  for (const int64_t rowid : rowids) {
    const int64_t row = sqlite_cached_query_row_number(cache, rowid);
    // A row number past the model's row count is of no use to the view, so such a match is passed
    // over and may end in -1.
    if (row >= 0 && row < tableModel()->rowCount()) return static_cast<int>(row);
  }
  return -1;
}

// Looks through only the rows the cache holds at the moment; -1 means not found there, not absent
// from the list, and rowForKey then asks the database. There must be a query, which rowForKey
// checks first.
int ZPNotesTableView::heldRowForKey(const std::vector<std::string>& keys) const {
  sqlite_cached_query* cache = query();
  int64_t first = 0, count = 0;
  {
    // The lock covers just the reading of the window's bounds and is released before the loop,
    // where fileKeyForRow goes back to the cache.
    CachedQueryLock lock;
    if (cache->stale || cache->row_count < 0) return -1;
    first = cache->window_start;
    count = cache->window_rows;
  }
  const int64_t rows = tableModel()->rowCount();
  // Both limits count: a window of 50 rows from row 0 over a model of 30 rows is read from 0 to
  // 29.
  for (int64_t row = first; row < first + count && row < rows; ++row) {
    const std::string key = keyBytes(fileKeyForRow(static_cast<int>(row)));
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return static_cast<int>(row);
  }
  return -1;
}

void ZPNotesTableView::selectOnlyRow(int row) {
  const QModelIndex first = tableModel()->index(row, 0);
  // NoUpdate moves the current index without touching the selection, so the ClearAndSelect below
  // makes the only selection change.
  selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(first, tableModel()->index(row, std::max(0, tableModel()->columnCount() - 1))),
                           QItemSelectionModel::ClearAndSelect);
}

bool ZPNotesTableView::selectRowWithKey(const QString& key) {
  const int row = rowForKey(key);
  if (row < 0) return false;
  selectOnlyRow(row);
  return true;
}

void ZPNotesTableView::setSelectedFileKey(const QString& key) {
  // Qt treats a null and an empty string as equal, but here null stands for "not exactly one row
  // selected", so the two are told apart.
  if (key == selectedFileKey_ && key.isNull() == selectedFileKey_.isNull()) return;
  selectedFileKey_ = key;
  emit selectedFileKeyChanged();
}

void ZPNotesTableView::updateSelectedFileKey() {
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.size() == 1)
    setSelectedFileKey(fileKeyForRow(rows.front().row()));
  else
    setSelectedFileKey(QString());
}

void ZPNotesTableView::tableViewSelectionDidChange() {
  KLBSQLiteTableView::tableViewSelectionDidChange();
  // While reloadData runs, the selection passes through states that are not the user's choice.
  // They are held back here, and reloadData reports the final one itself.
  if (holdSelectedFileKey_) return;
  updateSelectedFileKey();
  emit selectionDidChange();
}

void ZPNotesTableView::diagnose(const std::string& message) const {
  event_log_add_warning(EVENT_DOMAIN_APPLICATION, message.c_str(), nullptr);
  if (consoleDiagnostics) std::fprintf(stderr, "%s\n", message.c_str());
}

// Reloads the rows and keeps the selection on the same note. With one row selected and a note
// active, the row is found again by the active key, since a new order may have moved it, say from
// row 3 to row 0. Otherwise the base class is asked to keep the selected rows.
void ZPNotesTableView::reloadData() {
  ignoreNoteSelectionChange = true;
  holdSelectedFileKey_ = true;
  const std::optional<std::string> active = indexer_ ? indexer_->activeFileKey() : std::nullopt;
  if (state() == QAbstractItemView::EditingState) {
    // A name being edited in place is not pulled from under the user.
  } else if (selectionModel()->selectedRows().size() == 1 && active) {
    KLBSQLiteTableView::reloadData();
    const QString activeKey = keyText(*active);
    // The active note may no longer be in the query's result; the first row, if there is one, is
    // then selected in its place, and the check below logs the mismatch as well.
    if (!selectRowWithKey(activeKey)) {
      diagnose("Error persisting selected row");
      selectionModel()->clearSelection();
      if (tableModel()->rowCount() > 0) selectOnlyRow(0);
    }
    const QModelIndexList rows = selectionModel()->selectedRows();
    const QString selected = rows.isEmpty() ? QString() : fileKeyForRow(rows.front().row());
    if (selected != activeKey)
      diagnose(QStringLiteral("selected file key mismatch %1 => %2").arg(selected, activeKey).toStdString());
  } else {
    preserveSelectedRows = true;
    KLBSQLiteTableView::reloadData();
    preserveSelectedRows = false;
  }
  // The hold ends before the key is brought up to date and the signal sent, but
  // ignoreNoteSelectionChange stays on through the signal, so its receivers can tell a reload from
  // a choice made by the user.
  holdSelectedFileKey_ = false;
  updateSelectedFileKey();
  emit selectionDidChange();
  ignoreNoteSelectionChange = false;
}

void ZPNotesTableView::selectAll() {
  if (tableModel()->rowCount() <= kNotesListSelectAllLimit) {
    KLBSQLiteTableView::selectAll();
    return;
  }
  // The alert is queued so that it opens after the current key or menu event has been dealt with.
  // The selection stays as it was.
  QMetaObject::invokeMethod(
      qApp, [] { KLBAlertManager::alertWithMessage(interfaceString("selectTooManyRows.error"), interfaceString("message.warning")); },
      Qt::QueuedConnection);
}

bool ZPNotesTableView::isSearching() const {
  if (!indexer_) return false;
  std::optional<std::string> query = indexer_->activeQuery();
  return query && !query->empty();
}

bool ZPNotesTableView::event(QEvent* event) {
  // Tab is caught here because QWidget::event uses it to move the focus before keyPressEvent would
  // see it. It is consumed even without an owner, so it never leaves the list that way.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
      if (owner_) owner_->loadSelectedNote();
      return true;
    }
  }
  return KLBSQLiteTableView::event(event);
}

void ZPNotesTableView::keyPressEvent(QKeyEvent* event) {
  // The mask leaves out the keypad flag, so Enter and the digits of the keypad count as pressed
  // without a modifier.
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    if (owner_) owner_->moveFocusToSearchField();
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (owner_) owner_->loadSelectedNote();
    return;
  }
  if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::ControlModifier) {
    if (owner_) owner_->trashFileRows();
    return;
  }
  // Alt and a digit picks a row: 1 to 9 the first nine, 0 the tenth.
  if (modifiers == Qt::AltModifier && key >= Qt::Key_0 && key <= Qt::Key_9) {
    // Key_1 gives row 0, Key_9 row 8 and Key_0 row 9. A digit past the end of the list is
    // swallowed without any effect.
    const int row = key == Qt::Key_0 ? 9 : key - Qt::Key_1;
    if (row < tableModel()->rowCount()) selectOnlyRow(row);
    return;
  }
  const QString text = event->text();
  const bool printable = !text.isEmpty() && text.front().isPrint();
  // Keys without printable text, such as the arrows, go to the base class, which moves the
  // selection.
  if (modifiers != Qt::NoModifier || !printable) {
    KLBSQLiteTableView::keyPressEvent(event);
    return;
  }
  // Typing in the list types into the search field, one event-loop pass later.
  QWidget* field = owner_ ? owner_->moveFocusToSearchField() : nullptr;
  if (!field) return;
  // The field may be gone by the time the queued call runs, which the guarded pointer reveals. The
  // event itself does not outlive this method, so its parts are copied into the lambda and a new
  // event is built from them.
  QPointer<QWidget> target(field);
  QMetaObject::invokeMethod(
      field,
      [target, type = event->type(), key, mods = event->modifiers(), text] {
        if (!target) return;
        QKeyEvent copy(type, key, mods, text);
        QCoreApplication::sendEvent(target, &copy);
      },
      Qt::QueuedConnection);
}
