// SPDX-License-Identifier: MIT
// A note's neighbouring words saved with the index file spare reading its file for a phrase
// after the index is loaded again, exactly while the row still holds what was saved: not
// after the row was written since (by this build or by one that knows nothing of them), nor
// when the file kept no pairs or pairs this build cannot read.
//
// Each case indexes one note, "quick brown fox", with its pairs, saves and loads the index,
// then changes the note's file behind the index's back to "brown quick fox" and looks for
// "brown quick": the note matches only when its file was read, since its pairs say that
// "brown" never stands before "quick".
#include "search/bloom_index.h"
#include "search/bloom_words.h"
#include "search/index_store.h"
#include "search/phrase_pairs.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using zephnote::search::IndexStore;
using zephnote::search::PhrasePairs;

namespace {

bloom_config search_config(const char* dir) {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, dir};
}

constexpr char kIndexed[] = "quick brown fox";
constexpr long kSize = sizeof kIndexed - 1;

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

int count(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
}

// Runs statements on a saved index file, as another program (or an earlier build) would.
void on_file(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    exec(db, sql);
    sqlite3_close(db);
}

int pairs_saved(const std::string& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const int n = count(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'bindex_pairs';") == 1
                      ? count(db, "SELECT count(*) FROM bindex_pairs;")
                      : 0;
    sqlite3_close(db);
    return n;
}

class SavedPairs : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zephnote-saved-pairs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root / "notebook";
        fs::create_directories(folder);
        file = (root / "ZephnoteIndex1").string();
        dir = folder.string();
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& key, const std::string& text) {
        std::ofstream(folder / key, std::ios::binary) << text;
    }
    bloom_config config() const { return search_config(dir.c_str()); }

    fs::path root, folder;
    std::string file, dir;
};

using Step = void (*)(IndexStore&, const std::string& file, const bloom_filter&);

void load(IndexStore& s, const std::string& file, const bloom_filter&) {
    ASSERT_TRUE(s.load_from_file(file).ok());
}

void search_first(IndexStore& s, const std::string& file, const bloom_filter& f) {
    load(s, file, f);
    ASSERT_TRUE(s.match_query("\"quick\"", search_config(nullptr)).ok());
}

