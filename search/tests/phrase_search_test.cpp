// SPDX-License-Identifier: MIT
// Quoted phrases in index searches: a note's file is read only when its filter holds the
// phrase's words, which changes no answer, and never outside the notebook folder.
#include "search/bloom_index.h"
#include "search/bloom_query.h"
#include "search/bloom_words.h"
#include "search/index_store.h"
#include "search/phrase_pairs.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <sqlite3.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bloom_config search_config(const char* dir) {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, dir};
}

class PhraseSearch : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zephnote-phrase-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root / "notebook";
        fs::create_directories(folder / "sub");
    }
    void TearDown() override { fs::remove_all(root); }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The phrase test of one note as the index runs it (narrowed) and as a bare filter
    // test runs it (every file read).
    int test(const std::string& key, const std::string& query, const bloom_filter& filter,
             const bloom_config& config, bool narrowed) {
        BloomCompiledQueryPtr q(bloom_query_compile(query.c_str(), -1, config, narrowed));
        return bloom_query_compiled_test(q.get(), bloom_view_of(filter), key.c_str(), config.dir,
                                         nullptr, -1);
    }
    // The narrowed test given the note's neighbouring words as well.
    int test_with_pairs(const std::string& key, const std::string& query, const bloom_filter& filter,
                        const bloom_config& config, const zephnote::search::PhrasePairs& pairs) {
        BloomCompiledQueryPtr q(bloom_query_compile(query.c_str(), -1, config, true));
        return bloom_query_compiled_test_knowing(q.get(), bloom_view_of(filter), key.c_str(), config.dir,
                                                 nullptr, -1, nullptr, &pairs);
    }
    fs::path root, folder;
};

TEST_F(PhraseSearch, KeysThatLeaveTheFolderAreNotRead) {
    write(root / "secret.md", "cafe noir");
    write(folder / "n.md", "cafe noir");
    write(folder / "sub" / "m.md", "cafe noir");
    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    BloomPtr filter(bloom_index_string("cafe noir", -1, config));
    const std::string outside = (root / "secret.md").string();
    struct Case {
        std::string key;
        int expected;
    } cases[] = {
        {"n.md", 1},        {"sub/m.md", 1}, {"../secret.md", 0}, {"sub/../../secret.md", 0},
        {"sub/../n.md", 0}, {outside, 0},
    };
    for (const Case& c : cases) {
        for (const bool narrowed : {false, true})
            EXPECT_EQ(test(c.key, "\"cafe noir\"", *filter, config, narrowed), c.expected)
                << c.key << " " << narrowed;
        EXPECT_EQ(exact_match_file_case_insensitive(c.key.c_str(), dir.c_str(), "noir", -1),
                  c.expected == 1)
            << c.key;
        EXPECT_EQ(exact_match_file(c.key.c_str(), dir.c_str(), "noir"), c.expected == 1) << c.key;
    }

    // Through the index: a stored row whose key leaves the folder never matches a phrase.
    auto store = zephnote::search::IndexStore::open(":memory:");
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.value()->store("../secret.md", *filter, -1, 9).ok());
    ASSERT_TRUE(store.value()->store("n.md", *filter, -1, 9).ok());
    auto keys = store.value()->matching_keys("\"cafe noir\"", config);
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys.value(), std::vector<std::string>{"n.md"});
}

// A note whose filter lacks an inner word of the phrase is not read: here the file on
// disk says otherwise than its filter, and only the bare filter test reads it.
TEST_F(PhraseSearch, NotesWhoseFilterLacksAPhraseWordAreNotRead) {
    write(folder / "n.md", "a cafe noir here");
    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    BloomPtr stale(bloom_index_string("a cafe au lait here", -1, config));
    EXPECT_EQ(test("n.md", "\"cafe noir here\"", *stale, config, false), 1);
    EXPECT_EQ(test("n.md", "\"cafe noir here\"", *stale, config, true), 0);
    // The first word may end a longer word and the last may begin one, so neither is
    // required (the phrase's one word included); a word between them is.
    EXPECT_EQ(test("n.md", "\"noir\"", *stale, config, true), 1);
    EXPECT_EQ(test("n.md", "\"noir here\"", *stale, config, true), 1);
    EXPECT_EQ(test("n.md", "\"fe noir\"", *stale, config, true), 1);
    EXPECT_EQ(test("n.md", "\"fe noir h\"", *stale, config, true), 0);

    auto store = zephnote::search::IndexStore::open(":memory:");
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.value()->store("n.md", *stale, -1, 16).ok());
    auto keys = store.value()->matching_keys("\"cafe noir here\"", config);
    ASSERT_TRUE(keys.ok());
    EXPECT_TRUE(keys.value().empty());
}

