// SPDX-License-Identifier: MIT
// The working layout of an in-memory index store: each note's filter lives in a table of
// its own, keyed by the BINDEX rowid, and BINDEX keeps an empty blob in its place.
//
// A search rewrites `match` on thousands of rows per keystroke, and SQLite rewrites a
// whole record to change one column: with the filter in the row (4 KB on average, often
// spilling onto overflow pages) each such write copies the filter out and back. Apart,
// the rows a search writes are a few dozen bytes. BINDEX keeps every column, so the notes
// list and everything else reading the table see the same rows and values.
//
// The index files keep the filter in BINDEX.blob: a file is converted to the working
// layout when loaded and back when saved, so files written and read are the same as
// ever. A BINDEX row whose blob is not empty (written through the bare handle by someone
// else) keeps its own filter: a non-empty BINDEX.blob always wins over the table's.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>

namespace zephnote::search {

inline constexpr char kFilterTableSql[] =
    "CREATE TABLE IF NOT EXISTS bindex_filter (rowid INTEGER PRIMARY KEY, blob BLOB NOT NULL);";

// Every row's filter and the columns a search reads, in rowid order:
// rowid, key, filter, match.
inline constexpr char kRowsWithFiltersSql[] =
    "SELECT b.rowid, b.key, CASE WHEN length(b.blob) > 0 THEN b.blob ELSE f.blob END, b.match "
    "FROM main.BINDEX b LEFT JOIN main.bindex_filter f ON f.rowid = b.rowid ORDER BY b.rowid;";

// Each row's filter and rowid, for similarity scoring.
inline constexpr char kFiltersAndRowidsSql[] =
    "SELECT CASE WHEN length(b.blob) > 0 THEN b.blob ELSE f.blob END, b.rowid "
    "FROM main.BINDEX b LEFT JOIN main.bindex_filter f ON f.rowid = b.rowid;";

// Moves the filters of up to `rows` rows whose rowid is above `after` and whose BINDEX.blob
// holds one (a database just loaded from a file) into the filter table, in rowid order;
// *last receives the last rowid moved, and stays as it is when none was left. All or
// nothing; SQLite's result, SQLITE_OK on success. Done a few hundred rows at a time, the
// pages one step frees hold the next step's filters: the database does not grow by the
// size of every filter.
int move_filters_apart(sqlite3* db, int64_t after, int rows, int64_t* last);

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// A copy of the database in memory, for writing to a file without holding up the
// database's other users; null with SQLite's result in *rc when it cannot be made.
Connection copy_for_saving(sqlite3* db, int* rc);

// Writes a copy (copy_for_saving, consumed) to the file at path with every filter back in
// its BINDEX row and without the filter table: the copy is converted and compacted into
// "<path>.part", which then replaces the file, so a failed save leaves the previous file
// whole. SQLite's result, SQLITE_OK on success; SQLITE_IOERR when the file cannot be
// replaced.
int save_with_filters_in_rows(Connection copy, const char* path);

} // namespace zephnote::search
