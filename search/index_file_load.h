// SPDX-License-Identifier: MIT
// Reading an index file into an in-memory store's working layout (filter_table.h), the
// filters last.
//
// A page-for-page copy of the file leaves every filter in its BINDEX row: the first search
// that changes a row's match then rewrites the whole record, filter and all (opening a
// 10,000-note index whose saved matches differ from the new search's rewrote some 35 MB),
// and the filters are moved out of their rows afterwards anyway. Read row by row instead,
// each BINDEX row arrives narrow; every other table, index, trigger and view of the file is
// copied as it is, rows with their rowids, and so are the file's user version and
// application id. The filters, most of the file's bytes, are what the notes list does not
// read: they stay in the file, which stays attached, until something needs them.
#pragma once

#include "search/phrase_pairs.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace zephnote::search {

// Replaces everything in db's main database by the file's contents but the filters, in one
// transaction: a file that cannot be read leaves db as it was. A missing file is an error
// (SQLITE_CANTOPEN), never created. db must have no transaction open.
//
// *filters_left is set when the file's filters are to be copied by copy_loaded_filters();
// the file then stays attached to db until let_go_of_loaded_file(). A file holding what a
// row-by-row copy cannot reproduce exactly (virtual tables, tables without rowid, SQLite's
// statistics or sequence tables, a filter table of its own) is left alone: *copied is set
// to false and SQLITE_OK returned, for the caller to copy it page by page. SQLite's result,
// SQLITE_OK on success.
int load_without_filters(sqlite3* db, const char* path, bool* copied, bool* filters_left);

// Copies the loaded file's filters into the filter table for the rows that have none: rows
// written since the load keep theirs, rows removed since get none. Runs in db's open
// transaction if there is one; run again after that transaction was rolled back, it copies
// what the rollback took back. SQLite's result.
int copy_loaded_filters(sqlite3* db);

// The neighbouring-word pairs the loaded file saved (pairs_table.h) of the rows unchanged
// since the load, each handed to `take` with its rowid and key: run before
// copy_loaded_filters(), after which every row looks written since the load. A load copies
// neither the file's pairs nor their triggers into db. SQLite's result.
using TakePairs = std::function<void(int64_t rowid, std::string_view key, PhrasePairs)>;
int read_loaded_file_pairs(sqlite3* db, const TakePairs& take);

// Detaches the loaded file (nothing when none is attached; it fails inside a transaction).
void let_go_of_loaded_file(sqlite3* db);

} // namespace zephnote::search
