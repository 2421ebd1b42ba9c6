// SPDX-License-Identifier: MIT
#include "search/bloom_index.h"
#include "search/bloom_words.h"
#include "search/index_store.h"
#include "search/tests/stored_matches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises the SQLite store of Bloom filters: writing filters for keyed texts, marking the rows
// that match a query, scoring similarity and reading phrases back from note files. Store gives a
// test a fresh in-memory database and small SQL helpers, so a test calls the index functions and
// then reads the BINDEX rows directly. StoreFile provides a path on disk for tests where reopening
// or the file header matters. Several checks count written rows, because a matching pass has to
// leave rows alone whose value does not change. The last test runs a two-step and a one-pass
// search side by side and compares what they stored.
bloom_config search_config() {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, nullptr};
}
// Every row in SimilarityScores is built with this one configuration, since filters of different
// sizes have no bits to compare one to one.
bloom_config similarity_config() {
    return {2048, 5, 100, 0, false, false, false, true, nullptr};
}

// Each test starts with tables but no rows, and the in-memory database disappears when TearDown
// closes its connection.
class Store : public testing::Test {
  protected:
    // SQLITE_DONE is the answer for an index created just now; opening one that already exists
    // gives 0, as ReopeningKeepsRowsAndVersion checks.
    void SetUp() override { ASSERT_EQ(bloom_index_create(&db, ":memory:"), SQLITE_DONE); }
    void TearDown() override { bloom_index_close(db); }

    // Returns the first column of the first row. A result of -999 means there was no row, while a
    // NULL column reads as 0, so the two can be told apart. EXPECT is used because ASSERT cannot
    // return from a function with a value; after a failed prepare the statement stays null, the
    // step yields no row and -999 comes back.
    sqlite3_int64 number(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        sqlite3_int64 v = -999;
        if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    }
    // Works like number() for floating point columns, but without its own check of the prepare: a
    // bad statement shows up only as -999.
    double real(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        double v = -999;
        if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
        return v;
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // after the failure is recorded.
    void exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // Passes the exact byte length and a match of -1, which sets no match. The text must not be
    // empty, because the index refuses a length of 0.
    void add(const std::string& key, const std::string& text,
             bloom_config config = search_config()) {
        ASSERT_EQ(bloom_index_string_key(db, text.c_str(), static_cast<long>(text.size()),
                                         key.c_str(), -1, config),
                  SQLITE_DONE);
    }
    // Rows written by the statements in between, counted by SQLite.
    int changes_during(const std::function<void()>& f) {
        // SQLite counts each row an UPDATE touches, even when the new value equals the old one. A
        // difference of 0 therefore proves that the statement was not run for any row, not merely
        // that the values stayed the same.
        const int before = sqlite3_total_changes(db);
        f();
        return sqlite3_total_changes(db) - before;
    }
    sqlite3* db = nullptr;
};

TEST_F(Store, CreatesTablesAndVersion) {
    EXPECT_TRUE(bloom_index_verify_version(db, "3.0"));
    EXPECT_FALSE(bloom_index_verify_version(db, "3.1"));
    // A version row that holds NULL must compare as a mismatch instead of being read as a string.
    exec("UPDATE METADATA SET value = NULL WHERE key = 'version';");
    EXPECT_FALSE(bloom_index_verify_version(db, "3.0"));
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'BINDEX';", -1, &s,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied first.
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    // SQLite keeps the CREATE statement without its closing semicolon, so one is put back before
    // the comparison with the constant.
    EXPECT_EQ(sql + ";", BLOOM_INDEX_BINDEX_SQL);
}

// An index file in a folder of its own, removed afterwards.
class StoreFile : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zephnote-index-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/ZephnoteIndex1";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
    std::string path;
};

