// SPDX-License-Identifier: MIT
#include "appcore/folder_event_flags.h"
#include "platform/app_paths.h"
#include "platform/file_operations.h"
#include "search/folder_indexer.h"
#include "search/note_keys.h"
#include "search/note_kind.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <map>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zephnote::search;

namespace {

// The fields stand in the order of the SELECT in rows(), which fills them by position. They share
// one type, so a field moved here without moving its column would swap values and still compile.
struct Row {
    int64_t match = 0, pinned = 0, ignore = 0, date = 0;
};

// Returns a snapshot of the index keyed by note key, read over the store's own connection, so an
// in-memory index can be read too. The helpers below and the tests look at the index through it. A
// statement that fails to prepare leaves s null, and the map then comes back empty.
std::map<std::string, Row> rows(IndexStore* store) {
    std::map<std::string, Row> out;
    sqlite3_stmt* s = nullptr;
    // The match as the notes list reads it: the indexer's stores keep a search's marks
    // unwritten.
    sqlite3_prepare_v2(store->connection(),
                       "SELECT key, zephnote_mark(rowid, match), pinned, ignore, date FROM BINDEX;", -1,
                       &s, nullptr);
    // Column 0 becomes the map's key and columns 1 to 4 fill Row in order. The text is copied into
    // a std::string here because SQLite may reuse its buffer at the next step.
    while (sqlite3_step(s) == SQLITE_ROW)
        out[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = {
            sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
            sqlite3_column_int64(s, 4)};
    sqlite3_finalize(s);
    return out;
}

std::set<std::string> keys(IndexStore* store) {
    std::set<std::string> out;
    for (const auto& [k, r] : rows(store)) out.insert(k);
    return out;
}

// Counts a row as matching for any mark above zero: 1 for its words, 2 for its key, 3 for both. A
// test that must tell words from key looks at the bits of match itself.
std::set<std::string> matching(IndexStore* store) {
    std::set<std::string> out;
    for (const auto& [k, r] : rows(store))
        if (r.match > 0) out.insert(k);
    return out;
}

// Makes the parent folders first, so tests can name nested notes directly. An existing file is cut
// to nothing and rewritten. The temporary stream is closed at the end of the statement, so the
// whole text is in the file before an indexer call on the next line reads it. A string_view
// carries its length, so text with NUL bytes is written whole.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Moves a file's modification time so the update pass sees a change made in the same
// second as the indexing.
void touch_later(const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
}

// A folder of its own for one test, removed with it. The notebook sits one level below the root,
// so that caches, saved indexes and an alias link can lie beside it without being indexed as
// notes.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zephnote-indexer-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, hence the mutable string passed
        // through data().
        path_ = mkdtemp(pattern.data()) ? pattern : "";
        notes_ = path_ / "notebook";
        fs::create_directories(notes_);
    }
    ~TempFolder() {
        // The error_code overload reports a failure instead of throwing, since an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& root() const { return path_; }
    const fs::path& notes() const { return notes_; }

  private:
    fs::path path_, notes_;
};

// Counts searches so a test can wait for the watcher's batches without sleeping.
class SearchCounter : public KLBFolderIndexerDelegate {
  public:
    // Wakes waitFor after a search. It takes the same mutex that waitFor holds between checks of
    // its condition, so neither may keep it during a call into the indexer.
    void indexerDidSearch(KLBFolderIndexer&) override {
        std::lock_guard hold(mutex_);
        ++searches_;
        changed_.notify_all();
    }
    // Waits up to ten seconds for the condition, checking it at the start, at each wake-up and
    // once more at the limit, and returns what the last check gave.
    template <class Predicate> bool waitFor(Predicate done) {
        std::unique_lock hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] {
            // The mutex is let go while the condition runs, because the condition may call drain()
            // and so wait for a search whose end calls indexerDidSearch, which needs this mutex:
            // holding it would deadlock. It is taken again before returning, as wait_for requires.
            hold.unlock();
            const bool ok = done();
            hold.lock();
            return ok;
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int searches_ = 0;
};

// Gives an indexer with its folder set and two empty in-memory stores, one for search and one for
// similarity. No note is read yet: a test goes on with build(), indexFolder() or
// loadCachedIndex(), and may set a query or a delegate before that.
std::unique_ptr<KLBFolderIndexer> fresh_indexer(const fs::path& folder, FolderIndexerOptions options = {}) {
    auto indexer = std::make_unique<KLBFolderIndexer>(std::move(options));
    indexer->setFolderURL(folder.string());
    EXPECT_TRUE(indexer->createNewIndex(":memory:", ":memory:"));
    return indexer;
}

// Passes no cache paths, so the pass has nowhere to save to. indexFolder hands its work to the
// background, and drain() waits for it, so rows read after build() are the finished ones.
void build(KLBFolderIndexer& indexer) {
    indexer.indexFolder(std::nullopt, std::nullopt);
    indexer.drain();
}

} // namespace

// The cases need no files on disk. "/no/a.md" begins with the text "/n" but is not inside it, so
// the comparison has to end at a separator. The folder itself has no key, nor has any path when
// the folder is empty, and "." and ".." are resolved from the text alone.
TEST(NoteKeys, KeysArePathsInsideTheFolderByTheirOwnBytes) {
    struct Case {
        const char* folder;
        const char* path;
        std::optional<std::string> key;
    } cases[] = {
        {"/n", "/n/a.md", "a.md"},
        {"/n/", "/n/sub/a.md", "sub/a.md"},
        {"/n", "/n", std::nullopt},
        {"/n", "/no/a.md", std::nullopt},
        {"/n", "/m/a.md", std::nullopt},
        {"/n", "/n/./x/../Café.md", "Café.md"},
        {"", "/n/a.md", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(relative_key(c.folder, c.path), c.key) << c.path;
    // Names are not normalised: a decomposed "é" stays decomposed.
    EXPECT_EQ(relative_key("/n", "/n/Cafe\xCC\x81.md"), "Cafe\xCC\x81.md");
    // A placeholder's name is the real one with a dot in front and ".icloud" behind:
    // "a/.b.txt.icloud" gives "a/b.txt". A name without that form comes back unchanged.
    EXPECT_EQ(cleaned_ubiquitous_path("a/.b.txt.icloud"), "a/b.txt");
    EXPECT_EQ(cleaned_ubiquitous_path("a/b.txt"), "a/b.txt");
    // The folder name must be followed by a slash and match in case, so neither "Notes old/a.md"
    // nor "notes/a.md" lies in "Notes".
    EXPECT_TRUE(key_is_in_folder("Notes/a.md", "Notes"));
    EXPECT_FALSE(key_is_in_folder("Notes old/a.md", "Notes"));
    EXPECT_FALSE(key_is_in_folder("notes/a.md", "Notes"));
}

TEST(NoteKeys, LinkedFolderAndLinkedNote) {
    TempFolder t;
    write(t.notes() / "a.md", "x");
    fs::create_directory_symlink(t.notes(), t.root() / "alias");
    fs::create_symlink(t.notes() / "a.md", t.notes() / "link.md");
    // Reaching the notebook through a link must give the same folder as reaching it directly, or
    // one note would have two keys depending on the way it was opened.
    const std::string folder = canonical_folder_path((t.root() / "alias").string());
    EXPECT_EQ(folder, canonical_folder_path(t.notes().string()));
    EXPECT_EQ(canonical_key(folder, (t.root() / "alias" / "a.md").string()), "a.md");
    // A link is known by its own name, not its target's.
    EXPECT_EQ(canonical_key(folder, (t.notes() / "link.md").string()), "link.md");
    // A path that is gone is still made into its key, so it can be removed.
    EXPECT_EQ(canonical_key(folder, (t.notes() / "gone" / "b.md").string()), "gone/b.md");
}

TEST(NoteKind, TagsWrittenInTheText) {
    // The metadata line is split at commas, with spaces and a leading # dropped, giving one, two
    // and three. In the body, "#four" counts, but a # inside a word, a heading's ##, "#5" and a
    // lone # do not.
    EXPECT_EQ(tags_in_text("Tags: one, #two , three\nTitle: x\n\nBody #four and#not ## heading #5 #"),
              (std::set<std::string>{"one", "two", "three", "four"}));
    // A # followed by a space is a heading, not a tag. Slash and hyphen belong to a tag while the
    // comma ends it, so "#tag/sub-part," gives "tag/sub-part".
    EXPECT_EQ(tags_in_text("# Heading\n#tag/sub-part, end"), (std::set<std::string>{"tag/sub-part"}));
    EXPECT_EQ(tags_in_text("no metadata: here\n#x"), (std::set<std::string>{"x"}));
}

TEST(FolderIndexer, FreshIndexOfAFolder) {
    TempFolder t;
    const fs::path n = t.notes();
    write(n / "Apple.md", "crisp fruit #orchard\n");
    write(n / "sub" / "Banana.txt", "yellow fruit\n");
    write(n / "sub" / "deep" / "Cherry", "red fruit, no extension\n");
    // The word "crisp" stands in both hidden files as well, so the search for it below would show
    // them if a dot file or the inside of a dot folder were indexed.
    write(n / ".hidden.md", "crisp secret\n");
    write(n / ".git" / "inside.md", "crisp object\n");
    // The length is given because the text holds two NUL bytes, where a plain literal would end: 4
    // bytes, 2 NULs and 5 letters make 11. The picture gets a row and is found by "picture" from
    // its name, but not by "crisp" from its contents.
    write(n / "picture.png", std::string("\x89PNG\0\0crisp", 11));
    fs::create_directories(n / "empty");
    fs::create_symlink(n / "Apple.md", n / "Link.md");
    // A linked folder is not entered, otherwise Banana.txt and Cherry would have second rows under
    // "folder-link/". A linked file, such as Link.md above, does get a row.
    fs::create_directory_symlink(n / "sub", n / "folder-link");
    // This tag is set on the file and is not in its text, so finding "#fromfile" below shows that
    // the indexer reads both sources of tags.
    ASSERT_TRUE(platform::setFileTags(n / "sub" / "Banana.txt", {"fromfile"}));

    auto indexer = fresh_indexer(n);
    build(*indexer);
    const std::set<std::string> expected = {"Apple.md", "Link.md", "picture.png", "sub/Banana.txt",
                                            "sub/deep/Cherry"};
    EXPECT_EQ(keys(indexer->db()), expected);
    EXPECT_EQ(keys(indexer->similarityDB()), expected);

    // The full pass read the contents: dates are the files' own, no longer one early.
    const auto r = rows(indexer->db());
    struct stat st {};
    ASSERT_EQ(::stat((n / "Apple.md").c_str(), &st), 0);
    EXPECT_EQ(r.at("Apple.md").date, st.st_mtim.tv_sec);

    struct Search {
        const char* query;
        std::set<std::string> words; // rows whose words match (match 1 or 3)
    } searches[] = {
        {"crisp", {"Apple.md", "Link.md"}},  // the link is read through its target
        {"fruit", {"Apple.md", "Link.md", "sub/Banana.txt", "sub/deep/Cherry"}},
        {"#orchard", {"Apple.md", "Link.md"}},
        {"#fromfile", {"sub/Banana.txt"}},
        {"yellow OR red", {"sub/Banana.txt", "sub/deep/Cherry"}},
        {"fruit NOT red", {"Apple.md", "Link.md", "sub/Banana.txt"}},
        {"\"red fruit\"", {"sub/deep/Cherry"}},
        {"picture", {"picture.png"}},
    };
    // setActiveQuery has run its search by the time it returns, so the marks can be read at once.
    // Bit 1 is tested instead of match > 0, since a row marked 2 has the query in its key alone
    // and would blur what the words matched.
    for (const Search& s : searches) {
        indexer->setActiveQuery(s.query);
        std::set<std::string> words;
        for (const auto& [k, row] : rows(indexer->db()))
            if (row.match & 1) words.insert(k);
        EXPECT_EQ(words, s.words) << s.query;
    }
    EXPECT_EQ(indexer->tagsForKey("Apple.md"), (std::set<std::string>{"orchard"}));
    EXPECT_EQ(indexer->tagsForKey("sub/Banana.txt"), (std::set<std::string>{"fromfile"}));
}

TEST(FolderIndexer, SearchTextAndKeyBonus) {
    TempFolder t;
    write(t.notes() / "50% off.md", "sale\n");
    write(t.notes() / "500 items.md", "stock\n");
    auto indexer = fresh_indexer(t.notes());
    build(*indexer);
    // An empty query gives each row both marks, 1 for words and 2 for key, hence exactly 3.
    indexer->setActiveQuery("");
    for (const auto& [k, r] : rows(indexer->db())) EXPECT_EQ(r.match, 3) << k;
    // In SQL LIKE a bare % stands for any text, so an unescaped "50%" would also find "500
    // items.md". The bounds look at the key's share alone: at least 2 means the key matched, below
    // 2 that it did not, whatever the words gave.
    indexer->setActiveQuery("50%");
    const auto r = rows(indexer->db());
    EXPECT_GE(r.at("50% off.md").match, 2);
    EXPECT_LT(r.at("500 items.md").match, 2);
}

// Indexes the same 120 notes twice, with a zero search interval and one content thread, then with
// an hour between searches and three threads. The query is set before the pass so that searches
// during it have something to mark, and the final marks and dates must not depend on the pacing or
// the threads.
TEST(FolderIndexer, PeriodicSearchesPacedByTimeGiveTheSameResult) {
    TempFolder t;
    for (int i = 0; i < 120; ++i)
        write(t.notes() / ("d" + std::to_string(i % 7)) / ("note " + std::to_string(i) + ".md"),
              i % 3 ? "alpha beta\n" : "gamma\n");
    std::map<std::string, Row> results[2];
    const std::chrono::milliseconds intervals[2] = {std::chrono::milliseconds(0), std::chrono::hours(1)};
    for (int i = 0; i < 2; ++i) {
        FolderIndexerOptions options;
        options.searchInterval = intervals[i];
        options.contentThreads = i ? 3 : 1;
        auto indexer = fresh_indexer(t.notes(), options);
        indexer->setActiveQuery("alpha");
        build(*indexer);
        results[i] = rows(indexer->db());
    }
    // Size first: the loop below takes its keys from the first result, and at() throws if the
    // second lacks one.
    ASSERT_EQ(results[0].size(), 120u);
    for (const auto& [k, r] : results[0]) {
        EXPECT_EQ(r.match, results[1].at(k).match) << k;
        EXPECT_EQ(r.date, results[1].at(k).date) << k;
    }
    // Note 1 lies in d1 since 1 % 7 is 1, and holds "alpha beta" since 1 % 3 is not 0. Its key
    // does not hold "alpha", so the mark is 1 without the key's 2.
    EXPECT_EQ(results[0].at("d1/note 1.md").match, 1);
}

TEST(FolderIndexer, CachedIndexReconciledByTheUpdatePass) {
    TempFolder t;
    const fs::path n = t.notes();
    write(n / "keep.md", "steady\n");
    write(n / "change.md", "before\n");
    write(n / "gone.md", "vanishing\n");
    write(n / "open.md", "editing\n");
    write(n / "Archive" / "old.md", "dusty\n");
    // The data, config and cache folders lie beside the notebook, so the saved indexes are not
    // taken for notes in it.
    platform::XdgEnvironment env{t.root() / "data", t.root() / "config", t.root() / "cache"};
    const CachedIndexPaths cache = cachedIndexPaths(env, n.string());
    EXPECT_EQ(cache.search.filename(), "ZephnoteIndex1");
    EXPECT_EQ(cache.similarity.filename(), "ZephnoteIndex2");
    EXPECT_TRUE(cache.search.string().starts_with((t.root() / "cache" / "Zephnote-Indexes").string()));
    {
        // The first session ends with this block, so its indexer is gone before the files change,
        // as when a notebook is closed. indexFolder already saves once; the pin and the tag come
        // after that, so they reach the next session only through the second save. The last
        // drain() waits until that save is written.
        auto indexer = fresh_indexer(n);
        indexer->indexFolder(cache.search, cache.similarity);
        indexer->drain();
        indexer->pinFileKey("keep.md", true);
        indexer->addTag("manual", "keep.md");
        indexer->saveIndexesInBackground(cache.search, cache.similarity);
        indexer->drain();
    }
    ASSERT_TRUE(fs::exists(cache.search));
    ASSERT_TRUE(fs::exists(cache.similarity));

    // Outside changes while the notebook was closed.
    write(n / "change.md", "after\n");
    touch_later(n / "change.md");
    write(n / "new.md", "fresh\n");
    write(n / "Archive" / "newer.md", "dusty too\n");
    fs::remove(n / "gone.md");
    // This file goes just like gone.md, but it will be the open note during the update, and the
    // two must end differently: gone.md loses its row and open.md keeps it.
    fs::remove(n / "open.md");

    auto indexer = fresh_indexer(n);
    ASSERT_TRUE(indexer->loadCachedIndex(cache.search, cache.similarity));
    // Patterns are SQL LIKE patterns, so "Archive/%" covers what lies below that folder. The empty
    // one must have no effect, which the zero ignore mark of keep.md checks further down.
    indexer->setIgnorePatterns({"Archive/%", ""});
    indexer->setActiveQuery("");
    indexer->cleanTagTable();
    // The open note has to be known before the update pass runs, as that is what spares its row
    // although its file is gone.
    indexer->setActiveFileKey("open.md");
    indexer->updateIndex(std::nullopt, std::nullopt);
    indexer->drain();

    // Archive/newer.md is not here: a new file under an ignored folder gets no row in the update
    // pass, while Archive/old.md, which had one from the cache, keeps it with its ignore mark set.
    const std::set<std::string> expected = {"keep.md", "change.md", "new.md", "open.md", "Archive/old.md"};
    EXPECT_EQ(keys(indexer->db()), expected);
    EXPECT_EQ(keys(indexer->similarityDB()), expected);
    const auto r = rows(indexer->db());
    EXPECT_EQ(r.at("Archive/old.md").ignore, 1); // kept, but ignored
    EXPECT_EQ(rows(indexer->similarityDB()).at("Archive/old.md").ignore, 1);
    EXPECT_EQ(r.at("keep.md").ignore, 0);
    EXPECT_TRUE(indexer->fileKeyIsPinned("keep.md"));
    EXPECT_EQ(indexer->pinnedFileKeys(), (std::set<std::string>{"keep.md"}));
    EXPECT_EQ(indexer->tagsForKey("keep.md"), (std::set<std::string>{"manual"}));
    // Finding "after" shows that the pass read the changed file again and did not merely keep the
    // cached row.
    indexer->setActiveQuery("after");
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"change.md"}));
}

