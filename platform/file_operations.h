// SPDX-License-Identifier: MIT
// File operations the notes and settings rely on: saving atomically without losing
// the file's mode or extended attributes, renaming without ever replacing another
// file, and the freedesktop file tags. The Trash lives in trash.h.
#pragma once

#include "platform/status.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes `bytes` to `path` so that readers see either the old file or the new one,
// never a mixture: a temporary file beside it is written, flushed to disk and renamed
// over the target. An existing file keeps its permission bits and extended attributes
// (file tags, …); a symbolic link stays a link and its target is saved. A new file
// gets the usual mode for new files (0666 less the umask). On failure the old file is
// untouched and the temporary file removed.
Status atomicSave(const std::filesystem::path& path, std::string_view bytes);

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