// A search rewrites the match of many rows; with the oldest schema format 0 and 1 take a
// byte like 2 and 3, so a row keeps its size and SQLite overwrites it in place instead of
// rebuilding the record and its overflow page. The store opens files the same way.
TEST_F(StoreFile, NewIndexFilesStoreSmallIntegersInOneByte) {
    for (const bool through_store : {false, true}) {
        // The schema format is fixed when a database is first written, so the second round needs a
        // new file and not the one left by the first.
        std::filesystem::remove(path);
        if (through_store) {
            auto store = zephnote::search::IndexStore::open(path);
            ASSERT_TRUE(store.ok());
            ASSERT_TRUE(store.value()->index_text("a.md", "hello", 1, search_config()).ok());
        } else {
            sqlite3* db = nullptr;
            ASSERT_EQ(bloom_index_create(&db, path.c_str()), SQLITE_DONE);
            ASSERT_EQ(bloom_index_string_key(db, "hello", -1, "a.md", 1, search_config()),
                      SQLITE_DONE);
            bloom_index_close(db);
        }
        // Both branches have let go of the database by now: the store went out of scope and the
        // plain handle was closed.
        std::ifstream file(path, std::ios::binary);
        unsigned char header[48] = {};
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header));
        // Bytes 44 to 47 of a database header hold the schema format, highest byte first, so 0, 0,
        // 0, 1 gives 1. The 48 bytes read above end exactly with this field.
        EXPECT_EQ((header[44] << 24) | (header[45] << 16) | (header[46] << 8) | header[47], 1)
            << through_store;
    }
}

