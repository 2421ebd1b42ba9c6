// SPDX-License-Identifier: MIT
#include "search/folder_walk.h"
#include "search/index_store.h"
#include "search/note_stamps.h"
#include "search/update_listing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zephnote::search;

namespace {

// These tests walk real temporary folders and compare a listing with an index. Scratch gives each
// walk test a folder of its own, fills it through write() and removes it at the end of the test,
// even after a failed assertion. The walk tests check which keys, paths and times reach the
// visitor, on one thread and on several. The listing tests index rows into an in-memory store, add
// files to an UpdateListing by hand and check what compare() reports, so they need no files on
// disk.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "zephnote-walk-XXXXXX").string();
        // mkdtemp overwrites the X's in pattern itself, so the buffer must be writable, and
        // pattern holds the real path only after the call has succeeded.
        root_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ec;
        // A folder without permissions cannot be listed, so remove_all would leave its contents
        // behind. Tests that have no "locked" folder only set ec here; without it the destructor
        // would throw.
        fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    // The key is taken relative to the root. The stream is a temporary that closes at the end of
    // its statement, so the file is complete on disk before a walk begins.
    void write(const std::string& key, std::string_view text = "x\n") const {
        fs::create_directories((root_ / key).parent_path());
        std::ofstream(root_ / key, std::ios::binary) << text;
    }

  private:
    fs::path root_;
};

} // namespace

TEST(FolderWalk, ListsNotesWithTheirKeysAndTimes) {
    Scratch s;
    const fs::path r = s.root();
    s.write("top.md");
    s.write("Projects/Plan.md");
    s.write("Projects/Deep/er/note.txt");
    s.write(".hidden.md");
    s.write(".git/config");
    s.write("Projects/.cache/skip.md");
    s.write("outside/target.md");
    fs::create_directory(r / "empty");
    // The target's own folder lies inside the root too. A walk that followed this link would hand
    // on target.md a second time, under a key the expected set does not have.
    fs::create_symlink(r / "outside", r / "link to folder");
    fs::create_symlink(r / "top.md", r / "link to note.md");
    fs::create_symlink(r / "nowhere.md", r / "broken link.md");
    // A FIFO is listed like a note, with its times. Opening one to read waits for a writer, so a
    // walk that opened its entries would hang here.
    ASSERT_EQ(mkfifo((r / "pipe").c_str(), 0600), 0);
    // This sets top.md's time well apart from that of the link made just before, so a walk that
    // gave the link's own time would fail the comparison below. The clock's epoch is up to the
    // library, so the expected value comes from stat and not from a constant.
    fs::last_write_time(r / "top.md",
                        fs::file_time_type(std::chrono::seconds(0)) + std::chrono::hours(1));

    std::map<std::string, WalkedNote> seen;
    walk_note_entries(r.string(), [&](const WalkedNote& note) {
        // The map would silently overwrite a key handed on twice, so repeats are caught before the
        // assignment.
        EXPECT_FALSE(seen.contains(note.key)) << note.key;
        seen[note.key] = note;
        return true;
    });
    std::set<std::string> keys;
    for (const auto& [key, note] : seen)
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"top.md", "Projects/Plan.md",
                                           "Projects/Deep/er/note.txt", "outside/target.md",
                                           "link to note.md", "broken link.md", "pipe"}));
    for (const auto& [key, note] : seen) {
        EXPECT_EQ(note.path, (r / key).string());
        // The link's target does not exist, so there is nothing to take times from. The note is
        // still listed, with times empty.
        if (key == "broken link.md") {
            EXPECT_FALSE(note.times);
            continue;
        }
        ASSERT_TRUE(note.times) << key;
        struct stat st {};
        ASSERT_EQ(stat(note.path.c_str(), &st), 0); // through links
        EXPECT_EQ(note.times->modified, st.st_mtim.tv_sec) << key;
    }
    const int64_t top = seen.at("top.md").times->modified;
    EXPECT_EQ(seen.at("link to note.md").times->modified, top);

    // The same walk from a folder given with a trailing "/", and stopped after two notes.
    int visited = 0;
    walk_notes(r.string() + "/", [&](const std::string& path) {
        // Exactly one slash may follow the root. With a root of "/tmp/w", 6 characters long,
        // path[6] is the slash and path[7] must already be the key's first character.
        EXPECT_TRUE(path.starts_with(r.string() + "/") && path[r.string().size() + 1] != '/')
            << path;
        // The first call returns 1 < 2, which goes on, and the second 2 < 2, which stops. A walk
        // that ignored the answer would push visited past 2.
        return ++visited < 2;
    });
    EXPECT_EQ(visited, 2);
}

