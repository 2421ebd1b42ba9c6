// SPDX-License-Identifier: MIT
// A connection in serialized mode with table notes(key TEXT, n INTEGER): rows 1..N with
// key "k<n>", n = rowid - 1.
#pragma once

#include "appcore/sqlite_cached_query.h"

#include <gtest/gtest.h>

#include <string>

inline sqlite3* open_memory_db() {
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                        SQLITE_OPEN_MEMORY,
                    nullptr);
    return db;
}

inline void exec_sql(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

inline void fill_notes(sqlite3* db, int rows) {
    exec_sql(db, "CREATE TABLE IF NOT EXISTS notes (key TEXT, n INTEGER);");
    exec_sql(db, "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < " +
                     std::to_string(rows) + ") INSERT INTO notes SELECT 'k' || i, i FROM c;");
}

// The n of row `row` of the cache, read through a copy; -1 when absent.
inline int64_t n_of_row(sqlite_cached_query* cache, int64_t row, int column = 1) {
    sqlite_cell* cells = sqlite_cached_retrieval_copy(cache, row);
    if (!cells) return -1;
    int64_t n = cells[column].value.integer;
    sqlite_value_array_data_free(cells, static_cast<uint64_t>(cache->page_columns));
    free(cells);
    return n;
}
