// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the event log against a real SQLite file and checks launch verdicts, masks, retrieval,
// pruning, a closed log, hashing and entry copies. The fixture opens a log in its own directory,
// installs boot_source, and closes and deletes everything afterwards. Its insert and rows helpers
// use SQL of their own, so a test can choose timestamps and see what was really stored.
// injected_boot is shared by the tests: LaunchSituations assigns it before each launch event, and
// boot_source returns it.
struct timeval injected_boot {
    0, 0
};
// Reads the global at each call, so a test changes the boot time by assignment, without
// registering the source again.
struct timeval boot_source() {
    return injected_boot;
}

uint64_t now() {
    return static_cast<uint64_t>(time(nullptr));
}

// The defaulted operator compares member by member, which lets one EXPECT_EQ check a whole list of
// rows.
struct Row {
    uint64_t priority, domain, timestamp;
    std::string description;
    bool operator==(const Row&) const = default;
};

class EventLog : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's log.
        dir_ = fs::temp_directory_path() / ("zephnote-event-log-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a log
        // that did not open.
        ASSERT_EQ(event_log_init((dir_ / "Zephnote.log").c_str()), 0);
        event_log_set_boottime_source(boot_source);
    }
    void TearDown() override {
        event_log_set_boottime_source(nullptr);
        // The log is closed before its directory is removed, so the database is not deleted while
        // open.
        event_log_shutdown();
        fs::remove_all(dir_);
    }

    static void insert(uint64_t priority, uint64_t domain, uint64_t timestamp,
                       const char* description) {
        // Values follow the table's column order, with NULL as the context. %Q adds the quotes and
        // doubles those inside the text.
        char* sql = sqlite3_mprintf("INSERT INTO event VALUES (%llu, %llu, %llu, %Q, NULL);",
                                    (unsigned long long)priority, (unsigned long long)domain,
                                    (unsigned long long)timestamp, description);
        ASSERT_EQ(sqlite3_exec(event_log_db(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_free(sql);
    }

    static std::vector<Row> rows() {
        std::vector<Row> out;
        sqlite3_stmt* stmt = nullptr;
        // ifnull is needed because Row builds a std::string, which must not be given a null
        // pointer. Ordering by rowid lists the rows as they were inserted, and the tests rely on
        // those positions.
        sqlite3_prepare_v2(event_log_db(),
                           "SELECT priority, domain, timestamp, ifnull(description, '<null>') "
                           "FROM event ORDER BY rowid",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            out.push_back({(uint64_t)sqlite3_column_int64(stmt, 0),
                           (uint64_t)sqlite3_column_int64(stmt, 1),
                           (uint64_t)sqlite3_column_int64(stmt, 2),
                           reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))});
        }
        sqlite3_finalize(stmt);
        return out;
    }

    fs::path dir_;
};

