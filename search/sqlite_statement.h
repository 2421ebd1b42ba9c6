// SPDX-License-Identifier: MIT
// A prepared statement that finalizes itself, for the index's own SQL.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace zephnote::search {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Null when `sql` does not prepare; SQLite's result code goes to *rc when asked for.
inline Statement prepare(sqlite3* db, const char* sql, int* rc = nullptr) {
    sqlite3_stmt* s = nullptr;
    const int result = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc) *rc = result;
    if (result != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return Statement(s);
}

} // namespace zephnote::search
