// SPDX-License-Identifier: MIT
#include "search/index_file_load.h"

#include "search/filter_table.h"
#include "search/pairs_table.h"
#include "search/sqlite_statement.h"

#include <string>
#include <string_view>
#include <vector>

namespace zephnote::search {

namespace {

// Most of a file that is read through a map (SQLite reads the rest page by page): far
// more than a notebook's index, whose 10,000 notes take some 50 MB.
constexpr int64_t kMappedBytes = int64_t{1} << 30;

std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool starts_with_words(std::string_view sql, std::string_view words) {
    return sql.size() >= words.size() && same_name(sql.substr(0, words.size()), words);
}

int exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

int step_to_end(sqlite3_stmt* s) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string text_column(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

struct SchemaEntry {
    std::string type, name, sql;
    std::vector<std::string> columns; // a table's, in order
};

// The file's tables, indexes, triggers and views in the order they were made; `usual`
// false when one of them cannot be copied row by row as it is.
int read_file_schema(sqlite3* db, std::vector<SchemaEntry>& entries, bool& usual) {
    int rc;
    const Statement s = prepare(
        db, "SELECT type, name, sql FROM zephnote_loading.sqlite_schema ORDER BY rowid;", &rc);
    if (!s) return rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        SchemaEntry entry{
            text_column(s.get(), 0), text_column(s.get(), 1), text_column(s.get(), 2), {}};
        // The notes' pairs stay in the file, for read_loaded_file_pairs().
        if (is_pairs_object(entry.name)) continue;
        if (starts_with_words(entry.name, "sqlite_")) {
            // A constraint's own index comes with its table; SQLite's own tables
            // (statistics, sequences) cannot be made by statements.
            if (entry.type == "index" && sqlite3_column_type(s.get(), 2) == SQLITE_NULL) continue;
            usual = false;
        } else if (entry.type == "table" && (starts_with_words(entry.sql, "CREATE VIRTUAL") ||
                                             same_name(entry.name, "bindex_filter"))) {
            // A filter table of the file's own would compete with the filters of its rows.
            usual = false;
        }
        entries.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) return rc;
    for (SchemaEntry& entry : entries) {
        if (entry.type != "table" || !usual) continue;
        // A table without rowid has none to keep.
        if (!prepare(
                db, ("SELECT _rowid_ FROM zephnote_loading." + quoted(entry.name) + ";").c_str())) {
            usual = false;
            continue;
        }
        const Statement columns =
            prepare(db, "SELECT name FROM pragma_table_info(?1, 'zephnote_loading');", &rc);
        if (!columns) return rc;
        sqlite3_bind_text(columns.get(), 1, entry.name.c_str(), -1, SQLITE_STATIC);
        while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
            entry.columns.push_back(text_column(columns.get(), 0));
            // A column of that name would hide the rowid.
            if (same_name(entry.columns.back(), "_rowid_")) usual = false;
        }
        if (rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

// Drops every table and view of main (their indexes and triggers go with them).
int drop_everything(sqlite3* db) {
    std::vector<std::pair<std::string, std::string>> objects;
    int rc;
    {
        const Statement s =
            prepare(db,
                    "SELECT type, name FROM main.sqlite_schema WHERE type IN ('table', 'view') "
                    "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';",
                    &rc);
        if (!s) return rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            objects.emplace_back(text_column(s.get(), 0), text_column(s.get(), 1));
        if (rc != SQLITE_DONE) return rc;
    }
    for (const auto& [type, name] : objects)
        if ((rc = exec(db, (type == "table" ? "DROP TABLE main." : "DROP VIEW main.") +
                               quoted(name) + ";")) != SQLITE_OK)
            return rc;
    for (const char* stats : {"sqlite_stat1", "sqlite_stat4"})
        if ((rc = exec(db, std::string("DROP TABLE IF EXISTS main.") + stats + ";")) != SQLITE_OK)
            return rc;
    return SQLITE_OK;
}

// Copies a table's rows with their rowids; BINDEX's filters stay behind, for the filter
// table.
int copy_rows(sqlite3* db, const SchemaEntry& table) {
    const bool filters_apart = same_name(table.name, "BINDEX");
    std::string into = "_rowid_", from = "_rowid_";
    for (const std::string& column : table.columns) {
        into += ", " + quoted(column);
        from += ", ";
        if (filters_apart && same_name(column, "blob"))
            from += "CASE WHEN length(" + quoted(column) + ") > 0 THEN x'' ELSE " + quoted(column) +
                    " END";
        else
            from += quoted(column);
    }
    return exec(db, "INSERT INTO main." + quoted(table.name) + " (" + into + ") SELECT " + from +
                        " FROM zephnote_loading." + quoted(table.name) + " ORDER BY _rowid_;");
}

bool has_column(const SchemaEntry& table, std::string_view name) {
    for (const std::string& column : table.columns)
        if (same_name(column, name)) return true;
    return false;
}

int copy_header_value(sqlite3* db, const char* pragma) {
    int rc;
    int64_t value = 0;
    {
        const Statement s =
            prepare(db, (std::string("PRAGMA zephnote_loading.") + pragma + ";").c_str(), &rc);
        if (!s) return rc;
        if ((rc = sqlite3_step(s.get())) == SQLITE_ROW) value = sqlite3_column_int64(s.get(), 0);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    }
    return exec(db, std::string("PRAGMA main.") + pragma + " = " + std::to_string(value) + ";");
}

// The copy itself, inside the caller's transaction.
int copy_file(sqlite3* db, const std::vector<SchemaEntry>& entries) {
    int rc = drop_everything(db);
    if (rc != SQLITE_OK) return rc;
    for (const SchemaEntry& entry : entries)
        if (entry.type == "table") {
            if ((rc = exec(db, entry.sql)) != SQLITE_OK) return rc;
            if ((rc = copy_rows(db, entry)) != SQLITE_OK) return rc;
        }
    // Indexes are built once their rows are in; views and triggers come last, as they
    // may name any table.
    for (const char* type : {"index", "view", "trigger"})
        for (const SchemaEntry& entry : entries)
            if (entry.type == type && !entry.sql.empty() && (rc = exec(db, entry.sql)) != SQLITE_OK)
                return rc;
    if ((rc = exec(db, kFilterTableSql)) != SQLITE_OK) return rc;
    for (const char* pragma : {"user_version", "application_id"})
        if ((rc = copy_header_value(db, pragma)) != SQLITE_OK) return rc;
    return SQLITE_OK;
}

} // namespace

int load_without_filters(sqlite3* db, const char* path, bool* copied, bool* filters_left) {
    *copied = true;
    *filters_left = false;
    let_go_of_loaded_file(db); // a file loaded before whose filters were never taken
    // ATTACH makes a missing file: it must be there before.
    {
        sqlite3* file = nullptr;
        const int rc = sqlite3_open_v2(path, &file, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_close(file);
        if (rc != SQLITE_OK) return rc;
    }
    int rc;
    {
        const Statement attach = prepare(db, "ATTACH ?1 AS zephnote_loading;", &rc);
        if (!attach) return rc;
        sqlite3_bind_text(attach.get(), 1, path, -1, SQLITE_STATIC);
        if ((rc = step_to_end(attach.get())) != SQLITE_OK) return rc;
    }
    // The file is read through a map of its pages, not a read call per page.
    exec(db, "PRAGMA zephnote_loading.mmap_size = " + std::to_string(kMappedBytes) + ";");
    std::vector<SchemaEntry> entries;
    bool usual = true;
    rc = read_file_schema(db, entries, usual);
    if (rc == SQLITE_OK && usual) {
        // Foreign keys are checked by no copy of a database: rows come table by table,
        // and a file is taken as it is.
        bool keys_on = false;
        if (const Statement keys = prepare(db, "PRAGMA foreign_keys;"))
            keys_on = sqlite3_step(keys.get()) == SQLITE_ROW && sqlite3_column_int(keys.get(), 0);
        if (keys_on) exec(db, "PRAGMA foreign_keys = OFF;");
        if ((rc = exec(db, "BEGIN;")) == SQLITE_OK) {
            rc = copy_file(db, entries);
            if (rc == SQLITE_OK) rc = exec(db, "COMMIT;");
            if (rc != SQLITE_OK) exec(db, "ROLLBACK;");
        }
        if (keys_on) exec(db, "PRAGMA foreign_keys = ON;");
    }
    *copied = usual;
    if (rc == SQLITE_OK && usual) {
        for (const SchemaEntry& entry : entries)
            if (entry.type == "table" && same_name(entry.name, "BINDEX") && has_column(entry, "blob"))
                *filters_left = true;
        if (*filters_left) return SQLITE_OK; // the file stays for take_loaded_filters()
    }
    const int detached = exec(db, "DETACH zephnote_loading;");
    return rc != SQLITE_OK ? rc : detached;
}

int copy_loaded_filters(sqlite3* db) {
    // Rows removed since the load want none; rows written since have their own, which
    // win. Run again after a rollback, it copies what the rollback took back.
    return exec(db,
                "INSERT OR IGNORE INTO main.bindex_filter (rowid, blob) SELECT f._rowid_, f.blob FROM "
                "zephnote_loading.BINDEX f WHERE length(f.blob) > 0 AND f._rowid_ IN (SELECT b.rowid "
                "FROM main.BINDEX b WHERE length(b.blob) = 0 AND NOT EXISTS (SELECT 1 FROM "
                "main.bindex_filter g WHERE g.rowid = b.rowid)) ORDER BY f._rowid_;");
}

int read_loaded_file_pairs(sqlite3* db, const TakePairs& take) {
    if (!sqlite3_db_filename(db, "zephnote_loading")) return SQLITE_OK;
    return read_loaded_pairs(db, "zephnote_loading", take);
}

void let_go_of_loaded_file(sqlite3* db) {
    // Asked first: a DETACH of nothing would leave its error as the connection's last,
    // and the next failure would be reported with it.
    if (sqlite3_db_filename(db, "zephnote_loading"))
        sqlite3_exec(db, "DETACH zephnote_loading;", nullptr, nullptr, nullptr);
}

} // namespace zephnote::search
