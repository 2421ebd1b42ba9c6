// SPDX-License-Identifier: MIT
// Every BINDEX row's match, in rowid order, as tests compare it: as the notes list reads
// it, through the store's zephnote_mark (the value a search kept unwritten, else the
// column), or the column itself on a connection without the function.
#pragma once

#include "search/bloom.h"
#include "search/match_rules.h"

#include <sqlite3.h>

#include <string_view>
#include <utility>
#include <vector>

using StoredMatches = std::vector<std::pair<sqlite3_int64, sqlite3_int64>>; // rowid, match

// Whether `sql` gives a row.
inline bool has_row(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return found;
}

inline bool has_mark_function(sqlite3* db) {
    return has_row(db, "SELECT 1 FROM pragma_function_list WHERE name = 'zephnote_mark';");
}

inline StoredMatches matches_of(sqlite3* db, const char* sql) {
    StoredMatches out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
    sqlite3_finalize(s);
    return out;
}

// The column alone, as a saved file or any reader of the column sees it.
inline StoredMatches written_matches(sqlite3* db) {
    return matches_of(db, "SELECT rowid, match FROM BINDEX ORDER BY rowid;");
}

inline StoredMatches stored_matches(sqlite3* db) {
    if (!has_mark_function(db)) return written_matches(db);
    return matches_of(db, "SELECT rowid, zephnote_mark(rowid, match) FROM BINDEX ORDER BY rowid;");
}

inline bool has_filter_table(sqlite3* db) {
    return has_row(db, "SELECT 1 FROM sqlite_schema WHERE name = 'bindex_filter';");
}

// What a search must store, worked out from the table as it is now: `words(filter, key)`,
// the words' answer from each row's own filter (NULL when it has none), plus 2 where SQL
// LIKE finds the query in the key.
template <class Words>
StoredMatches expected_matches(sqlite3* db, std::string_view query, Words words) {
    const std::string pattern = zephnote::search::key_pattern(query);
    StoredMatches out;
    sqlite3_stmt* s = nullptr;
    // A store in memory keeps the filters in a table beside BINDEX.
    sqlite3_prepare_v2(db,
                       has_filter_table(db)
                           ? "SELECT rowid, key, iif(length(blob) > 0, blob, (SELECT f.blob FROM "
                             "bindex_filter f WHERE f.rowid = BINDEX.rowid)), key LIKE ?1 ESCAPE "
                             "'\\' FROM BINDEX ORDER BY rowid;"
                           : "SELECT rowid, key, blob, key LIKE ?1 ESCAPE '\\' FROM BINDEX ORDER "
                             "BY rowid;",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
        BloomPtr filter(bloom_from_data(sqlite3_column_blob(s, 2),
                                        static_cast<size_t>(sqlite3_column_bytes(s, 2))));
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const int match = (words(filter.get(), key) ? 1 : 0) + 2 * sqlite3_column_int(s, 3);
        out.emplace_back(sqlite3_column_int64(s, 0), match);
    }
    sqlite3_finalize(s);
    return out;
}