// Whatever the note and the phrase, narrowing gives the answer of reading every file, with
// the note's neighbouring words known or not.
TEST_F(PhraseSearch, NarrowingKeepsEveryAnswer) {
    const std::string long_word(150, 'x');
    std::vector<std::string> notes = {
        "terror handling code",
        "Handlings of errors",
        "A well-known fact, 12.5 kg.",
        "#work plan for today",
        "\xE4\xB8\xAD\xE6\x96\x87"
        "abc def",
        "Caf\xC3\xA9 Noir and more",
        "plans_for spring-time",
        long_word + " tail end",
        "stop the words",
        "The END.\nNext line",
        "Stra\xC3\x9F"
        "e und Weg",
        "running runners ran",
        "Lists, caf\xC3\xA9 tables",
    };
    const std::vector<std::string> phrases = {
        "error handling",
        "rror handl",
        "handling",
        "handlings of",
        "well-known fact",
        "known fact",
        "12.5 kg",
        "2.5 k",
        "work plan",
        "#work plan",
        "abc def",
        "\xE6\x96\x87"
        "abc d",
        "cafe noir",
        "noir and more",
        "for spring",
        "s_for spr",
        long_word + " tail",
        "x tail end",
        "the words",
        "the end.",
        "e en",
        "end. next line",
        "strasse und weg",
        "e und we",
        "running runners",
        "ng runners ran",
        "a well-known",
        "of errors",
        "stop t",
        ", c",
    };
    // Notes whose words are shorter than, as long as and longer than the bytes of a word's
    // end that neighbouring words are kept by (one, two, four), beside stop words, accented
    // letters and characters of other scripts, with every stretch of each as a phrase: a
    // phrase whose edge word is cut short tells no more of the note's word than it has.
    const std::vector<std::string> edge_notes = {
        "a program: ab cde fghi jklmn, o pq",
        "x\xC3\xA9t\xC3\xA9 ab \xE4\xB8\xAD"
        "cd ef na\xC3\xAFve \xC3\xA9l\xC3\xA8ve",
        "to be or not to be, it is",
    };
    std::vector<std::string> stretches;
    for (const std::string& note : edge_notes) {
        const auto starts_character = [&](size_t i) {
            return i == note.size() || (static_cast<unsigned char>(note[i]) & 0xC0) != 0x80;
        };
        for (size_t from = 0; from < note.size(); from++)
            for (size_t length = 2; length <= 14 && from + length <= note.size(); length++)
                if (starts_character(from) && starts_character(from + length))
                    stretches.push_back(note.substr(from, length));
    }
    bloom_config variants[] = {search_config(nullptr), search_config(nullptr),
                               search_config(nullptr), search_config(nullptr),
                               search_config(nullptr)};
    variants[1].partial = false;
    variants[2].stop = true;
    variants[3].stem = true;
    variants[4].max_len = 4; // "café" is cut inside its last character, and not indexed
    const std::string dir = folder.string();
    const size_t first_edge_note = notes.size();
    notes.insert(notes.end(), edge_notes.begin(), edge_notes.end());
    for (bloom_config& config : variants) {
        config.dir = dir.c_str();
        for (size_t n = 0; n < notes.size(); n++) {
            const std::string key = "n" + std::to_string(n) + ".md";
            write(folder / key, notes[n]);
            BloomPtr filter(bloom_index_string(notes[n].c_str(), -1, config));
            ASSERT_TRUE(filter);
            const auto known = zephnote::search::PhrasePairs::of_file_text(notes[n]);
            ASSERT_TRUE(known.built());
            for (const std::string& phrase : n < first_edge_note ? phrases : stretches) {
                const std::string query = "\"" + phrase + "\"";
                const int read = test(key, query, *filter, config, false);
                EXPECT_EQ(test(key, query, *filter, config, true), read)
                    << notes[n] << " / " << phrase << " / partial " << config.partial << " stop "
                    << config.stop << " stem " << config.stem;
                EXPECT_EQ(test_with_pairs(key, query, *filter, config, known), read) << notes[n] << " / " << phrase;
            }
        }
    }
}

