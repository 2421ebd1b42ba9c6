// SPDX-License-Identifier: MIT
#include "search/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <atomic>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zephnote::search {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

DirPtr open_folder(int at, const char* name) {
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* d = fdopendir(fd);
    if (!d) close(fd);
    return DirPtr(d);
}

constexpr unsigned kTimes = STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE;

} // namespace

FileTimes file_times_of(const struct statx& sx) {
    FileTimes t;
    t.modified = sx.stx_mtime.tv_sec;
    t.modified_ns = sx.stx_mtime.tv_sec * int64_t{1'000'000'000} + sx.stx_mtime.tv_nsec;
    t.size = static_cast<int64_t>(sx.stx_size);
    t.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    return t;
}

namespace {

// What one listed name is: a note with its times, a folder to walk (opened), or neither
// (a link to a folder, a folder that cannot be opened, a name that vanished).
struct Listed {
    bool note = false;
    std::optional<FileTimes> times;
    DirPtr folder;
};

Listed look_at(int at, const dirent& entry) {
    Listed out;
    const char* name = entry.d_name;
    unsigned char type = entry.d_type;
    struct statx own {};
    if (type == DT_UNKNOWN) {
        if (statx(at, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) != 0) return out;
        type = S_ISDIR(own.stx_mode) ? DT_DIR : S_ISLNK(own.stx_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
        out.folder = open_folder(at, name);
        return out;
    }
    struct statx sx {};
    const bool known = statx(at, name, 0, kTimes, &sx) == 0; // through links
    if (known && type == DT_LNK && S_ISDIR(sx.stx_mode)) return out;
    out.note = true;
    out.times = known ? std::optional<FileTimes>(file_times_of(sx)) : std::nullopt;
    return out;
}

std::string with_slash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// Walks the open folder whose key (with its "/", empty for the top) is `key`; false when
// `visit` stopped the walk.
bool walk_from(DirPtr top, std::string key, const std::string& prefix,
               const std::function<bool(const WalkedNote& note)>& visit) {
    struct Level {
        DirPtr dir;
        size_t key_length; // of the folder's key with its "/"
    };
    std::vector<Level> open;
    open.push_back({std::move(top), key.size()});
    WalkedNote note;
    while (!open.empty()) {
        DIR* dir = open.back().dir.get();
        const dirent* entry = readdir(dir);
        if (!entry) { // the end, or a folder that cannot be read further
            open.pop_back();
            continue;
        }
        if (entry->d_name[0] == '.') continue; // hidden, and "." and ".."
        key.resize(open.back().key_length);
        key.append(entry->d_name);
        Listed listed = look_at(dirfd(dir), *entry);
        if (listed.folder) {
            key.push_back('/');
            open.push_back({std::move(listed.folder), key.size()});
            continue;
        }
        if (!listed.note) continue;
        note.key = key;
        note.path = prefix + key;
        note.times = listed.times;
        if (!visit(note)) return false;
    }
    return true;
}

} // namespace

void walk_note_entries(const std::string& folder,
                       const std::function<bool(const WalkedNote& note)>& visit) {
    if (DirPtr root = open_folder(AT_FDCWD, folder.c_str()))
        walk_from(std::move(root), std::string(), with_slash(folder), visit);
}

void walk_note_entries_in_parallel(const std::string& folder, unsigned threads,
                                   const std::function<bool(const WalkedNote& note)>& visit) {
    DirPtr root = open_folder(AT_FDCWD, folder.c_str());
    if (!root) return;
    const std::string prefix = with_slash(folder);
    // The top folder's items in listing order; its folders are walked by the threads, each
    // into a list of its own, and the lists are handed on in the order of a single walk.
    struct Item {
        std::string name;
        Listed listed;
        std::vector<WalkedNote> inside;
    };
    std::vector<Item> items;
    while (const dirent* entry = readdir(root.get())) {
        if (entry->d_name[0] == '.') continue;
        Listed listed = look_at(dirfd(root.get()), *entry);
        if (listed.note || listed.folder) items.push_back({entry->d_name, std::move(listed), {}});
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < items.size();) {
            Item& item = items[i];
            if (!item.listed.folder) continue;
            walk_from(std::move(item.listed.folder), item.name + "/", prefix, [&](const WalkedNote& n) {
                item.inside.push_back(n);
                return true;
            });
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads && t < items.size(); ++t)
            helpers.emplace_back(work);
        work();
    }
    for (const Item& item : items) {
        if (item.listed.note) {
            if (!visit(WalkedNote{prefix + item.name, item.name, item.listed.times})) return;
            continue;
        }
        for (const WalkedNote& note : item.inside)
            if (!visit(note)) return;
    }
}

void walk_notes(const std::string& folder,
                const std::function<bool(const std::string& path)>& visit) {
    walk_note_entries(folder, [&](const WalkedNote& note) { return visit(note.path); });
}

} // namespace zephnote::search
