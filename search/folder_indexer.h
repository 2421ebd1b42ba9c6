// SPDX-License-Identifier: MIT
// KLBFolderIndexer: the index of one notebook folder. It holds the notebook's two index
// stores (the search index and the similarity index, both in memory), keeps every note's
// filter current (whole-folder passes, folder events, single-file updates), marks which
// notes match the search text, and keeps pins, tags and ignore patterns.
//
// Threads: passes, folder-event batches and background saves run on the indexer's own
// serial queue "index Q", one at a time. Searches for a new search text, pins, tags and
// single-file updates run on the caller's thread (the main thread); the stores serialise
// the calls. Nothing here knows the interface: whatever the notes list must hear of is
// told to the delegate, on the thread that did the work, and the application marshals it.
#pragma once

#include "appcore/folder_watcher.h"
#include "search/bloom.h"
#include "search/index_store.h"
#include "search/note_kind.h"
#include "search/search_throttle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class SerialQueue;
class UserDefaults;
struct XdgEnvironment;
} // namespace platform

namespace zephnote::search {

class KLBFolderIndexer;
struct FileTimes;

// What the notes list and the progress bar hear of. Called on the indexer's threads.
class KLBFolderIndexerDelegate {
  public:
    virtual ~KLBFolderIndexerDelegate() = default;
    // A search has marked the rows anew (the list's rows may have changed). The stores
    // keep the marks unwritten (index_store.h): SQLite's update hook does not hear of
    // them, and a list over BINDEX reads them through zephnote_mark(rowid, match).
    virtual void indexerDidSearch(KLBFolderIndexer&) {}
    // A pass's progress: a fraction from 0 to 1, or below 0 while it cannot be told.
    virtual void indexerProgress(KLBFolderIndexer&, double) {}
    // A whole-folder index or update has finished (saves included).
    virtual void indexerDidFinishPass(KLBFolderIndexer&) {}
};

struct FolderIndexerOptions {
    // Least time between two searches run by a pass while it indexes.
    std::chrono::milliseconds searchInterval{250};
    // Gathering time of folder events (the watcher's latency).
    std::chrono::milliseconds watchLatency = KLBFolderWatcherCore::kLatency;
    // Threads that read and index note contents during a pass; 0: one per core.
    unsigned contentThreads = 0;
    // The text of a PDF's pages, read by whoever can (the application's PDF reader);
    // unset, or nothing returned: the PDF is indexed by name and tags.
    std::function<std::optional<std::string>(const std::string& path)> pdfText;
    // Records "Begin indexing file" / "Finish indexing file" for each file.
    bool detailedLogging = false;
    // The user's ignore patterns, read at every search and pass so that editing them takes
    // effect in open notebooks; unset, the patterns given to setIgnorePatterns() hold.
    std::function<std::vector<std::string>()> ignorePatterns;
};

// Where a notebook's cached index lives: <cache>/"Zephnote-Indexes"/<notebook path>/
// "ZephnoteIndex1" (search index) and "ZephnoteIndex2" (similarity index).
struct CachedIndexPaths {
    std::filesystem::path search;
    std::filesystem::path similarity;
};
CachedIndexPaths cachedIndexPaths(const platform::XdgEnvironment& env,
                                  std::string_view notebookPath);

// The user's ignore patterns: the "label" of each entry of the default "ZPIgnoreFiles".
std::vector<std::string> ignorePatternsFromDefaults(const platform::UserDefaults& defaults);

class KLBFolderIndexer : public KLBFolderWatcherDelegate {
  public:
    explicit KLBFolderIndexer(FolderIndexerOptions options = {});
    // Stops watching, aborts and waits for the queue's work, closes both stores.
    ~KLBFolderIndexer() override;
    KLBFolderIndexer(const KLBFolderIndexer&) = delete;
    KLBFolderIndexer& operator=(const KLBFolderIndexer&) = delete;

    // Set once, before the stores are made; symbolic links of the path are resolved.
    void setFolderURL(std::string_view folder);
    const std::string& folderURL() const { return folder_; }
    void setDelegate(KLBFolderIndexerDelegate* delegate) { delegate_ = delegate; }

    // Opens a store at each given path (":memory:" in the application), closing the one
    // held so far; the search index gets the tag tables.
    Status createNewIndex(std::optional<std::string_view> searchPath,
                          std::optional<std::string_view> similarityPath);
    IndexStore* db() const { return db_.get(); }
    IndexStore* similarityDB() const { return similarityDB_.get(); }
    const bloom_config& bloomConfigIndex() const { return bloomConfigIndex_; }
    const bloom_config& bloomConfigSimilarity() const { return bloomConfigSimilarity_; }

    // Copies the cached index files into the two stores; true when both were read and
    // carry the current version ("3.0"), so an update pass can start from them.
    bool loadCachedIndex(const std::filesystem::path& searchFile,
                         const std::filesystem::path& similarityFile);

    // Keys.
    std::optional<std::string> relativePathForFileURL(std::string_view path) const;
    std::optional<std::string> absolutePathForRelativePath(std::string_view key) const;
    std::optional<std::string> canonicalRelativePathForAbsolutePath(std::string_view path) const;
    std::optional<std::string> canonicalRelativePathForRelativePath(std::string_view key) const;
    std::string pathHash() const;
    bool fileURLIsIndexed(std::string_view path) const;
    // The key of the indexed note whose name is `name` once both are precomposed: its own
    // bytes, to open its file by (the name itself when that is a key); nothing when none.
    std::optional<std::string> indexedKeyForName(std::string_view name) const;

