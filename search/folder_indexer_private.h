// SPDX-License-Identifier: MIT
// What the folder indexer's files share: small statement helpers over a connection (for
// the tables the indexer writes itself and for reading BINDEX), and a prepared note.
#pragma once

#include "search/bloom.h"
#include "search/folder_indexer.h"
#include "search/folder_walk.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zephnote::search {

// Event-log domain of the indexer's entries.
inline constexpr uint64_t kIndexerDomain = 4;

struct KLBFolderIndexer::Prepared {
    std::string key;
    BloomPtr index;      // built with the search index's settings
    BloomPtr similarity; // built with the similarity index's settings
    long size = -1;      // bytes the filter was built from; -1 for a note indexed by name
    int match = 1;       // -1 keeps the stored search result
    std::set<std::string> tags;
    int64_t date = 0;     // content modification, whole seconds (one less when skewed)
    int64_t creation = 0; // creation (birth) time, whole seconds
    bool pdf = false;
    // The file as it was read (note_stamps.h); none for a row of the fast pass, whose
    // contents are still to be read.
    std::optional<FileTimes> stamp;
    PhrasePairs pairs; // of a text note's file, as phrase searches read it
};

// Runs a statement with text parameters ?1, ?2, ... ; reports a failure on standard error
// as "SQLite error: %s\n" and returns SQLite's code.
int run_with(sqlite3* db, const char* sql, std::initializer_list<std::string_view> params);
// The first column of the first row as an integer.
std::optional<int64_t> single_int(sqlite3* db, const char* sql, std::string_view param);
// Calls `row` with the first column of each row as text.
void for_each_text(sqlite3* db, const char* sql, std::initializer_list<std::string_view> params,
                   const std::function<void(std::string)>& row);

// Modification and creation times of a file (following links), whole seconds.
std::optional<FileTimes> file_times(const std::string& path);

} // namespace zephnote::search