TEST(FolderIndexer, OutdatedOrMissingCacheIsNotUsed) {
    TempFolder t;
    write(t.notes() / "a.md", "x\n");
    const fs::path one = t.root() / "c" / "1", two = t.root() / "c" / "2";
    auto indexer = fresh_indexer(t.notes());
    EXPECT_FALSE(indexer->loadCachedIndex(one, two));
    build(*indexer);
    ASSERT_TRUE(indexer->saveDB(*indexer->db(), one)); // its folder is made
    ASSERT_TRUE(indexer->saveDB(*indexer->similarityDB(), two));
    // Written straight through the connection, past the store's own methods, to give the saved
    // search index a version the loader does not accept. The similarity file stays good, so one
    // outdated file of the two is enough for the load to be refused.
    sqlite3_exec(indexer->db()->connection(), "UPDATE METADATA SET value = '2.0';", nullptr, nullptr, nullptr);
    ASSERT_TRUE(indexer->saveDB(*indexer->db(), one)); // overwritten with what is held now
    auto again = fresh_indexer(t.notes());
    EXPECT_FALSE(again->loadCachedIndex(one, two));
}

TEST(FolderIndexer, PinsAndTagsSurviveReindexing) {
    TempFolder t;
    write(t.notes() / "a.md", "one #first\n");
    auto indexer = fresh_indexer(t.notes());
    build(*indexer);
    indexer->pinFileKey("a.md", true);
    // This tag goes when the note is read again below. The tag added by hand in the cached-index
    // test stays, because its note did not change and was not read again.
    indexer->addTag("extra", "a.md");
    write(t.notes() / "a.md", "two #second\n");
    indexer->updateIndexWithFileAtRelativePath("a.md");
    EXPECT_TRUE(indexer->fileKeyIsPinned("a.md"));
    // The note's tags are those of its file now; a pin is the user's and stays.
    EXPECT_EQ(indexer->tagsForKey("a.md"), (std::set<std::string>{"second"}));
    indexer->pinFileKey("a.md", false);
    EXPECT_FALSE(indexer->fileKeyIsPinned("a.md"));
    // A pin for a note with no row makes a row that a search for its name finds.
    indexer->pinFileKeys({"Someday list.md"});
    indexer->setActiveQuery("someday");
    EXPECT_TRUE(matching(indexer->db()).contains("Someday list.md"));
    EXPECT_TRUE(indexer->fileKeyIsPinned("Someday list.md"));
}

