// SPDX-License-Identifier: MIT
// Searches answered from the bit-sliced filters must store exactly what testing each
// note's own filter (and reading its file for phrases) gives, through every write a
// notebook's index goes through.
#include "search/bloom_index.h"
#include "search/bloom_query.h"
#include "search/filter_slices.h"
#include "search/folded_keys.h"
#include "search/index_store.h"
#include "search/tests/stored_matches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using zephnote::search::FilterSlices;
using zephnote::search::IndexStore;
using zephnote::search::transpose_64;

TEST(FilterSlices, TransposeTurnsABlockOnItsSide) {
    std::mt19937_64 random(7);
    uint64_t block[64], turned[64];
    for (uint64_t& w : block)
        w = random();
    std::copy(block, block + 64, turned);
    transpose_64(turned);
    for (unsigned i = 0; i < 64; i++)
        for (unsigned j = 0; j < 64; j++)
            ASSERT_EQ(turned[i] >> j & 1, block[j] >> i & 1) << i << "," << j;
    transpose_64(turned);
    EXPECT_TRUE(std::equal(block, block + 64, turned));
}

// Filters of a few hundred bits, so that notes of a few dozen words already grow theirs
// and the notebook holds filters of several sizes.
bloom_config small_filters(const char* dir) {
    return {512, 7, 100, 0.01, false, false, true, true, dir};
}

struct Notebook {
    Notebook() {
        char pattern[] = "/tmp/zephnote-slices-XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "";
        auto opened = IndexStore::open(":memory:");
        EXPECT_TRUE(opened.ok());
        store = std::move(opened.value());
    }
    ~Notebook() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    bloom_config config() const { return small_filters(dir.c_str()); }

    // The note's file (phrases are read from it) and its row.
    void write(const std::string& key, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + key).parent_path());
        std::ofstream(dir + "/" + key, std::ios::binary) << text;
        EXPECT_TRUE(store->index_text(key, text, -1, config()).ok()) << key;
    }

    std::string dir;
    std::unique_ptr<IndexStore> store;
};

// Words of every kind a query names: prefixes of one another, unicode, CJK, tags.
const std::vector<std::string> kWords = {
    "stream", "steam",  "strong",  "error",  "handling", "python", "javascript", "install",
    "npm",    "café",   "naïve",   "Ärger",  "中文",     "über",   "brown",      "fox",
    "quick",  "lazy",   "#work",   "#home",  "alpha",    "beta",   "gamma",      "delta",
    "plans",  "notes",  "zephyr",  "κόσμος", "error-handling",
};

// Note i: a run of words whose length varies from a handful to several hundred.
std::string note_text(size_t i, uint32_t seed) {
    std::mt19937 random(static_cast<uint32_t>(i) * 7919u + seed);
    const size_t words = 3 + (random() % 4 == 0 ? random() % 400 : random() % 40);
    std::string text;
    for (size_t w = 0; w < words; w++) {
        // Words of its own make a long note's filter grow.
        if (words > 40 && random() % 2) text += "term" + std::to_string(random() % 5000);
        else text += kWords[random() % kWords.size()];
        text += random() % 9 == 0 ? "\n" : " ";
    }
    return text + "unique" + std::to_string(i) + "\n";
}

std::string note_key(size_t i) {
    return (i % 3 == 0 ? "Folder/" : i % 3 == 1 ? "Stream notes/" : "") + std::string("note ") +
           std::to_string(i) + ".md";
}

// What a search must store: each row's own filter tested by the one-note evaluator (the
// phrase read from the note's file), plus 2 where SQL LIKE finds the query in the key.
StoredMatches expected(sqlite3* db, const std::string& query, const bloom_config& config) {
    return expected_matches(db, query, [&](const bloom_filter* filter, const char* key) {
        return query.empty() || (filter && bloom_query_filter(filter, query.data(), static_cast<long>(query.size()),
                                                              key, config.dir, nullptr, config, -1) == 1);
    });
}

// Notes per filter size, read from the stored filters.
std::map<uint64_t, size_t> notes_per_size(IndexStore& store) {
    std::map<uint64_t, size_t> sizes;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(store.connection(),
                       "SELECT iif(length(blob) > 0, blob, (SELECT f.blob FROM bindex_filter f "
                       "WHERE f.rowid = BINDEX.rowid)) FROM BINDEX;",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        BloomPtr f(bloom_from_data(sqlite3_column_blob(s, 0),
                                   static_cast<size_t>(sqlite3_column_bytes(s, 0))));
        if (f) sizes[f->m]++;
    }
    sqlite3_finalize(s);
    return sizes;
}

