// SPDX-License-Identifier: MIT
#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_sqlite_formatter.h"
#include "appcore/views/klb_sqlite_table_model.h"
#include "appcore/views/klb_sqlite_table_view.h"

#include "appcore/tests/cache_fixture.h"

#include <gtest/gtest.h>

#include "platform/string_tables.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <thread>

namespace {

struct Database {
    sqlite3* db = open_memory_db();
    ~Database() { sqlite3_close_v2(db); }
};

// The default select puts rowid at column 0, key at 1 and n at 2, and the column numbers in the
// tests below count on that order. Each call makes a new query, so a view never shares one with
// another.
CachedQueryPtr notesQuery(sqlite3* db, const char* select = "rowid, key, n", const char* order = "") {
    return CachedQueryPtr(sqlite_cached_query_new(db, select, "notes", "", order));
}

// The column is the model's, not the query's; the two differ once rowid is hidden. The read goes
// through the model, so it adds to the rows that the model counts as read.
QString cellText(const KLBSQLiteTableView& view, int row, int column) {
    return view.model()->data(view.model()->index(row, column), Qt::DisplayRole).toString();
}

// Gives row positions, not rowids. They are sorted because the selection model promises no order,
// and the tests compare whole lists.
QList<int> selectedPositions(const KLBSQLiteTableView& view) {
    QList<int> rows;
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Counts reloads, as the notes list's subclass would see them.
class CountingTableView : public KLBSQLiteTableView {
public:
    int reloads = 0;
    // Counts first and then runs the real reload, so a test that waits for the count to change
    // also gets the refreshed rows.
    void reloadData() override {
        ++reloads;
        KLBSQLiteTableView::reloadData();
    }
};

} // namespace

TEST(KLBSQLiteTableView, HundredThousandRowsArePagedNotLoaded) {
    Database data;
    fill_notes(data.db, 100000);
    // The layout hands the view to the window, which deletes it. The database is declared first
    // and so is closed last, after the view and its query are gone.
    QWidget window;
    auto* view = new KLBSQLiteTableView;
    view->setQuery(notesQuery(data.db));
    QVBoxLayout layout(&window);
    layout.addWidget(view);
    window.resize(600, 400);
    window.show();
    // Lets the window be laid out and shown before the scroll bar's range is used.
    QApplication::processEvents();

    ASSERT_EQ(view->model()->rowCount(), 100000);
    EXPECT_EQ(view->model()->columnCount(), 3);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    // Grabbing paints at once, so the rows in the middle are fetched now and not skipped when the
    // view scrolls on to the end.
    view->grab(); // paint the middle
    view->scrollToBottom();
    view->grab(); // paint the end
    EXPECT_EQ(cellText(*view, 99999, 1), "k99999");
    // The column widths sample about 1000 rows; painting reads only the rows shown.
    const int64_t read = view->tableModel()->rowsRead();
    // With about 1000 rows taken by the width sample, the limit leaves some 200 for both paints
    // and the single cell read above. Loading the whole table would give 100000.
    EXPECT_LT(read, 1200) << "rows copied from the cache";
    EXPECT_LE(view->query()->window_rows, 200);
}

TEST(KLBSQLiteTableView, ColumnsFollowTheQueryAndHideRowid) {
    Database data;
    fill_notes(data.db, 3);
    KLBSQLiteTableView view;
    // Set before setQuery, which builds the columns from it.
    view.hideRowID = true;
    view.setQuery(notesQuery(data.db, "rowid, key"));
    ASSERT_EQ(view.model()->columnCount(), 1);
    EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "key");
    EXPECT_EQ(view.columnForTableColumn(0), 1);
    // The answer is the position in the query, not in the table: key is shown as column 0 but is
    // column 1 of the select. A column that is not shown gives -1.
    EXPECT_EQ(view.columnForSQLiteColumn("key"), 1);
    EXPECT_EQ(view.columnForSQLiteColumn("rowid"), -1);
    EXPECT_EQ(view.SQLiteFrom(), "notes");
    EXPECT_FALSE(view.alternatingRowColors()); // one column

