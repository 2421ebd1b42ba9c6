// SPDX-License-Identifier: MIT
#include "appcore/own_write_memory.h"

#include <filesystem>
#include <sys/stat.h>

// Tells whether a path is still just as this process left it. remember() stores the path's lstat
// state with an expiry time, and isOwn() compares that with a fresh lstat. Paths are matched as
// text, so remember() normalizes its argument, while isOwn() needs one already in that form. One
// mutex guards the map.
std::string folder_watch_normal_path(std::string_view path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

OwnWriteMemory::State OwnWriteMemory::state_of(const std::string& path) {
    State state;
    struct stat st {};
    // A path that cannot be read keeps the default state, which is how a remembered deletion
    // matches while the path stays absent.
    if (lstat(path.c_str(), &st) != 0) return state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.modified_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    state.changed_ns = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
    return state;
}

void OwnWriteMemory::remember(std::string_view path) {
    std::string normal = folder_watch_normal_path(path);
    State state = state_of(normal);
    std::lock_guard lock(mutex_);
    paths_[std::move(normal)] = {state, Clock::now() + keep_};
}

bool OwnWriteMemory::isOwn(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(path);
    if (it == paths_.end()) return false;
    if (Clock::now() < it->second.until && state_of(path) == it->second.state) return true;
    // Once expired or changed, the record is dropped, so later events count as foreign until
    // remember() is called again.
    paths_.erase(it);
    return false;
}

void OwnWriteMemory::purge() {
    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    std::erase_if(paths_, [now](const auto& item) { return item.second.until <= now; });
}

size_t OwnWriteMemory::size() {
    std::lock_guard lock(mutex_);
    return paths_.size();
}
