// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <set>

#include "app/zp_notes_table_view.h"
#include "platform/klb_alert_manager.h"
#include "search/index_store.h"

namespace {

using zephnote::search::IndexStore;

// One configuration for every note indexed here. The cast keeps the single-precision value, which
// differs slightly from the double 0.0002.
bloom_config config() { return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, nullptr}; }

// Answers from plain fields that a test sets directly. Setting active tells the list which note is
// open, which decides the selection it restores after a reload.
struct FakeIndexer : ZPNotesListIndexer {
  std::set<std::string> pinned;
  std::optional<std::string> active, query;
  bool fileKeyIsPinned(std::string_view key) const override { return pinned.count(std::string(key)) > 0; }
  std::optional<std::string> canonicalRelativePathForRelativePath(std::string_view key) const override {
    return std::string(key);
  }
  std::optional<std::string> activeFileKey() const override { return active; }
  std::optional<std::string> activeQuery() const override { return query; }
};

// Counts the calls the list makes to its owner. It hands out its own field as the focus target, so
// letters typed in the list can be read back from there.
struct RecordingOwner : ZPNotesListOwner {
  QLineEdit field;
  int loads = 0, trashes = 0, focus = 0;
  QWidget* moveFocusToSearchField() override {
    ++focus;
    return &field;
  }
  void loadSelectedNote() override { ++loads; }
  void trashFileRows() override { ++trashes; }
};

struct Note {
  const char* key;
  // Zero means the note does not match the search and is listed only if pinned; 1 is a plain
  // match, and 3 stands for a match in the name.
  int match;
  int64_t date, creation;
  bool pinned = false;
};

// The list runs its query on the store's own connection, with no window or real indexer between
// them. A test adds notes, sets the sort order and calls open(); notes added later reach the open
// list as changes.
class NotesList : public testing::Test {
 protected:
  void SetUp() override {
    // An in-memory database, so each test starts empty and leaves no file behind.
    auto opened = IndexStore::open(":memory:", nullptr);
    ASSERT_TRUE(opened.ok());
    store_ = std::move(opened.value());
    defaults_.registerDefaults({{"ZPHideFileExtension", true}, {"ZPFilenameMatchesFirst", true}});
  }
  void TearDown() override {
    // The list's query uses the store's connection, so the list has to go first.
    list_.reset();
    store_.reset();
  }
  // A pin is set in two places: the store's flag decides where the row sorts, and the fake
  // indexer's set answers fileKeyIsPinned(). Setting one alone would leave the two in
  // disagreement.
  void add(const Note& note) {
    ASSERT_TRUE(store_->index_text(note.key, note.key, note.match, config()).ok());
    ASSERT_TRUE(store_->set_dates(note.key, note.date, note.creation).ok());
    if (note.pinned) {
      ASSERT_TRUE(store_->set_pinned(note.key, true).ok());
      indexer_.pinned.insert(note.key);
    }
  }
  // The sort order is read from the defaults here, once, so a test must set it before this call or
  // call open() again, which replaces the list.
  void open() {
    list_ = std::make_unique<ZPNotesTableView>(defaults_);
    list_->hideRowID = true;
    list_->setOptions(KLBSQLiteTableView::NoHeader);
    list_->setIndexer(&indexer_);
    list_->setOwner(&owner_);
    list_->setQuery(CachedQueryPtr(sqlite_cached_query_new(store_->connection(), kNotesListSelectList, kNotesListTable,
                                                           kNotesListWhere, customOrderString(defaults_).c_str())));
  }
  // Keeps the order of the rows, unlike selectedKeys(), which sorts because a selection comes in
  // no fixed order.
  QStringList keys() const {
    QStringList all;
    for (int row = 0; row < list_->model()->rowCount(); ++row) all << list_->fileKeyForRow(row);
    return all;
  }
  QStringList selectedKeys() const {
    QStringList all;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) all << list_->fileKeyForRow(index.row());
    all.sort();
    return all;
  }
  // A write reaches the list through the cache's change callback and a queued reload.
  void waitForRows(int rows) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == rows; }, 5000));
  }

  platform::UserDefaults defaults_{std::filesystem::path()};
  std::unique_ptr<IndexStore> store_;
  FakeIndexer indexer_;
  RecordingOwner owner_;
  std::unique_ptr<ZPNotesTableView> list_;
};

TEST_F(NotesList, TitlesShowPinsAndHideTextExtensions) {
  // The dates fall from 10 to 6, so the rows come in the order they are added.
  add({"Ideas/Plan.md", 1, 10, 10, true});
  add({"page.html", 1, 9, 9});
  add({"paper.pdf", 1, 8, 8});
  add({"todo.txt", 1, 7, 7});
  add({"archive.zzq", 1, 6, 6});
  open();
  ASSERT_EQ(keys(), (QStringList{"Ideas/Plan.md", "page.html", "paper.pdf", "todo.txt", "archive.zzq"}));
  QStringList titles;
  for (int row = 0; row < 5; ++row) titles << list_->titleForRow(row);
  // Only .md and .txt are hidden; other extensions, known or not, stay visible.
  EXPECT_EQ(titles, (QStringList{QString::fromUtf8("\u2691 Ideas/Plan"), "page.html", "paper.pdf", "todo", "archive.zzq"}));

  // Takes effect without reopening the list, since the title is worked out on each call.
  defaults_.setBool("ZPHideFileExtension", false);
  EXPECT_EQ(list_->titleForRow(0), QString::fromUtf8("\u2691 Ideas/Plan.md"));
  EXPECT_EQ(list_->titleForRow(3), "todo.txt");
  // The cell draws the title.
  QStyleOptionViewItem option;
  option.initFrom(list_.get());
  EXPECT_EQ(list_->itemDelegate()->sizeHint(option, list_->model()->index(3, 0)).isValid(), true);
}

