// SPDX-License-Identifier: MIT
// The match column of every BINDEX row, in rowid order, as tests compare it.
#pragma once

#include <sqlite3.h>

#include <utility>
#include <vector>

using StoredMatches = std::vector<std::pair<sqlite3_int64, sqlite3_int64>>; // rowid, match

inline StoredMatches stored_matches(sqlite3* db) {
    StoredMatches out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, match FROM BINDEX ORDER BY rowid;", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
    sqlite3_finalize(s);
    return out;
}
