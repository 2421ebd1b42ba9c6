// SPDX-License-Identifier: MIT
#include "appcore/folder_watcher.h"

#include "appcore/event_log.h"
#include "appcore/folder_event_batch.h"
#include "appcore/folder_watch_tree.h"
#include "appcore/own_write_memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One read takes at most this much of the kernel's queue (about 2,000 events) before
// the batch's deadline is looked at again, so a flood cannot hold a batch back.
constexpr size_t kReadBuffer = 64 * 1024;

std::string error_text(int error) {
    return std::strerror(error);
}

} // namespace

// What the watcher shares with the threads of its streams: the delegate and the
// memory of own writes. A delegate call runs while holding `delivery`, so clearing the
// delegate can wait for a call in flight.
struct FolderWatcherLink {
    explicit FolderWatcherLink(KLBFolderWatcherCore* w) : watcher(w) {}

    KLBFolderWatcherCore* watcher;
    std::atomic<KLBFolderWatcherDelegate*> delegate{nullptr};
    std::mutex delivery;
    std::atomic<std::thread::id> delivering{}; // the thread inside a delegate call
    OwnWriteMemory own{KLBFolderWatcherCore::kOwnWriteMemory};

    bool inside_delivery() const { return delivering.load() == std::this_thread::get_id(); }
};

// One started watch of one folder tree: the inotify instance, the thread that reads it
// and everything only that thread touches.
struct KLBFolderWatcherCore::Stream {
    ~Stream() {
        if (inotify_fd >= 0) close(inotify_fd);
        if (wake_fd >= 0) close(wake_fd);
    }

    bool start(std::string_view path, std::string* error);
    void run();
    void stop();
    void read_events(char* buffer);
    void handle(const inotify_event& event);
    void watch_new_folder(const std::string& relative);
    void report_unwatchable(const std::string& relative, int error);
    void rescan();
    void add(const std::string& path, uint32_t flags);
    void deliver();

    std::shared_ptr<FolderWatcherLink> link;
    std::chrono::milliseconds latency{kLatency};
    int inotify_fd = -1;
    int wake_fd = -1;
    std::string root;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // The reading thread's own (and the starting thread's before the thread runs).
    std::optional<FolderWatchTree> tree;
    FolderEventBatch batch;
    Clock::time_point deadline;
    uint64_t next_id = 1;
};

bool KLBFolderWatcherCore::Stream::start(std::string_view path, std::string* error) {
    root = folder_watch_normal_path(path);
    inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) {
        if (error) *error = "cannot watch folders: " + error_text(errno);
        return false;
    }
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        if (error) *error = "cannot watch folders: " + error_text(errno);
        return false;
    }
    tree.emplace(inotify_fd, root);
    // The whole tree is watched before this returns: every change made afterwards is seen.
    int failed = tree->watch("", [this](const std::string& relative, bool, int item_error) {
        if (item_error) report_unwatchable(relative, item_error);
    });
    if (failed) {
        if (error) *error = "cannot watch " + root + ": " + error_text(failed);
        return false;
    }
    return true;
}

void KLBFolderWatcherCore::Stream::add(const std::string& path, uint32_t flags) {
    if (batch.empty()) deadline = Clock::now() + latency;
    batch.add(path, flags, next_id++);
}

void KLBFolderWatcherCore::Stream::report_unwatchable(const std::string& relative, int error) {
    // Changes under this folder will not be seen (too many folders, or no permission):
    // the delegate learns that this part of the tree must be compared by other means.
    std::string path = tree->absolute(relative);
    std::string message = "Cannot watch folder for changes: " + error_text(error);
    event_log_add_warning(EVENT_DOMAIN_APPLICATION, message.c_str(), path.c_str());
    add(path, folder_event::MustScanSubDirs | folder_event::UserDropped);
}

void KLBFolderWatcherCore::Stream::watch_new_folder(const std::string& relative) {
    // Items made in the folder before its watch existed would go unseen, so what the
    // folder holds once it is watched is reported as created (the same item reported
    // by its own event as well is one entry of the batch).
    int error =
        tree->watch(relative, [this](const std::string& item, bool is_folder, int item_error) {
            using namespace folder_event;
            add(tree->absolute(item), ItemCreated | (is_folder ? ItemIsDir : ItemIsFile));
            if (item_error) report_unwatchable(item, item_error);
        });
    // A folder already gone (or replaced by a file) is reported by its parent's events.
    if (error && error != ENOENT && error != ENOTDIR) report_unwatchable(relative, error);
}

void KLBFolderWatcherCore::Stream::rescan() {
    // Events were lost, among them perhaps new or removed folders: watch the tree anew.
    tree->unwatch("");
    int error = tree->watch("", [this](const std::string& relative, bool, int item_error) {
        if (item_error) report_unwatchable(relative, item_error);
    });
    if (error) add(root, folder_event::RootChanged);
    add(root, folder_event::MustScanSubDirs | folder_event::KernelDropped);
}

