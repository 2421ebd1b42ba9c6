// SPDX-License-Identifier: MIT
#include "search/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

constexpr unsigned kTimes = STATX_TYPE | STATX_MTIME | STATX_BTIME;

} // namespace

FileTimes file_times_of(const struct statx& sx) {
    FileTimes t;
    t.modified = sx.stx_mtime.tv_sec;
    t.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    return t;
}

void walk_note_entries(const std::string& folder,
                       const std::function<bool(const WalkedNote& note)>& visit) {
    struct Level {
        DirPtr dir;
        size_t key_length; // of the folder's key with its "/"
    };
    std::vector<Level> open;
    if (DirPtr root = open_folder(AT_FDCWD, folder.c_str())) open.push_back({std::move(root), 0});
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    WalkedNote note;
    std::string key;
    while (!open.empty()) {
        DIR* dir = open.back().dir.get();
        const dirent* entry = readdir(dir);
        if (!entry) { // the end, or a folder that cannot be read further
            open.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.') continue; // hidden, and "." and ".."
        key.resize(open.back().key_length);
        key.append(name);
        const int at = dirfd(dir);
        unsigned char type = entry->d_type;
        struct statx own {};
        if (type == DT_UNKNOWN) {
            if (statx(at, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) != 0) continue;
            type = S_ISDIR(own.stx_mode) ? DT_DIR : S_ISLNK(own.stx_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            if (DirPtr inner = open_folder(at, name))
                open.push_back({std::move(inner), key.size() + 1});
            key.push_back('/');
            continue;
        }
        struct statx sx {};
        const bool known = statx(at, name, 0, kTimes, &sx) == 0; // through links
        if (known && type == DT_LNK && S_ISDIR(sx.stx_mode)) continue;
        note.key = key;
        note.path = prefix + key;
        note.times = known ? std::optional<FileTimes>(file_times_of(sx)) : std::nullopt;
        if (!visit(note)) return;
    }
}

void walk_notes(const std::string& folder,
                const std::function<bool(const std::string& path)>& visit) {
    walk_note_entries(folder, [&](const WalkedNote& note) { return visit(note.path); });
}

} // namespace zephnote::search