TEST(FolderIndexer, LeavingANoteReindexesItOnce) {
    TempFolder t;
    write(t.notes() / "a.md", "first\n");
    write(t.notes() / "b.md", "other\n");
    auto indexer = fresh_indexer(t.notes());
    build(*indexer);
    // Text changed on disk reaches the index when the user moves on to another note. Setting the
    // same key again is no such move, so the search for "edited" still finds nothing.
    indexer->setActiveFileKey("a.md");
    write(t.notes() / "a.md", "edited\n");
    indexer->setActiveFileKey("a.md"); // the same note: nothing
    indexer->setActiveQuery("edited");
    EXPECT_TRUE(matching(indexer->db()).empty());
    // Leaving a.md reads it again but the marks are still those of the last search, so
    // performSearch has to run before they are read.
    indexer->setActiveFileKey("b.md");
    indexer->performSearch();
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"a.md"}));
    // Forgetting the open note never re-indexes it.
    write(t.notes() / "b.md", "edited too\n");
    // b.md now holds "edited" too, so it would join the matches below if dropping the open note
    // read it again.
    indexer->removeActiveFileKey();
    indexer->performSearch();
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"a.md"}));
    // A deleted note is not re-indexed when left.
    indexer->setActiveFileKey("a.md");
    fs::remove(t.notes() / "a.md");
    // Leaving a note whose file is gone neither reads it nor removes its row. Removal is left to
    // the folder events and the update pass.
    indexer->setActiveFileKey(std::nullopt);
    EXPECT_TRUE(keys(indexer->db()).contains("a.md"));
}

