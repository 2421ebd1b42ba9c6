// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"
#include "appcore/shell/klb_app_delegate.h"
#include "appcore/shell/klb_app_log.h"
#include "appcore/shell/klb_sqlite_document_view_controller.h"
#include "appcore/views/klb_sqlite_popup_button.h"
#include "appcore/views/klb_sqlite_stack_view.h"
#include "appcore/views/klb_sqlite_table_model.h"
#include "appcore/views/klb_sqlite_table_view.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include "testsupport/qtest_in_gtest.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Drives the event log window as a user would, from events written to the log through the table,
// its search field and the form for the selected row. The delegate owns the log and the window;
// changes to the log reach the table through a scheduled reload, so some checks poll instead of
// comparing at once. A second case points a separate browser at an in-memory database to show that
// the chooser and rows follow whichever handle is set.
QStringList chooserItems(const KLBSQLiteTableView* tv) {
    QStringList items;
    if (KLBSQLitePopupButton* chooser = tv->popupButton())
        for (int i = 0; i < chooser->count(); ++i) items << chooser->itemText(i);
    return items;
}

struct DelegateFixture : ::testing::Test {
    DelegateFixture() {
        QCoreApplication::setApplicationName(QStringLiteral("Zephnote"));
        // Each case counts the events of its own launch: a log left by a case before it
        // in the same process would add that case's.
        std::error_code ignored;
        // Has to happen after the name is set, which decides the path, and before the delegate is
        // made, which records the launch. The error_code overload keeps a missing file from
        // throwing.
        std::filesystem::remove(KLBAppDelegate::logPath(), ignored);
        delegate = std::make_unique<KLBAppDelegate>(defaults);
    }
    ~DelegateFixture() override { delegate->applicationWillTerminate(); }
    // Declared before the delegate, which is built on it, and therefore destroyed after it.
    platform::UserDefaults defaults{""};
    std::unique_ptr<KLBAppDelegate> delegate;
};

} // namespace

using KLBAppLogWindow = DelegateFixture;

TEST_F(KLBAppLogWindow, ListsTheLogAndFiltersIt) {
    event_log_add_warning(EVENT_DOMAIN_INDEXING, "Folder could not be watched", "/home/ann/Notes");
    event_log_add_error(EVENT_DOMAIN_SQLITE, "SQLITE error: no such table: BINDEX", nullptr);
    event_log_add_notification(EVENT_DOMAIN_PREVIEW, "Preview loaded", nullptr);

    KLBAppLog& log = delegate->appLog();
    EXPECT_EQ(&log, &delegate->appLog()); // one window per application
    QMainWindow* window = log.logWC();
    EXPECT_EQ(window->windowTitle(), "Event Log");
    EXPECT_EQ(window->minimumSize(), QSize(550, 400));
    // Asking for the window builds it but leaves it hidden until showLog().
    EXPECT_FALSE(window->isVisible());
    delegate->showLog();
    EXPECT_TRUE(window->isVisible());

    KLBSQLiteTableView* tv = log.browser()->tv();
    EXPECT_EQ(chooserItems(tv), QStringList{"event"});
    // Launch, the browser's own "viewDidLoad" notice and the three above.
    const int all = tv->model()->rowCount();
    EXPECT_EQ(all, 5);

    // Lower case on purpose: the search has to find "BINDEX" regardless of case.
    tv->searchField()->setText(QStringLiteral("bindex"));
    QCoreApplication::processEvents();
    // An ASSERT, because selecting row 0 below needs a row.
    ASSERT_EQ(tv->model()->rowCount(), 1);
    tv->selectRow(0);
    QCoreApplication::processEvents();
    // The form shows the selected row.
    bool shown = false;
    for (QWidget* control : log.browser()->stack()->controls())
        shown |= KLBSQLiteStackView::controlText(control) == "SQLITE error: no such table: BINDEX";
    EXPECT_TRUE(shown);

    tv->searchField()->setText(QStringLiteral("Launch OR Preview"));
    QCoreApplication::processEvents();
    // "Launch" and "Preview loaded" match; the "viewDidLoad" notice contains neither word.
    EXPECT_EQ(tv->model()->rowCount(), 2);
    tv->searchField()->setText(QString());
    QCoreApplication::processEvents();
    // The selected row the second search left out was reported once, as a warning in
    // the log itself.
    QTRY_COMPARE(tv->model()->rowCount(), all + 1);

    // A new event shows after the reload the change schedules.
    event_log_add_notification(EVENT_DOMAIN_APPLICATION, "One more", nullptr);
    // Five events at first, the warning about the lost selection and this one: 7 rows.
    QTRY_COMPARE(tv->model()->rowCount(), all + 2);

    window->resize(760, 520);
    QCoreApplication::processEvents();
    // A picture is saved only when the variable names a folder; unset or empty skips it.
    if (const char* folder = std::getenv("ZEPHNOTE_SCREENSHOTS"); folder && *folder)
        window->grab().save(QString::fromUtf8(folder) + "/event-log.png");

    delegate->clearLog();
    QTRY_COMPARE(tv->model()->rowCount(), 0);
}

TEST_F(KLBAppLogWindow, PointedAtAnotherDatabaseItListsItsSchemaAndTables) {
    KLBSQLiteDocumentViewController browser;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    browser.setSQLiteDB(db);
    // A database without tables is valid input and gives no rows and no chooser entries.
    EXPECT_EQ(browser.tv()->model()->rowCount(), 0);
    EXPECT_TRUE(chooserItems(browser.tv()).isEmpty());

    sqlite3_exec(db, "CREATE TABLE BINDEX(key TEXT); CREATE TABLE METADATA(version TEXT);"
                     "INSERT INTO BINDEX VALUES ('a.md'), ('b.md');", nullptr, nullptr, nullptr);
    // Setting the same handle again makes the browser read the schema afresh, now with two tables.
    browser.setSQLiteDB(db);
    EXPECT_EQ(browser.tv()->model()->rowCount(), 2); // two schema rows
    EXPECT_EQ(chooserItems(browser.tv()), (QStringList{"BINDEX", "METADATA"}));
    browser.tv()->SQLitePopupAction(QStringLiteral("BINDEX"));
    EXPECT_EQ(browser.tv()->model()->rowCount(), 2);

    // The browser outlives db in this scope, so it is moved to the log's handle before db is
    // closed.
    browser.setSQLiteDB(event_log_db());
    sqlite3_close(db);
}