void KLBFolderWatcherCore::Stream::handle(const inotify_event& event) {
    using namespace folder_event;
    if (event.mask & IN_Q_OVERFLOW) {
        rescan();
        return;
    }
    if (event.mask & IN_IGNORED) {
        tree->forget(event.wd);
        return;
    }
    const std::string* watched = tree->folderOf(event.wd);
    if (!watched) return; // a watch removed since the event was queued
    std::string folder = *watched;
    if (event.len == 0 || event.name[0] == 0) {
        // An event of a watched folder itself: a subfolder's removal or move is
        // reported by its parent; the root has no parent inside the tree.
        if (!folder.empty()) return;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) add(root, RootChanged);
        if (event.mask & IN_UNMOUNT) add(root, Unmount);
        return;
    }
    std::string item = folder_watch_join(folder, event.name);
    add(tree->absolute(item), folder_event_flags_from_inotify(event.mask));
    if (!(event.mask & IN_ISDIR)) return;
    if (event.mask & (IN_MOVED_FROM | IN_DELETE)) tree->unwatch(item);
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) watch_new_folder(item);
}

void KLBFolderWatcherCore::Stream::read_events(char* buffer) {
    ssize_t length = read(inotify_fd, buffer, kReadBuffer);
    if (length <= 0) return;
    for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        handle(*event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
}

void KLBFolderWatcherCore::Stream::deliver() {
    std::vector<FolderEventBatch::Entry> entries = batch.take();
    link->own.purge();
    std::vector<const char*> paths;
    std::vector<uint32_t> flags;
    std::vector<uint64_t> ids;
    constexpr uint32_t kNeverOwn =
        folder_event::MustScanSubDirs | folder_event::RootChanged | folder_event::Unmount;
    for (const FolderEventBatch::Entry& entry : entries) {
        if (!(entry.flags & kNeverOwn) && link->own.isOwn(entry.path)) continue;
        paths.push_back(entry.path.c_str());
        flags.push_back(entry.flags);
        ids.push_back(entry.id);
    }
    if (paths.empty()) return;
    std::lock_guard lock(link->delivery);
    KLBFolderWatcherDelegate* delegate = link->delegate.load();
    if (!delegate || stopping) return;
    link->delivering = std::this_thread::get_id();
    delegate->folderDidChange(*link->watcher, paths.size(), paths.data(), flags.data(), ids.data());
    link->delivering = std::thread::id{};
}

void KLBFolderWatcherCore::Stream::run() {
    alignas(inotify_event) char buffer[kReadBuffer];
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (!stopping) {
        int timeout = -1;
        if (!batch.empty()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        }
        int ready = poll(fds, 2, timeout);
        if (stopping) break;
        if (ready < 0 && errno != EINTR) {
            event_log_add_error(EVENT_DOMAIN_APPLICATION, "Folder watching ended",
                                error_text(errno).c_str());
            break;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) read_events(buffer);
        if (!batch.empty() && Clock::now() >= deadline) deliver();
    }
}

void KLBFolderWatcherCore::Stream::stop() {
    stopping = true;
    uint64_t one = 1;
    ssize_t written = write(wake_fd, &one, sizeof one);
    (void)written; // a full counter still wakes the thread
    if (!thread.joinable()) return;
    // Stopped from inside a delegate call: the thread ends when the call returns and
    // holds the stream until then.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

std::unique_ptr<KLBFolderWatcherCore>
KLBFolderWatcherCore::watchFolderWithPath(std::string_view path, KLBFolderWatcherDelegate* delegate,
                                          std::chrono::milliseconds latency, std::string* error) {
    if (path.empty() || !delegate) {
        if (error) *error = "a folder and a delegate are needed";
        return nullptr;
    }
    auto watcher = std::make_unique<KLBFolderWatcherCore>();
    watcher->setDelegate(delegate);
    if (!watcher->monitorFolder(path, latency, error)) return nullptr;
    watcher->setObservedFolderPath(path);
    return watcher;
}

KLBFolderWatcherCore::KLBFolderWatcherCore() : link_(std::make_shared<FolderWatcherLink>(this)) {}

KLBFolderWatcherCore::~KLBFolderWatcherCore() {
    stopMonitoring();
}

bool KLBFolderWatcherCore::monitorFolder(std::string_view path, std::chrono::milliseconds latency,
                                         std::string* error) {
    stopStream();
    auto stream = std::make_shared<Stream>();
    stream->link = link_;
    stream->latency = latency;
    if (!stream->start(path, error)) return false;
    // The thread holds the stream, so that a stream stopped from inside a delegate call
    // outlives the call.
    stream->thread = std::thread([stream] { stream->run(); });
    stream_ = std::move(stream);
    return true;
}

void KLBFolderWatcherCore::stopStream() {
    if (!stream_) return;
    stream_->stop();
    stream_.reset();
}

void KLBFolderWatcherCore::stopMonitoring() {
    setDelegate(nullptr);
    stopStream();
}

void KLBFolderWatcherCore::rememberOwnWrite(std::string_view path) {
    link_->own.remember(path);
}

KLBFolderWatcherDelegate* KLBFolderWatcherCore::delegate() const {
    return link_->delegate.load();
}

void KLBFolderWatcherCore::setDelegate(KLBFolderWatcherDelegate* delegate) {
    link_->delegate = delegate;
    // A call in flight on another thread is waited for: once a cleared delegate is
    // set, the previous one is never called again.
    if (!link_->inside_delivery()) std::lock_guard wait(link_->delivery);
}