TEST_F(StoreFile, ReopeningKeepsRowsAndVersion) {
    sqlite3* db = nullptr;
    ASSERT_EQ(bloom_index_create(&db, path.c_str()), SQLITE_DONE);
    ASSERT_EQ(bloom_index_string_key(db, "hello", -1, "a.md", -1, search_config()), SQLITE_DONE);
    // Puts in a version that differs from the 3.0 of a new index, so that a reopening which wrote
    // the version again would be noticed.
    sqlite3_exec(db, "UPDATE METADATA SET value = '2.0';", nullptr, nullptr, nullptr);
    bloom_index_close(db);

    // An existing index gives 0 here and not SQLITE_DONE, which is how a caller can tell a new
    // index from an old one.
    ASSERT_EQ(bloom_index_create(&db, path.c_str()), 0);
    EXPECT_TRUE(bloom_index_verify_version(db, "2.0"));
    BloomPtr f(bloom_for_key_from_sqlite(db, "a.md"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(bloom_check(f.get(), "hello", -1));
    bloom_index_close(db);

    testing::internal::CaptureStderr();
    // SQLite creates a database file but not the folders above it, so this open has to fail.
    EXPECT_NE(bloom_index_create(&db, (folder + "/no/such/file").c_str()), SQLITE_OK);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR creating database: ", 0), 0u);
    // sqlite3_open normally hands out a handle even when it fails, and that handle still has to be
    // closed. The old value of db was closed above, so this relies on the failed call having
    // replaced it.
    sqlite3_close(db);
}

TEST_F(Store, UpsertKeepsRowidPinsAndTags) {
    // SQLite enforces foreign keys only when a connection asks for it; without this the delete at
    // the end would leave the tag pair behind.
    exec(BLOOM_INDEX_FOREIGN_KEYS_SQL);
    exec(BLOOM_INDEX_TAG_SQL);
    exec(BLOOM_INDEX_TAG_KEY_SQL);
    add("other.md", "unrelated");
    add("note.md", "first version");
    const sqlite3_int64 rowid = number("SELECT rowid FROM BINDEX WHERE key = 'note.md';");
    // Gives the columns values that a plain insert would not, so that a row deleted and written
    // again would lose them.
    exec("UPDATE BINDEX SET pinned = 1, match = 3, ignore = 1, date = 77 WHERE key = 'note.md';");
    exec("INSERT INTO tag (t) VALUES ('work');");
    exec("INSERT INTO tag_key (t_id, k_id) VALUES (1, " + std::to_string(rowid) + ");");

    const std::string text = "second edition";
    // Length -1 means the text runs to its terminator, and the size column then holds that -1 and
    // not a measured length.
    ASSERT_EQ(bloom_index_string_key(db, text.c_str(), -1, "note.md", -1, search_config()),
              SQLITE_DONE);
    EXPECT_EQ(number("SELECT count(*) FROM BINDEX;"), 2);
    EXPECT_EQ(number("SELECT rowid FROM BINDEX WHERE key = 'note.md';"), rowid);
    EXPECT_EQ(number("SELECT pinned FROM BINDEX WHERE key = 'note.md';"), 1);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'note.md';"), 3); // match -1: kept
    EXPECT_EQ(number("SELECT ignore FROM BINDEX WHERE key = 'note.md';"), 1);
    EXPECT_EQ(number("SELECT date FROM BINDEX WHERE key = 'note.md';"), 77);
    EXPECT_EQ(number("SELECT size FROM BINDEX WHERE key = 'note.md';"), -1);
    // The pair refers to the row by its rowid. It survives because the row is updated in place;
    // removing the row would take the pair along, as the delete below does.
    EXPECT_EQ(number("SELECT count(*) FROM tag_key;"), 1);
    BloomPtr f(bloom_for_key_from_sqlite(db, "note.md"));
    EXPECT_TRUE(bloom_check(f.get(), "edition", -1));
    // The filter is replaced, not merged: words of the first text are gone. A Bloom filter may say
    // yes to a word it never received, so a new word in a check like this can fail by chance.
    EXPECT_FALSE(bloom_check(f.get(), "version", -1));

    // Only the first 6 bytes, "second", are indexed, and 6 is stored as the size. Unlike -1, a
    // match of 0 is a real value and overwrites the 3.
    ASSERT_EQ(bloom_index_string_key(db, text.c_str(), 6, "note.md", 0, search_config()),
              SQLITE_DONE);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'note.md';"), 0);
    EXPECT_EQ(number("SELECT size FROM BINDEX WHERE key = 'note.md';"), 6);

    // Deleting the note removes its tag pairs.
    EXPECT_EQ(bloom_index_delete_key(db, "note.md"), SQLITE_DONE);
    EXPECT_EQ(number("SELECT count(*) FROM tag_key;"), 0);
}

TEST_F(Store, RefusesMissingArguments) {
    // A length of 0 is refused even with a valid pointer, so an empty note cannot be stored this
    // way.
    EXPECT_EQ(bloom_index_string_key(db, "text", 0, "k", -1, search_config()), -1);
    EXPECT_EQ(bloom_index_string_key(db, nullptr, -1, "k", -1, search_config()), -1);
    EXPECT_EQ(bloom_index_string_key(db, "text", -1, nullptr, -1, search_config()), -1);
    EXPECT_EQ(bloom_index_string_key(nullptr, "text", -1, "k", -1, search_config()), -1);
    EXPECT_EQ(bloom_store_for_key_in_sqlite(db, nullptr, "k", -1, 0), -1);
    EXPECT_EQ(bloom_index_match_query(nullptr, "x", -1, search_config()), -1);
    EXPECT_EQ(bloom_index_match_query(db, nullptr, -1, search_config()), -1);
    EXPECT_EQ(bloom_index_file_key(db, "/no/such/file", "k", nullptr, -1, search_config()), -1);
    // A key without a row gives -1 from functions that return a status and null from those that
    // return an object.
    EXPECT_EQ(bloom_index_update_similarity(db, "nobody"), -1);
    EXPECT_EQ(bloom_index_similar_keys(db, "nobody", 0), nullptr);
    EXPECT_EQ(bloom_for_key_from_sqlite(db, "nobody"), nullptr);
    // None of the refused calls may leave a half-made row behind.
    EXPECT_EQ(number("SELECT count(*) FROM BINDEX;"), 0);
}

TEST_F(Store, PinsKeepOrCreateFilters) {
    add("indexed.md", "content words");
    ASSERT_EQ(bloom_index_pin_key(db, "indexed.md", search_config()), SQLITE_DONE);
    EXPECT_EQ(number("SELECT pinned FROM BINDEX WHERE key = 'indexed.md';"), 1);
    BloomPtr kept(bloom_for_key_from_sqlite(db, "indexed.md"));
    EXPECT_TRUE(bloom_check(kept.get(), "content", -1));

    // No row has this key yet, so pinning creates one and fills its filter with the words of the
    // key itself, here "fresh" and "md" among them.
    ASSERT_EQ(bloom_index_pin_key(db, "Fresh Idea.md", search_config()), SQLITE_DONE);
    EXPECT_EQ(number("SELECT pinned FROM BINDEX WHERE key = 'Fresh Idea.md';"), 1);
    BloomPtr made(bloom_for_key_from_sqlite(db, "Fresh Idea.md"));
    EXPECT_TRUE(bloom_check(made.get(), "fresh", -1));
    EXPECT_TRUE(bloom_check(made.get(), "md", -1));
    EXPECT_FALSE(bloom_check(made.get(), "content", -1));
}

TEST_F(Store, MatchMarkingWritesOnlyChangedRows) {
    add("a.md", "apple banana");
    add("b.md", "banana cherry");
    add("c.md", "cherry");
    // The starting values are chosen so that the empty query has to change a.md from 3 to 1, skip
    // b.md and set c.md, which makes two writes.
    exec("UPDATE BINDEX SET match = 3 WHERE key = 'a.md';");
    exec("UPDATE BINDEX SET match = 1 WHERE key = 'b.md';");

    // Empty query: every row becomes 1; b.md already was.
    EXPECT_EQ(changes_during([&] {
                  EXPECT_EQ(bloom_index_match_query(db, "", -1, search_config()), SQLITE_DONE);
              }),
              2);
    EXPECT_EQ(number("SELECT sum(match) FROM BINDEX;"), 3);

    // a.md and b.md hold "banana" and stay at 1, so only c.md goes from 1 to 0. The same query
    // again finds nothing to change.
    EXPECT_EQ(changes_during([&] { bloom_index_match_query(db, "banana", -1, search_config()); }),
              1);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'c.md';"), 0);
    EXPECT_EQ(changes_during([&] { bloom_index_match_query(db, "banana", -1, search_config()); }),
              0);

    exec("UPDATE BINDEX SET match = 3 WHERE key = 'a.md';"); // the key bonus of a search
    // A plain match query stores only 0 or 1, so the 3 of a.md falls back to 1 even though the row
    // still matches.
    bloom_index_match_query(db, "apple OR cherry", -1, search_config());
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'a.md';"), 1);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'b.md';"), 1);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'c.md';"), 1);

    stack* keys = bloom_index_query(db, "cherry NOT apple", -1, search_config());
    ASSERT_TRUE(keys);
    // Sorted first, because the order in which the scan returns keys is not part of what is
    // tested.
    match_stack_sort_alphabetically(keys);
    ASSERT_EQ(keys->size, 2u);
    EXPECT_STREQ(static_cast<char*>(keys->item[0]), "b.md");
    EXPECT_STREQ(static_cast<char*>(keys->item[1]), "c.md");
    // The keys are separate allocations owned by the caller and are released one by one before the
    // stack that holds them.
    for (size_t i = 0; i < keys->size; i++)
        free(keys->item[i]);
    stack_free(keys);
}

