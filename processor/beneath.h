// SPDX-License-Identifier: MIT
// Opening files under a folder without ever leaving it. Paths that come from outside
// (a member of an archive being extracted, a picture a note names) are resolved
// against an open folder: no absolute path, no ".." above the folder and no
// symbolic link out of it, so that what a name finally opens cannot be changed by a
// link someone left in the folder.
#pragma once

#include <sys/types.h>

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

enum class links_beneath {
    refused, // no link is followed anywhere on the path
    inside,  // links are followed while they stay inside the folder
};

// Opens `relative` under the open folder `folder` with `flags` (and `mode` when
// creating). Invalid, with errno set, when the path is absolute, climbs above the
// folder, meets a link that `links` forbids or cannot be opened. Where the kernel
// cannot resolve beneath a folder itself, each component is opened in turn without
// following links, and ".." is refused; links are then refused in either mode.
UniqueFd open_beneath(int folder, const char* relative, int flags, mode_t mode,
                      links_beneath links);

// The walk `open_beneath` falls back on: one component at a time, no link followed,
// ".." refused.
UniqueFd open_step_by_step_beneath(int folder, const char* relative, int flags, mode_t mode);
