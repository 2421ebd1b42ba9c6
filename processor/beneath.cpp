// SPDX-License-Identifier: MIT
#include "processor/beneath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

// Opens a path relative to a folder descriptor and hands the result over in a UniqueFd, which
// closes it when dropped. open_beneath checks the path, then has the kernel resolve it whole
// through openat2; on ENOSYS or EPERM it turns to open_step_by_step_beneath. A failure is an
// invalid UniqueFd, with the reason in errno.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) close(fd_);
}

namespace {

// -1 with errno ENOSYS where the kernel has no openat2 (before Linux 5.6); some
// sandboxes answer EPERM for a system call they do not know.
int open_resolved_beneath(int folder, const char* relative, int flags, mode_t mode,
                          links_beneath links) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    if (links == links_beneath::refused) how.resolve |= RESOLVE_NO_SYMLINKS;
    int fd;
    do {
        fd = static_cast<int>(syscall(SYS_openat2, folder, relative, &how, sizeof how));
    } while (fd < 0 && errno == EAGAIN); // a rename elsewhere raced the lookup
    return fd;
#else
    (void)folder, (void)relative, (void)flags, (void)mode, (void)links;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

UniqueFd open_step_by_step_beneath(int folder, const char* path, int flags, mode_t mode) {
    if (folder < 0 || !path || !*path) {
        errno = ENOENT;
        return UniqueFd();
    }
    if (path[0] == '/') {
        errno = EXDEV;
        return UniqueFd();
    }
    std::string_view relative(path);
    UniqueFd held;
    int at = folder;
    // For "a//b/c" the rounds open a, pass over the empty part, open b from a, then open c with
    // the caller's flags.
    for (;;) {
        const size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        // Refused even where the path would stay inside, as in "a/../b".
        if (part == "..") {
            errno = EXDEV; // what the kernel answers for a path leaving the folder
            return UniqueFd();
        }
        if (slash == std::string_view::npos) {
            // A path ending in a slash, such as "a/", comes here after its last folder was opened.
            if (part.empty()) {
                errno = ENOENT;
                return UniqueFd();
            }
            return UniqueFd(openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        }
        relative.remove_prefix(slash + 1);
        if (part.empty() || part == ".") continue;
        UniqueFd next(openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return UniqueFd();
        // The move closes the previous folder, so it must follow the openat that started from it.
        // The caller's own folder is never in held and stays open.
        held = std::move(next);
        at = held.get();
    }
}

UniqueFd open_beneath(int folder, const char* relative, int flags, mode_t mode,
                      links_beneath links) {
    if (folder < 0 || !relative || !*relative) {
        errno = ENOENT;
        return UniqueFd();
    }
    if (relative[0] == '/') {
        errno = EXDEV;
        return UniqueFd();
    }
    const int fd = open_resolved_beneath(folder, relative, flags | O_CLOEXEC, mode, links);
    // An EPERM about the file itself also leads to the walk, whose own errno the caller then sees.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return UniqueFd(fd);
    return open_step_by_step_beneath(folder, relative, flags, mode);
}
