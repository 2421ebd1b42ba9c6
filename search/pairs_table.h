// SPDX-License-Identifier: MIT
// The notes' neighbouring words (phrase_pairs.h) kept in an index file, so that phrase
// searches after the notebook is opened again rule out notes without reading them, as
// they do after the notes were indexed.
//
// The file keeps them in a table of their own beside BINDEX, one row per BINDEX row (same
// rowid) with the key and size the row had when they were saved. A build that knows
// nothing of the table copies it with the rest of the file and never writes it: triggers
// saved with it drop a note's pairs whenever such a build writes the note's row (every
// write of a note's text sets its size), inserts a row or deletes one. A build that does
// know the table takes from it only the rows whose key and size are still the BINDEX
// row's, so pairs never describe a text other than the row's filter does. A file without
// the table opens as before: its notes' files are read until they are indexed again.
#pragma once

#include "search/phrase_pairs.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zephnote::search {

// The table's name in an index file.
inline constexpr char kPairsTable[] = "bindex_pairs";

// Whether an object of a file's schema is the pairs' table or one named after it (its
// triggers, an index a later build may add): what a load leaves in the file for
// read_loaded_pairs(), since none of them can stand without the table.
bool is_pairs_object(std::string_view name);

struct KeyedPairs {
    std::string key;
    PhrasePairs pairs;
};

// In a copy of a store about to be written to a file, whose filters are back in their rows:
// (re)makes the table and its triggers, with the pairs of each given key that has a BINDEX
// row. Nothing is made when no key has pairs. SQLite's result, SQLITE_OK on success.
int write_pairs_table(sqlite3* db, const std::vector<KeyedPairs>& pairs);

// Makes the table and its triggers, empty: what a file's pairs objects are checked against.
int make_pairs_schema(sqlite3* db);

// Drops the table and its triggers from db's main database, where a page-for-page copy of
// a file brought them: the store keeps pairs in memory, and its writes would not keep the
// table in step. SQLite's result.
int drop_pairs_table(sqlite3* db);

// The pairs of the attached schema `file` for the rows of main.BINDEX that still hold what
// the file saved: same rowid, key and size, and a filter not written since the load (no row
// in main.bindex_filter). Each is handed to `take` with the row's rowid and key. A file
// without the table, or with one this build cannot read, gives none. SQLite's result.
int read_loaded_pairs(
    sqlite3* db, const char* file,
    const std::function<void(int64_t rowid, std::string_view key, PhrasePairs)>& take);

} // namespace zephnote::search