    view.hideRowID = false;
    // Changing hideRowID later takes effect through this rebuild. The row stripes are decided
    // again too, as there are now two columns.
    view.configureTable();
    EXPECT_EQ(view.model()->columnCount(), 2);
    EXPECT_TRUE(view.alternatingRowColors());
}

TEST(KLBSQLiteTableView, SortsIgnoringCaseByDescriptorsAndHeaderClicks) {
    Database data;
    exec_sql(data.db, "CREATE TABLE notes (key TEXT, n INTEGER); INSERT INTO notes VALUES ('b', 1), ('A', 2), ('c', 3), ('a', 4);");
    KLBSQLiteTableView view;
    view.setQuery(notesQuery(data.db));

    // 'A' and 'a' are equal when case is ignored, so n decides between them, largest first: a with
    // 4 comes before A with 2.
    view.setSortDescriptors({{"key", true}, {"n", false}});
    EXPECT_EQ(view.orderClause(), "ORDER BY key COLLATE NOCASE ASC,n COLLATE NOCASE DESC");
    // The clause has to reach the query as well as the view, since the query is what reads the
    // rows.
    EXPECT_STREQ(view.query()->order_clause, "ORDER BY key COLLATE NOCASE ASC,n COLLATE NOCASE DESC");
    QStringList keys;
    for (int r = 0; r < 4; ++r) keys << cellText(view, r, 1) + cellText(view, r, 2);
    EXPECT_EQ(keys, (QStringList{"a4", "A2", "b1", "c3"}));

    // A click on the first column's header sorts by it, a second click reverses.
    view.horizontalHeader()->sectionClicked(2);
    // The clicked column moves to the front and starts ascending, though n was descending before.
    // The old first column, key, becomes the tie-breaker and keeps its direction.
    EXPECT_EQ(view.orderClause(), "ORDER BY n COLLATE NOCASE ASC,key COLLATE NOCASE ASC");
    view.horizontalHeader()->sectionClicked(2);
    // A click on the column that is already first flips that one term and leaves the rest alone.
    // The largest n is 4, which belongs to 'a'.
    EXPECT_EQ(view.orderClause(), "ORDER BY n COLLATE NOCASE DESC,key COLLATE NOCASE ASC");
    EXPECT_EQ(cellText(view, 0, 1), "a");

    view.setSortDescriptors({});
    EXPECT_STREQ(view.query()->order_clause, "");
}

TEST(KLBSQLiteTableView, SearchFieldFiltersThroughTheQueryLanguage) {
    Database data;
    fill_notes(data.db, 200);
    QTemporaryDir folder;
    QFile gui(folder.path() + "/GUI.json");
    ASSERT_TRUE(gui.open(QIODevice::WriteOnly));
    gui.write(R"({"accessibility.label.searchField": "Filter rows"})");
    // Closing flushes the text to disk, so the string tables made next find the whole file.
    gui.close();
    platform::StringTables strings(folder.path().toStdString());
    auto* view = new KLBSQLiteTableView;
    // The options and the string tables are both given before enclosingStackView is called, so
    // that the search field is there and has its accessible name when the stack is returned.
    view->setOptions(KLBSQLiteTableView::BuildSearchField);
    view->setStringTables(&strings);
    std::unique_ptr<QWidget> stack(view->enclosingStackView()); // owns the view from now on
    ASSERT_NE(view->searchField(), nullptr);
    EXPECT_EQ(view->searchField()->accessibleName(), "Filter rows");
    view->setQuery(notesQuery(data.db));

    view->searchField()->setText("k19");
    EXPECT_EQ(view->model()->rowCount(), 11); // k19, k190..k199
    view->searchField()->setText("k19 OR k5");
    // Words match as prefixes. k5 brings k5 and k50 to k59, again 11 rows, and none of them is
    // among the k19 rows, so OR gives 22.
    EXPECT_EQ(view->model()->rowCount(), 11 + 11);
    view->searchField()->setText("");
    EXPECT_EQ(view->model()->rowCount(), 200);
}

