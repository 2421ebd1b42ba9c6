// SPDX-License-Identifier: MIT
// What an index file must be before a store takes it: a cached index is read from the
// user's cache folder, where anything may have damaged or replaced it, and a store copies
// a file's tables, indexes and triggers as they are. A file is taken only when
//  - its schema holds BINDEX and METADATA and nothing but the objects this build makes
//    (the tag tables, the note stamps, the phrase pairs' triggers, their indexes), each
//    made by the very statement this build uses, so that no view or trigger of the file's
//    own ever runs in the notebook's store; the phrase pairs' table and its indexes,
//    which stay in the file, may have any shape;
//  - every filter is whole: its header reads and its length is what the header says;
//  - the checksum saved with it, where there is one, is what its rows' keys and filters
//    give (what a search reads; a date or pin that a build without checksums wrote since
//    is left to the update pass and the user).
// Anything else is refused, and the notebook is indexed again from its folder.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zephnote::search {

// METADATA's key of the checksum a save writes.
inline constexpr char kChecksumKey[] = "checksum";

// Empty when the file at path may be loaded (or is no database at all, which the load
// tells); else why not, in a few words.
std::string index_file_fault(const char* path);

// The keys of the pinned notes of an index file, read without running anything of the
// file's own: what a refused cache still gives the index made anew. Empty when there is
// nothing to read.
std::vector<std::string> pinned_keys_in_index_file(const char* path);

// The checksum of db's BINDEX as index_file_fault() reads it back: every row's rowid, key
// and filter, in rowid order. Written by write_index_checksum() into a copy about to be
// saved.
uint64_t index_checksum(sqlite3* db, int* rc);
int write_index_checksum(sqlite3* db);

} // namespace zephnote::search
