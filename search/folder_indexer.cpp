// SPDX-License-Identifier: MIT
// KLBFolderIndexer: set-up, keys, the active note and search text, searching, ignore
// patterns, pins, tags, loading and saving.
#include "search/folder_indexer.h"

#include "appcore/event_log.h"
#include "platform/app_paths.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "search/bloom_index.h"
#include "search/folder_indexer_private.h"
#include "search/note_keys.h"
#include "search/note_stamps.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace zephnote::search {

namespace {

// A commit outside a transaction would fail harmlessly, but a store takes any failed
// commit for a possible rollback and reads all its rows again at the next search: only an
// open transaction is committed.
void commit_if_open(IndexStore* store) {
    if (store && !sqlite3_get_autocommit(store->connection())) store->commit();
}

// An index tells what a notebook holds: its folders and files are the user's alone, as the
// application's other data folders are.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr fs::perms kPrivateFilePerms = fs::perms::owner_read | fs::perms::owner_write;

// Makes the folder and whichever of its parents are missing, each private.
void make_private_folders(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p)
        if (::mkdir(p->c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return;
}

// The indexer's own statements report their failures as run_with does.
void reportFailure(const Status& status) {
    if (!status) std::fprintf(stderr, "SQLite error: %s\n", status.message().c_str());
}

} // namespace

CachedIndexPaths cachedIndexPaths(const platform::XdgEnvironment& env,
                                  std::string_view notebookPath) {
    std::string relative(notebookPath);
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    const fs::path folder = env.cacheHome / "Zephnote-Indexes" / relative;
    return {folder / "ZephnoteIndex1", folder / "ZephnoteIndex2"};
}

std::vector<std::string> ignorePatternsFromDefaults(const platform::UserDefaults& defaults) {
    std::vector<std::string> patterns;
    const std::optional<platform::UserDefaults::Value> entries = defaults.arrayForKey("ZPIgnoreFiles");
    if (!entries || !entries->is_array()) return patterns;
    for (const auto& entry : *entries) {
        if (!entry.is_object()) continue;
        auto label = entry.find("label");
        if (label == entry.end() || !label->is_string()) continue;
        std::string text = label->get<std::string>();
        if (!text.empty()) patterns.push_back(std::move(text));
    }
    return patterns;
}

KLBFolderIndexer::KLBFolderIndexer(FolderIndexerOptions options)
    : options_(std::move(options)),
      // The search index: prefixes and tags, grown to keep false positives near 0.0002
      // (the single-precision value the stored indexes were built with).
      bloomConfigIndex_{9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true,
                        nullptr},
      // The similarity index: small filters of one size, so any two can be compared.
      bloomConfigSimilarity_{2048, 5, 100, 0.0, false, false, false, true, nullptr},
      indexQ_(std::make_unique<platform::SerialQueue>("index Q")) {}

KLBFolderIndexer::~KLBFolderIndexer() {
    stopWatchingFolder();
    abortIndexing();
    indexQ_.reset(); // runs out what was queued (each pass stops at its next check)
    db_.reset();
    similarityDB_.reset();
}

void KLBFolderIndexer::setFolderURL(std::string_view folder) {
    folder_ = folder.empty() ? std::string() : canonical_folder_path(folder);
    bloomConfigIndex_.dir = folder_.c_str();
    bloomConfigSimilarity_.dir = folder_.c_str();
}

Status KLBFolderIndexer::createNewIndex(std::optional<std::string_view> searchPath,
                                        std::optional<std::string_view> similarityPath) {
    if (searchPath) {
        db_.reset();
        Result<std::unique_ptr<IndexStore>> store = IndexStore::open(*searchPath);
        if (!store) return store.status();
        db_ = std::move(store.value());
        // The notes list reads the matches through zephnote_mark and hears of each search
        // from the delegate, so a keystroke need not rewrite thousands of rows.
        (void)db_->keep_marks_unwritten(true);
        // The tag tables may already be there (a file store); failures are harmless.
        for (const char* sql : {BLOOM_INDEX_FOREIGN_KEYS_SQL, BLOOM_INDEX_TAG_SQL, BLOOM_INDEX_TAG_KEY_SQL,
                                kNoteStampTableSql})
            sqlite3_exec(db_->connection(), sql, nullptr, nullptr, nullptr);
        indexTagPairsByNote();
    }
    if (similarityPath) {
        similarityDB_.reset();
        Result<std::unique_ptr<IndexStore>> store = IndexStore::open(*similarityPath);
        if (!store) return store.status();
        similarityDB_ = std::move(store.value());
        (void)similarityDB_->keep_marks_unwritten(true);
    }
    forgetAppliedPatterns();
    return {};
}

void KLBFolderIndexer::indexTagPairsByNote() {
    // Re-indexing a note deletes its tag pairs, and deleting its row deletes them through
    // the foreign key: both look pairs up by note, which without this index reads every
    // pair of the notebook for each note (a pass over n notes would cost n squared).
    if (db_)
        sqlite3_exec(db_->connection(), BLOOM_INDEX_TAG_KEY_BY_NOTE_SQL, nullptr, nullptr, nullptr);
}

bool KLBFolderIndexer::loadCachedIndex(const fs::path& searchFile, const fs::path& similarityFile) {
    if (!db_ || !similarityDB_) return false;
    const bool loaded = db_->load_from_file(searchFile.string()) &&
                        similarityDB_->load_from_file(similarityFile.string());
    indexTagPairsByNote(); // files written before the index existed lack it
    forgetAppliedPatterns();
    return loaded && db_->verify_version(BLOOM_INDEX_VERSION) &&
           similarityDB_->verify_version(BLOOM_INDEX_VERSION);
}

std::optional<std::string> KLBFolderIndexer::relativePathForFileURL(std::string_view path) const {
    return relative_key(folder_, path);
}

std::optional<std::string> KLBFolderIndexer::absolutePathForRelativePath(std::string_view key) const {
    if (folder_.empty()) return std::nullopt;
    return absolute_path(folder_, key);
}

std::optional<std::string>
KLBFolderIndexer::canonicalRelativePathForAbsolutePath(std::string_view path) const {
    return canonical_key(folder_, path);
}

std::optional<std::string>
KLBFolderIndexer::canonicalRelativePathForRelativePath(std::string_view key) const {
    if (folder_.empty()) return std::nullopt;
    return canonical_key(folder_, absolute_path(folder_, key));
}

std::string KLBFolderIndexer::pathHash() const {
    if (folder_.empty()) return {};
    char* hashed = event_log_hashed_context(folder_.c_str());
    std::string out = hashed ? hashed : "";
    std::free(hashed);
    return out;
}

bool KLBFolderIndexer::fileURLIsIndexed(std::string_view path) const {
    std::optional<std::string> key = canonical_key(folder_, path);
    if (!key || !db_) return false;
    return single_int(db_->connection(), "SELECT COUNT(*) FROM BINDEX WHERE key = ?1;", *key)
               .value_or(0) > 0;
}

std::optional<std::string> KLBFolderIndexer::indexedKeyForName(std::string_view name) const {
    if (!db_ || name.empty()) return std::nullopt;
    if (single_int(db_->connection(), "SELECT COUNT(*) FROM BINDEX WHERE key = ?1;", name).value_or(0) > 0)
        return std::string(name);
    // Composition changes no ASCII byte: the candidates share the name's ASCII beginning.
    size_t ascii = 0;
    while (ascii < name.size() && static_cast<unsigned char>(name[ascii]) < 0x80) ++ascii;
    std::string pattern;
    for (const char c : name.substr(0, ascii)) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    const std::string wanted = precomposed(name);
    std::optional<std::string> found;
    for_each_text(db_->connection(), "SELECT key FROM BINDEX WHERE key LIKE ?1 ESCAPE '\\' ORDER BY rowid;",
                  {pattern}, [&](std::string key) {
                      // LIKE ignores ASCII case; names that differ in case are other notes.
                      if (!found && key.compare(0, ascii, name.substr(0, ascii)) == 0 &&
                          precomposed(key) == wanted)
                          found = std::move(key);
                  });
    return found;
}

std::optional<std::string> KLBFolderIndexer::activeFileKey() const {
    std::lock_guard hold(lock_);
    return activeFileKey_;
}

std::optional<std::string> KLBFolderIndexer::activeQuery() const {
    std::lock_guard hold(lock_);
    return activeQuery_;
}

void KLBFolderIndexer::setActiveFileKey(std::optional<std::string> key) {
    std::lock_guard hold(lock_);
    if (activeFileKey_ && key && *activeFileKey_ == *key) return;
    if (activeFileKey_) {
        const std::string left = std::move(*activeFileKey_);
        activeFileKey_.reset();
        const std::string path = absolute_path(folder_, left);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec))) {
            beginBoth();
            indexFileURL(path);
            commitBoth();
        }
    }
    activeFileKey_ = std::move(key);
}