// A note's neighbouring words rule out the phrases they lack, and a query fails without
// its note being read only where no value of its words and other phrases could make it
// match: a phrase under NOT or beside an OR keeps the note.
TEST_F(PhraseSearch, NeighbouringWordsRuleOutOnlyWhatTheQueryNeeds) {
    const bloom_config config = search_config(nullptr);
    const auto pairs = zephnote::search::PhrasePairs::of_file_text("the quick brown fox");
    ASSERT_TRUE(pairs.built());
    struct Case {
        const char* query;
        uint64_t ruled_out; // bit j: the j-th phrase of the query
        bool fails;
    };
    const Case cases[] = {
        {"\"quick brown\"", 0, false},
        {"\"lazy dog\"", 1, true},
        {"\"lazy dog\" fox", 1, true},
        {"\"lazy dog\" OR fox", 1, false},
        {"\"lazy dog\" OR \"quick brown\"", 1, false},
        {"\"lazy dog\" OR \"sleepy cat\"", 3, true},
        {"\"quick brown\" \"sleepy cat\"", 2, true},
        {"NOT \"lazy dog\"", 1, false},
        {"fox NOT \"lazy dog\"", 1, false},
        {"NOT (\"lazy dog\" OR \"quick brown\")", 1, false},
        {"NOT NOT \"lazy dog\"", 1, true},
        {"fox", 0, false},
    };
    for (const Case& c : cases) {
        BloomCompiledQueryPtr q(bloom_query_compile(c.query, -1, config, true));
        ASSERT_TRUE(q) << c.query;
        const uint64_t ruled_out = bloom_query_compiled_ruled_out(q.get(), pairs.view());
        EXPECT_EQ(ruled_out, c.ruled_out) << c.query;
        EXPECT_EQ(bloom_query_compiled_fails_without(q.get(), ruled_out), c.fails) << c.query;
        // With no phrase ruled out every query may match, whatever was asked before.
        EXPECT_FALSE(bloom_query_compiled_fails_without(q.get(), 0)) << c.query;
    }
    // Pairs not built rule out nothing.
    BloomCompiledQueryPtr q(bloom_query_compile("\"lazy dog\"", -1, config, true));
    EXPECT_EQ(bloom_query_compiled_ruled_out(q.get(), zephnote::search::PhrasePairs().view()), 0u);
}

} // namespace

// A note whose file keeps the stamp its neighbouring words were taken with is read only
// as far as its phrases need, in chunks whose edges fall inside accented characters, and
// answers as reading it whole does. Once the file changes (here to the same size, a NUL
// after the phrase) it is read whole again, and the NUL makes every phrase unknown.
TEST_F(PhraseSearch, StampedNotesAnswerAsReadWhole) {
    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    std::string text;
    for (int i = 0; text.size() < 30000; i++)
        text += i % 3 ? "lorem ipsum dolor " : "caf\xC3\xA9 ";
    text += "Error Handling, then more lorem ipsum and at last the end";
    for (int i = 0; i < 2000; i++)
        text += " tail";
    write(folder / "n.md", text);
    struct stat st;
    ASSERT_EQ(stat((folder / "n.md").c_str(), &st), 0);
    timespec later = st.st_ctim;
    later.tv_sec += kSettledNanoseconds / 1'000'000'000 + 1;
    const std::optional<FileStamp> stamp = settled_stamp(st, later);
    ASSERT_TRUE(stamp);
    const auto pairs = zephnote::search::PhrasePairs::of_file_text(text).stamped(stamp);
    ASSERT_TRUE(pairs.stamp());
    BloomPtr filter(bloom_index_string(text.c_str(), -1, config));
    const char* queries[] = {"\"error handling\"", "\"the end\"", "\"cafe lorem\"", "\"tail tail\"",
                             "\"dolor cafe\" \"the end\"", "\"missing words\"", "\"lorem ipsum cafe\" OR \"caf\xC3\xA9 caf\xC3\xA9\""};
    for (const char* query : queries) {
        EXPECT_EQ(test_with_pairs("n.md", query, *filter, config, pairs), test("n.md", query, *filter, config, false))
            << query;
    }
    EXPECT_EQ(test_with_pairs("n.md", "\"error handling\"", *filter, config, pairs), 1);
    std::string changed = text;
    changed[changed.size() - 3] = '\0';
    write(folder / "n.md", changed);
    EXPECT_EQ(test_with_pairs("n.md", "\"error handling\"", *filter, config, pairs), 0);
    EXPECT_EQ(test("n.md", "\"error handling\"", *filter, config, false), 0);
}