// The walk on several threads hands on the same items, times and order as the walk on one,
// whatever the number of threads, and stops where it is told to.
TEST(FolderWalk, ThreadsListTheSameNotesInTheSameOrder) {
    Scratch s;
    const fs::path r = s.root();
    // n % 2 puts notes 0, 2 and 4 in "sub 0" and notes 1 and 3 in "sub 1", so the threads meet
    // folders of unequal size.
    for (int f = 0; f < 6; f++)
        for (int n = 0; n < 5; n++)
            s.write("folder " + std::to_string(f) + "/sub " + std::to_string(n % 2) + "/note " +
                    std::to_string(n) + ".md");
    s.write("top.md");
    s.write("Deep/a/b/c/d.md");
    s.write(".hidden/skip.md");
    s.write("outside/target.md");
    fs::create_symlink(r / "outside", r / "link to folder");
    fs::create_symlink(r / "top.md", r / "link to note.md");
    fs::create_symlink(r / "nowhere.md", r / "broken link.md");
    using Listing = std::vector<std::tuple<std::string, std::string, std::optional<int64_t>>>;
    // Works with either walk and collects exactly stop_after items, since the size is tested after
    // the append. The vector has no lock, so the parallel walk must not call the visitor from two
    // threads at once.
    auto listing = [&](auto walk, size_t stop_after) {
        Listing out;
        walk([&](const WalkedNote& note) {
            out.emplace_back(note.key, note.path,
                             note.times ? std::optional<int64_t>(note.times->modified) : std::nullopt);
            return out.size() < stop_after;
        });
        return out;
    };
    const Listing one = listing([&](auto visit) { walk_note_entries(r.string(), visit); }, SIZE_MAX);
    // 30 notes in the numbered folders, plus top.md, d.md, target.md, the link to a note and the
    // broken link. The hidden folder and the link to a folder add nothing.
    EXPECT_EQ(one.size(), 6u * 5u + 5u);
    for (const unsigned threads : {1u, 2u, 8u, 64u}) {
        EXPECT_EQ(listing([&](auto visit) { walk_note_entries_in_parallel(r.string(), threads, visit); },
                          SIZE_MAX),
                  one)
            << threads;
        // The root has a trailing slash here but not in the reference listing, so equality also
        // shows that the slash leaves the paths unchanged.
        const Listing stopped = listing(
            [&](auto visit) { walk_note_entries_in_parallel(r.string() + "/", threads, visit); }, 7);
        EXPECT_EQ(stopped, Listing(one.begin(), one.begin() + 7)) << threads;
    }
}

TEST(FolderWalk, FoldersThatCannotBeOpenedAreSkipped) {
    // Permission bits do not hold root back, so the locked folder would be read and the
    // expectation would fail.
    if (geteuid() == 0) GTEST_SKIP() << "root opens every folder";
    Scratch s;
    s.write("locked/inside.md");
    s.write("open.md");
    // This comes after the note is written, as nothing could be created inside afterwards.
    // Scratch's destructor unlocks a folder of exactly this name.
    fs::permissions(s.root() / "locked", fs::perms::none);
    std::set<std::string> keys;
    walk_note_entries(s.root().string(), [&](const WalkedNote& note) {
        keys.insert(note.key);
        return true;
    });
    EXPECT_EQ(keys, (std::set<std::string>{"open.md"}));
}

