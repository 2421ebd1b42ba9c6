// SPDX-License-Identifier: MIT
#include "platform/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// ".NAME.XXXXXXXX.tmp": the name atomicSave gives its temporary files.
bool isSaveTemporaryName(const std::string& name) {
    constexpr std::string_view kSuffix = ".tmp";
    constexpr size_t kRandomDigits = 8;
    if (name.size() < 1 + 1 + 1 + kRandomDigits + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix))
        return false;
    const size_t dot = name.size() - kSuffix.size() - kRandomDigits - 1;
    if (name[dot] != '.') return false;
    for (size_t i = dot + 1; i < dot + 1 + kRandomDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Writes `bytes` over the file of `fd` from its start and cuts it there; `written`
// counts what reached the file, so a failure can put the bytes before it back.
Status overwrite(int fd, std::string_view bytes, size_t& written, const fs::path& path) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::fromErrno(errno, "cannot write " + path.string());
        }
        written += static_cast<size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return Status::fromErrno(errno, "cannot write " + path.string());
    if (::fsync(fd) != 0) return Status::fromErrno(errno, "cannot flush " + path.string());
    return Status::success();
}

// The save of a file with several hard links: see atomicSave.
Status saveInPlace(const fs::path& path, std::string_view bytes, FileState* saved) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) return Status::fromErrno(errno, "cannot save " + path.string());
    std::string previous;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Status::fromErrno(errno, "cannot read " + path.string());
        if (n == 0) break;
        previous.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    if (bytes.size() > previous.size()) {
        const int reserved = ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size()));
        if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return Status::fromErrno(errno, "cannot save " + path.string());
    }
    // The previous text beside the file until the new one is flushed.
    std::random_device random;
    TemporaryFile backup;
    FileDescriptor backupFd;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (int i = 0; i < kTemporaryNameTries && backupFd.get() < 0; ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.previous", static_cast<unsigned>(random()));
        backup.path = folder / ("." + path.filename().string() + suffix);
        backupFd.reset(::open(backup.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (backupFd.get() < 0 && errno != EEXIST) {
            const int err = errno;
            backup.path.clear();
            return Status::fromErrno(err, "cannot save " + path.string());
        }
    }
    if (backupFd.get() < 0) {
        backup.path.clear();
        return Status::failure(EEXIST, "no free temporary name in " + folder.string());
    }
    if (Status s = writeAll(backupFd.get(), previous, path); !s) return s;
    if (::fsync(backupFd.get()) != 0) return Status::fromErrno(errno, "cannot flush " + path.string());
    if (backupFd.close() != 0) return Status::fromErrno(errno, "cannot save " + path.string());
    syncFolder(folder);

    size_t written = 0;
    if (Status s = overwrite(fd.get(), bytes, written, path); !s) {
        // Only what was overwritten goes back: that much was just written, so fits.
        size_t restored = 0;
        const std::string_view before = std::string_view(previous).substr(0, std::min(written, previous.size()));
        if (!overwrite(fd.get(), before, restored, path) ||
            ::ftruncate(fd.get(), static_cast<off_t>(previous.size())) != 0 || ::fsync(fd.get()) != 0)
            backup.kept = true; // the backup is the only whole copy left
        return s;
    }
    if (saved) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return Status::fromErrno(errno, "cannot save " + path.string());
        *saved = stateOf(st);
    }
    return Status::success();
}

} // namespace

size_t removeStaleSaveTemporaries(const fs::path& folder, std::chrono::seconds age) {
    size_t removed = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        if (!isSaveTemporaryName(it->path().filename().string())) continue;
        const auto changed = it->last_write_time(entryError);
        if (entryError || now - changed < age) continue;
        if (fs::remove(it->path(), entryError)) ++removed;
    }
    return removed;
}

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
    if (exists && existing.st_nlink > 1) return saveInPlace(path, bytes, saved);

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