// A note is opened once for a phrase test, whether its stamp still holds (read in chunks)
// or changed since its neighbouring words were taken (read whole through the file already
// open), and answers as its file now reads; the folder's watch counts the opens.
TEST_F(PhraseSearch, StampedNoteIsOpenedOnceWhetherOrNotItChanged) {
    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    const std::string text = "first the error handling, then the rest of the note";
    write(folder / "n.md", text);
    struct stat st;
    ASSERT_EQ(stat((folder / "n.md").c_str(), &st), 0);
    timespec later = st.st_ctim;
    later.tv_sec += kSettledNanoseconds / 1'000'000'000 + 1;
    const auto pairs = zephnote::search::PhrasePairs::of_file_text(text).stamped(settled_stamp(st, later));
    ASSERT_TRUE(pairs.stamp());
    BloomPtr filter(bloom_index_string(text.c_str(), -1, config));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes are watched too: the kernel merges an open into the one before it unless
    // another event stands between them.
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    const auto opens = [&] {
        int count = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                count += (e->mask & IN_OPEN) && e->len > 0 && std::string(e->name) == "n.md";
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return count;
    };
    const struct {
        std::string file; // written before the test; empty: as stamped
        const char* query;
        int answer, opened;
    } cases[] = {
        {"", "\"error handling\"", 1, 1},
        {"", "\"the note\"", 1, 1},
        {"", "\"first the\" \"the rest\"", 1, 1},
        {"the error handling changed", "\"error handling\"", 1, 1},
        {"the error handling changed", "\"handling changed\"", 0, 0}, // the pairs lack it
        {std::string("the error handling") + '\0', "\"error handling\"", 0, 1}, // a NUL: unknown
        {"first the error handling, then", "\"the rest\"", 0, 1},
    };
    for (const auto& c : cases) {
        if (!c.file.empty()) write(folder / "n.md", c.file);
        (void)opens();
        EXPECT_EQ(test_with_pairs("n.md", c.query, *filter, config, pairs), c.answer) << c.query;
        EXPECT_EQ(opens(), c.opened) << c.query;
    }
    close(watch);
}

// A stamped note read a chunk at a time holds a phrase written with folds (case, accents
// both ways, a sharp s, a mark inside a word) at every place around where its first
// chunks end, and a phrase it lacks there: each answers as the whole file normalised does.
TEST_F(PhraseSearch, FoldedPhrasesAcrossChunkEdgesOfStampedNotes) {
    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    struct Case {
        const char* written;
        const char* query;
    } cases[] = {
        {"Caf\xC3\xA9 NOIR et Stra\xC3\x9F\x65", "\"cafe noir et strasse\""},
        {"cafe\xCC\x81 noi\xCC\x88r", "\"cafe noir\""},
        {"ERROR HANDLING", "\"error handling\""},
        {"error\xC2\xA0handling", "\"error handling\""},
    };
    std::string lorem;
    while (lorem.size() < 40000)
        lorem += "lorem ipsum \xE2\x80\x94 dolor ";
    for (const Case& c : cases) {
        for (const size_t edge : {size_t{16384}, size_t{32768}}) {
            for (size_t place = edge - 24; place <= edge + 8; place += 3) {
                size_t at = place; // where a character of the filler begins
                while ((static_cast<unsigned char>(lorem[at]) & 0xC0) == 0x80)
                    at++;
                const std::string text = lorem.substr(0, at) + c.written + lorem.substr(at);
                write(folder / "n.md", text);
                struct stat st;
                ASSERT_EQ(stat((folder / "n.md").c_str(), &st), 0);
                timespec later = st.st_ctim;
                later.tv_sec += kSettledNanoseconds / 1'000'000'000 + 1;
                const auto pairs = zephnote::search::PhrasePairs::of_file_text(text).stamped(
                    settled_stamp(st, later));
                ASSERT_TRUE(pairs.stamp());
                BloomPtr filter(bloom_index_string(text.c_str(), -1, config));
                const std::string phrase(c.query + 1, strlen(c.query) - 2);
                const bool want =
                    exact_match_string_case_insensitive(text.c_str(), -1, phrase.c_str(), -1);
                EXPECT_EQ(test_with_pairs("n.md", c.query, *filter, config, pairs), want ? 1 : 0)
                    << c.written << " at " << at;
            }
        }
    }
}