// A busy or read-only index must not look searched: the match and similarity passes
// report a failed write and return it instead of the scan's SQLITE_DONE.
TEST_F(Store, FailedRowWritesAreReportedAndReturned) {
    add("a.md", "apple banana");
    add("b.md", "banana cherry");
    // Reads still work in this mode while writes fail with SQLITE_READONLY, so each pass gets
    // through its scan up to the first row it wants to change. Every pass listed here needs such a
    // row; with nothing to write it would end with SQLITE_DONE.
    exec("PRAGMA query_only = ON;");
    const std::function<int()> passes[] = {
        [&] { return bloom_index_match_query(db, "cherry", -1, search_config()); },
        [&] { return bloom_index_match_query_with_key_bonus(db, "a.md", -1, search_config()); },
        [&] { return bloom_index_update_similarity(db, "a.md"); },
    };
    for (const auto& pass : passes) {
        // gtest allows one capture of stderr at a time, so each round must fetch its text before
        // the next one starts.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pass(), SQLITE_READONLY);
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("sqlite3 error: ", 0), 0u);
    }
    exec("PRAGMA query_only = OFF;");
    // The same calls succeed once writing is allowed, so a failed pass leaves nothing behind that
    // blocks a later one.
    EXPECT_EQ(bloom_index_match_query(db, "cherry", -1, search_config()), SQLITE_DONE);
    EXPECT_EQ(bloom_index_update_similarity(db, "a.md"), SQLITE_DONE);
}

TEST_F(Store, BrokenBlobsDoNotMatch) {
    add("good.md", "apple");
    // Both broken rows start with match 1, so a pass that merely skipped them would leave a
    // visible 1. One has a blob of only eight bytes, the other a text value where a blob belongs.
    exec("INSERT INTO BINDEX (key, blob, match) VALUES ('short.md', x'0026000000000000', 1);");
    exec("INSERT INTO BINDEX (key, blob, match) VALUES ('text.md', 'apple', 1);");
    bloom_index_match_query(db, "apple", -1, search_config());
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'good.md';"), 1);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'short.md';"), 0);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'text.md';"), 0);
    // An empty query marks rows without needing their filters, so the broken ones count too: 1 + 1
    // + 1 = 3.
    bloom_index_match_query(db, "", -1, search_config());
    EXPECT_EQ(number("SELECT sum(match) FROM BINDEX;"), 3);
}

