// SPDX-License-Identifier: MIT
#include "search/folder_indexer_private.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace zephnote::search {

namespace {

// Runs small SQL statements with text parameters for the indexer, and reads a file's times. The
// helpers taking SQL go through prepare_with, which binds the parameters and returns an owned
// statement, or null after reporting the error. Finalize releases the statement on each way out,
// so callers only step it and read its first column.
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare_with(sqlite3* db, const char* sql, std::initializer_list<std::string_view> params) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite error: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(raw);
        return nullptr;
    }
    // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the bytes, so the views
    // need not outlive this call.
    int i = 1;
    for (std::string_view p : params)
        sqlite3_bind_text(raw, i++, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    return Statement(raw);
}

} // namespace

int run_with(sqlite3* db, const char* sql, std::initializer_list<std::string_view> params) {
    Statement s = prepare_with(db, sql, params);
    if (!s) return sqlite3_errcode(db);
    int rc;
    // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) std::fprintf(stderr, "SQLite error: %s\n", sqlite3_errmsg(db));
    return rc;
}

std::optional<int64_t> single_int(sqlite3* db, const char* sql, std::string_view param) {
    Statement s = prepare_with(db, sql, {param});
    // A failed statement and one without rows both give no value; a NULL column reads as 0.
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(s.get(), 0);
}

void for_each_text(sqlite3* db, const char* sql, std::initializer_list<std::string_view> params,
                   const std::function<void(std::string)>& row) {
    Statement s = prepare_with(db, sql, params);
    if (!s) return;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        // A NULL column gives an empty string. Taking the length from SQLite keeps text with
        // embedded zero bytes whole.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        row(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s.get(), 0))));
    }
}

std::optional<FileTimes> file_times(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME | STATX_SIZE, &sx) != 0) return std::nullopt;
    return file_times_of(sx);
}

} // namespace zephnote::search
