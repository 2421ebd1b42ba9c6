// SPDX-License-Identifier: MIT
// What the folder navigator lists (no Qt): the known notebooks, each recorded by the
// user default "FOLDER: <path>" when its window opens; how a notebook's path is shown
// (relative to the home folder when it lies inside it); the fuzzy narrowing as the
// user types; and the path operations the application shows notebook paths with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace zephnote::app {

inline constexpr std::string_view kKnownNotebookPrefix = "FOLDER: ";

// The paths of every known notebook, in no particular order.
std::vector<std::string> notebookPathList(const platform::UserDefaults& defaults);
// Forgets the known notebooks whose folders no longer exist.
void purgeExpiredPaths(platform::UserDefaults& defaults);
// Forgets a listed entry's notebook (by its absolute path and by the entry as listed);
// its folder and files are not touched.
void forgetNotebook(platform::UserDefaults& defaults, const std::string& entry, std::string_view homeFolder);

// The deepest existing folder both paths lie in; see the navigator's display rules.
std::optional<std::string> parentFolderOfPath(const std::optional<std::string>& first,
                                              const std::optional<std::string>& second);
// `path` relative to the folder that holds `from` (a file path): plain inside it,
// "./..." beside it, "../..." above it.
std::optional<std::string> relativePathTo(const std::optional<std::string>& path,
                                          const std::optional<std::string>& from);
// `homeFolder` is the home folder with its trailing "/".
std::string relativePathForAbsolutePath(const std::string& path, std::string_view homeFolder);
// The cloud-drive folder names shortened for display; other text unchanged.
std::string cleanPathName(std::string_view path);
// The listed entry of a notebook: relative to the home folder, or absolute when the
// notebook lies outside it.
std::string entryForPath(const std::string& path, std::string_view homeFolder);
std::string displayNameForPath(const std::string& path, std::string_view homeFolder);
// The entry's absolute path.
std::string absolutePathForEntry(const std::string& entry, std::string_view homeFolder);

// The entries that match a query, best first: each word of the query (split at blanks)
// keeps the entries that hold its letters in order, regardless of ASCII case; a word
// that matches nothing is ignored, and the empty query lists every entry, shortest
// first.
std::vector<std::string> matchingEntries(const std::vector<std::string>& entries, std::string_view query);

}  // namespace zephnote::app
