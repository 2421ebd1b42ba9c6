// SPDX-License-Identifier: MIT
#include "platform/file_coordinator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Changes of a file's content or of its place. Attribute changes (tags, times) are
// left out: they never change a note's text.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isRegularFile(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// How often a folder that went away is looked for again.
constexpr std::chrono::milliseconds kRewatchInterval{250};

} // namespace

struct FileCoordinator::Impl {
    struct Folder {
        int watch = -1; // -1: not watched (yet, or any more)
        int users = 0;
    };
    struct PathLock {
        std::shared_mutex lock;
        int users = 0;
    };

    Impl(std::chrono::milliseconds l, std::chrono::milliseconds unclosed) : latency(l), unclosedWriteWait(unclosed) {}

    std::chrono::milliseconds latency;
    std::chrono::milliseconds unclosedWriteWait;

    std::mutex mutex; // guards everything below but the delivery lock
    std::unordered_map<const FilePresenter*, fs::path> presented;
    std::map<fs::path, std::set<FilePresenter*>> presenters;
    std::map<fs::path, Folder> folders;
    std::unordered_map<int, fs::path> folderOfWatch;
    std::map<fs::path, FileState> ownWrites;
    // Files a coordinated write is writing: their events wait until it has said how it
    // left the file (a slow flush must not let its own events pass for someone else's).
    std::map<fs::path, int> writing;
    // A changed file waits until its events have been quiet for the latency; one being
    // written (created or modified, not yet closed) waits for the writer to close it, so
    // that no reader takes a file created a moment ago for an empty note.
    struct Pending {
        Clock::time_point last;
        bool writing = false;
    };
    std::map<fs::path, Pending> pending;

    Clock::time_point dueAt(const Pending& p) const {
        return p.last + (p.writing ? std::chrono::duration_cast<Clock::duration>(unclosedWriteWait)
                                   : std::chrono::duration_cast<Clock::duration>(latency));
    }
    void touch(const fs::path& file, Clock::time_point now, uint32_t mask) {
        Pending& p = pending[file];
        p.last = now;
        // Only a regular file is written and closed: a folder, a named pipe or a link
        // made in the note's place never sends the close its wait is for.
        if ((mask & IN_MODIFY) || ((mask & IN_CREATE) && !(mask & IN_ISDIR) && isRegularFile(file))) p.writing = true;
        if (mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) p.writing = false;
    }
    std::map<fs::path, PathLock> pathLocks;
    int inotifyFd = -1;
    int wakeFd = -1;
    bool stopping = false;
    std::thread thread;

    // Held while presenters are called, so that a removed presenter is not called.
    std::recursive_mutex delivery;