const std::vector<std::string> kQueries = {
    "s",
    "st",
    "stream",
    "stre",
    "error handling",
    "python OR javascript",
    "install NOT npm",
    "NOT install",
    "NOT NOT quick",
    "(alpha OR beta) gamma NOT delta",
    "#work",
    "tag:home",
    "#work OR #home NOT zephyr",
    "\"error handling\"",
    "\"brown fox\" OR lazy",
    "NOT \"brown fox\"",
    "alpha NOT \"quick brown\"",
    "\"quick brown\" \"brown fox\"",
    "\"fox\nquick\"",
    "café",
    "CAFE naïve",
    "ärger OR über",
    "中文",
    "κόσμος",
    "error-handling",
    "unique7",
    "unique",
    "alpha AND",
    "(alpha",
    "   ",
    "",
    "note 1",
    "Stream",
    "STREAM NOTES/NOTE",
    "e_1",
    "1%",
    "é",
};

void search_everything(Notebook& book, const std::string& when) {
    for (const std::string& query : kQueries) {
        ASSERT_TRUE(book.store->match_query_with_key_bonus(query, book.config()).ok()) << query;
        ASSERT_EQ(stored_matches(book.store->connection()),
                  expected(book.store->connection(), query, book.config()))
            << "query [" << query << "] " << when;
    }
}

TEST(SlicedSearch, StoresWhatEachNotesOwnFilterGives) {
    Notebook book;
    constexpr size_t kNotes = 400;
    for (size_t i = 0; i < kNotes; i++)
        book.write(note_key(i), note_text(i, 1));

    // The fixture holds sizes with enough notes to slice and sizes tested note by note.
    const std::map<uint64_t, size_t> sizes = notes_per_size(*book.store);
    size_t sliced = 0, rare = 0;
    for (const auto& [m, notes] : sizes)
        (notes >= FilterSlices::kFewestNotes ? sliced : rare)++;
    ASSERT_GE(sliced, 2u);
    ASSERT_GE(rare, 1u);

    search_everything(book, "after indexing");

    // Notes written again, some growing or shrinking into another size.
    for (size_t i = 0; i < kNotes; i += 7)
        book.write(note_key(i), note_text(i, 2));
    search_everything(book, "after re-indexing");

    // Deleted one by one and as a folder, moved, pinned as a row of their own; a new note
    // takes a freed slot.
    for (size_t i = 1; i < kNotes; i += 11)
        ASSERT_TRUE(book.store->remove_key(note_key(i)).ok());
    ASSERT_TRUE(book.store->remove_key_and_contents("Folder").ok());
    ASSERT_TRUE(book.store->move_key(note_key(5), "moved stream.md").ok());
    ASSERT_TRUE(book.store->pin_key("pinned alpha notes.md", book.config()).ok());
    book.write("late/new stream note.md", note_text(9999, 3));
    search_everything(book, "after removals and moves");

    // Saved, then loaded into another store: first with the filters in their rows,
    // then moved apart, with writes between.
    const std::string file = book.dir + "/ZephnoteIndex1";
    ASSERT_TRUE(book.store->save_to_file(file).ok());
    Notebook loaded;
    loaded.dir = book.dir;
    book.dir.clear(); // the loaded notebook removes the folder
    ASSERT_TRUE(loaded.store->load_from_file(file).ok());
    search_everything(loaded, "after loading");
    loaded.write(note_key(2), note_text(2, 4));
    ASSERT_TRUE(loaded.store->remove_key(note_key(4)).ok());
    ASSERT_TRUE(loaded.store->move_loaded_filters_apart().ok());
    search_everything(loaded, "after moving the loaded filters apart");
}

// A class that shrinks below the notes worth slicing, and grows past its room, keeps
// answering right: its notes go back to being tested one by one, then sliced again.
TEST(SlicedSearch, SizesThatShrinkAndGrowKeepTheirAnswers) {
    Notebook book;
    for (size_t i = 0; i < 60; i++)
        book.write("n" + std::to_string(i) + ".md", "stream alpha " + std::to_string(i));
    search_everything(book, "sliced");
    for (size_t i = 0; i < 20; i++)
        ASSERT_TRUE(book.store->remove_key("n" + std::to_string(i) + ".md").ok());
    search_everything(book, "too few to slice");
    for (size_t i = 100; i < 400; i++)
        book.write("n" + std::to_string(i) + ".md", i % 2 ? "stream beta" : "error handling");
    search_everything(book, "grown past the room");
}

