// SPDX-License-Identifier: MIT
#include "platform/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <set>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now, reporting what close() said (a delayed write error shows here).
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Removes a temporary file unless it was renamed into place.
struct TemporaryFile {
    fs::path path;
    bool kept = false;
    ~TemporaryFile() {
        if (!kept && !path.empty()) ::unlink(path.c_str());
    }
};

// Enough tries to find a free name even in a folder full of leftovers.
constexpr int kTemporaryNameTries = 100;

Status writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::fromErrno(errno, "cannot write " + path.string());
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Status::success();
}

// Copies every extended attribute of `from` onto the open file `to`. Attributes the
// target file system cannot hold are skipped (a save must not fail for them).
Status copyExtendedAttributes(const fs::path& from, int to) {
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? Status::success() : Status::fromErrno(errno, "cannot list attributes of " + from.string());
    std::string names(static_cast<size_t>(size), '\0');
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size < 0) return Status::fromErrno(errno, "cannot list attributes of " + from.string());
    names.resize(static_cast<size_t>(size));
    for (size_t pos = 0; pos < names.size();) {
        const char* name = names.c_str() + pos;
        pos += std::char_traits<char>::length(name) + 1;
        ssize_t len = ::getxattr(from.c_str(), name, nullptr, 0);
        if (len < 0) continue; // removed meanwhile
        std::string value(static_cast<size_t>(len), '\0');
        len = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (len < 0) continue;
        if (::fsetxattr(to, name, value.data(), static_cast<size_t>(len), 0) != 0 &&
            errno != ENOTSUP && errno != EPERM)
            return Status::fromErrno(errno, std::string("cannot copy attribute ") + name);
    }
    return Status::success();
}

void syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileState stateOf(const struct stat& st) {
    return {true,
            static_cast<uint64_t>(st.st_dev),
            static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

} // namespace

FileState fileStateOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return stateOf(st);
}

Status atomicSave(const fs::path& requested, std::string_view bytes, FileState* saved) {
    // Save through a symbolic link into the file it names, keeping the link.
    std::error_code ec;
    fs::path path = requested;
    if (fs::is_symlink(requested, ec)) {
        path = fs::canonical(requested, ec);
        if (ec) return Status::failure(ec.value(), "cannot follow link " + requested.string() + ": " + ec.message());
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return Status::fromErrno(errno, "cannot read " + path.string());
    if (exists && !S_ISREG(existing.st_mode)) return Status::failure(EISDIR, path.string() + " is not a regular file");

    std::random_device random;
    TemporaryFile temp;
    FileDescriptor fd;
    for (int i = 0; i < kTemporaryNameTries && fd.get() < 0; ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        temp.path = folder / ("." + path.filename().string() + suffix);
        // 0666 lets the umask decide a new file's mode, as for any new file.
        fd.reset(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST) {
            int err = errno;
            temp.path.clear();
            return Status::fromErrno(err, "cannot save " + path.string());
        }
    }
    if (fd.get() < 0) {
        temp.path.clear();
        return Status::failure(EEXIST, "no free temporary name in " + folder.string());
    }

    if (Status s = writeAll(fd.get(), bytes, path); !s) return s;
    if (exists) {
        if (::fchmod(fd.get(), existing.st_mode & 07777) != 0)
            return Status::fromErrno(errno, "cannot keep the mode of " + path.string());
        if (Status s = copyExtendedAttributes(path, fd.get()); !s) return s;
    }
    if (::fsync(fd.get()) != 0) return Status::fromErrno(errno, "cannot flush " + path.string());
    // The saved file's state is read through a second descriptor, which outlives the
    // checked close: before the rename for its content (size, modification time) and
    // after it for the change time the rename moves. Someone writing the file between
    // the rename and that second look changes its content's state too: then the state
    // from before the rename is given, which the file no longer has, so that their
    // write is not taken for ours.
    FileDescriptor written(saved ? ::dup(fd.get()) : -1);
    struct stat beforeRename {};
    if (saved && (written.get() < 0 || ::fstat(written.get(), &beforeRename) != 0))
        return Status::fromErrno(errno, "cannot save " + path.string());
    if (fd.close() != 0) return Status::fromErrno(errno, "cannot write " + path.string());
    if (::rename(temp.path.c_str(), path.c_str()) != 0) return Status::fromErrno(errno, "cannot replace " + path.string());
    temp.kept = true;
    if (saved) {
        struct stat afterRename {};
        const bool untouched = ::fstat(written.get(), &afterRename) == 0 && afterRename.st_size == beforeRename.st_size &&
                               afterRename.st_mtim.tv_sec == beforeRename.st_mtim.tv_sec &&
                               afterRename.st_mtim.tv_nsec == beforeRename.st_mtim.tv_nsec;
        *saved = stateOf(untouched ? afterRename : beforeRename);
    }
    syncFolder(folder);
    return Status::success();
}

Status renameRefusingReplace(const fs::path& from, const fs::path& to) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) return Status::fromErrno(errno, "cannot rename " + from.string());
    if (from == to) return Status::success();

    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status::success();
    int err = errno;
    if (err == EEXIST) {
        // Where names differ only in case on a case-blind file system, the "existing"
        // target is the source itself: pass through a free temporary name.
        struct stat target {};
        if (::lstat(to.c_str(), &target) == 0 && sameFile(source, target) && from.filename() != to.filename()) {
            fs::path step = from;
            step += ".rename";
            for (int i = 0; i < kTemporaryNameTries; ++i) {
                fs::path candidate = step;
                candidate += std::to_string(i);
                if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) != 0) {
                    if (errno == EEXIST) continue;
                    return Status::fromErrno(errno, "cannot rename " + from.string());
                }
                if (::renameat2(AT_FDCWD, candidate.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
                    return Status::success();
                int second = errno;
                ::rename(candidate.c_str(), from.c_str()); // put it back
                return Status::fromErrno(second, "cannot rename " + from.string() + " to " + to.string());
            }
        }
        return Status::failure(EEXIST, "cannot rename " + from.string() + ": " + to.string() + " already exists");
    }
    if (err != EINVAL && err != ENOSYS) return Status::fromErrno(err, "cannot rename " + from.string() + " to " + to.string());

    // File systems without RENAME_NOREPLACE: a hard link fails rather than replaces.
    if (!S_ISDIR(source.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return Status::success();
        }
        if (errno == EEXIST) return Status::failure(EEXIST, "cannot rename " + from.string() + ": " + to.string() + " already exists");
        if (errno != EPERM && errno != ENOTSUP && errno != EXDEV)
            return Status::fromErrno(errno, "cannot rename " + from.string() + " to " + to.string());
    }
    // Last resort (no links here): check, then rename. A race can only lose to a file
    // created in the instant between the two.
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0 && !sameFile(source, target))
        return Status::failure(EEXIST, "cannot rename " + from.string() + ": " + to.string() + " already exists");
    if (::rename(from.c_str(), to.c_str()) != 0) return Status::fromErrno(errno, "cannot rename " + from.string() + " to " + to.string());
    return Status::success();
}