TEST_F(Store, PhrasesReadTheNoteFiles) {
    char pattern[] = "/tmp/zephnote-phrase-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the file is indexed.
    std::ofstream(std::string(pattern) + "/one.md") << "A Café Noir at noon";
    std::ofstream(std::string(pattern) + "/two.md") << "cafe and noir";
    bloom_config config = search_config();
    // The configuration only points at the local array, which therefore has to outlive the queries
    // below.
    config.dir = pattern;
    ASSERT_EQ(bloom_index_file_key(db, (std::string(pattern) + "/one.md").c_str(), "one.md",
                                   "extra", -1, config),
              SQLITE_DONE);
    // The size counts bytes: 20 for the file, where "é" takes two, 1 for the line break and 5 for
    // "extra".
    EXPECT_EQ(number("SELECT size FROM BINDEX WHERE key = 'one.md';"), 26); // text, "\n", extra
    ASSERT_EQ(bloom_index_file_key(db, (std::string(pattern) + "/two.md").c_str(), "two.md",
                                   nullptr, -1, config),
              SQLITE_DONE);
    // Both filters hold "cafe" and "noir", and a filter knows nothing about word order. Only the
    // text in the folder shows that two.md has "and" in between.
    bloom_index_match_query(db, "\"cafe noir\"", -1, config);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'one.md';"), 1);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'two.md';"), 0);
    // "extra" is in the filter but not in the file, so a plain word is answered from the filter
    // alone.
    bloom_index_match_query(db, "extra", -1, config);
    EXPECT_EQ(number("SELECT match FROM BINDEX WHERE key = 'one.md';"), 1);
    std::filesystem::remove_all(pattern);
}

TEST_F(Store, SimilarityScores) {
    add("a.md", "red green blue yellow", similarity_config());
    add("b.md", "red green blue purple", similarity_config());
    add("c.md", "completely different words here", similarity_config());
    // A text without words gives an empty filter, which an empty text could not do because it is
    // refused.
    add("empty.md", "...", similarity_config());
    ASSERT_EQ(bloom_index_update_similarity(db, "a.md"), SQLITE_DONE);
    EXPECT_EQ(real("SELECT similarity FROM BINDEX WHERE key = 'a.md';"), 1.0);
    const double ab = real("SELECT similarity FROM BINDEX WHERE key = 'b.md';");
    const double ac = real("SELECT similarity FROM BINDEX WHERE key = 'c.md';");
    EXPECT_GT(ab, ac);
    EXPECT_EQ(ab, std::round(ab * 1e6) / 1e6); // stored with six decimals
    EXPECT_EQ(real("SELECT similarity FROM BINDEX WHERE key = 'empty.md';"), 0.0);

    // Two empty filters: defined as 0.
    ASSERT_EQ(bloom_index_update_similarity(db, "empty.md"), SQLITE_DONE);
    EXPECT_EQ(real("SELECT similarity FROM BINDEX WHERE key = 'empty.md';"), 0.0);

    // The stored scores now refer to empty.md, so the 1.0 expected for a.md has to come from a new
    // comparison. The limit 0.5 keeps a.md and b.md and leaves out c.md and empty.md.
    stack* similar = bloom_index_similar_keys(db, "a.md", 0.5);
    ASSERT_TRUE(similar);
    match_stack_sort_similarity(similar);
    ASSERT_EQ(similar->size, 2u);
    EXPECT_STREQ(static_cast<bloom_score_entry*>(similar->item[0])->key, "a.md");
    EXPECT_EQ(static_cast<bloom_score_entry*>(similar->item[0])->score, 1.0);
    EXPECT_STREQ(static_cast<bloom_score_entry*>(similar->item[1])->key, "b.md");
    match_stack_sort_similarity_reversed(similar);
    EXPECT_STREQ(static_cast<bloom_score_entry*>(similar->item[0])->key, "b.md");
    // Each entry owns its key, so the key has to be freed before the entry that points to it.
    for (size_t i = 0; i < similar->size; i++) {
        auto* e = static_cast<bloom_score_entry*>(similar->item[i]);
        free(e->key);
        free(e);
    }
    stack_free(similar);

    EXPECT_EQ(distance_between_keys(db, "a.md", "a.md"), 0);
    EXPECT_EQ(distance_between_keys(db, "a.md", "b.md"), 1);
    // A key without a row gets 4, not an error code.
    EXPECT_EQ(distance_between_keys(db, "a.md", "nobody.md"), 4);
    testing::internal::CaptureStderr();
    bloom_index_cluster_for_key(db, "a.md");
    // The prefix is compared byte for byte, so it has to change together with the message.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("We may have a cluser sized ", 0), 0u);
}