// Each case writes a history relative to now and checks the verdict: 0 for a clean start, 1 for a
// reboot, -1 for a crash. With a Launch 100 seconds ago and no later Quit, a boot 50 seconds ago
// came after that Launch and gives 1, while a boot 1000 seconds ago gives -1. A Quit 200 seconds
// ago is older than the Launch and does not end that run; one in the same second does.
TEST_F(EventLog, LaunchSituations) {
    const char* reboot = "Reboot - System shutdown while application was running.";
    const char* crash = "Crash - Application was improperly shutdown or crashed.";
    struct Case {
        const char* name;
        int64_t launch_age; // seconds before now of the previous Launch; -1: none
        int64_t quit_age;   // of the previous Quit; -1: none
        int64_t boot_age;   // of the injected boot time
        int expected;
        const char* notice; // written before the new Launch, or null
        uint64_t notice_priority;
    } cases[] = {
        {"fresh", -1, -1, 1000, 0, nullptr, 0},
        {"clean quit", 100, 90, 1000, 0, nullptr, 0},
        {"quit and launch in one second", 100, 100, 1000, 0, nullptr, 0},
        {"reboot after launch", 100, -1, 50, 1, reboot, EVENT_PRIORITY_WARNING},
        {"crash", 100, -1, 1000, -1, crash, EVENT_PRIORITY_ERROR},
        {"crash after an older quit", 100, 200, 1000, -1, crash, EVENT_PRIORITY_ERROR},
        {"reboot after an older quit", 100, 200, 10, 1, reboot, EVENT_PRIORITY_WARNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        event_log_clear();
        // Taken before the launch event, so the new Launch cannot be older than t even if the
        // second turns over in between.
        uint64_t t = now();
        if (c.launch_age >= 0) insert(2, 1, t - c.launch_age, "Launch");
        if (c.quit_age >= 0) insert(2, 2, t - c.quit_age, "Quit");
        injected_boot = {static_cast<time_t>(t - c.boot_age), 0};
        size_t before = rows().size();
        EXPECT_EQ(event_log_launch_event(), c.expected);
        std::vector<Row> all = rows();
        // The Launch adds one row; a notice adds a second, which must stand directly before it.
        ASSERT_EQ(all.size(), before + (c.notice ? 2 : 1));
        const Row& launch = all.back();
        EXPECT_EQ(launch.description, "Launch");
        EXPECT_EQ(launch.priority, 2u);
        EXPECT_EQ(launch.domain, 1u);
        EXPECT_GE(launch.timestamp, t);
        if (c.notice) {
            const Row& notice = all[all.size() - 2];
            EXPECT_EQ(notice.description, c.notice);
            EXPECT_EQ(notice.priority, c.notice_priority);
            EXPECT_EQ(notice.domain, 2u);
            // The crash notice is dated one second back: strictly before the new run.
            if (c.expected == -1) {
                EXPECT_LT(notice.timestamp, launch.timestamp);
                // Allows the notice to be at most one second older than t, however long the call
                // took.
                EXPECT_GE(notice.timestamp + 1, t);
            }
        }
    }
}

// Run alone, injected_boot is still zero, so a positive tv_sec shows that get_boottime does not
// return the injected value.
TEST_F(EventLog, KernelBootTimeIsInThePast) {
    struct timeval boot = get_boottime();
    EXPECT_GT(boot.tv_sec, 0);
    EXPECT_LE(static_cast<uint64_t>(boot.tv_sec), now());
    struct timespec up = get_uptime();
    EXPECT_TRUE(up.tv_sec > 0 || up.tv_nsec > 0);
}

TEST_F(EventLog, MasksDropEvents) {
    event_log_add_debug_event(16, "debug dropped", nullptr);
    event_log_add_notification(16, "kept", nullptr);
    // 15 sets the four lowest bits; the debug event dropped before this call is stored after it.
    event_log_set_priority_mask(15);
    event_log_add_debug_event(16, "debug kept", nullptr);
    // Clears only the bit of value 4, so even an error in domain 4 is dropped while domain 128
    // still passes.
    event_log_set_domain_mask(~uint64_t{4});
    event_log_add_error(4, "indexing dropped", nullptr);
    event_log_add_warning(128, "preview kept", nullptr);
    std::vector<std::string> texts;
    for (const Row& r : rows())
        texts.push_back(r.description);
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "debug kept", "preview kept"}));
}

TEST_F(EventLog, TextsAreStoredIntact) {
    event_log_add_warning(16, "it's a 'quoted' text; DROP TABLE event; --", "ctx'");
    // Null texts must come back as null, not as empty strings, which the second retrieval checks.
    event_log_add_error(16, nullptr, nullptr);
    event_log_entry* e = event_log_retrieve_latest(4, 16);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->description, "it's a 'quoted' text; DROP TABLE event; --");
    EXPECT_STREQ(e->context, "ctx'");
    log_event_free(e);
    e = event_log_retrieve_latest(8, -1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->description, nullptr);
    EXPECT_EQ(e->context, nullptr);
    log_event_free(e);
}

// The two arguments are bit masks for priority and domain, and -1 sets all bits. The newest
// timestamp among the matching rows wins, so "older error" at t - 5 is found only once the
// priority mask leaves out the others.
TEST_F(EventLog, RetrieveLatestAndByRowid) {
    uint64_t t = now();
    insert(2, 1, t, "first");
    insert(4, 16, t, "second"); // same second: the higher rowid wins
    insert(8, 64, t - 5, "older error");
    event_log_entry* e = event_log_retrieve_latest(-1, -1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->description, "second");
    log_event_free(e);
    e = event_log_retrieve_latest(8, -1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->description, "older error");
    EXPECT_EQ(e->timestamp, t - 5);
    log_event_free(e);
    e = event_log_retrieve_latest(-1, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->description, "first");
    log_event_free(e);
    // "first" is in domain 1 but has priority 2, so both masks must match for a row to be
    // returned.
    EXPECT_EQ(event_log_retrieve_latest(1, 1), nullptr);

    event_log_entry byid = event_log_retrieve_rowid(2);
    EXPECT_EQ(byid.priority, 4u);
    EXPECT_EQ(byid.domain, 16u);
    EXPECT_STREQ(byid.description, "second");
    // The entry was returned by value, so only its texts are released, not the struct itself.
    log_event_data_free(&byid);
    event_log_entry missing = event_log_retrieve_rowid(99);
    // A missing rowid is marked by UINT64_MAX in all three numbers and null in both texts.
    EXPECT_EQ(missing.priority, UINT64_MAX);
    EXPECT_EQ(missing.domain, UINT64_MAX);
    EXPECT_EQ(missing.timestamp, UINT64_MAX);
    EXPECT_EQ(missing.description, nullptr);
    EXPECT_EQ(missing.context, nullptr);
}

