// SPDX-License-Identifier: MIT
#include "search/folder_walk.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zephnote::search {

void walk_notes(const std::string& folder, const std::function<bool(const std::string& path)>& visit) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code type_error;
        const fs::file_status own = entry.symlink_status(type_error);
        if (type_error) continue;
        if (!name.empty() && name.front() == '.') {
            if (fs::is_directory(own)) it.disable_recursion_pending();
            continue;
        }
        if (fs::is_directory(own)) continue;
        if (fs::is_symlink(own) && fs::is_directory(fs::status(entry.path(), type_error))) continue;
        if (!visit(entry.path().string())) return;
    }
}

} // namespace zephnote::search