    ~Impl() {
        if (thread.joinable()) {
            {
                std::lock_guard guard(mutex);
                stopping = true;
            }
            wake();
            thread.join();
        }
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void wake() const {
        const uint64_t one = 1;
        if (wakeFd >= 0) [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    // Under mutex.
    Status startWatcher() {
        if (inotifyFd >= 0) return Status::success();
        inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0) return Status::fromErrno(errno, "cannot watch files");
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0) {
            const Status failure = Status::fromErrno(errno, "cannot watch files");
            ::close(inotifyFd);
            inotifyFd = -1;
            return failure;
        }
        thread = std::thread([this] { run(); });
        return Status::success();
    }

    // Under mutex.
    Status watchFolder(const fs::path& folder, Folder& entry) {
        if (entry.watch >= 0) return Status::success();
        const int watch = ::inotify_add_watch(inotifyFd, folder.c_str(), kFolderEvents);
        if (watch < 0) return Status::fromErrno(errno, "cannot watch " + folder.string());
        entry.watch = watch;
        folderOfWatch[watch] = folder;
        return Status::success();
    }

    // Under mutex.
    void forgetPresenter(const FilePresenter* presenter) {
        const auto found = presented.find(presenter);
        if (found == presented.end()) return;
        const fs::path file = found->second;
        presented.erase(found);
        auto& set = presenters[file];
        set.erase(const_cast<FilePresenter*>(presenter));
        if (set.empty()) {
            presenters.erase(file);
            pending.erase(file);
            ownWrites.erase(file);
        }
        const auto folder = folders.find(file.parent_path());
        if (folder != folders.end() && --folder->second.users == 0) {
            if (folder->second.watch >= 0) {
                ::inotify_rm_watch(inotifyFd, folder->second.watch);
                folderOfWatch.erase(folder->second.watch);
            }
            folders.erase(folder);
        }
    }

    // Under mutex: every presented file of `folder` counts as changed.
    void markFolder(const fs::path& folder, Clock::time_point now) {
        for (const auto& [file, set] : presenters)
            if (file.parent_path() == folder) touch(file, now, 0);
    }

    void handle(const inotify_event& event, Clock::time_point now) {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& [file, set] : presenters) touch(file, now, 0);
            return;
        }
        const auto folder = folderOfWatch.find(event.wd);
        if (folder == folderOfWatch.end()) return;
        const fs::path folderPath = folder->second;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            // The folder went: its files went with it. Watch it again when it is back.
            if (!(event.mask & IN_IGNORED)) ::inotify_rm_watch(inotifyFd, event.wd);
            folderOfWatch.erase(folder);
            const auto entry = folders.find(folderPath);
            if (entry != folders.end()) entry->second.watch = -1;
            markFolder(folderPath, now);
            return;
        }
        if (event.len == 0) return;
        const fs::path file = folderPath / event.name;
        if (presenters.count(file)) touch(file, now, event.mask);
    }

    // Under mutex: folders that went away may be back. What happened to their files
    // while they were not watched is not known, so each counts as changed.
    void rewatchFolders(Clock::time_point now) {
        for (auto& [folder, entry] : folders)
            if (entry.watch < 0 && watchFolder(folder, entry)) markFolder(folder, now);
    }
    bool hasUnwatchedFolder() const {
        for (const auto& [folder, entry] : folders)
            if (entry.watch < 0) return true;
        return false;
    }

    // Under mutex: the files whose latency is over and whose change is not our own.
    std::vector<std::pair<fs::path, std::vector<FilePresenter*>>> takeDue(Clock::time_point now) {
        std::vector<std::pair<fs::path, std::vector<FilePresenter*>>> due;
        for (auto it = pending.begin(); it != pending.end();) {
            if (now < dueAt(it->second) || writing.count(it->first)) {
                ++it;
                continue;
            }
            const fs::path file = it->first;
            it = pending.erase(it);
            const auto own = ownWrites.find(file);
            if (own != ownWrites.end()) {
                if (own->second == fileStateOf(file)) continue;
                ownWrites.erase(own);
            }
            const auto set = presenters.find(file);
            if (set != presenters.end()) due.emplace_back(file, std::vector(set->second.begin(), set->second.end()));
        }
        return due;
    }

    void deliver(const std::vector<std::pair<fs::path, std::vector<FilePresenter*>>>& due) {
        if (due.empty()) return;
        std::lock_guard hold(delivery);
        for (const auto& [file, list] : due) {
            for (FilePresenter* presenter : list) {
                {
                    std::lock_guard guard(mutex);
                    const auto found = presented.find(presenter);
                    if (found == presented.end() || found->second != file) continue;
                }
                presenter->presentedItemDidChange();
            }
        }
    }

    void run() {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard guard(mutex);
                if (stopping) return;
                if (!pending.empty()) {
                    Clock::time_point first = Clock::time_point::max();
                    for (const auto& [file, p] : pending)
                        if (!writing.count(file)) first = std::min(first, dueAt(p));
                    if (first != Clock::time_point::max()) {
                        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now());
                        timeout = static_cast<int>(std::clamp<int64_t>(wait.count() + 1, 1, INT_MAX));
                    }
                }
                if (hasUnwatchedFolder() && (timeout < 0 || timeout > kRewatchInterval.count()))
                    timeout = static_cast<int>(kRewatchInterval.count());
            }
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
            }
            std::vector<std::pair<fs::path, std::vector<FilePresenter*>>> due;
            {
                std::lock_guard guard(mutex);
                if (stopping) return;
                const auto now = Clock::now();
                // Read the queue even when poll only timed out: an event that came in
                // since (a writer truncating the file) must hold the file back before
                // its state is compared and it is handed to a presenter mid-write.
                {
                    for (;;) {
                        const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
                        if (length <= 0) break;
                        for (ssize_t at = 0; at < length;) {
                            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                            handle(*event, now);
                            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                        }
                    }
                }
                rewatchFolders(now);
                due = takeDue(now);
            }
            deliver(due);
        }
    }

    std::shared_mutex& lockFor(const fs::path& file) {
        std::lock_guard guard(mutex);
        PathLock& entry = pathLocks[file];
        ++entry.users;
        return entry.lock;
    }
    void unlockFor(const fs::path& file) {
        std::lock_guard guard(mutex);
        const auto found = pathLocks.find(file);
        if (found != pathLocks.end() && --found->second.users == 0) pathLocks.erase(found);
    }
};