TEST_F(NotesList, ListsPinnedOrMatchingNotIgnoredRowsInTheUsersOrder) {
  add({"b.md", 1, 300, 10});
  add({"a.md", 1, 100, 30});
  add({"pinned-nomatch.md", 0, 50, 50, true});
  add({"nomatch.md", 0, 400, 5});
  add({"name-match.md", 3, 10, 20});  // key contains the search text
  add({"ignored.md", 1, 500, 1});
  add({"ignored-pinned.md", 0, 1, 1, true});
  // The pattern covers both ignored notes, but the pinned one stays listed. With nomatch.md and
  // ignored.md out, five of the seven notes remain.
  ASSERT_TRUE(store_->set_ignored({"ignored%"}).ok());

  struct Case {
    int defaultSort;
    QStringList keys;
  };
  const QStringList pins{"pinned-nomatch.md", "ignored-pinned.md"};
  // b.md has the later date (300 against 100) and a.md the later creation (30 against 10), so
  // sorting by one or the other gives opposite orders.
  for (const Case& c : {Case{0, {"b.md", "a.md"}}, Case{1, {"a.md", "b.md"}}, Case{2, {"a.md", "b.md"}},
                        Case{3, {"b.md", "a.md"}}, Case{6, {"a.md", "b.md"}}, Case{7, {"b.md", "a.md"}},
                        Case{9, {"b.md", "a.md"}}}) {
    defaults_.setInteger("defaultSort", c.defaultSort);
    open();
    QStringList listed = keys();
    ASSERT_EQ(listed.size(), 5) << c.defaultSort;
    // The sort setting also orders the two pinned notes between themselves, so they are compared
    // as a set.
    QStringList pinnedFirst = listed.mid(0, 2);
    pinnedFirst.sort();
    QStringList expectedPins = pins;
    expectedPins.sort();
    EXPECT_EQ(pinnedFirst, expectedPins) << c.defaultSort;
    // Comes third under each setting, although its date of 10 is older than that of both notes
    // after it: a name match outranks the chosen sort.
    EXPECT_EQ(listed[2], "name-match.md") << c.defaultSort;
    EXPECT_EQ(listed.mid(3), c.keys) << c.defaultSort;
  }
  // The loop ended with defaultSort at 9, which yields the date order seen here. Pins come first,
  // then name matches, then the user's sort.
  EXPECT_EQ(customOrderString(defaults_), "ORDER BY BINDEX.pinned DESC, zephnote_mark(BINDEX.rowid, BINDEX.match) DESC, BINDEX.date DESC");
  defaults_.setBool("ZPFilenameMatchesFirst", false);
  defaults_.setInteger("defaultSort", 5);
  EXPECT_EQ(customOrderString(defaults_), "ORDER BY BINDEX.pinned DESC, BINDEX.size DESC");
}

