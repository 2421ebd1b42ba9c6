// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_formatter.h"
#include "appcore/views/klb_sqlite_stack_view.h"
#include "appcore/views/klb_sqlite_table_view.h"

#include "appcore/tests/cache_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// An event log: the form follows a table of it.
struct EventLog {
    // Checks the record form, alone and as follower of a table view, and the formatter that builds
    // its labelled inputs. An in-memory event table feeds both views through separate cached
    // queries. Selecting a row in the table passes its rowid to the form, which narrows its own
    // query to that row and fills its controls; choosing another table there makes the form
    // rebuild its fields. The log must be declared before the views, so that the database outlives
    // their queries.
    sqlite3* db = open_memory_db();
    EventLog() {
        // The rows get rowids 1 and 2, which the tests select by. The declared column type
        // matters: it makes the integer timestamps appear as dates, 1706696130 as 2024-01-31
        // 10:15:30 in UTC.
        exec_sql(db, "CREATE TABLE event (timestamp DATETIMEINTFIXED NOT NULL, description TEXT, context text);"
                     "INSERT INTO event VALUES (1706696130, 'Launch', NULL), (1706696200, 'Quit', 'normal');");
    }
    ~EventLog() { sqlite3_close_v2(db); }
    CachedQueryPtr query(const char* where = "") const {
        // The rowid comes first because the table view expects it in its first column; with it the
        // query has four result columns.
        return CachedQueryPtr(sqlite_cached_query_new(db, "rowid, *", "event", where, ""));
    }
};

QStringList texts(const KLBSQLiteStackView& form) {
    QStringList out;
    for (const QWidget* control : form.controls()) out << KLBSQLiteStackView::controlText(control);
    return out;
}

} // namespace

TEST(KLBSQLiteStackView, FollowsTheSelectedRowOfItsTrigger) {
    EventLog log;
    KLBSQLiteTableView table;
    table.setQuery(log.query());
    KLBSQLiteStackView form;
    // Set before the query, since the fields are built from the columns when the query arrives.
    form.hideRowID = true;
    form.setIsEditable(true);
    form.setQuery(log.query());
    form.setSQLiteTriggerObject(&table);
    ASSERT_EQ(form.controls().size(), 3u); // no rowid field
    EXPECT_EQ(texts(form), (QStringList{"", "", ""})); // two rows, none selected

    table.selectSQLiteRowids({1});
    EXPECT_EQ(form.SQLiteSelectedRow, 1);
    // The selection reaches the form as a WHERE clause on the rowid, so the form reads the row
    // itself instead of copying cells from the table.
    EXPECT_EQ(form.SQLiteSelectedRowQuery, "WHERE rowid = 1");
    EXPECT_EQ(texts(form), (QStringList{"2024-01-31 10:15:30", "Launch", "<NULL>"}));
    // The timestamp is read-only; description and context can be edited.
    EXPECT_TRUE(qobject_cast<QLineEdit*>(form.controls()[0])->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(form.controls()[1])->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(form.controls()[2])->isReadOnly());

    table.selectSQLiteRowids({1, 2}); // several: empty fields
    EXPECT_EQ(texts(form), (QStringList{"", "", ""}));
    table.selectSQLiteRowids({2});
    // A plain field that triggers nothing by itself, so the query is applied again by hand.
    form.options = 0;
    form.applySQLiteQuery();
    EXPECT_EQ(texts(form)[2], "normal");
    table.selectSQLiteRowids({1});
    EXPECT_EQ(texts(form)[2], ""); // NULL without the option
}

TEST(KLBSQLiteStackView, OneRowTableIsShownWithoutSelectionAndTableChangesRebuild) {
    EventLog log;
    exec_sql(log.db, "CREATE TABLE other (name TEXT, size INTEGER); INSERT INTO other VALUES ('n', 3);");
    KLBSQLiteStackView form;
    form.header = "Record";
    // The condition leaves a single row, which is shown without any trigger; the two rows of the
    // test above stayed blank until one was selected.
    form.setQuery(log.query("WHERE rowid = 2"));
    EXPECT_EQ(texts(form), (QStringList{"2", "2024-01-31 10:16:40", "Quit", "normal"}));
    // With the rowid shown, the indexes move up by one: control 2 is the description here, not the
    // context.
    EXPECT_TRUE(qobject_cast<QLineEdit*>(form.controls()[2])->isReadOnly()); // not editable

    KLBSQLiteTableView table;
    table.setQuery(log.query());
    form.setSQLiteTriggerObject(&table);
    table.setSQLiteFrom("other"); // as the table chooser does
    EXPECT_EQ(form.SQLiteFrom, "other");
    EXPECT_EQ(form.controls().size(), 3u); // rowid, name, size
}

TEST(KLBSQLiteFormatter, LabelledInputsFollowTheKind) {
    // The builder returns a container with label and input, owned by the caller; controlOfField
    // finds the input inside it.
    std::unique_ptr<QWidget> longText(KLBSQLiteFormatter::textFieldWithLabel("notes", 14));
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(KLBSQLiteFormatter::controlOfField(longText.get())), nullptr);
    std::unique_ptr<QWidget> fixedLong(KLBSQLiteFormatter::textFieldWithLabel("notes", 142));
    EXPECT_NE(qobject_cast<QLineEdit*>(KLBSQLiteFormatter::controlOfField(fixedLong.get())), nullptr);
    // 86400 seconds are exactly one day after the epoch.
    EXPECT_EQ(KLBSQLiteFormatter::formattedValue(int64_t{86400}, 11), "1970-01-02");
    EXPECT_EQ(KLBSQLiteFormatter::formattedValue(int64_t{7}, 1), "7");
    EXPECT_EQ(KLBSQLiteFormatter::formattedValue(2.5, 2), "2.5");

    EventLog log;
    // Building the popup also prints its rows to stderr, so the output is captured and compared.
    testing::internal::CaptureStderr();
    std::unique_ptr<QWidget> field(KLBSQLiteFormatter::popupButtonWithLabel("Event", "SELECT rowid, description FROM event", log.db));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "1 Launch\n2 Quit\n");
    auto* popup = qobject_cast<QComboBox*>(KLBSQLiteFormatter::controlOfField(field.get()));
    ASSERT_NE(popup, nullptr);
    // Two rows plus the leading "<NULL>" entry, whose data of -1 keeps it apart from the rowids
    // the other entries carry.
    EXPECT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->itemText(0), "<NULL>");
    EXPECT_EQ(popup->itemData(0).toLongLong(), -1);
    EXPECT_EQ(popup->itemData(2).toLongLong(), 2);
    // A statement that does not prepare still yields a usable field, with one entry and no rows.
    std::unique_ptr<QWidget> broken(KLBSQLiteFormatter::popupButtonWithLabel("Event", "SELECT nonsense FROM", log.db));
    EXPECT_EQ(qobject_cast<QComboBox*>(KLBSQLiteFormatter::controlOfField(broken.get()))->count(), 1);
}
