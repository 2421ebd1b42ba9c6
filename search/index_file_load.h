// SPDX-License-Identifier: MIT
// Reading an index file into an in-memory store's working layout (filter_table.h) in one
// pass.
//
// A page-for-page copy of the file leaves every filter in its BINDEX row: the first search
// that changes a row's match then rewrites the whole record, filter and all (opening a
// 10,000-note index whose saved matches differ from the new search's rewrote some 35 MB),
// and the filters are moved out of their rows afterwards anyway. Read row by row instead,
// each BINDEX row arrives narrow and its filter goes straight to the filter table; every
// other table, index, trigger and view of the file is copied as it is, rows with their
// rowids, and so are the file's user version and application id.
#pragma once

#include <sqlite3.h>

namespace zephnote::search {

// Replaces everything in db's main database by the file's contents, with the filters
// apart, in one transaction: a file that cannot be read leaves db as it was. A missing
// file is an error (SQLITE_CANTOPEN), never created. db must have no transaction open.
//
// A file holding what a row-by-row copy cannot reproduce exactly (virtual tables, tables
// without rowid, SQLite's statistics or sequence tables) is left alone: *copied is set to
// false and SQLITE_OK returned, for the caller to copy it page by page. SQLite's result,
// SQLITE_OK on success.
int load_with_filters_apart(sqlite3* db, const char* path, bool* copied);

} // namespace zephnote::search