TEST_F(EventLog, PruningKeepsRunsWithErrorsAndRecentRuns) {
    const uint64_t cutoff = 10000;
    // Quit with no Launch before it: left alone.
    insert(2, 2, 500, "orphan quit");
    // An old uneventful run: deleted whole.
    insert(2, 1, 1000, "Launch");
    insert(2, 16, 1001, "info");
    insert(4, 4, 1002, "warning");
    insert(2, 2, 1003, "Quit");
    // An old run with an error inside: kept whole.
    insert(2, 1, 2000, "Launch");
    insert(8, 64, 2001, "error");
    insert(2, 2, 2002, "Quit");
    // A crashed run (no Quit) followed by a crash notice and a clean old run.
    insert(2, 1, 3000, "Launch");
    // The notice has priority 8 and lies between the crashed Launch and the next one, so it counts
    // as an error of the crashed run and keeps it.
    insert(8, 2, 3999, "Crash");
    insert(2, 1, 4000, "Launch");
    insert(2, 2, 4001, "Quit");
    // A run that ends at the cutoff: untouched.
    insert(2, 1, 9000, "Launch");
    insert(2, 2, cutoff, "Quit");
    event_log_purge_core(cutoff);
    std::vector<uint64_t> left;
    for (const Row& r : rows())
        left.push_back(r.timestamp);
    // Of the 14 rows, six go: 1000 to 1003, where a warning alone does not save the run, and 4000
    // with 4001.
    EXPECT_EQ(left, (std::vector<uint64_t>{500, 2000, 2001, 2002, 3000, 3999, 9000, cutoff}));
}

TEST_F(EventLog, ClosedLogWritesOnlyErrorsToStandardError) {
    // TearDown shuts the log down once more, so event_log_shutdown has to tolerate a log that is
    // already closed.
    event_log_shutdown();
    EXPECT_EQ(event_log_db(), nullptr);
    testing::internal::CaptureStderr();
    event_log_add_error(16, "lost error", nullptr);
    event_log_add_warning(16, "lost warning", nullptr);
    event_log_add_notification(16, "lost note", nullptr);
    event_log_add_debug_event(16, "lost debug", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: lost error\n");
    EXPECT_EQ(event_log_launch_event(), 0);
    EXPECT_EQ(event_log_retrieve_latest(-1, -1), nullptr);
}

TEST_F(EventLog, FailedOpenLeavesTheLogClosed) {
    testing::internal::CaptureStderr();
    // The directory "missing" is never created, so the open fails. The log opened by SetUp is
    // closed as well, as the null handle below shows.
    EXPECT_NE(event_log_init((dir_ / "missing" / "x.log").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("SQLITE error: "), std::string::npos);
    EXPECT_EQ(event_log_db(), nullptr);
    // Reopening the good file finds what was written before.
    ASSERT_EQ(event_log_init((dir_ / "Zephnote.log").c_str()), 0);
    event_log_quit_event();
    // Opening the same file again forces the Quit row to be read from what was stored, not from
    // the earlier connection.
    ASSERT_EQ(event_log_init((dir_ / "Zephnote.log").c_str()), 0);
    // Comparing the list with its own first row checks that there is exactly one.
    EXPECT_EQ(rows(), (std::vector<Row>{rows()[0]}));
    EXPECT_EQ(rows()[0].description, "Quit");
}

TEST(EventLogHash, Djb2AndHashedContext) {
    EXPECT_EQ(djb2(""), 5381u);
    // Each byte multiplies the hash by 33 and is then combined by exclusive or: 5381 becomes
    // 177604 after 'a', 5860902 after 'b' and 193409669 after 'c'.
    EXPECT_EQ(djb2("abc"), 193409669u);
    // Bytes above 127 count as negative (sign-extended).
    EXPECT_EQ(djb2("\xff"), (uint64_t{5381} * 33) ^ UINT64_MAX);
    struct {
        const char* text;
        const char* uuid;
    } cases[] = {
        {"abc", "D51AF4B3-85B7-B58C-8562-AF7885320239"},
        {"", "55450100-0510-1500-0545-500105150515"},
    };
    for (const auto& c : cases) {
        // The returned text belongs to the caller, who releases it with free.
        char* h = event_log_hashed_context(c.text);
        EXPECT_STREQ(h, c.uuid);
        free(h);
    }
}

TEST(EventLogEntry, NewCopiesTextsAndFreesAcceptNull) {
    std::string d = "description";
    event_log_entry* e = event_new(2, 16, 42, d.c_str(), nullptr);
    ASSERT_NE(e, nullptr);
    // Changing the source after the call shows that the entry holds a copy and not the caller's
    // pointer.
    d[0] = 'X';
    EXPECT_STREQ(e->description, "description");
    EXPECT_EQ(e->context, nullptr);
    log_event_free(e);
    log_event_free(nullptr);
    log_event_data_free(nullptr);
    // The count of 3 must not be acted on when the array is null.
    log_event_array_free(nullptr, 3);
    EXPECT_EQ(my_strdup(nullptr), nullptr);
}

} // namespace
