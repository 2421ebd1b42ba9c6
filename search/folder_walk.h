// SPDX-License-Identifier: MIT
// The notes of a folder tree, as the passes list them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct statx;

namespace zephnote::search {

// Modification and creation times of a file (following links), whole seconds.
struct FileTimes {
    int64_t modified = 0;
    int64_t created = 0;
    // The modification time to the nanosecond and the size: a file replaced within the
    // second its row was read in (cp -p, rsync -t, tar x) keeps the whole seconds.
    int64_t modified_ns = 0;
    int64_t size = 0;
};
// The times statx gave: the birth time, or the change time on file systems that keep none.
FileTimes file_times_of(const struct statx& sx);

struct WalkedNote {
    std::string path;               // the folder, "/", then the key
    std::string key;                // the path under the folder, its names' exact bytes
    std::optional<FileTimes> times; // nothing when they cannot be read (a broken link)
};

// Calls `visit` with every item under `folder` that is not a folder: files, links to
// files, special files, in the order the folders list them, each folder's items before the
// rest of its parent's. Hidden items (names beginning with ".") and everything in hidden
// folders are left out; links to folders are neither listed nor followed; folders that
// cannot be opened are skipped. `visit` returns false to stop the walk. One status call per
// item, relative to its open folder, gives both its kind and its times.
void walk_note_entries(const std::string& folder,
                       const std::function<bool(const WalkedNote& note)>& visit);

// The same items in the same order, the top folder's folders walked side by side on up to
// `threads` threads; `visit` is called on the caller's thread once the walk is done. For a
// pass that needs the whole listing before it does anything with it.
void walk_note_entries_in_parallel(const std::string& folder, unsigned threads,
                                   const std::function<bool(const WalkedNote& note)>& visit);

// The same walk, giving each item's path alone.
void walk_notes(const std::string& folder,
                const std::function<bool(const std::string& path)>& visit);

} // namespace zephnote::search
