// SPDX-License-Identifier: MIT
// The paths this process wrote, so that a folder watcher can leave out the events of
// its own writes. Each path is remembered with the state the write left it in (absent,
// or device, inode, size, modification and change times): an event on the path is our
// own while the path still shows exactly that state. Any later change by someone else
// moves the change time, so it is reported; the path is then forgotten.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

class OwnWriteMemory {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a remembered state stays valid: past it, a path's events are reported
    // again even when its state still matches.
    explicit OwnWriteMemory(Clock::duration keep) : keep_(keep) {}

    // Call after the write (or rename, or deletion) has finished. Thread-safe.
    void remember(std::string_view path);
    // True when `path` shows the state a remembered own write left. A path whose
    // state differs, or whose time is up, is forgotten. Thread-safe.
    bool isOwn(const std::string& path);
    // Forgets every state whose time is up.
    void purge();
    size_t size();

  private:
    struct State {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modified_ns = 0;
        int64_t changed_ns = 0;
        bool operator==(const State&) const = default;
    };
    struct Remembered {
        State state;
        Clock::time_point until;
    };
    static State state_of(const std::string& path);

    Clock::duration keep_;
    std::mutex mutex_;
    std::unordered_map<std::string, Remembered> paths_;
};

// The form in which watchers report paths and remember them: absolute (from the
// current folder), lexically normal, no trailing "/" (the root "/" stays).
std::string folder_watch_normal_path(std::string_view path);