// The other keys are near misses: "Notes old/", "Notes_x/", "NotesZ/" and "Notes.md" begin with
// the same letters, and "notes/d.md" differs in case, which SQL LIKE ignores for ASCII letters.
// The test needs a file system that tells "Notes" from "notes".
TEST(FolderIndexer, DeletedFolderTakesExactlyItsOwnRows) {
    TempFolder t;
    const fs::path n = t.notes();
    for (const char* key : {"Notes/a.md", "Notes/deep/b.md", "Notes old/c.md", "notes/d.md",
                            "Notes_x/e.md", "Notes.md", "NotesZ/f.md"})
        write(n / key, "text\n");
    auto indexer = fresh_indexer(n);
    build(*indexer);
    fs::remove_all(n / "Notes");
    // One event for the folder has to remove the rows of everything below it, including
    // Notes/deep/b.md, since no events for the single notes are passed. The folder is deleted
    // first because events are checked against the disk.
    indexer->handleFolderEvents({(n / "Notes").string()}, {folder_event::ItemRemoved | folder_event::ItemIsDir});
    const std::set<std::string> expected = {"Notes old/c.md", "notes/d.md", "Notes_x/e.md", "Notes.md",
                                            "NotesZ/f.md"};
    EXPECT_EQ(keys(indexer->db()), expected);
    EXPECT_EQ(keys(indexer->similarityDB()), expected);
}

