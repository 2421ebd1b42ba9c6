// SPDX-License-Identifier: MIT
// The watcher's snapshot comparison (two-way sync): which items of the folder tree are
// new, gone or changed since an earlier snapshot.
#include "appcore/folder_watcher.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <iterator>
#include <sys/stat.h>

namespace {

// The modification time in UTC to the nanosecond: an edit in the same second as the
// snapshot still differs from it.
std::string modification_text(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "";
    struct tm utc {};
    if (!gmtime_r(&st.st_mtim.tv_sec, &utc)) return "";
    char text[64];
    size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    snprintf(text + length, sizeof text - length, ".%09ld +0000", st.st_mtim.tv_nsec);
    return text;
}

std::string joined(const std::string& folder, const char* name) {
    return folder.empty() ? name : folder + "/" + name;
}

} // namespace

std::set<KLBFolderSnapshotRecord> KLBFolderWatcherCore::folderSnapshot() const {
    std::set<KLBFolderSnapshotRecord> records;
    const std::string root = observedFolderPath_;
    if (root.empty()) return records;
    auto absolute = [&root](const std::string& relative) {
        return relative.empty() ? root : root + "/" + relative;
    };
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        DIR* dir = opendir(absolute(folder).c_str());
        if (!dir) continue;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue; // hidden, and "." and ".."
            std::string item = joined(folder, entry->d_name);
            std::string path = absolute(item);
            bool is_folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                is_folder = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (is_folder) pending.push_back(item);
            records.insert({std::move(item), modification_text(path)});
        }
        closedir(dir);
    }
    return records;
}

void KLBFolderWatcherCore::twoWaySyncWithSet(std::set<KLBFolderSnapshotRecord>& known,
                                             std::vector<std::string>& newFiles,
                                             std::vector<std::string>& deletedFiles,
                                             std::vector<std::string>& changedFiles) const {
    std::set<KLBFolderSnapshotRecord> current = folderSnapshot();
    if (current == known) return;
    // Records found unchanged leave both sides.
    std::set<KLBFolderSnapshotRecord> appeared, vanished;
    std::set_difference(current.begin(), current.end(), known.begin(), known.end(),
                        std::inserter(appeared, appeared.end()));
    std::set_difference(known.begin(), known.end(), current.begin(), current.end(),
                        std::inserter(vanished, vanished.end()));
    known = vanished;
    // A path on both sides changed its time; one on one side only is new or gone.
    std::set<std::string> appeared_paths, vanished_paths;
    for (const auto& record : appeared)
        appeared_paths.insert(record.path);
    for (const auto& record : vanished)
        vanished_paths.insert(record.path);
    std::set_intersection(appeared_paths.begin(), appeared_paths.end(), vanished_paths.begin(),
                          vanished_paths.end(), std::back_inserter(changedFiles));
    std::set_difference(appeared_paths.begin(), appeared_paths.end(), vanished_paths.begin(),
                        vanished_paths.end(), std::back_inserter(newFiles));
    std::set_difference(vanished_paths.begin(), vanished_paths.end(), appeared_paths.begin(),
                        appeared_paths.end(), std::back_inserter(deletedFiles));
}
