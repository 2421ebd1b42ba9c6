// SPDX-License-Identifier: MIT
// The notes list of a notebook window: one column of the notes the current search
// lists (pinned notes first, then by the user's order), read through the paged cache
// of one SELECT over BINDEX. It publishes the key of the single selected note
// (selectedFileKey), keeps the open note selected across reloads, and hands typing on
// to the search field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/views/klb_sqlite_table_view.h"
#include "platform/user_defaults.h"

// The notes list's query texts.
inline constexpr char kNotesListSelectList[] = "rowid, key";
inline constexpr char kNotesListTable[] = "BINDEX";
// The search index keeps the matches its searches find in memory and answers them through
// zephnote_mark (search/unwritten_marks.h); BINDEX.match itself may lag the last search.
inline constexpr char kNotesListWhere[] = "WHERE (pinned > 0) OR (zephnote_mark(rowid, match) > 0 AND ignore = 0)";
// Listing more rows than this at once by Select All is refused.
inline constexpr int kNotesListSelectAllLimit = 100;

// The ORDER BY text from the user's defaults: pinned notes first, then (with
// ZPFilenameMatchesFirst) notes whose key contains the search text, then the term of
// defaultSort (0-7; any other value as 0).
std::string customOrderString(const platform::UserDefaults& defaults);

// What the list asks of the notebook's folder indexer.
class ZPNotesListIndexer {
 public:
  virtual ~ZPNotesListIndexer() = default;
  virtual bool fileKeyIsPinned(std::string_view key) const = 0;
  virtual std::optional<std::string> canonicalRelativePathForRelativePath(std::string_view key) const = 0;
  virtual std::optional<std::string> activeFileKey() const = 0;
  virtual std::optional<std::string> activeQuery() const = 0;
};

// What the list asks of the notebook view that owns it.
class ZPNotesListOwner {
 public:
  virtual ~ZPNotesListOwner() = default;
  // Moves the focus to the search field and answers it, to receive typed keys (or null).
  virtual QWidget* moveFocusToSearchField() = 0;
  // Opens the selected note and puts the focus in the editor.
  virtual void loadSelectedNote() = 0;
  // Moves the clicked rows' notes to the Trash.
  virtual void trashFileRows() = 0;
};

class ZPNotesTableView : public KLBSQLiteTableView {
  Q_OBJECT
  Q_PROPERTY(QString selectedFileKey READ selectedFileKey WRITE setSelectedFileKey NOTIFY selectedFileKeyChanged)
 public:
  explicit ZPNotesTableView(platform::UserDefaults& defaults, QWidget* parent = nullptr);
  ~ZPNotesTableView() override;

  void setIndexer(const ZPNotesListIndexer* indexer) { indexer_ = indexer; }
  void setOwner(ZPNotesListOwner* owner) { owner_ = owner; }

  // The base's setQuery, then names become editable in place.
  void setQuery(CachedQueryPtr query);

  QString fileKeyForRow(int row) const;
  // The key as the list shows it: "⚑ " before a pinned note, and without the extension
  // of a text note when ZPHideFileExtension is on.
  QString titleForRow(int row) const;
  int rowForKey(const QString& key) const;
  bool selectRowWithKey(const QString& key);
  void updateSelectedFileKey();
  void reloadData() override;
  void selectAll() override;
  bool isSearching() const;

  bool ignoreNoteSelectionChange = false;
  QString selectedFileKey() const { return selectedFileKey_; }
  void setSelectedFileKey(const QString& key);

 signals:
  void selectedFileKeyChanged();
  // The selection changed (after selectedFileKey follows it); a reload reports only
  // the selection it ends with.
  void selectionDidChange();

 protected:
  void tableViewSelectionDidChange() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The event log hears it; the terminal too while debugging (consoleDiagnostics).
  void diagnose(const std::string& message) const;
  void selectOnlyRow(int row);
  // The row of one of the keys among the rows the query's page holds, or -1.
  int heldRowForKey(const std::vector<std::string>& keys) const;
  friend class ZPNotesTitleCell;

  platform::UserDefaults& defaults_;
  const ZPNotesListIndexer* indexer_ = nullptr;
  ZPNotesListOwner* owner_ = nullptr;
  QString selectedFileKey_;
  // While a reload passes through intermediate selections, selectedFileKey waits for
  // the final one, so observers never see a note that was selected only in passing.
  bool holdSelectedFileKey_ = false;
  platform::UserDefaults::Observation fileExtensionObserver_;
};
