// SPDX-License-Identifier: MIT
// The notes of a folder tree, as the passes list them.
#pragma once

#include <functional>
#include <string>

namespace zephnote::search {

// Calls `visit` with the path of every item under `folder` that is not a folder: files,
// links to files, special files. Hidden items (names beginning with ".") and everything in
// hidden folders are left out; links to folders are neither listed nor followed; parts
// that cannot be read are skipped. `visit` returns false to stop the walk.
void walk_notes(const std::string& folder, const std::function<bool(const std::string& path)>& visit);

} // namespace zephnote::search