FileCoordinator::FileCoordinator(std::chrono::milliseconds latency, std::chrono::milliseconds unclosedWriteWait)
    : impl_(std::make_unique<Impl>(latency, unclosedWriteWait)) {}

FileCoordinator::~FileCoordinator() = default;

fs::path FileCoordinator::normalPath(const fs::path& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    if (error) absolute = file;
    return absolute.lexically_normal();
}

Status FileCoordinator::addFilePresenter(FilePresenter& presenter, const fs::path& file) {
    const fs::path path = normalPath(file);
    std::lock_guard guard(impl_->mutex);
    impl_->forgetPresenter(&presenter);
    impl_->presented[&presenter] = path;
    impl_->presenters[path].insert(&presenter);
    Impl::Folder& folder = impl_->folders[path.parent_path()];
    ++folder.users;
    if (Status started = impl_->startWatcher(); !started) return started;
    return impl_->watchFolder(path.parent_path(), folder);
}

void FileCoordinator::removeFilePresenter(FilePresenter& presenter) {
    std::lock_guard hold(impl_->delivery);
    std::lock_guard guard(impl_->mutex);
    impl_->forgetPresenter(&presenter);
}

void FileCoordinator::coordinateReading(const fs::path& file, const std::function<void()>& read) {
    const fs::path path = normalPath(file);
    std::shared_mutex& lock = impl_->lockFor(path);
    {
        std::shared_lock reading(lock);
        read();
    }
    impl_->unlockFor(path);
}

Status FileCoordinator::coordinateWriting(const fs::path& file, const FilePresenter* writer,
                                          const std::function<Status()>& write) {
    return coordinateSave(file, writer, [&]() -> Result<FileState> {
        if (Status status = write(); !status) return status;
        return fileStateOf(file);
    });
}

Status FileCoordinator::coordinateSave(const fs::path& file, const FilePresenter* writer,
                                       const std::function<Result<FileState>()>& save) {
    const fs::path path = normalPath(file);
    std::shared_mutex& lock = impl_->lockFor(path);
    Status status;
    std::vector<std::pair<fs::path, std::vector<FilePresenter*>>> others;
    {
        std::unique_lock writing(lock);
        {
            std::lock_guard guard(impl_->mutex);
            ++impl_->writing[path];
        }
        Result<FileState> written = save();
        status = written.ok() ? Status::success() : written.status();
        std::lock_guard guard(impl_->mutex);
        if (--impl_->writing[path] == 0) impl_->writing.erase(path);
        impl_->wake(); // the events held back meanwhile are due
        const auto set = impl_->presenters.find(path);
        if (status && set != impl_->presenters.end()) {
            impl_->ownWrites[path] = written.value();
            std::vector<FilePresenter*> list;
            for (FilePresenter* presenter : set->second)
                if (presenter != writer) list.push_back(presenter);
            if (!list.empty()) others.emplace_back(path, std::move(list));
        }
    }
    impl_->unlockFor(path);
    impl_->deliver(others);
    return status;
}

} // namespace platform