// A "\\where" condition that is not valid SQL lists no row and shows SQLite's reason in the
// search field, instead of every row as though nothing was asked.
TEST(KLBSQLiteTableView, AWhereClauseThatIsNotSQLShowsItsError) {
    Database data;
    fill_notes(data.db, 20);
    auto* view = new KLBSQLiteTableView;
    view->setOptions(KLBSQLiteTableView::BuildSearchField);
    std::unique_ptr<QWidget> stack(view->enclosingStackView());
    view->setQuery(notesQuery(data.db));
    // Taken before any text is typed, so the later cases can check that the colour returns to it
    // once an error is gone.
    const QColor normal = view->searchField()->palette().color(QPalette::Text);
    struct Case {
        const char* text;
        int rows;
        // A part is enough, because the rest of the message is SQLite's own wording.
        const char* error; // part of SQLite's reason; null: none
    };
    // The 20 rows have n from 0 to 19, so n < 5 gives 5 rows, and k1 matches k1 and k10 to k19,
    // which makes 11. The order matters: the valid search comes last to show that the error before
    // it is cleared.
    const Case cases[] = {
        {"\\where n < 5", 5, nullptr},
        {"\\where n <", 0, "syntax error"},
        {"\\where nothere = 1", 0, "no such column"},
        {"k1", 11, nullptr},
    };
    for (const Case& c : cases) {
        // The same checks run for each case, so a failure needs the typed text to tell which one
        // it was.
        SCOPED_TRACE(c.text);
        view->searchField()->setText(c.text);
        EXPECT_EQ(view->model()->rowCount(), c.rows);
        if (c.error) {
            EXPECT_TRUE(view->whereError().contains(c.error)) << view->whereError().toStdString();
            EXPECT_EQ(view->searchField()->toolTip(), view->whereError());
            EXPECT_NE(view->searchField()->palette().color(QPalette::Text), normal);
        } else {
            EXPECT_TRUE(view->whereError().isEmpty());
            EXPECT_TRUE(view->searchField()->toolTip().isEmpty());
            EXPECT_EQ(view->searchField()->palette().color(QPalette::Text), normal);
        }
    }
}

TEST(KLBSQLiteTableView, SelectionIsKeptByRowidWhenRowsMoveAndDroppedWhenDeleted) {
    Database data;
    // SQLite numbers these rows 1 to 4 in the order given, so the rowids here happen to equal n.
    exec_sql(data.db, "CREATE TABLE notes (key TEXT, n INTEGER); INSERT INTO notes VALUES ('d', 1), ('e', 2), ('f', 3), ('g', 4);");
    KLBSQLiteTableView view;
    view.setQuery(notesQuery(data.db, "rowid, key, n", "ORDER BY key"));
    view.selectSQLiteRowids({2, 4}); // "e" and "g"
    EXPECT_EQ(selectedPositions(view), (QList<int>{1, 3}));
    EXPECT_EQ(view.selectedSQLiteRowids(), (KLBSQLiteTableView::RowidSet{2, 4}));

    // The order becomes a, b, d, e, f, g. Rowids 2 and 4 move from positions 1 and 3 to 3 and 5; a
    // selection kept by position would now be on b and e.
    exec_sql(data.db, "INSERT INTO notes VALUES ('a', 5), ('b', 6);"); // sort before them
    view.reloadData();
    EXPECT_EQ(selectedPositions(view), (QList<int>{3, 5}));
    EXPECT_EQ(cellText(view, 3, 1), "e");

    exec_sql(data.db, "DELETE FROM notes WHERE key = 'g';");
    // Said on the terminal only while debugging.
    view.consoleDiagnostics = true;
    testing::internal::CaptureStderr();
    view.reloadData();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error restoring row 4"), std::string::npos);
    // Losing one row must not clear the others: g is gone, and e stays selected.
    EXPECT_EQ(view.selectedSQLiteRowids(), (KLBSQLiteTableView::RowidSet{2}));
    // A row dropped once is not looked for again, also when no selection is left to
    // change: the last selected row deleted, the reloads after say nothing.
    exec_sql(data.db, "DELETE FROM notes WHERE key = 'e';");
    testing::internal::CaptureStderr();
    view.reloadData();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error restoring row 2"), std::string::npos);
    testing::internal::CaptureStderr();
    view.reloadData();
    view.reloadData();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(view.selectedSQLiteRowids().empty());
    view.consoleDiagnostics = false;
    testing::internal::CaptureStderr();
    // Rowid 9 does not exist. With diagnostics off it is dropped without a word, and rowid 3 is
    // selected all the same.
    view.selectSQLiteRowids({3, 9});
    view.reloadData();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(view.selectedSQLiteRowids(), (KLBSQLiteTableView::RowidSet{3}));
}