void KLBFolderIndexer::removeActiveFileKey() {
    std::lock_guard hold(lock_);
    activeFileKey_.reset();
}

void KLBFolderIndexer::setActiveQuery(std::string query) {
    std::lock_guard hold(lock_);
    if (activeQuery_ && *activeQuery_ == query) return;
    activeQuery_ = std::move(query);
    if (isUpdating_ > 0 || !db_) return;
    db_->begin();
    performSearch();
    commit_if_open(db_.get());
}

void KLBFolderIndexer::beginBoth() {
    if (db_) db_->begin();
    if (similarityDB_) similarityDB_->begin();
}

void KLBFolderIndexer::commitBoth() {
    commit_if_open(db_.get());
    commit_if_open(similarityDB_.get());
}

void KLBFolderIndexer::performSearch() {
    if (!db_) return;
    std::lock_guard hold(lock_);
    commitBoth();
    beginBoth();
    readIgnorePatterns();
    // The ignore flags follow from the keys and the patterns alone: marking them again
    // on every keystroke would rewrite every row for nothing.
    if (ignoreStale_.exchange(false)) ignoreSpecifiedFiles();
    if (activeQuery_) {
        if (similarityActive_ && similarityDB_) {
            similarityDB_->match_query(*activeQuery_, bloomConfigSimilarity_);
        } else {
            db_->match_query_with_key_bonus(*activeQuery_, bloomConfigIndex_);
        }
    }
    commitBoth();
    if (delegate_) delegate_->indexerDidSearch(*this);
}