// What a search learns of a phrase is used again: a note known to hold a phrase holds it
// until its row is written again, and a note known to lack one lacks every longer phrase
// around it. Files changed here behind the index's back show which notes were not read.
TEST_F(PhraseSearch, LaterSearchesUseWhatEarlierOnesFound) {
    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    auto made = zephnote::search::IndexStore::open(":memory:");
    ASSERT_TRUE(made.ok());
    zephnote::search::IndexStore& store = *made.value();
    const struct {
        const char* key;
        const char* text;
    } notes[] = {
        {"both.md", "the quick brown fox jumps"},
        {"words.md", "brown and quick, quick and brown fox"},
        {"other.md", "nothing to see"},
    };
    for (const auto& n : notes) {
        write(folder / n.key, n.text);
        ASSERT_TRUE(store.index_file(n.key, (folder / n.key).string(), "", -1, config).ok());
    }
    auto matching = [&](const std::string& query) {
        EXPECT_TRUE(store.match_query(query, config).ok());
        std::set<std::string> keys;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(store.connection(), "SELECT key FROM BINDEX WHERE match > 0;", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) keys.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return keys;
    };
    using Keys = std::set<std::string>;
    EXPECT_EQ(matching("\"quick brown\""), Keys{"both.md"});
    EXPECT_EQ(matching("\"brown fox\""), (Keys{"both.md", "words.md"}));

    // Behind the index's back: the answers already found stand.
    write(folder / "both.md", "nothing left");
    write(folder / "words.md", "the quick brown fox");
    EXPECT_EQ(matching("\"quick brown\""), Keys{"both.md"});
    EXPECT_EQ(matching("\"quick brown\" fox"), Keys{"both.md"});
    // A longer phrase is not looked for where a shorter one inside it is known absent, and
    // is looked for where the shorter one was present.
    EXPECT_EQ(matching("\"quick brown fox\""), Keys{});
    // A phrase never searched, or only inside a longer one, is read from the files.
    EXPECT_EQ(matching("\"quick\""), (Keys{"words.md"}));

    // Writing a row forgets what was known of it.
    ASSERT_TRUE(store.index_file("words.md", (folder / "words.md").string(), "", -1, config).ok());
    EXPECT_EQ(matching("\"quick brown fox\""), Keys{"words.md"});
    ASSERT_TRUE(store.move_key("both.md", "moved.md").ok());
    write(folder / "moved.md", "quick brown fox");
    EXPECT_EQ(matching("\"quick brown\""), (Keys{"moved.md", "words.md"}));

    // Answers found for another folder are not used.
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string other_dir = elsewhere.string();
    write(elsewhere / "words.md", "nothing here");
    write(elsewhere / "moved.md", "nothing here");
    EXPECT_TRUE(store.match_query("\"quick brown\"", search_config(other_dir.c_str())).ok());
    EXPECT_EQ(matching("\"quick brown\""), (Keys{"moved.md", "words.md"}));
}

