// SPDX-License-Identifier: MIT
// Watches one folder tree and hands its changes to a delegate in batches: the changes
// of one latency period (1 s unless the watcher is told otherwise) arrive in one call,
// one entry per path with the flags of all its events (folder_event_flags.h) and the id
// of its latest event. Every folder of the tree has its own inotify watch; folders that
// appear later are watched as they appear, and what a new folder already holds is
// reported as created. Changes the application made itself are left out once it has
// told the watcher of them (rememberOwnWrite). When the kernel's event queue overflows,
// the batch holds the watched folder itself with MustScanSubDirs and KernelDropped: the
// delegate must compare the whole tree with what it knows. A snapshot comparison
// (twoWaySyncWithSet) sorts the items of the tree into new, deleted and changed.
//
// Threads: each watcher reads its events on a thread of its own, and the delegate is
// called on that thread, one batch at a time. After stopMonitoring returns (or the
// watcher is destroyed) the delegate is not called again; a delegate call already
// running on another thread is waited for. The delegate may stop or destroy the
// watcher from inside its call.
#pragma once

#include "appcore/folder_event_flags.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class KLBFolderWatcherCore;

class KLBFolderWatcherDelegate {
  public:
    virtual ~KLBFolderWatcherDelegate() = default;
    // One batch: `numEvents` absolute paths (NUL-terminated UTF-8), their flags and
    // their event ids (increasing over the watcher's life). The arrays belong to the
    // watcher and are valid only during the call.
    virtual void folderDidChange(KLBFolderWatcherCore& watcher, uint64_t numEvents,
                                 const char* const* paths, const uint32_t* flags,
                                 const uint64_t* ids) = 0;
};

// One item of a folder snapshot: its path relative to the watched folder (the file
// name's own bytes, without a leading "/") and its content-modification time as text
// ("" when it cannot be read). Two records are equal when both texts are.
struct KLBFolderSnapshotRecord {
    std::string path;
    std::string date;
    auto operator<=>(const KLBFolderSnapshotRecord&) const = default;
};

class KLBFolderWatcherCore {
  public:
    // Changes are gathered this long after the first one before the batch is handed on.
    static constexpr std::chrono::milliseconds kLatency{1000};
    // How long an own write's state is remembered (own_write_memory.h).
    static constexpr std::chrono::seconds kOwnWriteMemory{60};

    // A new watcher already watching `path`, or null when the path is empty, the
    // delegate is absent or the folder cannot be watched (the reason in `error`).
    static std::unique_ptr<KLBFolderWatcherCore>
    watchFolderWithPath(std::string_view path, KLBFolderWatcherDelegate* delegate,
                        std::chrono::milliseconds latency = kLatency, std::string* error = nullptr);

    KLBFolderWatcherCore();
    ~KLBFolderWatcherCore();
    KLBFolderWatcherCore(const KLBFolderWatcherCore&) = delete;
    KLBFolderWatcherCore& operator=(const KLBFolderWatcherCore&) = delete;

    // Starts watching the folder tree at `path` (after stopping any watching so far).
    // False, with the reason in `error`, when it cannot be watched.
    bool monitorFolder(std::string_view path, std::chrono::milliseconds latency = kLatency,
                       std::string* error = nullptr);
    // Stops watching and clears the delegate; the path is kept.
    void stopMonitoring();

    // Tells the watcher that this process has just written, renamed or deleted `path`
    // (absolute, inside the watched folder): its events are left out while the path
    // stays as the write left it. Call it after the change, for each path changed (a
    // save through a temporary file names both). Any thread.
    void rememberOwnWrite(std::string_view path);

    // Every item under observedFolderPath (folders too; hidden items and what hidden
    // folders hold are skipped, unreadable parts ignored).
    std::set<KLBFolderSnapshotRecord> folderSnapshot() const;
    // Compares the folder with `known`, a snapshot taken earlier. When nothing differs,
    // nothing changes. Otherwise `known` keeps only its records that no longer match,
    // and the relative paths (sorted) of items that appeared go to `newFiles`, of items
    // that went to `deletedFiles`, of items whose time changed to `changedFiles`.
    void twoWaySyncWithSet(std::set<KLBFolderSnapshotRecord>& known,
                           std::vector<std::string>& newFiles,
                           std::vector<std::string>& deletedFiles,
                           std::vector<std::string>& changedFiles) const;

    KLBFolderWatcherDelegate* delegate() const;
    // A set delegate hears of the batches; a cleared one drops them.
    void setDelegate(KLBFolderWatcherDelegate* delegate);
    const std::string& observedFolderPath() const { return observedFolderPath_; }
    void setObservedFolderPath(std::string_view path) { observedFolderPath_ = path; }

  private:
    struct Stream;
    void stopStream();

    std::shared_ptr<struct FolderWatcherLink> link_;
    std::shared_ptr<Stream> stream_;
    std::string observedFolderPath_;
};
