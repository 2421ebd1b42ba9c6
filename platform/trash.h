// SPDX-License-Identifier: MIT
// The freedesktop Trash: a trashed file moves into "files/" of a trash folder and an
// "info/NAME.trashinfo" beside it records where it came from and when, so that file
// managers list it and can put it back. Restoring never replaces a file: when the
// original place is taken again, the restore fails and the item stays in the Trash.
#pragma once

#include "platform/status.h"

#include <filesystem>

namespace platform {

struct TrashedItem {
    std::filesystem::path trashedFile;  // the file inside "files/"
    std::filesystem::path infoFile;     // its ".trashinfo"
    std::filesystem::path originalPath; // where it was
};

class Trash {
public:
    // `homeTrash`: "$XDG_DATA_HOME/Trash" (see XdgEnvironment::homeTrash).
    explicit Trash(std::filesystem::path homeTrash) : home_(std::move(homeTrash)) {}

    // Moves a file or folder to the Trash: the home trash when it lies on the same
    // file system, else the volume's own "$topdir/.Trash-$uid" (never a copy across
    // file systems). The path must be absolute.
    Result<TrashedItem> moveToTrash(const std::filesystem::path& path) const;
    // Puts an item back where it came from, or at `destination` when given; fails with
    // EEXIST, leaving everything in place, when something is there already.
    Status restore(const TrashedItem& item, const std::filesystem::path& destination = {}) const;
    // Reads a ".trashinfo" back into an item (for items trashed in an earlier run).
    static Result<TrashedItem> itemForInfoFile(const std::filesystem::path& infoFile);

    const std::filesystem::path& homeTrash() const { return home_; }

private:
    std::filesystem::path home_;
};

} // namespace platform
