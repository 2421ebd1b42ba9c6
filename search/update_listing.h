// SPDX-License-Identifier: MIT
// The update pass's view of the folder as it is now, and what it finds on comparing it
// with the index: the rows whose file is gone, the files that have no row, and the files
// whose modification time or size differs from what their row was read from.
#pragma once

#include <sqlite3.h>

#include "search/folder_walk.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zephnote::search {

class UpdateListing {
  public:
    // A file of the folder and its times and size, in walk order.
    void add(std::string_view key, const FileTimes& times);
    // Marks the files whose key is LIKE one of the patterns (SQL's LIKE: ASCII case ignored,
    // "\" escapes); empty patterns are skipped. Ignored files get no new row.
    void markIgnored(const std::vector<std::string>& likePatterns);

    struct Changes {
        // Keys of rows without a file (the open note's row excepted), in rowid order.
        std::vector<std::string> vanished;
        // Files without a row and not ignored, in walk order; then the files whose row is
        // not ignored and has another date, or whose stamp (note_stamps.h) is missing or
        // differs in nanoseconds or size, in rowid order.
        std::vector<std::string> fresh;
    };
    // Reads every row's key, date and ignore flag from the search index's BINDEX, and the
    // rows' stamps where the index has the table.
    Changes compare(sqlite3* db, const std::optional<std::string>& activeKey) const;

  private:
    struct File {
        std::string key;
        FileTimes times;
        bool ignored = false;
    };
    std::deque<File> files_; // grows without moving its keys, which index_ views
    std::unordered_map<std::string_view, size_t> index_;
};

} // namespace zephnote::search