    // The note open in the editor and the search text.
    std::optional<std::string> activeFileKey() const;
    std::optional<std::string> activeQuery() const;
    // Leaving a note re-indexes it once (when its file still exists).
    void setActiveFileKey(std::optional<std::string> key);
    void removeActiveFileKey();
    // Searches at once for a changed text, unless a pass runs (its next search uses it).
    void setActiveQuery(std::string query);
    void setSimilarityActive(bool active) { similarityActive_ = active; }
    bool similarityActive() const { return similarityActive_; }

    // Marks matches: the words' answer and 2 more where the key contains the text.
    void performSearch();
    void setIgnorePatterns(std::vector<std::string> likePatterns);
    void ignoreSpecifiedFiles();

    // Pins (search index).
    bool fileKeyIsPinned(std::string_view key) const;
    void pinFileKey(std::string_view key, bool pinned);
    void pinFileKeys(const std::vector<std::string>& keys);
    std::set<std::string> pinnedFileKeys() const;

    // Tags (search index); a tag is its text without "#".
    void addTag(std::string_view tag, std::string_view key);
    void addTags(const std::set<std::string>& tags, std::string_view key);
    void deleteTagsForKey(std::string_view key);
    void cleanTagTable();
    std::set<std::string> tagsForKey(std::string_view key) const;

    // One file into both stores (its kind decided here); false when it gave no row.
    bool indexFileURL(std::string_view path);
    // The passes, on the caller's thread.
    uint64_t fastIndexFiles();
    void fullIndexFiles(uint64_t total);
    void updateFiles();
    // After a cached index was loaded, its filters taken from the file into the stores'
    // working layout and their search copies (IndexStore::move_loaded_filters_apart); the
    // update pass on "index Q" does it once the index is current.
    void moveLoadedFiltersApart();
    // Fast and full pass on "index Q", then both stores saved to the given files.
    void indexFolder(std::optional<std::filesystem::path> saveSearch,
                     std::optional<std::filesystem::path> saveSimilarity);
    // Update pass of a loaded index on "index Q", then both stores saved.
    void updateIndex(std::optional<std::filesystem::path> saveSearch,
                     std::optional<std::filesystem::path> saveSimilarity);
    void abortIndexing() { abortAllIndexing_ = true; }
    bool isIndexing() const { return isUpdating_ > 0; }
    // Waits for the work queued on "index Q" so far.
    void drain();

    // Folder events.
    bool watchFolder();
    void stopWatchingFolder();
    // For the application's own writes in the notebook, so their events are left out.
    void rememberOwnWrite(std::string_view path);
    void folderDidChange(KLBFolderWatcherCore& watcher, uint64_t numEvents,
                         const char* const* paths, const uint32_t* flags,
                         const uint64_t* ids) override;
    // Handles one batch of changed paths (absolute) as the watcher's callback does, on the
    // caller's thread.
    void handleFolderEvents(const std::vector<std::string>& paths,
                            const std::vector<uint32_t>& flags);

    // Single-file maintenance.
    void deindexFileURL(std::string_view path);
    void moveKey(std::string_view from, std::string_view to);
    void updateIndexWithFileAtRelativePath(std::string_view key);

    // Saving: on the caller's thread, or queued on "index Q" (what the interface uses, so
    // a save never holds up the main thread).
    Status saveDB(IndexStore& store, const std::filesystem::path& path);
    void saveIndexesInBackground(std::filesystem::path search, std::filesystem::path similarity);

    struct Prepared; // a note read and turned into filters, ready to store

  private:
    std::optional<Prepared> prepareFile(const std::string& path, bool mayBeLink) const;
    // `times`, when the caller has them already, spares reading them again.
    std::optional<Prepared> prepareNote(const std::string& readPath, const std::string& keyPath,
                                        NoteKind kind, bool skewDate, bool pending,
                                        const FileTimes* times = nullptr) const;
    void storePrepared(const Prepared& note);
    // Threads for reading and filtering notes, and for listing the folder.
    unsigned contentThreads() const;
    void indexKeysInParallel(const std::vector<std::string>& keys, SearchThrottle& throttle,
                             uint64_t& counter, uint64_t total);
    // A search when one is due (or forced), then fresh transactions for the pass.
    void periodicSearch(SearchThrottle& throttle, bool force = false);
    void beginBoth();
    void commitBoth();
    void removeKeyAndContents(std::string_view key);
    void runUpdatePass();
    void progress(double fraction);
    void forgetAppliedPatterns();
    // Takes the patterns from the options' reader when they changed.
    void readIgnorePatterns();
    void indexTagPairsByNote();

    FolderIndexerOptions options_;
    bloom_config bloomConfigIndex_;
    bloom_config bloomConfigSimilarity_;
    std::string folder_;
    KLBFolderIndexerDelegate* delegate_ = nullptr;

    std::unique_ptr<IndexStore> db_;
    std::unique_ptr<IndexStore> similarityDB_;

    mutable std::recursive_mutex lock_; // activeFileKey and activeQuery
    std::optional<std::string> activeFileKey_;
    std::optional<std::string> activeQuery_;

    std::mutex ignoreMutex_;
    std::vector<std::string> ignorePatterns_;
    // The patterns the flags were last set from; unknown after a store is made or loaded.
    std::optional<std::vector<std::string>> appliedPatterns_;
    std::atomic<bool> ignoreStale_{true}; // rows or patterns changed since the last marking

    std::atomic<int> isUpdating_{0};
    std::atomic<bool> abortAllIndexing_{false};
    std::atomic<bool> similarityActive_{false};

    std::mutex watcherMutex_;
    std::unique_ptr<KLBFolderWatcherCore> folderWatcher_;
    std::unique_ptr<platform::SerialQueue> indexQ_;
};

} // namespace zephnote::search