TEST(KLBSQLiteTableView, BaseOffsetSelectsTheSameRelativeRowsAfterARefill) {
    Database data;
    fill_notes(data.db, 10);
    KLBSQLiteTableView view;
    // Set before the query and the selection, so that the selection is kept relative to the first
    // row and not by fixed rowids.
    view.useBaseOffset = true;
    view.setQuery(notesQuery(data.db));
    view.selectSQLiteRowids({2, 5});
    EXPECT_EQ(selectedPositions(view), (QList<int>{2, 5}));
    // Refill: every rowid grows by 10.
    exec_sql(data.db, "DELETE FROM notes; WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 9) INSERT INTO notes SELECT 'k' || i, i FROM c;");
    view.reloadData();
    EXPECT_EQ(view.query() ? sqlite_cached_query_row_count(view.query()) : 0, 10);
    // The INSERT names no rowids, so SQLite gives new ones. The check is therefore on positions:
    // the third and sixth rows are selected before and after.
    EXPECT_EQ(selectedPositions(view), (QList<int>{2, 5}));
}

TEST(KLBSQLiteTableView, PublishesTheSingleSelectedRow) {
    Database data;
    fill_notes(data.db, 5);
    KLBSQLiteTableView view;
    view.setQuery(notesQuery(data.db));
    // The spy is made after setQuery, so it counts the changes made by the selections below.
    QSignalSpy rowQuery(&view, &KLBSQLiteTableView::SQLiteSelectedRowQueryChanged);
    view.selectSQLiteRowids({3});
    EXPECT_EQ(view.SQLiteSelectedRow(), 3);
    EXPECT_EQ(view.SQLiteSelectedRowQuery(), "WHERE rowid = 3");
    view.selectSQLiteRowids({3, 4});
    // Two selected rows have no single row to name, so the clause is emptied, while
    // SQLiteSelectedRow keeps its last value. That makes two signals: one for the clause, one for
    // its emptying.
    EXPECT_EQ(view.SQLiteSelectedRowQuery(), "");
    EXPECT_EQ(view.SQLiteSelectedRow(), 3); // kept
    EXPECT_EQ(rowQuery.count(), 2);
}

TEST(KLBSQLiteTableView, AWriteOnAnotherThreadReloadsTheViewOnce) {
    Database data;
    fill_notes(data.db, 10);
    CountingTableView view;
    view.setQuery(notesQuery(data.db));
    // Starts the count afresh, so that a reload made by setQuery is not taken for one caused by
    // the writer.
    view.reloads = 0;
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) exec_sql(data.db, "INSERT INTO notes VALUES ('w', 0);");
    });
    // Joined before the event loop runs, so the 100 inserts are finished when the view first
    // reacts. One reload is then enough to show 10 + 100 rows.
    writer.join();
    while (view.reloads == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(); // anything else queued would run now
    EXPECT_EQ(view.reloads, 1);
    EXPECT_EQ(view.model()->rowCount(), 110);
}

