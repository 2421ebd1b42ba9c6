// SPDX-License-Identifier: MIT
// Paths between a note and the files it refers to: the path of a target written
// relative to the note that refers to it, and the deepest existing folder that holds
// two paths (the nearest parent folder of a note's assets). Both work on path
// strings; the disk is read only to test whether a candidate folder exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor {

// `path` made absolute-looking and tidy without touching the disk: repeated "/"
// collapsed, "." dropped, ".." resolved against the component before it, no
// trailing "/" (except for "/" itself).
std::string standardizedPath(std::string_view path);

// `path` without its last component ("/a/b" -> "/a", "/a" -> "/", "a" -> "").
std::string pathByDeletingLastComponent(std::string_view path);

// The deepest existing folder that holds `a` and `b`. A missing `a` gives `b`;
// a missing `b`, or `b` equal to `a`, gives `a`'s folder; both missing give nothing.
std::optional<std::string> parentFolderOfPath(const std::optional<std::string>& a,
                                              const std::optional<std::string>& b);

// The path of `target` relative to the folder of `origin` (the referring note's
// file): "./name" beside it, one "../" per folder level of the note below the common
// parent. Nothing when either is missing. The debug bit of value 2 logs the steps
// to standard error.
std::optional<std::string> relativePathTo(const std::optional<std::string>& target,
                                          const std::optional<std::string>& origin,
                                          int16_t debugLevel = 0);

} // namespace editor
