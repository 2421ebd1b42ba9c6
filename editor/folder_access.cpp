// SPDX-License-Identifier: MIT
#include "editor/folder_access.h"

#include "editor/relative_paths.h"
#include "platform/user_defaults.h"

#include <sys/stat.h>
#include <unistd.h>

namespace editor {
namespace {

// Listing a folder needs read permission and reaching its entries needs search permission, hence
// both bits. stat follows symbolic links, so a link to a folder counts.
bool isReadableFolder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

// Whether `folder` is `ancestor` or lies inside it (whole components only).
bool isSameOrInside(const std::string& folder, const std::string& ancestor) {
    if (folder == ancestor)
        return true;
    // The root already ends in the separator that the general test looks for after the ancestor:
    // in "/home" the character after "/" is "h".
    if (ancestor == "/")
        return !folder.empty() && folder.front() == '/';
    // For the ancestor "/a/b", "/a/b/c" has "/" at index 4 and is inside; "/a/bc" shares the
    // prefix but has "c" there and is not.
    return folder.size() > ancestor.size() && folder.compare(0, ancestor.size(), ancestor) == 0 &&
           folder[ancestor.size()] == '/';
}

// Inserted folder text is not scanned again, so a "%@" within a path stays as it is. Other percent
// signs are copied unchanged.
std::string formatted(std::string_view format, const std::string& folder) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
            out += folder;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

std::string FolderAccess::keyForFolder(std::string_view path) { return "access folder - " + std::string(path); }

void FolderAccess::saveSecurityBookmarkForURL(const std::string& folder, bool readOnly) {
    // Saving and looking up both standardize the path first, so different spellings of a folder
    // meet at one key.
    const std::string path = standardizedPath(folder);
    if (path.empty())
        return;
    // What the grant allows; the notebook controller's grants of the same key count too.
    defaults_.setString(keyForFolder(path), readOnly ? "read-only" : "read-write");
}

bool FolderAccess::loadBookmarkHelper(const std::string& folder) const {
    const std::string path = standardizedPath(folder);
    if (!defaults_.objectForKey(keyForFolder(path)))
        return false;
    return isReadableFolder(path);
}

// For "/a/b/c" it tries that path, then "/a/b", "/a" and "/". A record whose folder is gone or
// unreadable does not end the walk; a higher one may still hold.
bool FolderAccess::loadSecurityBookmarkForFolder(const std::string& folder) const {
    std::string path = standardizedPath(folder);
    while (!path.empty()) {
        if (loadBookmarkHelper(path))
            return true;
        std::string parent = pathByDeletingLastComponent(path);
        if (parent.size() >= path.size())
            break; // the root has been tried
        path = std::move(parent);
    }
    return false;
}

// Stored grants are tried first, so the panel appears only when none holds. Without a panel the
// request is refused.
bool FolderAccess::getPermissionForFolder(const std::string& folder, std::string_view messageFormat,
                                          bool readOnly) {
    if (loadSecurityBookmarkForFolder(folder))
        return true;
    if (!panel_)
        return false;
    const std::optional<std::vector<std::string>> chosen =
        panel_->chooseFolders(folder, formatted(messageFormat, folder));
    if (!chosen)
        return false;
    const std::string wanted = standardizedPath(folder);
    bool covers = false;
    // The loop does not stop at the first match, so each chosen folder is recorded. For "/a/b",
    // choosing "/a" grants the request, while choosing "/a/c" is stored but leaves it refused.
    for (const std::string& c : *chosen) {
        saveSecurityBookmarkForURL(c, readOnly);
        covers = covers || isSameOrInside(wanted, standardizedPath(c));
    }
    return covers;
}

} // namespace editor