// Typing on narrows the key bonus to the keys that had the shorter text: keys changed in
// between must still be looked at.
TEST(SlicedSearch, KeyBonusFollowsKeysChangedBetweenKeystrokes) {
    Notebook book;
    for (const char* key : {"a.md", "b.md", "old plan.md", "Plans/c.md", "d.md"})
        book.write(key, "alpha notes");
    const struct {
        const char* typed;
        std::function<void(IndexStore&)> change;
    } steps[] = {
        {"pla", [](IndexStore&) {}},
        {"plan", [](IndexStore& s) { ASSERT_TRUE(s.move_key("b.md", "plans.md").ok()); }},
        {"plans", [](IndexStore& s) { ASSERT_TRUE(s.remove_key("Plans/c.md").ok()); }},
        {"plans.", [&](IndexStore&) { book.write("more plans.md", "beta"); }},
        {"plans.m", [](IndexStore& s) { ASSERT_TRUE(s.pin_key("x plans.md", small_filters(nullptr)).ok()); }},
    };
    for (const auto& step : steps) {
        step.change(*book.store);
        ASSERT_TRUE(book.store->match_query_with_key_bonus(step.typed, book.config()).ok());
        EXPECT_EQ(stored_matches(book.store->connection()),
                  expected(book.store->connection(), step.typed, book.config()))
            << step.typed;
    }
}

// A query holding a NUL byte (the field passes whatever text it has) gives the key bonus
// that SQL LIKE gives, whose pattern ends at the NUL, and reads no key past its end.
TEST(SlicedSearch, KeyBonusOfAQueryWithANulByte) {
    Notebook book;
    for (const char* key : {"a long folder name/a note whose name ends in b", "another long folder/notes b.md",
                            "a third long folder name/b"})
        book.write(key, "alpha notes");
    for (const std::string& query : {std::string("b\0x", 3), std::string("\0", 1), std::string("notes\0", 6)}) {
        ASSERT_TRUE(book.store->match_query_with_key_bonus(query, book.config()).ok());
        EXPECT_EQ(stored_matches(book.store->connection()),
                  expected(book.store->connection(), query, book.config()))
            << query.size();
    }
}

} // namespace

namespace {

using zephnote::search::FoldedKeys;

// The key bonus's substring search over every key at once finds exactly the keys that a
// search of each folded key on its own finds, and never a match running across two keys.
TEST(FoldedKeys, FindTheKeysThatHoldTheNeedle) {
    std::vector<const char*> keys = {"Notes/Plan.md", nullptr,  "ab",  "cd", "",
                                     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxplan",
                                     "PLANPLAN",      "a/b/c.md", "café plans.md"};
    for (int i = 0; i < 40; i++)
        keys.push_back(i % 3 ? "folder 1/some title of a note.md" : "Folder 2/Another PLAN.md");
    FoldedKeys folded;
    folded.rebuild(keys.size(), [&](size_t i) { return keys[i]; });
    // Typed on (each needle holding the one before), typed back, and unrelated; typed on
    // after a needle most keys hold ("p", "pl") and after one few keys hold ("c", "c.").
    const std::vector<std::string> needles = {"p", "pl", "pla", "plan", "plan", "plan.md", "n.md", ".md",
                                              "bc", "dx", "xxxxxxxxxxxxxxxxxxxxxxxxxxplan", "café",
                                              "folder 2/another plan.md", "no such text", "a/b/c.md", "a",
                                              "ab", "abc", "c", "c.", "c.md"};
    for (const std::string& needle : needles) {
        std::vector<size_t> expected, found;
        for (size_t i = 0; i < keys.size(); i++) {
            if (!keys[i]) continue;
            std::string key = keys[i];
            for (char& c : key)
                c = FoldedKeys::fold(c);
            if (key.find(needle) != std::string::npos) expected.push_back(i);
        }
        folded.each_containing(needle, [&](size_t i) { found.push_back(i); });
        EXPECT_EQ(found, expected) << needle;
    }
}

} // namespace