TEST(StoreSort, AlphabetFoldsAsciiOnly) {
    char keys[][8] = {"beta", "Alpha", "alpha2", "Émile", "ZED"};
    std::vector<void*> items;
    for (char* k : keys)
        items.push_back(k);
    // The stack borrows the vector's memory and the sort reorders it in place. The vector must not
    // grow while the stack is in use, and stack_free must not be called on it.
    stack s{items.size(), items.size(), items.data()};
    match_stack_sort_alphabetically(&s);
    std::vector<std::string> got;
    for (void* k : items)
        got.push_back(static_cast<const char*>(k));
    // Case is ignored for A to Z, so "Alpha" sorts before "alpha2" as its prefix. "É" is not
    // folded to "e"; its first byte lies above all ASCII letters, which puts it after "ZED".
    EXPECT_EQ(got, (std::vector<std::string>{"Alpha", "alpha2", "beta", "ZED", "Émile"}));
}

} // namespace

namespace {

// The search as two statements: words first, then the key bonus by SQL LIKE.
void two_step_search(sqlite3* db, const std::string& query) {
    bloom_index_match_query(db, query.c_str(), -1, search_config());
    std::string pattern = "%";
    // "%" and "_" are wildcards in LIKE and get a backslash to stand for themselves: the query 50%
    // becomes %50\%%.
    for (char ch : query) {
        if (ch == '%' || ch == '_') pattern += '\\';
        pattern += ch;
    }
    pattern += '%';
    sqlite3_stmt* s = nullptr;
    // Adding 2 keeps the word result readable next to the key result: 0 becomes 2 and 1 becomes 3.
    // An empty query gives the pattern %%, which fits every key, so every row ends at 3.
    sqlite3_prepare_v2(db, "UPDATE BINDEX SET match = match + 2 WHERE key LIKE ?1 ESCAPE '\\';", -1,
                       &s, nullptr);
    sqlite3_bind_text(s, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
}

TEST(StoreSearch, OnePassEqualsWordsThenKeyBonus) {
    sqlite3 *a = nullptr, *b = nullptr;
    ASSERT_EQ(bloom_index_create(&a, ":memory:"), SQLITE_DONE);
    ASSERT_EQ(bloom_index_create(&b, ":memory:"), SQLITE_DONE);
    const char* notes[][2] = {
        {"Plans 50%.md", "budget plans for fifty percent"},
        {"a_b notes.md", "alpha beta notes"},
        {"Notes/Ideas.md", "ideas and plans #work"},
        {"x\\y.md", "backslash key"},
        {"Café.md", "cafe au lait"},
        {"CAFÉ list.md", "shopping list #work"},
    };
    // Both databases get the same rows, so any difference later comes from the way of searching.
    for (auto* n : notes)
        for (sqlite3* db : {a, b})
            ASSERT_EQ(bloom_index_string_key(db, n[1], -1, n[0], -1, search_config()), SQLITE_DONE);
    const char* queries[] = {"",          "plans", "50%",
                             "50",        "a_b",   "a b",
                             "NOTES",     "notes", "#work",
                             "x\\y",      "\\",    "café",
                             "Café",      "caf",   "plans OR list",
                             "NOT plans", "%",     "_",
                             ".md",       "s.md",  "Ideas.md and more",
                             "ideas"}; // last: repeated below
    // The databases are not reset between queries, so each search also has to clear the marks and
    // bonuses of the one before. For "plans", the note "Plans 50%.md" gets 3, while
    // "Notes/Ideas.md" has the word only in its text and gets 1.
    for (const char* q : queries) {
        two_step_search(a, q);
        const int before = sqlite3_total_changes(b);
        EXPECT_EQ(bloom_index_match_query_with_key_bonus(b, q, -1, search_config()), SQLITE_DONE);
        EXPECT_EQ(stored_matches(a), stored_matches(b)) << q;
        // Six notes allow at most six writes, so no row may be written once for its words and
        // again for its key.
        EXPECT_LE(sqlite3_total_changes(b) - before, 6) << q;
    }
    // A repeated search writes nothing.
    const int before = sqlite3_total_changes(b);
    bloom_index_match_query_with_key_bonus(b, "ideas", -1, search_config());
    EXPECT_EQ(sqlite3_total_changes(b), before);
    bloom_index_close(a);
    bloom_index_close(b);
}

} // namespace
