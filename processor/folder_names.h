// SPDX-License-Identifier: MIT
// Which names a folder holds, learnt from one listing of it, so that a text naming
// thousands of files that do not exist asks the file system once per folder rather
// than once per name (an open() that fails is a path walk in the kernel, most of the
// cost of such a text). Kept for one piece of work: a listing is a snapshot.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// A folder is listed only once enough of its names were asked for that the listing
// is cheaper than opening them, and only when a name missing from the listing surely
// names nothing: the folder lies on a file system whose names are plain bytes, it
// holds no name that case folding or Unicode normalization could make equal to
// another, and its names' case matters. Every other name is left to open().
class FolderNames {
  public:
    // False when the file `path` names surely does not exist; true when it exists
    // or this cannot tell.
    bool may_exist(std::string_view path);

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using NameSet = std::unordered_set<std::string, Hash, std::equal_to<>>;
    enum class Known {
        NotYet,   // asked about too few of its names to list it yet
        Listed,   // `names` holds every name
        Missing,  // the folder itself does not exist: no name in it does
        Unusable, // a listing cannot tell (see above): every name is opened
    };
    struct Folder {
        Known known = Known::NotYet;
        size_t asked = 0;        // names asked about so far
        size_t next_listing = 0; // the count of names asked at which it is listed
        NameSet names;
    };
    void list(const std::string& folder, Folder& f);

    std::unordered_map<std::string, Folder, Hash, std::equal_to<>> folders_; // by path as named
};