TEST(FolderIndexer, EventBatchesAreDecidedByTheFileSystem) {
    TempFolder t;
    const fs::path n = t.notes();
    write(n / "a.md", "alpha\n");
    write(n / "open.md", "editing\n");
    auto indexer = fresh_indexer(n);
    build(*indexer);
    indexer->setActiveFileKey("open.md");
    indexer->setActiveQuery("");

    write(n / "new.md", "brand new\n");
    write(n / ".DS_Store", "x");
    write(n / ".dat.nosync123", "x");
    write(n / "moved" / "in.md", "arrived\n");
    fs::rename(n / "a.md", n / "renamed.md");
    fs::remove(n / "open.md");
    const std::string p = n.string() + "/";
    // All nine entries carry the same flag, ItemCreated, even a.md and open.md, which no longer
    // exist: what is on disk decides. new.md comes three times and must end as one row, and the
    // entry for "moved" must bring in the note inside it. The two vectors are parallel, one flag
    // word for each path.
    indexer->handleFolderEvents({p + "new.md", p + "new.md", p + ".DS_Store", p + ".dat.nosync123",
                                 p + "a.md", p + "renamed.md", p + "open.md", p + "moved", p + "new.md"},
                                std::vector<uint32_t>(9, folder_event::ItemCreated));
    // open.md loses its row here although it is the open note. An event for its deletion removes
    // it, whereas the update pass would have kept it.
    const std::set<std::string> expected = {"new.md", "renamed.md", "moved/in.md"};
    EXPECT_EQ(keys(indexer->db()), expected);
    EXPECT_EQ(keys(indexer->similarityDB()), expected);
    EXPECT_EQ(matching(indexer->db()), expected); // the batch ends with a search

    // A lost-events entry makes the indexer look at the whole folder.
    write(n / "unseen.md", "missed event\n");
    // The path is the notebook itself and the flags say that events were lost, so nothing names
    // unseen.md. It is found only by looking through the folder.
    indexer->handleFolderEvents({n.string()}, {folder_event::MustScanSubDirs | folder_event::KernelDropped});
    EXPECT_TRUE(keys(indexer->db()).contains("unseen.md"));
}

TEST(FolderIndexer, MoveKeyKeepsTheRowAndReplacesTheTarget) {
    TempFolder t;
    write(t.notes() / "a.md", "alpha\n");
    write(t.notes() / "b.md", "beta\n");
    auto indexer = fresh_indexer(t.notes());
    build(*indexer);
    indexer->pinFileKey("a.md", true);
    // Only the index is changed; the files stay where they are. The old row of b.md goes, and the
    // row of a.md takes its key along with its pin and filter, which is why "alpha" finds b.md
    // afterwards without the file being read.
    indexer->moveKey("a.md", "b.md");
    EXPECT_EQ(keys(indexer->db()), (std::set<std::string>{"b.md"}));
    EXPECT_EQ(keys(indexer->similarityDB()), (std::set<std::string>{"b.md"}));
    EXPECT_TRUE(indexer->fileKeyIsPinned("b.md"));
    indexer->setActiveQuery("alpha");
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"b.md"}));
}