namespace {

std::string_view trimmed(std::string_view s) {
    const char* space = " \t\r\n";
    size_t b = s.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(space);
    return s.substr(b, e - b + 1);
}

} // namespace

Result<std::vector<std::string>> fileTags(const fs::path& path) {
    ssize_t len = ::getxattr(path.c_str(), kFileTagsAttribute, nullptr, 0);
    if (len < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return std::vector<std::string>{};
        return Status::fromErrno(errno, "cannot read the tags of " + path.string());
    }
    std::string value(static_cast<size_t>(len), '\0');
    len = ::getxattr(path.c_str(), kFileTagsAttribute, value.data(), value.size());
    if (len < 0) {
        if (errno == ENODATA) return std::vector<std::string>{};
        return Status::fromErrno(errno, "cannot read the tags of " + path.string());
    }
    value.resize(static_cast<size_t>(len));
    std::vector<std::string> tags;
    std::set<std::string, std::less<>> seen;
    std::string_view rest = value;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view tag = trimmed(rest.substr(0, comma));
        if (!tag.empty() && seen.insert(std::string(tag)).second) tags.emplace_back(tag);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return tags;
}

Status setFileTags(const fs::path& path, const std::vector<std::string>& tags) {
    std::string value;
    std::set<std::string, std::less<>> seen;
    for (const auto& raw : tags) {
        std::string_view tag = trimmed(raw);
        if (tag.empty() || !seen.insert(std::string(tag)).second) continue;
        if (tag.find(',') != std::string_view::npos)
            return Status::failure(EINVAL, "a file tag cannot contain a comma: " + std::string(tag));
        if (!value.empty()) value += ',';
        value += tag;
    }
    if (value.empty()) {
        if (::removexattr(path.c_str(), kFileTagsAttribute) != 0 && errno != ENODATA)
            return Status::fromErrno(errno, "cannot clear the tags of " + path.string());
        return Status::success();
    }
    if (::setxattr(path.c_str(), kFileTagsAttribute, value.data(), value.size(), 0) != 0)
        return Status::fromErrno(errno, "cannot tag " + path.string());
    return Status::success();
}

} // namespace platform