TEST(KLBSQLiteTableView, CellsShowTypedValues) {
    Database data;
    // The declared column types decide how the numbers are shown: 86400 seconds is one day after
    // the epoch in a DATEINT column, and 3600 is one o'clock in a TIMEINT column. The second row
    // is NULL in all but its flag.
    exec_sql(data.db, "CREATE TABLE notes (flag BOOLINT, day DATEINT, stamp DATETIMEINTFIXED, t TIMEINT, x REAL, b BLOB, s TEXT);"
                      "INSERT INTO notes VALUES (1, 86400, 1706696130, 3600, 2.5, zeroblob(10), 'héllo'),"
                      "(0, NULL, NULL, NULL, NULL, NULL, NULL);");
    KLBSQLiteTableView view;
    view.setQuery(CachedQueryPtr(sqlite_cached_query_new(data.db, "rowid, *", "notes", "", "")));
    EXPECT_EQ(cellText(view, 0, 1), "Y");
    EXPECT_EQ(cellText(view, 0, 2), "1970-01-02");
    EXPECT_EQ(cellText(view, 0, 3), "2024-01-31 10:15:30"); // kind 140: read-only date-time
    EXPECT_EQ(cellText(view, 0, 4), "01:00:00Z");
    EXPECT_EQ(cellText(view, 0, 5), "2.5");
    EXPECT_EQ(cellText(view, 0, 6), "BINARY DATA - 10 bytes");
    EXPECT_EQ(cellText(view, 0, 7), "héllo");
    EXPECT_EQ(cellText(view, 1, 1), "N");
    EXPECT_EQ(cellText(view, 1, 2), "");
    // NULL is shown as an empty cell until this option is set; the rebuild after it makes the
    // option count.
    view.setOptions(KLBSQLiteTableView::ShowNull);
    view.configureTable();
    EXPECT_EQ(cellText(view, 1, 2), "<NULL>");
    EXPECT_EQ(view.model()->data(view.model()->index(0, 9), Qt::DisplayRole).toString(), "ERROR"); // no such column
}

TEST(KLBSQLiteFormatter, NumbersDatesAndBlobs) {
    struct Case {
        int64_t number;
        sqlite_column_kind kind;
        const char* text;
    };
    // A flag is Y for any number but zero, so -3 is Y as well. As a time, 37230 is 10 * 3600 + 20
    // * 60 + 30. Kinds 138 and 140 read like 10 and 12, and a number whose kind has no format of
    // its own gives the help text.
    const Case cases[] = {
        {1, 10, "Y"}, {0, 10, "N"}, {-3, 10, "Y"}, {1, 138, "Y"},
        {0, 11, "1970-01-01"}, {1706696130, 12, "2024-01-31 10:15:30"}, {1706696130, 140, "2024-01-31 10:15:30"},
        {37230, 13, "10:20:30Z"}, {5, 3, "<help>"}, {5, 1, "<help>"},
    };
    for (const auto& c : cases) EXPECT_EQ(KLBSQLiteFormatter::formattedStringForNumber(c.number, c.kind), c.text) << c.kind;
    EXPECT_EQ(KLBSQLiteFormatter::sizeStringForBlobSize(10), "BINARY DATA - 10 bytes");
    sqlite_cell odd{};
    // A type that the formatter does not know gets a fixed text, whatever column kind is passed
    // with it.
    odd.type = 9;
    EXPECT_EQ(KLBSQLiteFormatter::displayString(odd, SQLITE_KIND_TEXT, true), "UNDEFINED TYPE");
}

