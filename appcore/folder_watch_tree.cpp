// SPDX-License-Identifier: MIT
#include "appcore/folder_watch_tree.h"

#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <vector>

namespace {

// What each folder's watch reports. Opening and reading are not changes; IN_EXCL_UNLINK
// keeps a deleted file that is still open from reporting further writes.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR | IN_EXCL_UNLINK;

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

} // namespace

std::string folder_watch_join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder + "/" + name;
}

std::string FolderWatchTree::absolute(const std::string& relative) const {
    if (relative.empty()) return root_;
    // The root "/" already ends in the separator: "a" becomes "/a", not "//a".
    if (root_ == "/") return root_ + relative;
    return root_ + "/" + relative;
}

int FolderWatchTree::add(const std::string& relative) {
    // The root may be reached through a symbolic link; folders inside it never are.
    uint32_t mask = relative.empty() ? kFolderMask : kFolderMask | IN_DONT_FOLLOW;
    int wd = inotify_add_watch(fd_, absolute(relative).c_str(), mask);
    if (wd < 0) return errno;
    auto old = folders_.find(wd);
    // inotify hands back the existing descriptor for a folder it already watches, so after a
    // rename `wd` may still be filed under the old path. That entry has to go, or a later unwatch
    // of the old path would remove the watch now serving the new one.
    if (old != folders_.end() && old->second != relative) watches_.erase(old->second);
    folders_[wd] = relative;
    watches_[relative] = wd;
    return 0;
}

int FolderWatchTree::watch(const std::string& relative, const Found& found) {
    int error = add(relative);
    if (error) return error;
    std::vector<std::string> pending{relative};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        DIR* dir = opendir(absolute(folder).c_str());
        if (!dir) continue; // gone or unreadable since: its parent's events tell
        while (dirent* entry = readdir(dir)) {
            if (is_dot_or_dotdot(entry->d_name)) continue;
            std::string item = folder_watch_join(folder, entry->d_name);
            bool is_folder = entry->d_type == DT_DIR;
            // Some file systems leave the type unset. lstat does not follow links, so a link to a
            // folder is not walked.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                is_folder = lstat(absolute(item).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            int item_error = 0;
            if (is_folder) {
                // The watch comes before the folder is listed: an item created in between shows up
                // in the listing, as an event, or as both, but is not missed.
                item_error = add(item);
                if (!item_error) pending.push_back(item);
            }
            if (found) found(item, is_folder, item_error);
        }
        closedir(dir);
    }
    return 0;
}

void FolderWatchTree::unwatch(const std::string& relative) {
    // Paths that begin with `relative` form one run in the sorted map. For "a" the run may be "a",
    // "a-b", "a/c": the sibling "a-b" sorts before "a/c", so it is skipped instead of ending the
    // loop.
    auto it = watches_.lower_bound(relative);
    while (it != watches_.end() && it->first.compare(0, relative.size(), relative) == 0) {
        const std::string& folder = it->first;
        bool inside =
            relative.empty() || folder.size() == relative.size() || folder[relative.size()] == '/';
        if (!inside) {
            ++it;
            continue;
        }
        // The kernel still queues IN_IGNORED for a removed watch; with the entry erased here,
        // forget finds nothing to do for it.
        inotify_rm_watch(fd_, it->second);
        folders_.erase(it->second);
        it = watches_.erase(it);
    }
}

// The pointer leads into folders_ and dangles once that entry is erased, so copy the path before
// calling unwatch or forget.
const std::string* FolderWatchTree::folderOf(int wd) const {
    auto it = folders_.find(wd);
    return it == folders_.end() ? nullptr : &it->second;
}

void FolderWatchTree::forget(int wd) {
    auto it = folders_.find(wd);
    if (it == folders_.end()) return;
    // The path held by `it` is the key for this erase, so it must run before the entry itself
    // goes.
    watches_.erase(it->second);
    folders_.erase(it);
}
