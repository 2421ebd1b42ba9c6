// SPDX-License-Identifier: MIT
#include "search/filter_table.h"

#include "search/index_file_check.h"
#include "search/sqlite_statement.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace zephnote::search {

namespace {

// Rows moved back per step when saving: the pages a step frees are reused by the next,
// so the copy never holds every filter twice.
constexpr int kRowsPerStep = 256;

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Rows are discarded. The reset keeps the bindings, so a statement bound once can be run again,
// and it ends the statement so that it holds no lock on its tables.
int step_to_end(sqlite3_stmt* s) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Puts the filters back into their BINDEX rows and drops the filter table.
int join_filters(sqlite3* db) {
    int rc;
    // Both statements pick the same lowest rowids of bindex_filter, so the delete removes just the
    // batch the update has handled. A BINDEX row whose blob is not empty keeps its own.
    const Statement back = prepare(
        db,
        "UPDATE BINDEX SET blob = (SELECT f.blob FROM bindex_filter f WHERE f.rowid = BINDEX.rowid) "
        "WHERE length(blob) = 0 AND rowid IN (SELECT rowid FROM bindex_filter ORDER BY rowid LIMIT ?1);",
        &rc);
    if (!back) return rc;
    const Statement drop = prepare(
        db, "DELETE FROM bindex_filter WHERE rowid IN (SELECT rowid FROM bindex_filter ORDER BY rowid LIMIT ?1);",
        &rc);
    if (!drop) return rc;
    sqlite3_bind_int(back.get(), 1, kRowsPerStep);
    sqlite3_bind_int(drop.get(), 1, kRowsPerStep);
    // The count tested is that of the delete, the last statement run: 600 filters go in steps of
    // 256, 256 and 88, and a fourth step that deletes nothing ends the loop.
    do {
        if ((rc = step_to_end(back.get())) != SQLITE_OK) return rc;
        if ((rc = step_to_end(drop.get())) != SQLITE_OK) return rc;
    } while (sqlite3_changes(db) > 0);
    return exec(db, "DROP TABLE bindex_filter;");
}

} // namespace

// Moves at most `rows` filters with rowids above `after`. *last gets the highest rowid moved, to
// be passed as the next `after`; it equals `after` when none was left, and is untouched on
// failure.
int move_filters_apart(sqlite3* db, int64_t after, int rows, int64_t* last) {
    // Copying and emptying take effect together or not at all; a savepoint also works inside a
    // transaction already open.
    int rc = exec(db, "SAVEPOINT filters_apart;");
    if (rc != SQLITE_OK) return rc;
    int64_t moved_to = after;
    bool moved = false;
    {
        const Statement copy = prepare(
            db,
            "INSERT OR REPLACE INTO bindex_filter (rowid, blob) SELECT rowid, blob FROM BINDEX "
            "WHERE rowid > ?1 AND length(blob) > 0 ORDER BY rowid LIMIT ?2 RETURNING rowid;",
            &rc);
        if (copy) {
            sqlite3_bind_int64(copy.get(), 1, after);
            sqlite3_bind_int(copy.get(), 2, rows);
            while ((rc = sqlite3_step(copy.get())) == SQLITE_ROW) {
                // RETURNING promises no order, so the highest rowid is kept rather than the last
                // one seen.
                moved_to = std::max(moved_to, static_cast<int64_t>(sqlite3_column_int64(copy.get(), 0)));
                moved = true;
            }
            rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
    }
    if (rc == SQLITE_OK && moved) {
        // The copy took the lowest rowids first, so this range holds no filter left uncopied: with
        // filters at 12, 15 and 20, `after` 10 and `rows` 2, it empties 12 and 15 and leaves 20.
        const Statement clear = prepare(
            db, "UPDATE BINDEX SET blob = x'' WHERE rowid > ?1 AND rowid <= ?2 AND length(blob) > 0;",
            &rc);
        if (clear) {
            sqlite3_bind_int64(clear.get(), 1, after);
            sqlite3_bind_int64(clear.get(), 2, moved_to);
            rc = step_to_end(clear.get());
        }
    }
    if (rc != SQLITE_OK) exec(db, "ROLLBACK TO filters_apart;");
    // Needed after a rollback too: ROLLBACK TO undoes the changes but leaves the savepoint open.
    exec(db, "RELEASE filters_apart;");
    if (rc == SQLITE_OK) *last = moved_to;
    return rc;
}

Connection copy_for_saving(sqlite3* db, int* rc) {
    sqlite3* opened = nullptr;
    *rc = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the result is checked, since a failed open can still return a handle that must
    // be closed.
    Connection copy(opened);
    if (*rc != SQLITE_OK) return nullptr;
    // The same record format as a store's own database (see create_index).
    sqlite3_db_config(copy.get(), SQLITE_DBCONFIG_LEGACY_FILE_FORMAT, 1, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", db, "main");
    if (!backup) {
        *rc = sqlite3_errcode(copy.get());
        return nullptr;
    }
    *rc = sqlite3_backup_step(backup, -1);
    // Called whatever the step returned, to free the backup before the copy can be closed.
    const int finished = sqlite3_backup_finish(backup);
    if (*rc != SQLITE_DONE) return nullptr;
    if ((*rc = finished) != SQLITE_OK) return nullptr;
    return copy;
}

// Consumes the copy, whose filter table is dropped on the way. The file at `path` stays as it was
// until the final rename.
int save_with_filters_in_rows(Connection copy, const char* path) {
    int rc;
    if ((rc = join_filters(copy.get())) != SQLITE_OK) return rc;
    if ((rc = write_index_checksum(copy.get())) != SQLITE_OK) return rc;

    // VACUUM INTO writes a compact file and refuses one that exists.
    const std::string part = std::string(path) + ".part";
    // A part file left by an interrupted save would make the vacuum fail.
    std::remove(part.c_str());
    const Statement vacuum = prepare(copy.get(), "VACUUM INTO ?1;", &rc);
    if (!vacuum) return rc;
    sqlite3_bind_text(vacuum.get(), 1, part.c_str(), -1, SQLITE_STATIC);
    if ((rc = step_to_end(vacuum.get())) != SQLITE_OK) {
        std::remove(part.c_str());
        return rc;
    }
    // Private before it takes the index's name (VACUUM INTO makes it as the umask allows).
    ::chmod(part.c_str(), S_IRUSR | S_IWUSR);
    if (std::rename(part.c_str(), path) != 0) {
        std::remove(part.c_str());
        return SQLITE_IOERR;
    }
    return SQLITE_OK;
}

} // namespace zephnote::search