TEST(KLBSQLiteTableView, TableChooserSwitchesTheTable) {
    Database data;
    fill_notes(data.db, 5);
    // Made before the query is set, so the chooser lists both tables when it is filled.
    exec_sql(data.db, "CREATE TABLE events (what TEXT, at INTEGER); INSERT INTO events VALUES ('launch', 1);");
    auto* owned = new KLBSQLiteTableView;
    KLBSQLiteTableView& view = *owned;
    view.setOptions(KLBSQLiteTableView::BuildTablePopup | KLBSQLiteTableView::BuildSearchField);
    std::unique_ptr<QWidget> stack(view.enclosingStackView()); // owns the view from now on
    view.setQuery(notesQuery(data.db, "rowid, *", "ORDER BY key"));
    // Gives the first table a sort by key. The events table has no such column, so the order must
    // not be carried over, as the empty clause below checks.
    view.setSortDescriptors({{"key", false}});
    ASSERT_NE(view.popupButton(), nullptr);
    QStringList tables;
    for (int i = 0; i < view.popupButton()->count(); ++i) tables << view.popupButton()->itemText(i);
    EXPECT_EQ(tables, (QStringList{"notes", "events"}));

    QSignalSpy from(&view, &KLBSQLiteTableView::SQLiteFromChanged);
    // Emits the signal that a user's choice would send. The new table name comes back in
    // backquotes, which keeps an unusual name valid in SQL.
    view.popupButton()->activated(1);
    EXPECT_EQ(view.SQLiteFrom(), "`events`");
    EXPECT_EQ(from.count(), 1);
    EXPECT_STREQ(view.query()->order_clause, "");
    EXPECT_STREQ(view.query()->where_clause, "");
    EXPECT_EQ(view.model()->columnCount(), 3); // rowid, what, at
    EXPECT_EQ(cellText(view, 0, 1), "launch");
}

TEST(KLBSQLiteTableView, ColumnWidthsSampleAboutAThousandRows) {
    Database data;
    fill_notes(data.db, 5000);
    KLBSQLiteTableView view;
    view.setQuery(notesQuery(data.db));
    // Setting the query has already read rows for the widths, so the count is taken as a
    // difference.
    const int64_t before = view.tableModel()->rowsRead();
    view.optimizeColumnWidths();
    // The step is 6 for 5000 rows, and 4998 / 6 + 1 gives 834 reads.
    EXPECT_EQ(view.tableModel()->rowsRead() - before, 834); // rows 0, 6, 12, … 4998
    EXPECT_GE(view.columnWidth(1), view.columnMinimumWidth(1));

    // Cells all equally wide and wider than the header: the widest cell is the limit.
    exec_sql(data.db, "CREATE TABLE same (v TEXT, w TEXT); INSERT INTO same VALUES "
                      "('a rather long cell text', 'x'), ('a rather long cell text', 'x');");
    view.setQuery(CachedQueryPtr(sqlite_cached_query_new(data.db, "v, w", "same", "", "")));
    // Column 0 holds the same text in both rows, so one cell's size hint is the widest for the
    // column.
    const int widest = view.sizeHintForIndex(view.model()->index(0, 0)).width();
    EXPECT_EQ(view.columnWidth(0), widest);
    EXPECT_EQ(view.columnMaximumWidth(0), widest);
    view.horizontalHeader()->resizeSection(0, widest + 100);
    EXPECT_EQ(view.columnWidth(0), widest); // held at its limit
}

TEST(KLBSQLitePopupButton, ListsRowsByTheirFirstCell) {
    Database data;
    // The list takes the first column, formatted by its declared type, so the number appears as a
    // date-time and the name is not used.
    exec_sql(data.db, "CREATE TABLE runs (started DATETIMEINT, name TEXT); INSERT INTO runs VALUES (1706696130, 'a'), (0, 'b');"
                      "CREATE TABLE empty_list (x TEXT);");
    KLBSQLitePopupButton popup;
    popup.setQuery(CachedQueryPtr(sqlite_cached_query_new(data.db, "started, name", "runs", "", "")));
    ASSERT_EQ(popup.count(), 2);
    EXPECT_EQ(popup.itemText(0), "2024-01-31 10:15:30");
    EXPECT_EQ(popup.itemText(1), "1970-01-01 00:00:00");
    // A new query replaces the old entries, so a table without rows must leave the list empty and
    // not show the two runs.
    popup.setQuery(CachedQueryPtr(sqlite_cached_query_new(data.db, "x", "empty_list", "", "")));
    EXPECT_EQ(popup.count(), 0);
    // A query on a table that does not exist gives an empty list in the same way.
    popup.setQuery(CachedQueryPtr(sqlite_cached_query_new(data.db, "x", "missing_table", "", "")));
    EXPECT_EQ(popup.count(), 0);
}
