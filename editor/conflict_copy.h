// SPDX-License-Identifier: MIT
// The other program's version of a note, kept beside it when the user keeps their own:
// "<name> (other version).<extension>", numbered "(other version 2)" and on when taken,
// so it is listed next to the note and found by its name.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace editor {

// A name beside `note` that no file has yet.
std::filesystem::path conflictCopyPath(const std::filesystem::path& note);
// Writes `text` to a new file at `path`; never replaces a file. The reason when it failed.
std::error_code writeConflictCopy(const std::filesystem::path& path, std::string_view text);

} // namespace editor
