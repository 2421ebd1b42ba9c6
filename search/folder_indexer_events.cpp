// SPDX-License-Identifier: MIT
// KLBFolderIndexer: folder events and the single-file maintenance the notebook asks for.
#include "appcore/event_log.h"
#include "appcore/folder_event_flags.h"
#include "platform/serial_queue.h"
#include "search/folder_indexer.h"
#include "search/folder_indexer_private.h"
#include "search/folder_walk.h"
#include "search/note_keys.h"

#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace zephnote::search {

// Keeps the index in step with the folder by turning change events into single-note updates, and
// carries out removals, moves and re-indexing of one note. The watcher made here calls
// folderDidChange on its own thread, which copies the batch and queues it on indexQ_;
// handleFolderEvents then checks each path on disk and indexes or deindexes it. watcherMutex_
// guards folderWatcher_. The old watcher is stopped before a new one is made, so a false result
// leaves the folder unwatched.
bool KLBFolderIndexer::watchFolder() {
    stopWatchingFolder();
    if (folder_.empty()) return false;
    std::string error;
    std::unique_ptr<KLBFolderWatcherCore> watcher =
        KLBFolderWatcherCore::watchFolderWithPath(folder_, this, options_.watchLatency, &error);
    if (!watcher) {
        event_log_add_warning(kIndexerDomain, error.c_str(), pathHash().c_str());
        return false;
    }
    std::lock_guard hold(watcherMutex_);
    folderWatcher_ = std::move(watcher);
    return true;
}

void KLBFolderIndexer::stopWatchingFolder() {
    std::unique_ptr<KLBFolderWatcherCore> watcher;
    {
        std::lock_guard hold(watcherMutex_);
        // Taken out under the lock but destroyed after it: waiting for a batch with the mutex held
        // would also block rememberOwnWrite.
        watcher = std::move(folderWatcher_);
    }
    watcher.reset(); // waits for a batch being handed over
}

void KLBFolderIndexer::rememberOwnWrite(std::string_view path) {
    std::lock_guard hold(watcherMutex_);
    if (folderWatcher_) folderWatcher_->rememberOwnWrite(path);
}

void KLBFolderIndexer::folderDidChange(KLBFolderWatcherCore&, uint64_t numEvents,
                                       const char* const* paths, const uint32_t* flags,
                                       const uint64_t*) {
    // The arrays belong to the caller and the queued work runs later, so paths and flags are
    // copied.
    std::vector<std::string> batch(paths, paths + numEvents);
    std::vector<uint32_t> batchFlags(flags, flags + numEvents);
    // The watcher's thread only hands the batch over; the work waits its turn on the
    // indexer's queue, after any pass already running.
    indexQ_->async([this, batch = std::move(batch), batchFlags = std::move(batchFlags)] {
        // Checked when the batch gets its turn, so batches queued before an abort are dropped too.
        if (!abortAllIndexing_) handleFolderEvents(batch, batchFlags);
    });
}

void KLBFolderIndexer::handleFolderEvents(const std::vector<std::string>& paths,
                                          const std::vector<uint32_t>& flags) {
    if (!db_) return;
    // Events were lost (queue overflow, a folder that could not be watched): only a look
    // at the whole folder can tell what changed.
    for (uint32_t f : flags)
        if (f & folder_event::MustScanSubDirs) {
            runUpdatePass();
            return;
        }
    beginBoth();
    std::unordered_set<std::string> handled;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (path.ends_with(".DS_Store") || handled.contains(path)) continue;
        const std::string name = fs::path(path).filename().string();
        if (name.starts_with(".dat.nosync")) continue;
        handled.insert(path);
        std::error_code ec;
        // Looks at the name itself, not through a link: a link to a folder is not walked here but
        // goes to indexFileURL, which turns folders down.
        const fs::file_status own = fs::symlink_status(path, ec);
        if (!fs::exists(own)) {
            deindexFileURL(path);
        } else if (fs::is_directory(own)) {
            // A folder that arrived (made or moved in) brings its notes with it.
            const uint32_t f = i < flags.size() ? flags[i] : 0;
            if (f & (folder_event::ItemCreated | folder_event::ItemRenamed))
                walk_notes(path, [&](const std::string& inner) {
                    // The insert also marks the inner note, so its own event later in this batch
                    // does not index it a second time.
                    if (handled.insert(inner).second) indexFileURL(inner);
                    return true;
                });
        } else {
            indexFileURL(path);
        }
    }
    performSearch();
    commitBoth();
}

void KLBFolderIndexer::removeKeyAndContents(std::string_view key) {
    for (IndexStore* store : {db_.get(), similarityDB_.get()})
        if (store) store->remove_key_and_contents(key);
}

void KLBFolderIndexer::deindexFileURL(std::string_view path) {
    // A path that gives no key under the folder has no row to remove.
    std::optional<std::string> key = canonical_key(folder_, path);
    if (!key) return;
    if (std::optional<std::string> active = activeFileKey(); active && *active == *key)
        event_log_add_warning(kIndexerDomain, "Attempt to deindex current file", key->c_str());
    removeKeyAndContents(*key);
}

void KLBFolderIndexer::moveKey(std::string_view from, std::string_view to) {
    if (db_) db_->move_key(from, to);
    if (similarityDB_) similarityDB_->move_key(from, to);
    ignoreStale_ = true;
}

void KLBFolderIndexer::updateIndexWithFileAtRelativePath(std::string_view key) {
    if (folder_.empty()) return;
    beginBoth();
    // A note that cannot be prepared leaves its stored row as it was; the search below runs either
    // way.
    indexFileURL(absolute_path(folder_, key));
    performSearch();
    commitBoth();
}

} // namespace zephnote::search