TEST(FolderIndexer, WatchedFolderReachesTheIndex) {
    TempFolder t;
    const fs::path n = t.notes();
    write(n / "a.md", "alpha\n");
    write(n / "sub" / "b.md", "beta\n");
    FolderIndexerOptions options;
    options.watchLatency = std::chrono::milliseconds(50);
    auto indexer = fresh_indexer(n, options);
    SearchCounter counter;
    // The indexer keeps a plain pointer. The counter is declared after the indexer and so is
    // destroyed before it, which is why the end of the test stops the watching and takes the
    // delegate away first.
    indexer->setDelegate(&counter);
    build(*indexer);
    ASSERT_TRUE(indexer->watchFolder());
    indexer->setActiveQuery("");

    write(n / "c.md", "gamma\n");
    EXPECT_TRUE(counter.waitFor([&] { return keys(indexer->db()).contains("c.md"); }));
    write(n / "a.md", "changed words\n");
    // The active query is empty and marks every row, so the marks cannot show that the text
    // changed. The store is asked for "changed" directly instead, after drain() has let the writes
    // under way finish.
    EXPECT_TRUE(counter.waitFor([&] {
        indexer->drain();
        return indexer->db()->matching_keys("changed", indexer->bloomConfigIndex()).value() ==
               std::vector<std::string>{"a.md"};
    }));
    fs::rename(n / "sub" / "b.md", n / "b moved.md");
    EXPECT_TRUE(counter.waitFor([&] {
        // Both checks use one snapshot, so the new key present and the old one gone are true of
        // the same moment.
        const auto k = keys(indexer->db());
        return k.contains("b moved.md") && !k.contains("sub/b.md");
    }));
    fs::remove(n / "c.md");
    EXPECT_TRUE(counter.waitFor([&] { return !keys(indexer->db()).contains("c.md"); }));
    indexer->stopWatchingFolder();
    indexer->setDelegate(nullptr);
}

TEST(FolderIndexer, IgnorePatternsFollowTheirChanges) {
    TempFolder t;
    write(t.notes() / "Archive" / "old.md", "x\n");
    write(t.notes() / "Archived.md", "x\n");
    auto indexer = fresh_indexer(t.notes());
    build(*indexer);
    auto ignored = [&](IndexStore* store) {
        std::set<std::string> out;
        for (const auto& [k, r] : rows(store))
            if (r.ignore) out.insert(k);
        return out;
    };
    // The patterns reach the rows with the next search, in both stores. "Archive/%" holds the
    // slash, so Archived.md stays unmarked.
    indexer->setIgnorePatterns({"Archive/%"});
    indexer->performSearch();
    EXPECT_EQ(ignored(indexer->db()), (std::set<std::string>{"Archive/old.md"}));
    EXPECT_EQ(ignored(indexer->similarityDB()), (std::set<std::string>{"Archive/old.md"}));
    write(t.notes() / "Archive" / "new.md", "x\n");
    // A note indexed on its own gets its ignore mark at once, with no search in between, so it
    // does not show up in the list until the next one.
    indexer->updateIndexWithFileAtRelativePath("Archive/new.md");
    EXPECT_EQ(ignored(indexer->db()), (std::set<std::string>{"Archive/old.md", "Archive/new.md"}));
    // An empty list must also clear the marks already set, not just stop setting new ones.
    indexer->setIgnorePatterns({});
    indexer->performSearch();
    EXPECT_TRUE(ignored(indexer->db()).empty());
    EXPECT_TRUE(ignored(indexer->similarityDB()).empty());
}

// The notes list reads the search index on the GUI thread while passes write it: a read
// under way must not keep the update pass from finishing cleanly.
TEST(FolderIndexer, UpdatePassBesideAnOpenReadOfTheList) {
    TempFolder t;
    const fs::path n = t.notes();
    for (int i = 0; i < 5; ++i) write(n / ("note " + std::to_string(i) + ".md"), "first\n");
    auto indexer = fresh_indexer(n);
    build(*indexer);
    write(n / "note 1.md", "second\n");
    touch_later(n / "note 1.md");
    write(n / "added.md", "second\n");
    fs::remove(n / "note 2.md");

    sqlite3* c = indexer->db()->connection();
    sqlite3_stmt* list = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c, "SELECT rowid, key FROM BINDEX;", -1, &list, nullptr), SQLITE_OK);
    // One step without a finalize keeps the SELECT open on the very connection the pass writes
    // through. updateFiles runs on this thread and returns before the finalize, so the whole pass
    // happens beside the open read.
    ASSERT_EQ(sqlite3_step(list), SQLITE_ROW); // the read is under way
    indexer->updateFiles();
    sqlite3_finalize(list);

    EXPECT_EQ(keys(indexer->db()), (std::set<std::string>{"note 0.md", "note 1.md", "note 3.md",
                                                           "note 4.md", "added.md"}));
    indexer->setActiveQuery("second");
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"note 1.md", "added.md"}));
    // SQLite refuses to drop a table while a read is open on the same connection, so a work table
    // made and dropped by the pass could be left over. This looks for one by name.
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(c, "SELECT count(*) FROM sqlite_master WHERE name = 'TEMPLIST';", -1, &tables, nullptr);
    ASSERT_EQ(sqlite3_step(tables), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(tables, 0), 0); // no work table left behind
    sqlite3_finalize(tables);
}