// The update pass's comparison of the folder with the index, row by row.
TEST(UpdateListing, FindsVanishedNewAndChangedNotes) {
    auto made = IndexStore::open(":memory:");
    ASSERT_TRUE(made);
    IndexStore& store = *made.value();
    bloom_config config{9728, 17, 100, 0.0002, false, false, true, true, nullptr};
    struct Row {
        const char* key;
        std::optional<int64_t> date; // nothing: a row that never got dates
        bool ignored;
    };
    const Row indexed[] = {
        {"same.md", 100, false},           {"changed.md", 100, false},
        {"gone.md", 100, false},           {"open.md", 100, false},
        {"ignored changed.md", 100, true}, {"pinned only.md", std::nullopt, false},
    };
    for (const Row& row : indexed) {
        ASSERT_TRUE(store.index_text(row.key, row.key, 0, config));
        if (row.date) {
            ASSERT_TRUE(store.set_dates(row.key, *row.date, *row.date));
        }
    }
    sqlite3_exec(store.connection(),
                 "UPDATE BINDEX SET ignore = 1 WHERE key = 'ignored changed.md';", nullptr, nullptr,
                 nullptr);

    UpdateListing listing;
    // The patterns below take out both Archive notes. "archive/new\_%" matches New_1 but not
    // New%2, whose "%" is no underscore; the last pattern matches New%2 by its literal "%2.md".
    // The empty pattern matches no key.
    for (const auto& [key, date] :
         std::vector<std::pair<std::string, int64_t>>{{"new b.md", 7},
                                                      {"same.md", 100},
                                                      {"changed.md", 101},
                                                      {"ignored changed.md", 101},
                                                      {"pinned only.md", 5},
                                                      {"Archive/New_1.md", 7},
                                                      {"Archive/New%2.md", 7},
                                                      {"new a.md", 7}})
        listing.add(key, FileTimes{date, date});
    // LIKE as SQL has it: ASCII case ignored, "\" escaping "%" and "_".
    listing.markIgnored({"archive/new\\_%", "", "%\\%2.md"});

    // The open note has a row but is not in the listing, and passing its key keeps it from
    // counting as vanished. New notes come first in the order they were added, then changed ones,
    // so changed.md is last although it was added before "new a.md". The ignored row and the row
    // without dates are not reported, though their files' dates differ.
    const UpdateListing::Changes changes =
        listing.compare(store.connection(), std::string("open.md"));
    EXPECT_EQ(changes.vanished, (std::vector<std::string>{"gone.md"}));
    EXPECT_EQ(changes.fresh, (std::vector<std::string>{"new b.md", "new a.md", "changed.md"}));

    // compare() leaves the listing usable, so it can run again; with no open note, open.md counts
    // as vanished.
    const UpdateListing::Changes without_open = listing.compare(store.connection(), std::nullopt);
    EXPECT_EQ(without_open.vanished, (std::vector<std::string>{"gone.md", "open.md"}));
}

// A file replaced within the second its row was read in keeps the row's date: the stamp of
// nanoseconds and size tells it, and a row read before stamps were kept is read again.
TEST(UpdateListing, TellsChangesWithinTheSameSecondByTheStamp) {
    auto made = IndexStore::open(":memory:");
    ASSERT_TRUE(made);
    IndexStore& store = *made.value();
    ASSERT_EQ(sqlite3_exec(store.connection(), kNoteStampTableSql, nullptr, nullptr, nullptr),
              SQLITE_OK);
    bloom_config config{9728, 17, 100, 0.0002, false, false, true, true, nullptr};
    constexpr int64_t kSecond = 1'700'000'000;
    // Half a second past kSecond, 1,700,000,000,500,000,000 ns, which fits in int64_t. The
    // fraction must not be zero, or the case that drops the nanoseconds would equal the stamp.
    constexpr int64_t kRead = kSecond * 1'000'000'000 + 500'000'000;
    struct Case {
        const char* key;
        bool stamped;           // the row has a stamp: read at kRead, 120 bytes
        int64_t modified_ns;    // the file now
        int64_t size;
        bool changed;
    };
    const Case cases[] = {
        {"same.md", true, kRead, 120, false},
        {"tar x.md", true, kSecond * 1'000'000'000, 120, true}, // nanoseconds dropped
        {"cp -p.md", true, kRead, 96, true},                     // another file, same time
        {"unstamped.md", false, kRead, 120, true},
    };
    UpdateListing listing;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(store.index_text(c.key, c.key, 0, config));
        // Each row gets the same date as its file, so comparing whole seconds would find no change
        // in any case.
        ASSERT_TRUE(store.set_dates(c.key, kSecond, kSecond));
        if (c.stamped) {
            ASSERT_TRUE(store.execute(kWriteNoteStampSql, {c.key, std::to_string(kRead), "120"}));
        }
        listing.add(c.key, FileTimes{kSecond, kSecond, c.modified_ns, c.size});
        // Filled in the order of the cases, and compared as a vector, so compare() must keep that
        // order too.
        if (c.changed) expected.emplace_back(c.key);
    }
    EXPECT_EQ(listing.compare(store.connection(), std::nullopt).fresh, expected);
}
