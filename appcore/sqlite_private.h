// SPDX-License-Identifier: MIT
// Helpers shared by the SQLite utility functions (not part of the public interface).
#pragma once

#include "appcore/sqlite_util.h"

#include <memory>

struct SqlFree {
    void operator()(char* p) const { sqlite3_free(p); }
};
using SqlText = std::unique_ptr<char, SqlFree>;

struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Result code of prepare_query for a text that is more than one statement or writes.
inline constexpr int SQLITE_NOT_A_QUERY = SQLITE_AUTH;

// Prepares `sql` as a query: exactly one statement (trailing comments allowed) that
// does not write. Anything else fails, so raw SQL from a search field cannot modify.
int prepare_query(sqlite3* db, const char* sql, Stmt& out);

// "SQLITE error: %s" and two line feeds on standard error, and an event-log error
// in domain 64. The message of a rejected query is our own, not SQLite's.
void report_sqlite_error(sqlite3* db, int code);
// The same for a message given directly.
void report_sqlite_message(const char* message);

// Column `column` of the current row as an owned cell.
sqlite_cell read_cell(sqlite3_stmt* stmt, int column);

// `text` or "" for an absent text.
inline const char* or_empty(const char* text) {
    return text ? text : "";
}