// Neighbouring words stored with a row spare reading notes that lack a pair of the phrase,
// whether stored before the first search or after, follow the row when its file is renamed,
// and are forgotten whenever the row may have changed since. A file changed behind the
// index's back shows which notes were read: the stored words say "brown" never stands before
// "quick", the file now says it does.
TEST_F(PhraseSearch, StoredNeighbouringWordsSpareReadingUntilTheRowChanges) {
    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    const std::string indexed = "quick brown fox";
    BloomPtr filter(bloom_index_string(indexed.c_str(), -1, config));
    auto pairs = [&] { return zephnote::search::PhrasePairs::of_normalised(indexed); };
    using Store = zephnote::search::IndexStore;
    const struct {
        const char* name;
        void (*change)(Store&, const bloom_filter&, zephnote::search::PhrasePairs);
        const char* key; // the row the phrase is looked for in
        bool read;       // its file is read
    } cases[] = {
        {"stored before the first search", [](Store&, const bloom_filter&, zephnote::search::PhrasePairs) {}, "n.md",
         false},
        {"stored after the first search",
         [](Store& s, const bloom_filter& f, zephnote::search::PhrasePairs p) {
             ASSERT_TRUE(s.match_query("", search_config(nullptr)).ok());
             ASSERT_TRUE(s.store("n.md", f, -1, 15, std::move(p)).ok());
         },
         "n.md", false},
        {"the list's search for no text first",
         [](Store& s, const bloom_filter&, zephnote::search::PhrasePairs) {
             ASSERT_TRUE(s.match_query("", search_config(nullptr)).ok());
         },
         "n.md", false},
        {"stored again without them",
         [](Store& s, const bloom_filter& f, zephnote::search::PhrasePairs) {
             ASSERT_TRUE(s.store("n.md", f, -1, 15).ok());
         },
         "n.md", true},
        {"copy read again", [](Store& s, const bloom_filter&, zephnote::search::PhrasePairs) { s.reload(); }, "n.md",
         true},
        // A move renames the file: its words go with it, as its filter does.
        {"moved", [](Store& s, const bloom_filter&, zephnote::search::PhrasePairs) {
             ASSERT_TRUE(s.move_key("n.md", "m.md").ok());
         },
         "m.md", false},
        {"moved after the first search",
         [](Store& s, const bloom_filter&, zephnote::search::PhrasePairs) {
             ASSERT_TRUE(s.match_query("", search_config(nullptr)).ok());
             ASSERT_TRUE(s.move_key("n.md", "m.md").ok());
         },
         "m.md", false},
        {"another row moved onto its key",
         [](Store& s, const bloom_filter& f, zephnote::search::PhrasePairs) {
             ASSERT_TRUE(s.store("o.md", f, -1, 15).ok());
             ASSERT_TRUE(s.move_key("o.md", "n.md").ok());
         },
         "n.md", true},
    };
    for (const auto& c : cases) {
        auto made = Store::open(":memory:");
        ASSERT_TRUE(made.ok());
        Store& store = *made.value();
        write(folder / "n.md", indexed);
        ASSERT_TRUE(store.store("n.md", *filter, -1, 15, pairs()).ok()) << c.name;
        c.change(store, *filter, pairs());
        write(folder / c.key, "brown quick fox");
        ASSERT_TRUE(store.match_query("\"brown quick\"", config).ok());
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(store.connection(), "SELECT match FROM BINDEX;", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), c.read ? 1 : 0) << c.name;
        sqlite3_finalize(s);
        fs::remove(folder / "n.md");
        fs::remove(folder / "m.md");
    }
}

