// SPDX-License-Identifier: MIT
#include "search/pairs_table.h"

#include "search/sqlite_statement.h"

#include <string>

namespace zephnote::search {

namespace {

// Keeps each note's word pairs in a table of an index file and gives back those that still fit
// their BINDEX row. Writing drops the old table and triggers, makes the table, fills it by key and
// adds the triggers last. Loading looks for the table in the attached schema, joins it to
// main.BINDEX and hands each fitting row to a callback. No state is held between calls and no
// transaction is opened here, so undoing a half-done write is up to the caller.
constexpr char kCreateTableSql[] =
    "CREATE TABLE bindex_pairs (rowid INTEGER PRIMARY KEY, key TEXT NOT NULL, size INTEGER, "
    "pairs BLOB NOT NULL);";

// Named with the table's name first: is_pairs_object() knows them by it. Made after the
// pairs are written, as their rows are.
constexpr char kCreateTriggersSql[] =
    "CREATE TRIGGER bindex_pairs_on_insert AFTER INSERT ON BINDEX BEGIN "
    "DELETE FROM bindex_pairs WHERE rowid = new.rowid; END;"
    "CREATE TRIGGER bindex_pairs_on_write AFTER UPDATE OF key, size ON BINDEX BEGIN "
    "DELETE FROM bindex_pairs WHERE rowid = old.rowid; END;"
    "CREATE TRIGGER bindex_pairs_on_delete AFTER DELETE ON BINDEX BEGIN "
    "DELETE FROM bindex_pairs WHERE rowid = old.rowid; END;";

// The triggers sit on BINDEX, so dropping the table alone would leave them behind, and the next
// write to BINDEX would fail on the missing table.
constexpr char kDropSql[] = "DROP TRIGGER IF EXISTS main.bindex_pairs_on_insert;"
                            "DROP TRIGGER IF EXISTS main.bindex_pairs_on_write;"
                            "DROP TRIGGER IF EXISTS main.bindex_pairs_on_delete;"
                            "DROP TABLE IF EXISTS main.bindex_pairs;";

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

} // namespace

// The underscore is part of the test: "bindex_pairs_on_write" matches, "bindex_pairsx" does not.
bool is_pairs_object(std::string_view name) {
    return name == kPairsTable || starts_with(name, std::string(kPairsTable) + "_");
}

int write_pairs_table(sqlite3* db, const std::vector<KeyedPairs>& pairs) {
    int rc = exec(db, kDropSql);
    // Tested after the drop, so an empty list still clears a table the copy brought along.
    if (rc != SQLITE_OK || pairs.empty()) return rc;
    if ((rc = exec(db, kCreateTableSql)) != SQLITE_OK) return rc;
    // Rowid and size come from the BINDEX row itself. A key without a row inserts nothing and
    // still steps to SQLITE_DONE; a key given twice keeps its later pairs.
    const Statement insert =
        prepare(db,
                "INSERT OR REPLACE INTO bindex_pairs (rowid, key, size, pairs) "
                "SELECT rowid, key, size, ?2 FROM BINDEX WHERE key = ?1;",
                &rc);
    if (!insert) return rc;
    std::string bytes;
    for (const KeyedPairs& one : pairs) {
        bytes = one.pairs.to_bytes();
        if (bytes.empty()) continue;
        // SQLITE_STATIC makes SQLite read these buffers in place, so neither may change before the
        // step below.
        sqlite3_bind_text64(insert.get(), 1, one.key.data(), one.key.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_blob64(insert.get(), 2, bytes.data(), bytes.size(), SQLITE_STATIC);
        rc = sqlite3_step(insert.get());
        // A stepped statement refuses new bindings until it is reset; rc already holds the step's
        // result.
        sqlite3_reset(insert.get());
        if (rc != SQLITE_DONE) return rc;
    }
    return exec(db, kCreateTriggersSql);
}

// Drops nothing first, so it fails where the table already exists.
int make_pairs_schema(sqlite3* db) {
    const int rc = exec(db, kCreateTableSql);
    return rc != SQLITE_OK ? rc : exec(db, kCreateTriggersSql);
}

int drop_pairs_table(sqlite3* db) {
    return exec(db, kDropSql);
}

// Sizes are compared with IS, so two null sizes match where = would lose the row.
int read_loaded_pairs(sqlite3* db, const char* file,
                      const std::function<void(int64_t, std::string_view, PhrasePairs)>& take) {
    const std::string schema = std::string("\"") + file + "\"";
    int rc;
    {
        const Statement has = prepare(
            db,
            ("SELECT 1 FROM " + schema + ".sqlite_schema WHERE type = 'table' AND name = ?1;")
                .c_str(),
            &rc);
        if (!has) return rc;
        sqlite3_bind_text(has.get(), 1, kPairsTable, -1, SQLITE_STATIC);
        rc = sqlite3_step(has.get());
        if (rc == SQLITE_DONE) return SQLITE_OK; // a file saved without pairs
        if (rc != SQLITE_ROW) return rc;
    }
    // A table whose columns are not these was written by some other build: no pairs.
    const Statement rows = prepare(
        db, ("SELECT b.rowid, b.key, p.pairs FROM " + schema +
             ".bindex_pairs p JOIN main.BINDEX b "
             "ON b.rowid = p.rowid WHERE b.key = p.key AND b.size IS p.size AND length(b.blob) = 0 "
             "AND NOT EXISTS (SELECT 1 FROM main.bindex_filter f WHERE f.rowid = b.rowid) "
             "ORDER BY b.rowid;")
                .c_str());
    if (!rows) return SQLITE_OK;
    PhrasePairs::Arena arena; // in rowid order, as searches walk the rows
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        PhrasePairs pairs =
            PhrasePairs::from_bytes(sqlite3_column_blob(rows.get(), 2),
                                    static_cast<size_t>(sqlite3_column_bytes(rows.get(), 2)), &arena);
        if (!pairs.built()) continue;
        // Points into SQLite's current row and is gone at the next step, so `take` must copy a key
        // it keeps.
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 1));
        take(sqlite3_column_int64(rows.get(), 0),
             std::string_view(key, static_cast<size_t>(sqlite3_column_bytes(rows.get(), 1))),
             std::move(pairs));
    }
    // On an error, the rows before it have already been handed over.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace zephnote::search