TEST_F(SavedPairs, SpareReadingWhileTheRowHoldsWhatWasSaved) {
    const bloom_config c = config();
    BloomPtr filter(bloom_index_string(kIndexed, -1, c));
    const struct {
        const char* name;
        bool with_pairs;                                // the note was stored with its pairs
        void (*before_save)(IndexStore&);               // on the store that saves
        const char* on_saved_file;                      // SQL on the file between save and load
        Step after_save;                                // loads the file into the other store
        const char* key;                                // the row looked at
        bool read;                                      // its file was read
    } cases[] = {
        {"saved before the first search", true, nullptr, nullptr, load, "n.md", false},
        {"saved after a search", true,
         [](IndexStore& s) { ASSERT_TRUE(s.match_query("", search_config(nullptr)).ok()); },
         nullptr, load, "n.md", false},
        {"stored without pairs: the file has none", false, nullptr, nullptr, load, "n.md", true},
        {"loaded, searched, saved and loaded again", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             search_first(s, file, f);
             ASSERT_TRUE(s.save_to_file(file).ok());
             auto again = IndexStore::open(":memory:");
             ASSERT_TRUE(again.ok());
             ASSERT_TRUE(again.value()->save_to_file(file + ".empty").ok());
             ASSERT_TRUE(s.load_from_file(file + ".empty").ok());
             ASSERT_TRUE(s.load_from_file(file).ok());
         },
         "n.md", false},
        {"loaded and saved again before any search", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             load(s, file, f);
             ASSERT_TRUE(s.save_to_file(file).ok());
             ASSERT_TRUE(s.load_from_file(file).ok());
         },
         "n.md", false},
        {"filters taken apart after the load", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             load(s, file, f);
             ASSERT_TRUE(s.move_loaded_filters_apart().ok());
         },
         "n.md", false},
        {"moved after its pairs were taken", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             search_first(s, file, f);
             ASSERT_TRUE(s.move_key("n.md", "m.md").ok());
         },
         "m.md", false},
        // The file saved them for another key: not taken.
        {"moved before its pairs were taken", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             load(s, file, f);
             ASSERT_TRUE(s.move_key("n.md", "m.md").ok());
         },
         "m.md", true},
        {"stored again without pairs after the load", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             load(s, file, f);
             ASSERT_TRUE(s.store("n.md", f, -1, kSize).ok());
         },
         "n.md", true},
        // The new row takes the removed row's rowid.
        {"removed and stored again after the load", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             load(s, file, f);
             ASSERT_TRUE(s.remove_key("n.md").ok());
             ASSERT_TRUE(s.store("n.md", f, -1, kSize).ok());
         },
         "n.md", true},
        {"pairs taken in a transaction rolled back", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             load(s, file, f);
             ASSERT_TRUE(s.begin().ok());
             ASSERT_TRUE(s.match_query("\"quick\"", search_config(nullptr)).ok());
             ASSERT_TRUE(s.rollback().ok());
         },
         "n.md", false},
        {"written in the transaction that took them, rolled back", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter& f) {
             load(s, file, f);
             ASSERT_TRUE(s.begin().ok());
             ASSERT_TRUE(s.match_query("\"quick\"", search_config(nullptr)).ok());
             ASSERT_TRUE(s.store("n.md", f, -1, kSize).ok());
             ASSERT_TRUE(s.rollback().ok());
         },
         "n.md", false},
        // A copy of the file page for page brings the pairs' table, which the store drops.
        {"loaded inside a transaction", true, nullptr, nullptr,
         [](IndexStore& s, const std::string& file, const bloom_filter&) {
             ASSERT_TRUE(s.begin().ok());
             ASSERT_TRUE(s.load_from_file(file).ok());
             ASSERT_TRUE(s.commit().ok());
         },
         "n.md", true},
        // What a build that knows nothing of the pairs writes: each note's text sets its
        // size; rows removed and made again.
        {"written by a build that keeps no pairs", true, nullptr,
         "UPDATE BINDEX SET blob = blob, size = size;",
         load, "n.md", true},
        {"its row made again by a build that keeps no pairs", true, nullptr,
         "CREATE TEMP TABLE t AS SELECT * FROM BINDEX; DELETE FROM BINDEX; "
         "INSERT INTO BINDEX SELECT * FROM t;",
         load, "n.md", true},
        {"matches and pins written by a build that keeps no pairs", true, nullptr,
         "UPDATE BINDEX SET match = 3, pinned = 1, date = 7;",
         load, "n.md", false},
        {"saved with an index on the pairs", true, nullptr,
         "CREATE INDEX bindex_pairs_by_key ON bindex_pairs (key);",
         load, "n.md", false},
        {"saved for another size", true, nullptr,
         "UPDATE bindex_pairs SET size = size + 1;",
         load, "n.md", true},
        // The bytes the build that kept two bytes of each word's end saved for this note:
        // read as this build's keys they would rule out what the note holds.
        {"saved by a build that keyed pairs otherwise", true, nullptr,
         "UPDATE bindex_pairs SET pairs = x'010001800040000080';",
         load, "n.md", true},
        {"saved in a form this build does not read", true, nullptr,
         "UPDATE bindex_pairs SET pairs = x'ff' || substr(pairs, 2);",
         load, "n.md", true},
        {"saved in a table of other columns", true, nullptr,
         "ALTER TABLE bindex_pairs RENAME COLUMN size TO length;",
         load, "n.md", true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        fs::remove(file);
        {
            auto saving = IndexStore::open(":memory:");
            ASSERT_TRUE(saving.ok());
            write("n.md", kIndexed);
            ASSERT_TRUE(
                saving.value()
                    ->store("n.md", *filter, -1, kSize,
                            t.with_pairs ? PhrasePairs::of_normalised(kIndexed) : PhrasePairs())
                    .ok());
            if (t.before_save) t.before_save(*saving.value());
            ASSERT_TRUE(saving.value()->save_to_file(file).ok());
        }
        EXPECT_EQ(pairs_saved(file), t.with_pairs ? 1 : 0);
        if (t.on_saved_file) on_file(file, t.on_saved_file);

        auto made = IndexStore::open(":memory:");
        ASSERT_TRUE(made.ok());
        IndexStore& store = *made.value();
        t.after_save(store, file, *filter);
        write(t.key, "brown quick fox");
        ASSERT_TRUE(store.match_query("\"brown quick\"", c).ok());
        EXPECT_EQ(count(store.connection(), "SELECT count(*) FROM BINDEX WHERE match > 0;"),
                  t.read ? 1 : 0);
        // The loaded store keeps its pairs in memory, never in a table its writes leave behind.
        EXPECT_EQ(count(store.connection(),
                        "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'bindex_pairs%';"),
                  0);
        fs::remove(folder / "n.md");
        fs::remove(folder / "m.md");
    }
}

} // namespace