// A notebook folder and an index store of many notes, read on several threads: what the
// threaded search tests share.
class ThreadedPhraseSearch : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zephnote-phrase-threads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        dir = folder.string();
        config = search_config(dir.c_str());
        auto made = zephnote::search::IndexStore::open(":memory:");
        ASSERT_TRUE(made.ok());
        store = std::move(made.value());
    }
    void TearDown() override { fs::remove_all(folder); }
    // Every row's match, in row order.
    std::vector<int> matches() {
        std::vector<int> stored;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(store->connection(), "SELECT match FROM BINDEX ORDER BY rowid;", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) stored.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        return stored;
    }
    // Note i of the many-note searches: the six words in an order of its own, so that
    // phrases hold in some notes only.
    static std::string shuffled_words(int i) {
        const char* words[] = {"quick", "brown", "fox", "jumps", "lazy", "dog"};
        std::string text = "note " + std::to_string(i);
        for (int w = 0; w < 6; w++)
            text += std::string(" ") + words[(i * (w + 1) + i / 6) % 6];
        return text;
    }
    static std::string many_key(int i) {
        std::string key = "n"; // appends: an operator+ chain trips a false -Wrestrict in g++ 12
        key += std::to_string(i);
        key += ".md";
        return key;
    }
    // Each query gives every note the answer of a bare test of its own filter and file,
    // and some notes each answer.
    void expect_each_note_its_own_answer(const std::vector<BloomPtr>& filters,
                                         std::span<const char* const> queries) {
        for (const char* query : queries) {
            ASSERT_TRUE(store->match_query(query, config).ok()) << query;
            const std::vector<int> stored = matches();
            std::vector<int> expected;
            for (size_t i = 0; i < filters.size(); i++)
                expected.push_back(bloom_query_filter(filters[i].get(), query, -1,
                                                      many_key(static_cast<int>(i)).c_str(),
                                                      dir.c_str(), nullptr, config, -1));
            EXPECT_EQ(stored, expected) << query;
            EXPECT_GT(std::count(expected.begin(), expected.end(), 1), 0) << query;
            EXPECT_GT(std::count(expected.begin(), expected.end(), 0), 0) << query;
        }
    }
    fs::path folder;
    std::string dir;
    bloom_config config{};
    std::unique_ptr<zephnote::search::IndexStore> store;
};

// A search of many notes reads phrase files on several threads: each note gets the answer
// of its own file, as a bare test of its filter gives, on the first search and again on
// one that reuses what the first found.
TEST_F(ThreadedPhraseSearch, ThreadsReadingPhraseFilesGiveEachNoteItsOwnAnswer) {
    zephnote::search::IndexStore& store = *this->store;
    constexpr int kNotes = 700; // many blocks of rows
    std::vector<BloomPtr> filters;
    ASSERT_TRUE(store.begin().ok());
    for (int i = 0; i < kNotes; i++) {
        const std::string text = shuffled_words(i);
        const std::string key = many_key(i);
        std::ofstream(folder / key, std::ios::binary) << text;
        ASSERT_TRUE(store.index_file(key, (folder / key).string(), "", -1, config).ok());
        filters.emplace_back(bloom_index_string((text + "\n").c_str(), -1, config));
    }
    ASSERT_TRUE(store.commit().ok());
    const char* queries[] = {"\"quick brown\"", "\"brown fox\" OR \"lazy dog\"", "\"fox jumps\" NOT \"lazy dog\"",
                             "\"quick brown\"", "\"dog quick\" \"jumps lazy\""};
    expect_each_note_its_own_answer(filters, queries);
}

// The buffers a search reads notes into are kept for the next one, on every thread: a
// note read into a buffer that held a longer one gets only its own bytes. Here the files
// are cut short behind the index's back between two searches, so the second phrase, from
// the part cut off, is still in every note's filter and neighbouring words and each file is
// read again, now shorter than what the buffers held.
TEST_F(ThreadedPhraseSearch, ThreadsReadingIntoKeptBuffersGiveEachNoteOnlyItsOwnBytes) {
    zephnote::search::IndexStore& store = *this->store;
    constexpr int kNotes = 300; // many blocks of rows, read on several threads
    std::string filler;
    for (int w = 0; w < 400; w++)
        filler += "word" + std::to_string(w) + " ";
    const std::string head = "quick brown fox " + filler;
    ASSERT_TRUE(store.begin().ok());
    for (int i = 0; i < kNotes; i++) {
        const std::string key = "n" + std::to_string(i) + ".md";
        std::ofstream(folder / key, std::ios::binary) << head << "lazy dog sleeps " << i;
        ASSERT_TRUE(store.index_file(key, (folder / key).string(), "", -1, config).ok());
    }
    ASSERT_TRUE(store.commit().ok());
    ASSERT_TRUE(store.match_query("\"quick brown\"", config).ok());
    EXPECT_EQ(matches(), std::vector<int>(kNotes, 1));
    for (int i = 0; i < kNotes; i++)
        std::ofstream(folder / ("n" + std::to_string(i) + ".md"), std::ios::binary) << head;
    ASSERT_TRUE(store.match_query("\"lazy dog\"", config).ok());
    EXPECT_EQ(matches(), std::vector<int>(kNotes, 0));
    ASSERT_TRUE(store.match_query("\"fox word0\"", config).ok());
    EXPECT_EQ(matches(), std::vector<int>(kNotes, 1));
}