TEST_F(NotesList, SelectedFileKeyFollowsASingleRowAndNotifiesOnlyOnChange) {
  for (const char* key : {"a.md", "b.md", "c.md"}) add({key, 1, 0, 0});
  // With all dates equal, this setting puts the rows in key order, so row numbers can be told from
  // the names.
  defaults_.setInteger("defaultSort", 2);
  open();
  QSignalSpy changes(list_.get(), &ZPNotesTableView::selectedFileKeyChanged);
  ASSERT_TRUE(list_->selectRowWithKey("b.md"));
  EXPECT_EQ(list_->selectedFileKey(), "b.md");
  EXPECT_EQ(list_->property("selectedFileKey").toString(), "b.md");
  // Selecting the same note again sends no signal, so the count stays at one.
  ASSERT_TRUE(list_->selectRowWithKey("b.md"));
  EXPECT_EQ(changes.count(), 1);
  // A second row joins b.md. With two rows selected there is no single key, so it becomes null,
  // and that counts as a change.
  list_->selectionModel()->select(list_->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(list_->selectedFileKey().isNull());
  EXPECT_EQ(changes.count(), 2);
  EXPECT_FALSE(list_->selectRowWithKey("missing.md"));
  EXPECT_EQ(list_->rowForKey("c.md"), 2);
  EXPECT_EQ(list_->rowForKey("missing.md"), -1);
}

TEST_F(NotesList, ReloadsKeepTheOpenNoteSelected) {
  for (const char* key : {"b.md", "d.md", "f.md"}) add({key, 1, 0, 0});
  defaults_.setInteger("defaultSort", 2);
  open();
  ASSERT_TRUE(list_->selectRowWithKey("d.md"));
  // From here on the list treats d.md as the open note and has to find it again after each reload.
  indexer_.active = "d.md";
  QSignalSpy changes(list_.get(), &ZPNotesTableView::selectedFileKeyChanged);

  // Rows sorting in before the open note move it down; it stays selected, and observers
  // never see the note that passed through its old position.
  add({"a.md", 1, 0, 0});
  add({"c.md", 1, 0, 0});
  waitForRows(5);
  // The rows are now a, b, c, d, f, so the note moved from row 1 to row 3, and b.md took its old
  // place.
  EXPECT_EQ(selectedKeys(), QStringList{"d.md"});
  EXPECT_EQ(list_->selectedFileKey(), "d.md");
  EXPECT_EQ(changes.count(), 0);
  // The flag must be down again after a reload, or later selections by the user would go
  // unnoticed.
  EXPECT_FALSE(list_->ignoreNoteSelectionChange);

  // A search that drops the open note selects the first row.
  ASSERT_TRUE(store_->index_text("d.md", "d.md", 0, config()).ok());
  waitForRows(4);
  EXPECT_EQ(selectedKeys(), QStringList{"a.md"});
  EXPECT_EQ(list_->selectedFileKey(), "a.md");
}

TEST_F(NotesList, ReloadsKeepSeveralSelectedNotesWhereverTheyMove) {
  for (const char* key : {"b.md", "d.md", "f.md", "h.md"}) add({key, 1, 0, 0});
  defaults_.setInteger("defaultSort", 2);
  open();
  // These rows hold b.md, f.md and h.md. After the two additions the same notes sit in rows 1, 4
  // and 5, so a selection kept by row number would fail.
  for (int row : {0, 2, 3})
    list_->selectionModel()->select(list_->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(selectedKeys(), (QStringList{"b.md", "f.md", "h.md"}));
  add({"a.md", 1, 0, 0});
  add({"e.md", 1, 0, 0});
  waitForRows(6);
  EXPECT_EQ(selectedKeys(), (QStringList{"b.md", "f.md", "h.md"}));
  EXPECT_TRUE(list_->selectedFileKey().isNull());
}

TEST_F(NotesList, Keys) {
  for (const char* key : {"a.md", "b.md", "c.md"}) add({key, 1, 0, 0});
  defaults_.setInteger("defaultSort", 2);
  open();
  // Alt with a digit picks the row of that number, counted from one, with 0 standing for the
  // tenth.
  QTest::keyClick(list_.get(), Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(selectedKeys(), QStringList{"c.md"});
  QTest::keyClick(list_.get(), Qt::Key_0, Qt::AltModifier);  // no tenth row
  EXPECT_EQ(selectedKeys(), QStringList{"c.md"});
  QTest::keyClick(list_.get(), Qt::Key_Return);
  QTest::keyClick(list_.get(), Qt::Key_Tab);
  // Return and Tab each load the selected note.
  EXPECT_EQ(owner_.loads, 2);
  QTest::keyClick(list_.get(), Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(owner_.trashes, 1);
  QTest::keyClick(list_.get(), Qt::Key_Up);
  EXPECT_EQ(selectedKeys(), QStringList{"b.md"});
  // None of the keys so far moved the focus; only typing and Escape do.
  EXPECT_EQ(owner_.focus, 0);
  // Typing in the list types into the search field.
  QTest::keyClicks(list_.get(), "x");
  EXPECT_EQ(owner_.focus, 1);
  // Polled because the letter may reach the field after the key press has returned.
  EXPECT_TRUE(QTest::qWaitFor([&] { return owner_.field.text() == "x"; }, 5000));
  QTest::keyClick(list_.get(), Qt::Key_Escape);
  EXPECT_EQ(owner_.focus, 2);
}

TEST_F(NotesList, SelectAllStopsAtOneHundredRows) {
  for (int i = 0; i < 100; ++i) {
    // Starting at 1000 gives all the keys the same length, so their text order is also their
    // number order.
    const std::string key = "n" + std::to_string(1000 + i) + ".md";
    add({key.c_str(), 1, 0, 0});
  }
  open();
  KLBAlertTestResponder responder;
  list_->selectAll();
  // Exactly one hundred is still allowed; the refusal starts at 101.
  EXPECT_EQ(list_->selectionModel()->selectedRows().size(), 100);
  list_->clearSelection();
  add({"extra.md", 1, 0, 0});
  waitForRows(101);
  list_->selectAll();
  // Gives an alert that was queued instead of shown at once the chance to appear before it is
  // counted.
  QTest::qWait(0);
  QCoreApplication::processEvents();
  // Over the limit nothing is selected at all, rather than the first hundred rows.
  EXPECT_TRUE(list_->selectionModel()->selectedRows().isEmpty());
  ASSERT_EQ(responder.shownAlerts().size(), 1);
  // Told in words, not in the string table's keys.
  EXPECT_EQ(responder.shownAlerts().front().message, "There are too many notes to select them all at once.");
  EXPECT_EQ(responder.shownAlerts().front().title, "Warning");
}

}  // namespace
