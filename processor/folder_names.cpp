// SPDX-License-Identifier: MIT
#include "processor/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// Names of a folder asked about before it is listed: a failed open() costs about as
// much as reading a few dozen entries of a listing, so a folder is listed only for
// texts that name many files in it.
constexpr size_t kNamesBeforeListing = 32;
// Entries a listing may read per name asked so far. A folder larger than that is
// left until twice as many names were asked, so that listing a huge folder costs
// at most a fixed multiple of the opens it saves.
constexpr size_t kEntriesPerNameAsked = 64;

// File systems that find a name by its bytes as readdir() gives them (a folder with
// case folding turned on is recognised by its names, see case_matters). Others, such
// as FAT or network file systems, may find names no listing shows (short names,
// other cases, names with trailing dots), and /proc finds entries it does not list.
bool names_are_bytes(int folder_fd) {
    struct statfs fs;
    if (fstatfs(folder_fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A name whose absence from a listing proves that it names nothing there: ASCII
// (normalization never touches it), not a folder's own "." or "..".
bool is_plain(std::string_view leaf) {
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    for (const char c : leaf)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// False when the folder finds `name` under another case too (a folder with case
// folding, or one holding both spellings): its listing cannot rule out other names.
bool case_matters(DIR* folder, const std::string& name) {
    std::string other = name;
    for (char& c : other)
        if (is_ascii_letter(c)) {
            c ^= 0x20;
            break;
        }
    struct stat info;
    return fstatat(dirfd(folder), other.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

bool FolderNames::may_exist(std::string_view path) {
    // open() reads a path only up to a NUL, which may lie in the folder's part.
    if (path.find('\0') != std::string_view::npos) return true;
    const size_t slash = path.rfind('/');
    const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!is_plain(leaf)) return true;
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash + 1);
    auto it = folders_.find(folder);
    if (it == folders_.end()) it = folders_.emplace(folder, Folder{}).first;
    Folder& f = it->second;
    if (f.known == Known::NotYet) {
        if (f.next_listing == 0) f.next_listing = kNamesBeforeListing;
        if (++f.asked < f.next_listing) return true;
        list(it->first, f);
    }
    switch (f.known) {
    case Known::Listed:
        return f.names.find(leaf) != f.names.end();
    case Known::Missing:
        return false;
    case Known::NotYet:
    case Known::Unusable:
        return true;
    }
    return true;
}

void FolderNames::list(const std::string& folder, Folder& f) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Without the folder, or with a file in its place, no path through it opens.
        f.known = errno == ENOENT || errno == ENOTDIR ? Known::Missing : Known::Unusable;
        return;
    }
    if (!names_are_bytes(fd)) {
        close(fd);
        f.known = Known::Unusable;
        return;
    }
    const std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        f.known = Known::Unusable;
        return;
    }
    const size_t budget = kEntriesPerNameAsked * f.asked;
    NameSet names;
    const std::string* with_letter = nullptr;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (names.size() >= budget) {
            f.next_listing = 2 * f.asked; // too large for now
            return;
        }
        if (!is_plain(name)) {
            f.known = Known::Unusable;
            return;
        }
        const std::string& kept = *names.emplace(name).first;
        if (!with_letter)
            for (const char c : name)
                if (is_ascii_letter(c)) {
                    with_letter = &kept;
                    break;
                }
    }
    // A listing cut short by an error proves nothing; a folder of names without
    // letters cannot make a name with letters equal to one of its own by case.
    if (errno != 0 || (with_letter && !case_matters(dir.get(), *with_letter))) {
        f.known = Known::Unusable;
        return;
    }
    f.names = std::move(names);
    f.known = Known::Listed;
}