// Re-indexing a note deletes its tag pairs, and deleting its row deletes them through the
// foreign key: both must find the note's pairs through an index, in a fresh index and in
// one loaded from a file written without it.
TEST(FolderIndexer, TagPairsAreFoundByNoteThroughAnIndex) {
    // EXPLAIN QUERY PLAN describes the DELETE without running it, so no row with k_id 1 is needed
    // and nothing is removed. Column 3 holds the readable text of each step. The searched text
    // begins at "INDEX", so it fits whether or not SQLite calls the index a covering one.
    auto plan_uses_index = [](IndexStore* store) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(store->connection(), "EXPLAIN QUERY PLAN DELETE FROM tag_key WHERE k_id = 1;", -1,
                           &s, nullptr);
        std::string plan;
        while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        sqlite3_finalize(s);
        return plan.find("INDEX tag_key_k_id (k_id=?)") != std::string::npos;
    };
    TempFolder t;
    write(t.notes() / "a.md", "#tagged\n");
    auto indexer = fresh_indexer(t.notes());
    EXPECT_TRUE(plan_uses_index(indexer->db()));
    build(*indexer);
    const fs::path one = t.root() / "c" / "1", two = t.root() / "c" / "2";
    ASSERT_TRUE(indexer->saveDB(*indexer->db(), one));
    ASSERT_TRUE(indexer->saveDB(*indexer->similarityDB(), two));
    sqlite3* file = nullptr;
    // A connection of its own edits the saved file, making it like one written before the index
    // existed. It is closed before the load so that it holds no lock on the file.
    ASSERT_EQ(sqlite3_open(one.c_str(), &file), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(file, "DROP INDEX tag_key_k_id;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(file);

    auto reopened = fresh_indexer(t.notes());
    ASSERT_TRUE(reopened->loadCachedIndex(one, two));
    EXPECT_TRUE(plan_uses_index(reopened->db()));
    EXPECT_EQ(reopened->tagsForKey("a.md"), (std::set<std::string>{"tagged"}));
}

// Notes replaced while the notebook was closed by tools that keep modification times
// (tar x drops the nanoseconds, cp -p keeps them exactly but brings another size): the row's
// whole-second date is unchanged, and the update pass still reads them again.
TEST(FolderIndexer, UpdatePassReadsNotesReplacedWithinTheSameSecond) {
    TempFolder t;
    const fs::path n = t.notes();
    const timespec kept{1'700'000'000, 250'000'000};
    // Sets access and modification time to the nanosecond. It returns nothing because ASSERT_EQ
    // may be used only in functions returning void.
    auto set_time = [](const fs::path& path, timespec when) {
        const timespec both[2] = {when, when};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), both, 0), 0);
    };
    write(n / "tar.md", "before\n");
    write(n / "copy.md", "before\n");
    write(n / "still.md", "before\n");
    for (const char* name : {"tar.md", "copy.md", "still.md"}) set_time(n / name, kept);
    const fs::path one = t.root() / "c" / "1", two = t.root() / "c" / "2";
    {
        auto indexer = fresh_indexer(n);
        indexer->indexFolder(one, two);
        indexer->drain();
    }
    write(n / "tar.md", "zebras\n"); // the same size
    // "zebras" and "before" are equally long, so both files have 7 bytes, and the seconds are
    // equal too. Only the nanoseconds, 0 where there were 250,000,000, tell that the file was
    // replaced.
    set_time(n / "tar.md", {kept.tv_sec, 0});
    write(n / "copy.md", "quokka\n\n\n");
    // Here the time is the same to the nanosecond and the size differs: 9 bytes where there were
    // 7.
    set_time(n / "copy.md", kept);
    set_time(n / "still.md", kept);

    auto indexer = fresh_indexer(n);
    ASSERT_TRUE(indexer->loadCachedIndex(one, two));
    indexer->updateIndex(std::nullopt, std::nullopt);
    indexer->drain();
    // The old word must be gone from both replaced notes, while still.md, with the same time, size
    // and text, keeps its match.
    indexer->setActiveQuery("before");
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"still.md"}));
    indexer->setActiveQuery("zebras");
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"tar.md"}));
    indexer->setActiveQuery("quokka");
    EXPECT_EQ(matching(indexer->db()), (std::set<std::string>{"copy.md"}));
}

// The cached index tells what a notebook holds: the folders a save makes and its files are
// the user's alone.
TEST(FolderIndexer, SavedIndexIsPrivate) {
    TempFolder t;
    write(t.notes() / "a.md", "x\n");
    auto indexer = fresh_indexer(t.notes());
    build(*indexer);
    const fs::path cache = t.root() / "cache";
    const fs::path file = cache / "Zephnote-Indexes" / "notebook" / "ZephnoteIndex1";
    ::umask(022);
    // Under the umask of 022 set above, default modes would give folders 755 and files 644,
    // readable by others. The save therefore has to set the modes itself for the checks below to
    // hold.
    ASSERT_TRUE(indexer->saveDB(*indexer->db(), file));
    ASSERT_TRUE(indexer->saveDB(*indexer->db(), file)); // overwriting keeps it private
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    // None of these three folders existed before the save, so each of them was made by it and must
    // be 700; the file itself must be 600.
    for (const fs::path& folder : {cache, cache / "Zephnote-Indexes", file.parent_path()})
        EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
}

