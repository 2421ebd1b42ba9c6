// SPDX-License-Identifier: MIT
// File operations the notes and settings rely on: saving atomically without losing
// the file's mode or extended attributes, renaming without ever replacing another
// file, and the freedesktop file tags. The Trash lives in trash.h.
#pragma once

#include "platform/status.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a file looks like: which file it is, its size and when it last changed. Any
// write to it, and any file put in its place, gives another state (the change time
// moves with every change and the kernel never gives two changes the same one once it
// has been read).
struct FileState {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileState&) const = default;
};
// The state of the file at `path` (through a symbolic link); `exists` false when none.
FileState fileStateOf(const std::filesystem::path& path);

// Writes `bytes` to `path` so that readers see either the old file or the new one,
// never a mixture: a temporary file beside it is written, flushed to disk and renamed
// over the target. An existing file keeps its permission bits and extended attributes
// (file tags, …); a symbolic link stays a link and its target is saved. A new file
// gets the usual mode for new files (0666 less the umask). On failure the old file is
// untouched and the temporary file removed.
//
// A file with more than one hard link is written in place instead, so that every name
// keeps showing the same text (a reader may then see the write under way): its space
// is reserved first (a full disk fails before anything is written), its previous text
// is kept beside it in a hidden backup while the write runs, and a write that fails
// puts the previous bytes back. A crash during that write leaves the backup,
// ".NAME.XXXXXXXX.previous", for the user.
//
// `saved`, when given, receives the state of the file written, read from the file
// itself once it is in place: a change another program makes to `path` at once after
// the save gives another state, where reading `path` after the save would take that
// change for the save's own.
Status atomicSave(const std::filesystem::path& path, std::string_view bytes, FileState* saved = nullptr);

// Removes the temporary files atomicSave makes (".NAME.XXXXXXXX.tmp") that a crash left
// in `folder` and its subfolders (symbolic links not followed), when they are older
// than `age` (a save running in another process is younger). Gives how many it removed.
size_t removeStaleSaveTemporaries(const std::filesystem::path& folder, std::chrono::seconds age);

// Renames `from` to `to` unless that would replace something: fails with EEXIST when
// `to` names another file. A change of letter case only ("note.md" to "Note.md") is
// allowed also where the file system ignores case, and refused on one that does not
// when "Note.md" is a different file.
Status renameRefusingReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// File tags in the extended attribute "user.xdg.tags": a comma-separated list.
inline constexpr const char* kFileTagsAttribute = "user.xdg.tags";
// The tags of a file: none when the attribute is absent.
Result<std::vector<std::string>> fileTags(const std::filesystem::path& path);
// Sets the tags (trimmed; empty and repeated tags dropped; an empty list removes the
// attribute). A tag holding a comma cannot be written in this format and is refused.
Status setFileTags(const std::filesystem::path& path, const std::vector<std::string>& tags);

} // namespace platform
