// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"
#include "appcore/shell/klb_app_delegate.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// The descriptions of the log's events, oldest first.
std::vector<std::string> logDescriptions(const std::filesystem::path& path) {
    std::vector<std::string> texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // Sorted by rowid, the order of insertion, so the shifts ageLog makes to the timestamps
        // cannot reorder the list.
        sqlite3_prepare_v2(db, "SELECT description FROM event ORDER BY rowid", -1, &stmt, nullptr);
        // A failed prepare leaves stmt null, and the result is then an empty list rather than a
        // crash.
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    // Stands outside the if because a failed open can still leave a handle to release; closing a
    // null handle does nothing.
    sqlite3_close(db);
    return texts;
}

// Moves every event ten seconds into the past, as if the next start came later: the
// log tells runs apart by whole seconds.
void ageLog(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    // ASSERT_EQ returns from this helper alone, so the calling test goes on after a failed open.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE event SET timestamp = timestamp - 10", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Must be constructed before logPath() or a delegate is used, since the log's file and folder
// carry the application name. Nothing restores the old name afterwards.
struct NamedApplication {
    NamedApplication() { QCoreApplication::setApplicationName(QStringLiteral("Zephnote")); }
};

} // namespace

// Three delegates built in turn on one log play three starts of the program. An outcome of 0 means
// the run before ended properly or there was none; -1 means its "Quit" is missing.
TEST(KLBAppDelegate, LaunchQuitAndCrashAreRecordedAcrossStarts) {
    NamedApplication named;
    platform::UserDefaults defaults("");
    const auto path = KLBAppDelegate::logPath();
    EXPECT_EQ(path.filename(), "Zephnote.log");
    EXPECT_EQ(path.parent_path().filename(), "Zephnote");

    { // First start, quit cleanly.
        KLBAppDelegate delegate(defaults);
        EXPECT_EQ(delegate.launchOutcome(), 0);
        delegate.applicationWillTerminate();
        delegate.applicationWillTerminate(); // once only
    }
    EXPECT_EQ(logDescriptions(path), (std::vector<std::string>{"Launch", "Quit"}));
    ageLog(path);

    { // Second start ends without "Quit", as a crash would.
        KLBAppDelegate delegate(defaults);
        EXPECT_EQ(delegate.launchOutcome(), 0);
        // Closes the log without applicationWillTerminate, so this run's "Launch" gets no "Quit"
        // after it.
        event_log_shutdown();
    }
    ageLog(path);
    { // Third start notices it.
        KLBAppDelegate delegate(defaults);
        EXPECT_EQ(delegate.launchOutcome(), -1);
        delegate.applicationWillTerminate();
    }
    const auto texts = logDescriptions(path);
    // Launch, Quit, Launch, Crash, Launch, Quit: the third start writes the crash entry before its
    // own "Launch". An ASSERT, because the indexing below needs all six.
    ASSERT_EQ(texts.size(), 6u);
    // rfind with position 0 matches at the very start or not at all, which makes it a prefix test;
    // the rest of the text is left open.
    EXPECT_EQ(texts[3].rfind("Crash - ", 0), 0u) << texts[3];
    EXPECT_EQ(texts[4], "Launch");
    EXPECT_EQ(texts[5], "Quit");

    // The base defaults are registered, not stored.
    EXPECT_TRUE(defaults.boolForKey("showInfoBar"));
    EXPECT_EQ(defaults.stringForKey("ORVLastExportType"), "public.html");
    EXPECT_FALSE(defaults.persistentDomain().contains("showInfoBar"));
}

TEST(KLBAppDelegate, TimeInUseTexts) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "Over 0 seconds."},    {59, "Over 59 seconds."},   {60, "Over 1 minutes."},
        {3599, "Over 59 minutes."}, {3600, "Over an hour."},    {7300, "Over 2 hours."},
    };
    // The cases sit on both sides of each change of unit, and fractions are cut off: 3599 seconds
    // are 59 full minutes, 7300 seconds 2 full hours.
    for (const auto& c : cases) EXPECT_EQ(KLBAppDelegate::timeInUseText(c.seconds), c.text) << c.seconds;
    platform::UserDefaults defaults("");
    EXPECT_EQ(KLBAppDelegate::timeInUse(defaults), "Over 0 seconds.");
}

TEST(KLBAppDelegate, ActiveTimeIsAddedUp) {
    NamedApplication named;
    platform::UserDefaults defaults("");
    KLBAppDelegate delegate(defaults);
    // Without a start date there is no stretch to add, so the total is not even created.
    delegate.setStartupDate(std::nullopt);
    delegate.updateTotalTime();
    EXPECT_FALSE(defaults.objectForKey("timeInUse"));

    defaults.setDouble("timeInUse", 100);
    delegate.setStartupDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
    delegate.applicationDidResignActive();
    // 100 stored seconds plus the 3600 since the start date make 3700; the tolerance covers the
    // time the test itself takes.
    EXPECT_NEAR(defaults.doubleForKey("timeInUse"), 3700, 2);
    // Cleared once counted, so that the same stretch cannot be added a second time.
    EXPECT_FALSE(delegate.startupDate());
    EXPECT_EQ(KLBAppDelegate::timeInUse(defaults), "Over an hour.");

    delegate.applicationDidBecomeActive();
    EXPECT_TRUE(delegate.startupDate());
    delegate.applicationWillTerminate();
    EXPECT_FALSE(delegate.startupDate());
}

TEST(KLBAppDelegate, PruningAfterLaunchFollowsItsDefault) {
    NamedApplication named;
    platform::UserDefaults defaults("");
    KLBAppDelegate delegate(defaults);
    // An old clean run, ten days ago.
    sqlite3_exec(event_log_db(),
                 "INSERT INTO event(priority, domain, timestamp, description) VALUES "
                 "(2, 1, strftime('%s','now') - 864000, 'Launch'),"
                 "(2, 2, strftime('%s','now') - 863000, 'Quit')",
                 nullptr, nullptr, nullptr);
    auto count = [] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(event_log_db(), "SELECT count(*) FROM event", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const int n = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    };
    // Taken as a baseline because cases run earlier in the same process may have left events in
    // this log.
    const int before = count();
    defaults.setBool("KLBPurgeEventLog", false);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(count(), before);
    defaults.setBool("KLBPurgeEventLog", true);
    delegate.applicationDidFinishLaunching();
    // The net loss is two rows, matching the old "Launch" and "Quit" pair inserted above; the
    // events of the present run stay.
    EXPECT_EQ(count(), before - 2);
    delegate.applicationWillTerminate();
}

TEST(KLBAppDelegate, CenterWindowShrinksToTheScreen) {
    QWidget window;
    window.resize(5000, 4000);
    window.show();
    const QRect screen = window.screen()->geometry();
    const QRect frame = KLBAppDelegate::centerWindow(&window);
    EXPECT_LE(frame.width(), screen.width());
    EXPECT_LE(frame.height(), screen.height());
    // Halving both centres lets them differ by a rounding pixel: 960 and 961 both give 480.
    EXPECT_EQ(frame.center().x() / 2, screen.center().x() / 2);

    QWidget small;
    small.resize(200, 100);
    small.show();
    const QRect placed = KLBAppDelegate::centerWindow(&small);
    // A window that fits keeps its size; the comparison uses the frame, which includes any
    // decoration.
    EXPECT_EQ(placed.size(), small.frameGeometry().size());
    EXPECT_NEAR(placed.center().x(), screen.center().x(), 1);
    EXPECT_NEAR(placed.center().y(), screen.center().y(), 1);
}