// A save writes the file only when something changed since it was read or written: the
// window saves at every focus loss.
TEST(FolderIndexer, SaveWritesOnlyWhatChanged) {
    TempFolder t;
    write(t.notes() / "a.md", "x\n");
    write(t.notes() / "b.md", "y\n");
    const fs::path one = t.root() / "c" / "1", two = t.root() / "c" / "2";
    // A save that writes puts a new file in place of the old one, so a changed inode number shows
    // a write and an equal one shows that none happened. It gives 0 for a file that is not there,
    // which is why the first number is checked against 0 before it is compared.
    const auto inode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    auto indexer = fresh_indexer(t.notes());
    indexer->indexFolder(one, two);
    indexer->drain();
    const ino_t first = inode(one), firstSimilarity = inode(two);
    ASSERT_NE(first, 0u);
    indexer->setActiveQuery("x"); // searches change no stored row
    indexer->saveIndexesInBackground(one, two);
    indexer->drain();
    EXPECT_EQ(inode(one), first);
    EXPECT_EQ(inode(two), firstSimilarity);

    // A pin is stored in the search index alone, so one file is written anew and the similarity
    // file stays as it was.
    indexer->pinFileKey("a.md", true);
    indexer->saveIndexesInBackground(one, two);
    indexer->drain();
    EXPECT_NE(inode(one), first);
    EXPECT_EQ(inode(two), firstSimilarity);

    fs::remove(one); // a file gone is written again
    // Nothing in the store changed since the last save, so having no changes is not reason enough
    // to skip: the file must also still exist.
    ASSERT_TRUE(indexer->saveDB(*indexer->db(), one));
    EXPECT_TRUE(fs::exists(one));

    auto again = fresh_indexer(t.notes());
    ASSERT_TRUE(again->loadCachedIndex(one, two));
    const ino_t loaded = inode(one);
    again->setActiveQuery("y");
    // A store just loaded counts as saved, and a search does not alter that. saveDB answers true
    // here although it writes nothing.
    ASSERT_TRUE(again->saveDB(*again->db(), one));
    EXPECT_EQ(inode(one), loaded);
    EXPECT_TRUE(again->fileKeyIsPinned("a.md"));
}

// The patterns are the user's to edit while a notebook is open: each search reads them.
TEST(FolderIndexer, IgnorePatternsAreReadAtEverySearch) {
    TempFolder t;
    write(t.notes() / "Archive" / "old.md", "x\n");
    write(t.notes() / "Drafts" / "new.md", "x\n");
    // The mutex and the list live together in a shared pointer that the callback copies, so both
    // last as long as the indexer's options do.
    auto patterns = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    FolderIndexerOptions options;
    // Returns a copy made under the lock, so a search can go on using its list while edit()
    // replaces the shared one.
    options.ignorePatterns = [patterns] {
        std::lock_guard hold(patterns->first);
        return patterns->second;
    };
    auto indexer = fresh_indexer(t.notes(), options);
    build(*indexer);
    auto edit = [&](std::vector<std::string> now) {
        std::lock_guard hold(patterns->first);
        patterns->second = std::move(now);
    };
    auto ignored = [&] {
        std::set<std::string> out;
        for (const auto& [k, r] : rows(indexer->db()))
            if (r.ignore) out.insert(k);
        return out;
    };
    EXPECT_TRUE(ignored().empty());
    // The edit alone touches no row; the search started by the next line fetches the patterns and
    // sets the marks.
    edit({"Archive/%"});
    indexer->setActiveQuery("x");
    EXPECT_EQ(ignored(), (std::set<std::string>{"Archive/old.md"}));
    edit({"Drafts/%"});
    indexer->setActiveQuery("");
    // The marks follow the present list entirely: Archive/old.md loses its mark in the same search
    // that gives Drafts/new.md one.
    EXPECT_EQ(ignored(), (std::set<std::string>{"Drafts/new.md"}));
    edit({});
    indexer->setActiveQuery("x");
    EXPECT_TRUE(ignored().empty());
}

// Names typed or shown are precomposed; a note's key is its file's own bytes, decomposed for
// a note copied from a Mac, or not UTF-8 at all.
TEST(FolderIndexer, IndexedKeyForNameComparesPrecomposedAndAnswersTheKeysBytes) {
    TempFolder t;
    // The same visible name in two spellings: "e" followed by the combining accent U+0301 (CC 81),
    // and the single letter U+00E9 (C3 A9). The byte E8 in the next name is not valid UTF-8 where
    // it stands.
    const std::string decomposed = "Cafe\xcc\x81.md", composed = "Caf\xc3\xa9.md";
    const std::string latin1 = "Cr\xe8me.md";
    write(t.notes() / decomposed, "x\n");
    write(t.notes() / latin1, "x\n");
    write(t.notes() / "Plan.md", "x\n");
    auto indexer = fresh_indexer(t.notes());
    build(*indexer);
    // Either spelling of Café leads to the key as stored, decomposed, because those bytes are what
    // opens the file. Case still counts, so "plan.md" finds nothing, and % is an ordinary
    // character here, so "Caf%.md" finds nothing either.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {composed, decomposed},   {decomposed, decomposed}, {latin1, latin1},
        {"Plan.md", "Plan.md"},   {"plan.md", std::nullopt}, {"caf\xc3\xa9.md", std::nullopt},
        {"Caf%.md", std::nullopt},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(indexer->indexedKeyForName(name), key) << name;
    EXPECT_EQ(precomposed(decomposed), composed);
    // Bytes that are not valid UTF-8 cannot be composed and come back unchanged, so such a note
    // can still be found by its exact name.
    EXPECT_EQ(precomposed(latin1), latin1);
}
