// SPDX-License-Identifier: MIT
// The search-query scanner, parser and SQL compiler of the app core. Whatever the
// query, its compiled condition must prepare as exactly one read-only statement: typed
// text may narrow a search but never add a statement or write. A raw query (\where)
// is SQL as its user typed it, so for it only the scanner and parser are held to
// anything (no crash, no leak).
#include "appcore/query_to_sql.h"
#include "appcore/sqlite_cached_query.h"
#include "appcore/where_parse.h"
#include "fuzz/fuzz_input.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// SQLite's own limits (expression depth, compound terms) may refuse a query nested or
// joined beyond them; that is a refusal, not a changed statement.
bool is_limit_error(const char* message) {
    return strstr(message, "too large") || strstr(message, "too many") ||
           strstr(message, "maximum depth") || strstr(message, "stack overflow");
}

sqlite3* open_database() {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) abort();
    const char* schema = "CREATE TABLE t (key TEXT, title TEXT, size INTEGER);"
                         "CREATE TABLE toc (id INTEGER PRIMARY KEY, key TEXT, size INTEGER,"
                         " parent INTEGER, expanded INTEGER);";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
    return db;
}

void expect_one_read_only_statement(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &stmt,
                                      &tail);
    if (rc != SQLITE_OK) {
        if (is_limit_error(sqlite3_errmsg(db))) return;
        fprintf(stderr, "does not prepare (%s):\n%s\n", sqlite3_errmsg(db), sql.c_str());
        abort();
    }
    if (!stmt || (tail && *tail) || !sqlite3_stmt_readonly(stmt)) {
        fprintf(stderr, "not one read-only statement (tail \"%s\"):\n%s\n", tail ? tail : "",
                sql.c_str());
        abort();
    }
    sqlite3_finalize(stmt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sqlite3* const db = open_database();
    fuzz_input in(data, size);
    const uint8_t choice = in.take_byte();
    const bool force_text = choice & 1;
    const std::string query = in.rest();

    QueryTokenPtr tree(where_parse(query.data(), query.size()));
    if (tree && where_parse_is_raw(tree.get())) return 0;

    static const char* const text_columns[] = {"key", "title"};
    static const char* const number_columns[] = {"size", "rowid"};
    const int16_t text_count = static_cast<int16_t>(1 + ((choice >> 1) & 1));
    const int16_t number_count = static_cast<int16_t>(1 + ((choice >> 2) & 1));

    if (char* where = query_to_sqlite(query.data(), query.size(), text_columns, text_count,
                                      number_columns, number_count, force_text)) {
        expect_one_read_only_statement(db, std::string("SELECT count(*) FROM t ") + where + ";");
        free(where);
    }

    if (choice & 8) {
        char* outline = query_to_recursive_sqlite(db, query.data(), query.size(), text_columns, 1,
                                                  number_columns, 1, "toc", "parent", "id",
                                                  (choice & 16) ? "expanded" : nullptr, force_text);
        if (outline) {
            // Filled as the cached query fills it: the first "%s" outside a literal.
            char* filled = insert_parent_in_where("parent IS NULL", outline);
            free(outline);
            if (!filled || strstr(filled, "parent IS NULL") == nullptr) {
                fprintf(stderr, "outline without its parent clause\n");
                abort();
            }
            expect_one_read_only_statement(db, std::string("SELECT id FROM ") + filled + ";");
            free(filled);
        }
    }
    return 0;
}
