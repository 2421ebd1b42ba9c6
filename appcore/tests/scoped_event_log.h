// SPDX-License-Identifier: MIT
// An event log open in a temporary folder for the life of a test, so that a test can
// read what the code under test reported.
#pragma once

#include "appcore/event_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

class ScopedEventLog {
  public:
    ScopedEventLog()
        : dir_(std::filesystem::temp_directory_path() /
               ("zephnote-scoped-log-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_);
        EXPECT_EQ(event_log_init((dir_ / "Zephnote.log").c_str()), 0);
    }
    ~ScopedEventLog() {
        event_log_shutdown();
        std::filesystem::remove_all(dir_);
    }
    ScopedEventLog(const ScopedEventLog&) = delete;
    ScopedEventLog& operator=(const ScopedEventLog&) = delete;

    // Description of the newest error in the SQLite domain, or "" when there is none.
    static std::string latest_sqlite_error() {
        event_log_entry* entry =
            event_log_retrieve_latest(EVENT_PRIORITY_ERROR, EVENT_DOMAIN_SQLITE);
        std::string text = entry && entry->description ? entry->description : "";
        log_event_free(entry);
        return text;
    }
    // Number of errors in the SQLite domain.
    static int64_t sqlite_error_count() {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(event_log_db(),
                           "SELECT count(*) FROM event WHERE priority = 8 AND domain = 64", -1,
                           &stmt, nullptr);
        int64_t n = stmt && sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    }

  private:
    std::filesystem::path dir_;
};
