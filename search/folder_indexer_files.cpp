// SPDX-License-Identifier: MIT
// KLBFolderIndexer: indexing one file, and the fast, full and update passes.
#include "appcore/event_log.h"
#include "platform/file_operations.h"
#include "platform/serial_queue.h"
#include "processor/orvelle.h"
#include "search/bloom_words.h"
#include "search/folder_indexer.h"
#include "search/folder_indexer_private.h"
#include "search/folder_walk.h"
#include "search/note_file.h"
#include "search/note_keys.h"
#include "search/note_stamps.h"
#include "search/update_listing.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace zephnote::search {

namespace {

// Notes read side by side before the pass stores them in order: enough to keep every
// thread busy, small enough that results appear as the pass goes.
constexpr size_t kNotesPerThreadAndRound = 32;
// Notes in one round: 4 threads give 4 * 32 = 128. indexKeysInParallel steps by the same product,
// so rounds neither overlap nor leave gaps.
constexpr size_t round_size(unsigned threads) { return threads * kNotesPerThreadAndRound; }

// Tests the first character of each part between slashes: "a/.b/c" is hidden because the part
// starting at 2 begins with a dot, while "a.b/c" is not. The folder walk skips such names itself,
// but paths from folder events reach prepareFile without that walk.
bool has_hidden_part(std::string_view key) {
    size_t start = 0;
    while (start <= key.size()) {
        if (start < key.size() && key[start] == '.') return true;
        const size_t slash = key.find('/', start);
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
    return false;
}

// Empty when the file cannot be read or converted; prepareNote then still indexes the note by its
// key and tags.
std::optional<std::string> mind_map_text(const std::string& path) {
    std::unique_ptr<DString, DStringDeleter> data(read_note_file(path.c_str()));
    if (!data) return std::nullopt;
    std::unique_ptr<DString, DStringDeleter> text(orv_d_string_convert_itmz_to_text(data.get()));
    if (!text) return std::nullopt;
    return std::string(text->text, text->length);
}

} // namespace

// Builds all that storePrepared needs without writing to either index, which lets several threads
// run it at once. A pending note is made from its name and times alone, its contents left unread.
// An empty result means a text file could not be read or a filter could not be built, and callers
// then store nothing.
std::optional<KLBFolderIndexer::Prepared>
KLBFolderIndexer::prepareNote(const std::string& readPath, const std::string& key, NoteKind kind,
                              bool skewDate, bool pending, const FileTimes* known) const {
    Prepared note;
    note.key = pending && key.ends_with(".icloud") ? cleaned_ubiquitous_path(key) : key;
    // Times the walk already fetched spare a second status call. When there are none to be had,
    // both dates stay 0 and no stamp is set.
    if (std::optional<FileTimes> times = known ? std::optional<FileTimes>(*known) : file_times(readPath)) {
        // A skewed date of 1000 is kept as 999, so it does not equal the file's real time while
        // the contents are unread.
        note.date = times->modified - (skewDate ? 1 : 0);
        note.creation = times->created;
        if (!skewDate && !pending) note.stamp = times;
    }
    std::optional<std::string> extra;
    std::string text;
    if (!pending) {
        if (auto file_tags = platform::fileTags(readPath); file_tags.ok())
            note.tags.insert(file_tags.value().begin(), file_tags.value().end());
        switch (kind) {
        case NoteKind::text: {
            NoteReadBuffer buffer;
            std::string_view view;
            std::optional<FileStamp> settled;
            if (!read_note_into(readPath.c_str(), buffer, view, settled)) return std::nullopt;
            // Copied because the buffer handed over for the read ends with this case, while the
            // text is needed for the filters below.
            text.assign(view);
            // Made from the file's text alone, before the key and tags are appended, so phrase
            // pairs do not come from them.
            note.pairs = PhrasePairs::of_file_text(view).stamped(settled);
            std::set<std::string> written = tags_in_text(text);
            note.tags.insert(written.begin(), written.end());
            break;
        }
        case NoteKind::pdf:
            note.pdf = true;
            if (options_.pdfText) extra = options_.pdfText(readPath);
            break;
        case NoteKind::mind_map: extra = mind_map_text(readPath); break;
        case NoteKind::other: break;
        }
    }
    // The index text: the key, each tag as "#tag", then the extra text.
    std::string index_text = note.key;
    // The key "a/b.txt" with tags x and y gives "a/b.txt #x #y". The set drops a tag found both on
    // the file and in its text.
    for (const std::string& tag : note.tags) index_text.append(" #").append(tag);
    if (extra) index_text.append(" ").append(*extra);

    if (kind == NoteKind::text && !pending) {
        // Contents come first, then the index text on a new line, so a search can match the name
        // and tags as well. The size counts both: "hi" with the key "a.txt" gives "hi\na.txt", 8
        // bytes.
        text.append("\n").append(index_text);
        note.size = static_cast<long>(text.size());
        note.match = -1; // the search result stays until the next search
        note.index.reset(bloom_index_string(text.data(), note.size, bloomConfigIndex_));
        note.similarity.reset(bloom_index_string(text.data(), note.size, bloomConfigSimilarity_));
    } else {
        note.size = -1;
        note.match = 1;
        note.index.reset(bloom_index_string(index_text.c_str(), -1, bloomConfigIndex_));
        note.similarity.reset(bloom_index_string(index_text.c_str(), -1, bloomConfigSimilarity_));
    }
    if (!note.index || !note.similarity) return std::nullopt;
    return note;
}

// Checks a path and works out its key before prepareNote reads it. The key comes from the path as
// given, but the kind comes from the file really read: a link "b.txt" to "c.pdf" is stored as
// "b.txt" and handled as a PDF.
std::optional<KLBFolderIndexer::Prepared> KLBFolderIndexer::prepareFile(const std::string& path,
                                                                        bool mayBeLink) const {
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    if (ec || !fs::exists(own)) return std::nullopt;
    std::string readPath = path;
    if (mayBeLink && fs::is_symlink(own)) {
        // A link is known by its own path and read through its target.
        fs::path target = fs::canonical(path, ec);
        // A link whose target is gone cannot be resolved and is not indexed.
        if (ec) return std::nullopt;
        readPath = target.string();
    }
    // The status call sets ec before the right-hand side reads it, so a failed status is turned
    // down as well as a folder, including one reached through a link.
    if (fs::is_directory(fs::status(readPath, ec)) || ec) return std::nullopt;
    std::optional<std::string> key = canonical_key(folder_, path);
    if (!key || has_hidden_part(*key)) return std::nullopt;
    return prepareNote(readPath, *key, note_kind_for_path(readPath), false, false);
}

// Writes a prepared note to both indexes; tags, dates and the stamp go to the search index only.
// The messages about the current file are only logged and do not stop the store.
void KLBFolderIndexer::storePrepared(const Prepared& note) {
    const std::string active = activeFileKey().value_or(std::string());
    if (!active.empty() && note.key == active)
        event_log_add_notification(kIndexerDomain, "Attempt to index current file", note.key.c_str());
    if (options_.detailedLogging)
        event_log_add_notification(kIndexerDomain, "Begin indexing file", note.key.c_str());
    if (db_) db_->store(note.key, *note.index, note.match, note.size, note.pairs);
    if (similarityDB_) similarityDB_->store(note.key, *note.similarity, note.match, note.size);
    if (db_) {
        // Old tags go first, so a tag taken out of the note does not linger beside the new ones.
        deleteTagsForKey(note.key);
        addTags(note.tags, note.key);
        db_->set_dates(note.key, note.date, note.creation);
        if (note.stamp)
            (void)db_->execute(kWriteNoteStampSql, {note.key, std::to_string(note.stamp->modified_ns),
                                                    std::to_string(note.stamp->size)});
    }
    ignoreStale_ = true;
    if (options_.detailedLogging)
        event_log_add_notification(kIndexerDomain, "Finish indexing file", note.key.c_str());
}

// Returns false without touching the stored row when the path is not a note that can be read.
bool KLBFolderIndexer::indexFileURL(std::string_view path) {
    std::optional<Prepared> note = prepareFile(std::string(path), true);
    if (!note) return false;
    storePrepared(*note);
    return true;
}

// Lets results appear during a long pass. The caller goes on storing notes afterwards, so
// beginBoth is called again after the search.
void KLBFolderIndexer::periodicSearch(SearchThrottle& throttle, bool force) {
    if (!force && !throttle.due()) return;
    performSearch();
    beginBoth();
}

// Takes a fraction from 0 to 1, or -1 from a pass that does not yet know how much there is to do.
void KLBFolderIndexer::progress(double fraction) {
    if (delegate_) delegate_->indexerProgress(*this, fraction);
}

unsigned KLBFolderIndexer::contentThreads() const {
    // hardware_concurrency may return 0 when the number is unknown; the lower bound keeps at least
    // one thread, without which a round would be empty.
    return std::max(1u, options_.contentThreads ? options_.contentThreads : std::thread::hardware_concurrency());
}

// Worker threads only prepare notes; storing, searching and progress stay on the calling thread.
// At most two rounds are held at once, one being stored and one being read. The counter belongs to
// the caller, so it can go on from work already counted.
void KLBFolderIndexer::indexKeysInParallel(const std::vector<std::string>& keys,
                                           SearchThrottle& throttle, uint64_t& counter,
                                           uint64_t total) {
    const unsigned threads = contentThreads();
    const size_t round = threads * kNotesPerThreadAndRound;
    using Round = std::vector<std::optional<Prepared>>;
    // Reads and filters one round of notes on `threads` threads.
    auto prepare = [this, &keys, threads](size_t start) {
        // The last round may be short: with 100 keys and 2 threads, rounds cover 0 to 63 and 64 to
        // 99.
        const size_t end = std::min(keys.size(), start + round_size(threads));
        Round notes(end - start);
        std::atomic<size_t> next{start};
        auto work = [&] {
            // Each increment hands out a different index, so no two threads write the same slot
            // and the slots need no lock. Slots keep key order whichever thread finishes first.
            for (size_t i; (i = next++) < end;)
                notes[i - start] = prepareFile(absolute_path(folder_, keys[i]), true);
        };
        std::vector<std::jthread> helpers;
        // Counting starts at 1 because the current thread works too: 5 notes with 8 threads
        // allowed start 4 helpers.
        for (unsigned t = 1; t < threads && t < end - start; ++t) helpers.emplace_back(work);
        work();
        return notes;
    };
    // The next round is read while this one is stored, in key order.
    std::future<Round> coming;
    if (!keys.empty()) coming = std::async(std::launch::async, prepare, 0);
    for (size_t start = 0; start < keys.size(); start += round) {
        Round notes = coming.get();
        if (abortAllIndexing_) return;
        // Started before this round is stored, so reading overlaps with the database writes.
        if (start + round < keys.size()) coming = std::async(std::launch::async, prepare, start + round);
        for (const std::optional<Prepared>& note : notes) {
            if (abortAllIndexing_) return; // the round being read is waited for on the way out
            // Notes that could not be prepared count too; otherwise progress would fall short of
            // the total.
            ++counter;
            if (total) progress(static_cast<double>(counter) / static_cast<double>(total));
            if (!note) continue;
            storePrepared(*note);
            periodicSearch(throttle);
        }
    }
}

// Gives each note a row from its name and times, so it can be found by name before its contents
// are read. The count includes notes that could not be prepared and serves fullIndexFiles as its
// total.
uint64_t KLBFolderIndexer::fastIndexFiles() {
    beginBoth();
    SearchThrottle throttle(options_.searchInterval);
    uint64_t count = 0;
    if (!abortAllIndexing_) {
        walk_note_entries(folder_, [&](const WalkedNote& entry) {
            // From the name alone, the date one second early: the full pass reads it.
            if (std::optional<Prepared> note = prepareNote(entry.path, entry.key, NoteKind::other, true,
                                                           true, entry.times ? &*entry.times : nullptr))
                storePrepared(*note);
            ++count;
            periodicSearch(throttle);
            return !abortAllIndexing_;
        });
    }
    commitBoth();
    performSearch();
    return count;
}

void KLBFolderIndexer::fullIndexFiles(uint64_t total) {
    beginBoth();
    progress(0);
    std::vector<std::string> keys;
    // The keys are gathered first, so the SELECT has ended before storing starts to change the
    // same table.
    if (!abortAllIndexing_ && db_)
        for_each_text(db_->connection(), "SELECT key FROM BINDEX WHERE ignore = 0;", {},
                      [&](std::string key) { keys.push_back(std::move(key)); });
    SearchThrottle throttle(options_.searchInterval);
    throttle.due(); // the fast pass has just searched
    uint64_t counter = 0;
    // The total may exceed the keys, as ignored rows are left out: 10 notes walked and 8 keys end
    // at 0.8, and the final progress(1) closes the gap.
    indexKeysInParallel(keys, throttle, counter, total ? total : keys.size());
    performSearch();
    progress(1);
}

void KLBFolderIndexer::updateFiles() { runUpdatePass(); }

void KLBFolderIndexer::moveLoadedFiltersApart() {
    // A failure is told to the store's error sink; the filters left in their rows still
    // answer searches.
    if (db_) (void)db_->move_loaded_filters_apart();
    if (similarityDB_) (void)similarityDB_->move_loaded_filters_apart();
}

// Lists the folder, compares it with the index, removes vanished keys and reads only the fresh
// ones. It needs the search index; the similarity index may be absent. Folder events that were
// lost also end up here.
void KLBFolderIndexer::runUpdatePass() {
    if (!db_ || folder_.empty()) return;
    sqlite3* c = db_->connection();
    // The folder's listing is compared with the index in memory rather than through a work
    // table: creating and dropping a table on the connection the notes list reads from fails
    // ("database table is locked") whenever a list read is under way, and the comparison
    // needs no SQL. A table left by an earlier version of the pass goes.
    run_with(c, "DROP TABLE IF EXISTS TEMPLIST;", {});
    run_with(c, kNoteStampTableSql, {}); // an index saved before the stamps were kept
    beginBoth();
    progress(-1);
    SearchThrottle throttle(options_.searchInterval);
    throttle.due(); // nothing has changed yet: no search before the listing

    // The comparison needs the whole listing: the folder's subfolders are listed side by
    // side, most of the pass being one status call per note.
    UpdateListing listing;
    walk_note_entries_in_parallel(folder_, contentThreads(), [&](const WalkedNote& entry) {
        if (entry.times) listing.add(entry.key, *entry.times);
        periodicSearch(throttle);
        return !abortAllIndexing_;
    });
    readIgnorePatterns();
    {
        std::lock_guard hold(ignoreMutex_);
        listing.markIgnored(ignorePatterns_);
    }
    periodicSearch(throttle, true);

    // A stopped walk leaves a partial listing, in which notes not yet reached would look vanished
    // and lose their rows.
    if (!abortAllIndexing_) {
        const UpdateListing::Changes changes = listing.compare(c, activeFileKey());
        const uint64_t total = changes.vanished.size() + changes.fresh.size();
        uint64_t counter = 0;
        for (const std::string& key : changes.vanished) {
            db_->remove_key(key);
            if (similarityDB_) similarityDB_->remove_key(key);
            ++counter;
            // Removals and reads share one scale: 2 vanished and 6 fresh notes make 0.25 after the
            // removals, then 0.125 for each note read. With nothing to do the loop is skipped, so
            // total is never a zero divisor here.
            progress(static_cast<double>(counter) / static_cast<double>(total));
        }
        run_with(c, kForgetStaleStampsSql, {});
        // Commits the removals before the longer work of reading fresh notes begins.
        commitBoth();
        beginBoth();
        indexKeysInParallel(changes.fresh, throttle, counter, total);
    }
    performSearch();
    commitBoth();
    progress(1);
}

void KLBFolderIndexer::indexFolder(std::optional<fs::path> saveSearch,
                                   std::optional<fs::path> saveSimilarity) {
    if (folder_.empty() || !db_) return;
    event_log_add_notification(kIndexerDomain, "Begin indexing", pathHash().c_str());
    // Raised before queueing, so the indexer already counts as updating while the pass waits its
    // turn. It is lowered after both passes but before the files are saved.
    ++isUpdating_;
    indexQ_->async([this, saveSearch = std::move(saveSearch), saveSimilarity = std::move(saveSimilarity)] {
        progress(-1);
        const uint64_t count = fastIndexFiles();
        // Must follow the fast pass, whose rows supply the keys it reads.
        fullIndexFiles(count);
        --isUpdating_;
        if (saveSearch && db_) saveDB(*db_, *saveSearch);
        if (saveSimilarity && similarityDB_) saveDB(*similarityDB_, *saveSimilarity);
        event_log_add_notification(kIndexerDomain, "Complete indexing", pathHash().c_str());
        if (delegate_) delegate_->indexerDidFinishPass(*this);
    });
}

void KLBFolderIndexer::updateIndex(std::optional<fs::path> saveSearch,
                                   std::optional<fs::path> saveSimilarity) {
    if (folder_.empty() || !db_) return;
    event_log_add_notification(kIndexerDomain, "Begin updating index", pathHash().c_str());
    indexQ_->async([this, saveSearch = std::move(saveSearch), saveSimilarity = std::move(saveSimilarity)] {
        runUpdatePass();
        // Runs after the pass and before saving, on the same queue, so no other queued pass comes
        // between them.
        moveLoadedFiltersApart();
        if (saveSearch && db_) saveDB(*db_, *saveSearch);
        if (saveSimilarity && similarityDB_) saveDB(*similarityDB_, *saveSimilarity);
        event_log_add_notification(kIndexerDomain, "Complete updating index", pathHash().c_str());
        if (delegate_) delegate_->indexerDidFinishPass(*this);
    });
}

} // namespace zephnote::search