void KLBFolderIndexer::setIgnorePatterns(std::vector<std::string> likePatterns) {
    {
        std::lock_guard hold(ignoreMutex_);
        ignorePatterns_ = std::move(likePatterns);
    }
    ignoreStale_ = true;
}

void KLBFolderIndexer::readIgnorePatterns() {
    if (!options_.ignorePatterns) return;
    std::vector<std::string> patterns = options_.ignorePatterns();
    {
        std::lock_guard hold(ignoreMutex_);
        if (patterns == ignorePatterns_) return;
    }
    setIgnorePatterns(std::move(patterns));
}

void KLBFolderIndexer::forgetAppliedPatterns() {
    std::lock_guard hold(ignoreMutex_);
    appliedPatterns_.reset();
    ignoreStale_ = true;
}

void KLBFolderIndexer::ignoreSpecifiedFiles() {
    std::lock_guard hold(ignoreMutex_);
    std::vector<std::string> patterns = ignorePatterns_;
    // With no patterns now and none when the flags were last set, every row's flag is
    // already 0 (new rows start at 0): resetting them all would rewrite every row.
    if (patterns.empty() && appliedPatterns_ && appliedPatterns_->empty()) return;
    if (db_) db_->set_ignored(patterns);
    if (similarityDB_) similarityDB_->set_ignored(patterns);
    appliedPatterns_ = std::move(patterns);
}