// Many notes whose files keep their stamps, read in chunks on several threads: each gets
// the answer of its whole file, the phrase early, late or missing, and the notes changed
// since their stamps (a NUL after the phrase) answer as their files now read.
TEST_F(ThreadedPhraseSearch, ThreadsReadingStampedNotesInChunksGiveEachNoteItsOwnAnswer) {
    zephnote::search::IndexStore& store = *this->store;
    constexpr int kNotes = 240;
    std::string filler;
    for (int w = 0; w < 3000; w++)
        filler += w % 5 ? "lorem ipsum " : "caf\xC3\xA9 ";
    std::vector<std::string> texts;
    ASSERT_TRUE(store.begin().ok());
    for (int i = 0; i < kNotes; i++) {
        // The phrase before the first chunk's end, after it, or not at all.
        const std::string phrase = i % 3 == 2 ? "quick fox" : "quick brown";
        std::string text = i % 3 == 0 ? phrase + " " + filler : filler + phrase + " " + filler;
        const std::string key = "n" + std::to_string(i) + ".md";
        std::ofstream(folder / key, std::ios::binary) << text;
        struct stat st;
        ASSERT_EQ(stat((folder / key).c_str(), &st), 0);
        timespec later = st.st_ctim;
        later.tv_sec += kSettledNanoseconds / 1'000'000'000 + 1;
        BloomPtr filter(bloom_index_string(text.c_str(), -1, config));
        ASSERT_TRUE(store.store(key, *filter, -1, static_cast<long>(text.size()),
                                zephnote::search::PhrasePairs::of_file_text(text).stamped(settled_stamp(st, later)))
                        .ok());
        if (i % 4 == 1) { // changed since: the same size, a NUL near the end
            text[text.size() - 2] = '\0';
            std::ofstream(folder / key, std::ios::binary) << text;
        }
        texts.push_back(text);
    }
    ASSERT_TRUE(store.commit().ok());
    ASSERT_TRUE(store.match_query("\"quick brown\"", config).ok());
    std::vector<int> expected;
    for (int i = 0; i < kNotes; i++)
        expected.push_back(i % 3 != 2 && i % 4 != 1 ? 1 : 0);
    EXPECT_EQ(matches(), expected);
}

// Notes stored with their neighbouring words, searched on several threads: the rows whose
// words rule out a phrase the query needs are answered without their files, the others
// one by one, and every note gets the answer of its own file, on a first search, a search
// typed again (answered from what the first found) and a longer phrase typed on.
TEST_F(ThreadedPhraseSearch, NeighbouringWordsTestedForEveryRowGiveEachNoteItsOwnAnswer) {
    zephnote::search::IndexStore& store = *this->store;
    constexpr int kNotes = 700; // many blocks of rows
    std::vector<BloomPtr> filters;
    ASSERT_TRUE(store.begin().ok());
    for (int i = 0; i < kNotes; i++) {
        const std::string text = shuffled_words(i);
        const std::string key = many_key(i);
        std::ofstream(folder / key, std::ios::binary) << text;
        filters.emplace_back(bloom_index_string(text.c_str(), -1, config));
        ASSERT_TRUE(store.store(key, *filters.back(), -1, static_cast<long>(text.size()),
                                zephnote::search::PhrasePairs::of_file_text(text))
                        .ok());
    }
    ASSERT_TRUE(store.commit().ok());
    const char* queries[] = {"\"quick brown\"",
                             "\"quick brown\"",
                             "\"quick brown fox\"",
                             "\"brown fox\" OR \"lazy dog\"",
                             "\"fox jumps\" NOT \"lazy dog\"",
                             "NOT \"dog quick\"",
                             "\"jumps lazy\" OR fox",
                             "\"dog quick\" \"jumps lazy\"",
                             "note \"lazy dog\""};
    expect_each_note_its_own_answer(filters, queries);
}