bool KLBFolderIndexer::fileKeyIsPinned(std::string_view key) const {
    if (!db_) return false;
    return single_int(db_->connection(), "SELECT pinned FROM BINDEX WHERE key = ?1;", key)
               .value_or(0) > 0;
}

void KLBFolderIndexer::pinFileKey(std::string_view key, bool pinned) {
    if (db_) db_->set_pinned(key, pinned);
}

void KLBFolderIndexer::pinFileKeys(const std::vector<std::string>& keys) {
    if (!db_) return;
    for (const std::string& key : keys) db_->pin_key(key, bloomConfigIndex_);
    ignoreStale_ = true;
}

std::set<std::string> KLBFolderIndexer::pinnedFileKeys() const {
    std::set<std::string> keys;
    if (!db_) return keys;
    for_each_text(db_->connection(), "SELECT key FROM BINDEX WHERE pinned > 0;", {},
                  [&](std::string key) { keys.insert(std::move(key)); });
    return keys;
}

void KLBFolderIndexer::addTag(std::string_view tag, std::string_view key) {
    if (!db_) return;
    reportFailure(db_->execute("INSERT INTO tag (t) VALUES (?1);", {tag}));
    reportFailure(db_->execute("INSERT INTO tag_key (t_id, k_id) VALUES ((SELECT rowid FROM tag WHERE t = ?1),"
                               "(SELECT rowid FROM BINDEX WHERE key = ?2));",
                               {tag, key}));
}

void KLBFolderIndexer::addTags(const std::set<std::string>& tags, std::string_view key) {
    for (const std::string& tag : tags) addTag(tag, key);
}

void KLBFolderIndexer::deleteTagsForKey(std::string_view key) {
    if (!db_) return;
    reportFailure(
        db_->execute("DELETE FROM tag_key WHERE k_id = (SELECT rowid FROM BINDEX WHERE key = ?1);", {key}));
}

void KLBFolderIndexer::cleanTagTable() {
    if (!db_) return;
    run_with(db_->connection(),
             "DELETE FROM tag WHERE rowid NOT IN (SELECT t_id FROM tag_key WHERE t_id IS NOT NULL);",
             {});
}

std::set<std::string> KLBFolderIndexer::tagsForKey(std::string_view key) const {
    std::set<std::string> tags;
    if (!db_) return tags;
    for_each_text(db_->connection(),
                  "SELECT t FROM tag WHERE rowid IN (SELECT t_id FROM tag_key WHERE k_id = "
                  "(SELECT rowid FROM BINDEX WHERE key = ?1));",
                  {key}, [&](std::string t) { tags.insert(std::move(t)); });
    return tags;
}

void KLBFolderIndexer::drain() { indexQ_->drain(); }

Status KLBFolderIndexer::saveDB(IndexStore& store, const fs::path& path) {
    // Nothing changed since the file was read or written: writing it again (some 90 MB for
    // 18,000 notes, at every focus loss) would only wear the disk.
    if (store.in_step_with_file(path.string())) return {};
    std::error_code ec;
    if (!fs::exists(path, ec)) make_private_folders(path.parent_path());
    event_log_add_notification(kIndexerDomain, "Save index to disk", pathHash().c_str());
    Status saved = store.save_to_file(path.string());
    // A store on a file writes through SQLite, which makes files as the umask allows.
    if (saved) fs::permissions(path, kPrivateFilePerms, ec);
    return saved;
}

void KLBFolderIndexer::saveIndexesInBackground(fs::path search, fs::path similarity) {
    indexQ_->async([this, search = std::move(search), similarity = std::move(similarity)] {
        if (db_) saveDB(*db_, search);
        if (similarityDB_) saveDB(*similarityDB_, similarity);
    });
}

} // namespace zephnote::search
