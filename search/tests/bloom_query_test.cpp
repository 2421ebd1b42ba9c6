// SPDX-License-Identifier: MIT
#include "search/bloom_query.h"
#include "search/bloom_words.h"
#include "search/query_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Tests the query language from the scanner through the parser to the answer for one note. The
// helper tokens() shows how a query is cut up, run() checks a query against a note held in memory,
// and QueryPhrase checks quoted phrases against files in a temporary folder. Words and tags are
// answered from a Bloom filter built from the note, while phrases need the text itself. Most tests
// are tables of notes, queries and expected results, where 1 is a match, 0 is none and -1 stands
// for refused arguments.
bloom_config search_config() {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, nullptr};
}

// The note serves twice: its words go into the filter, and the string itself is passed on as the
// text for quoted phrases. Key and folder are null, so no file is read.
int run(const std::string& note, const std::string& query) {
    const bloom_config config = search_config();
    BloomPtr f(bloom_index_string(note.c_str(), -1, config));
    return bloom_query_filter(f.get(), query.data(), static_cast<long>(query.size()), nullptr,
                              nullptr, note.c_str(), config, -1);
}

// The comparison lets gtest compare whole vectors of tokens, and the stream operator below makes a
// failure readable.
struct Tok {
    int code;
    std::string text;
    bool operator==(const Tok&) const = default;
};

// The chain begins with a token of type 0 that spans the whole query, even an empty one, so the
// real tokens start at its next. Tokens hold only a start and a length in bytes, which is why the
// text is cut from the query itself.
std::vector<Tok> tokens(const std::string& q) {
    std::vector<Tok> out;
    QueryTokenPtr chain(tokenize_query(q.data(), static_cast<long>(q.size())));
    EXPECT_EQ(chain->type, 0);
    EXPECT_EQ(chain->length, q.size());
    for (const query_token* t = chain->next; t; t = t->next)
        out.push_back({t->type, q.substr(t->start, t->length)});
    return out;
}

// Has to stay in the same namespace as Tok, since gtest finds it through the type of its argument.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << t.code << ":" << t.text;
}

TEST(QueryScanner, Tokens) {
    constexpr int O = BLOOM_QUERY_OR, A = BLOOM_QUERY_AND, N = BLOOM_QUERY_NOT,
                  L = BLOOM_QUERY_LPAREN, R = BLOOM_QUERY_RPAREN, W = BLOOM_QUERY_WORD,
                  T = BLOOM_QUERY_TAG, Q = BLOOM_QUERY_QUOTE;
    // Some rules the cases fix: the longest operator is taken first, so "&&&" is "&&" and "&".
    // AND, OR and NOT count only in capitals and as whole words, so "and" and "OR-gate" are words.
    // "tag:" and "TAG:" mark a tag but "Tag:" does not. A hyphen or underscore is dropped at the
    // front of a word and kept inside it. Each Chinese character is a word of its own, and a quote
    // that is never closed is skipped while its words remain.
    struct Case {
        std::string query;
        std::vector<Tok> expected;
    } cases[] = {
        {"a OR b|c||d", {{W, "a"}, {O, "OR"}, {W, "b"}, {O, "|"}, {W, "c"}, {O, "||"}, {W, "d"}}},
        {"a&&&b", {{W, "a"}, {A, "&&"}, {A, "&"}, {W, "b"}}},
        {"!(x)", {{N, "!"}, {L, "("}, {W, "x"}, {R, ")"}}},
        {"ANDROID OR-gate NOTE and NOT",
         {{W, "ANDROID"}, {W, "OR-gate"}, {W, "NOTE"}, {W, "and"}, {N, "NOT"}}},
        {"#work tag:x TAG:y Tag:z",
         {{T, "#"},
          {W, "work"},
          {T, "tag:"},
          {W, "x"},
          {T, "TAG:"},
          {W, "y"},
          {W, "Tag"},
          {W, "z"}}},
        {"\"two words\" x", {{Q, "\"two words\""}, {W, "x"}}},
        {"\"\"a \"open", {{Q, "\"a \""}, {W, "open"}}}, // "" is skipped, one quote at a time
        {"x \"open", {{W, "x"}, {W, "open"}}},
        {"-plan _x a-b_c", {{W, "plan"}, {W, "x"}, {W, "a-b_c"}}},
        {"12.5 it's", {{W, "12"}, {W, "5"}, {W, "it"}, {W, "s"}}},
        {"中文abc中", {{W, "中"}, {W, "文"}, {W, "abc"}, {W, "中"}}},
        {"café naïve", {{W, "café"}, {W, "naïve"}}},
        {"a\xC2\xA0"
         "b",
         {{W, "a"}, {W, "\xC2\xA0"}, {W, "b"}}},
        {"x\xFFy \xF3\xA0\x80\x81 z", {{W, "x"}, {W, "y"}, {W, "z"}}}, // bad byte, U+E0001 skipped
        {"\xF0\x9F\x98\x80", {{W, "\xF0\x9F\x98\x80"}}},
        {"AND", {{A, "AND"}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.query), c.expected) << c.query;
}

// Letters added to Unicode after 7.0 are one-character words of their own, whatever
// version added them and wherever they sit in the code space.
TEST(QueryScanner, LettersAfterUnicode7AreWordsOfTheirOwn) {
    struct Letter {
        int cp;
        const char* utf8;
        const char* version;
    } letters[] = {
        {0x0560, "\xD5\xA0", "11.0 Armenian"},        {0x0870, "\xE0\xA1\xB0", "14.0 Arabic"},
        {0x1C80, "\xE1\xB2\x80", "9.0 Cyrillic"},     {0xAB70, "\xEA\xAD\xB0", "8.0 Cherokee"},
        {0x10D00, "\xF0\x90\xB4\x80", "11.0 Hanifi"}, {0x11700, "\xF0\x91\x9C\x80", "8.0 Ahom"},
        {0x1E900, "\xF0\x9E\xA4\x80", "9.0 Adlam"},
    };
    constexpr int W = BLOOM_QUERY_WORD;
    for (const Letter& l : letters) {
        // A character that is no word letter ends the word before it, so "x", the letter and "y"
        // come out as three tokens and not one.
        EXPECT_FALSE(query_word_letter(l.cp)) << l.version;
        EXPECT_EQ(tokens(std::string("x") + l.utf8 + "y"),
                  (std::vector<Tok>{{W, "x"}, {W, l.utf8}, {W, "y"}}))
            << l.version;
    }
    // Letters of 7.0 and before still make up words.
    EXPECT_TRUE(query_word_letter(0x08A1)); // Arabic, 7.0
    // U+0561 directly follows U+0560 from the table above, yet only this one joins words. The
    // answer therefore depends on the single character and not on its block.
    EXPECT_TRUE(query_word_letter(0x0561)); // Armenian, 1.1
}

TEST(QueryFilter, PrecedenceAndGrouping) {
    // Words side by side are joined by AND, which binds tighter than OR: "apple OR banana cherry"
    // means apple, or both others, so a note with only "banana" gets 0. NOT takes just the next
    // term, so "NOT apple banana" wants banana without apple. A leading hyphen does not exclude:
    // "apple -banana" asks for both words. A query may be the start of a word in the note, but not
    // the other way round.
    struct Case {
        std::string note, query;
        int expected;
    } cases[] = {
        {"apple", "apple OR banana cherry", 1},
        {"banana", "apple OR banana cherry", 0},
        {"banana cherry", "apple OR banana cherry", 1},
        {"apple", "apple banana OR cherry", 0},
        {"cherry", "apple banana OR cherry", 1},
        {"banana", "NOT apple banana", 1},
        {"apple banana", "NOT apple banana", 0},
        {"apple", "apple NOT banana", 1},
        {"apple banana", "apple NOT banana", 0},
        {"apple", "NOT NOT apple", 1},
        {"banana", "NOT NOT apple", 0},
        {"apple", "!!apple", 1},
        {"cherry", "apple OR banana OR cherry", 1},
        {"cherry", "(apple OR banana) cherry", 0},
        {"banana cherry", "(apple OR banana) cherry", 1},
        {"apple", "apple && !(banana || cherry)", 1},
        {"apple cherry", "apple && !(banana || cherry)", 0},
        {"apple", "-apple", 1},
        {"apple", "apple -banana", 0},
        {"apple banana", "apple -banana", 1},
        {"Apple", "APPLE", 1},
        {"app", "apple", 0},
        {"apple", "app", 1}, // prefixes are indexed
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.note, c.query), c.expected) << c.note << " / " << c.query;
}

TEST(QueryFilter, TagsAndEmptyQueries) {
    // A tag in the note also answers the plain word, but a plain word does not answer a tag. Tags
    // have to be whole, so "#wor" misses "#work", while "#中" finds "#中文" because each character is
    // indexed by itself. The empty query matches every note, whereas spaces or bare punctuation
    // give a query without terms, which matches none.
    struct Case {
        std::string note, query;
        int expected;
    } cases[] = {
        {"#work", "#work", 1},       {"#work", "tag:work", 1},
        {"#work", "TAG:WORK", 1},    {"work", "#work", 0},
        {"#work", "work", 1},        {"#work", "#wor", 0},
        {"tag work", "Tag:work", 1}, {"#a", "#(a)", 1},
        {"#中文", "#中", 1},         {"", "", 1},
        {"anything", "", 1},         {"anything", "   ", 0},
        {"anything", "- _ .", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.note, c.query), c.expected) << c.note << " / " << c.query;
}

TEST(QueryFilter, ErrorRecovery) {
    // An operator with nothing before it is dropped and the rest still counts, but a query that
    // stops halfway, after an operator or inside an open bracket, matches nothing even if its
    // first word is present.
    struct Case {
        std::string query;
        int expected; // for a note holding only "apple"
    } cases[] = {
        {"AND apple", 1},
        {"OR apple", 1},
        {"apple AND", 0},
        {"apple OR", 0},
        {"NOT", 0},
        {"(apple", 0},
        {"apple (", 0},
        {"apple #", 0},
        {"apple ) banana", 1},
        {"apple AND AND apple", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("apple", c.query), c.expected) << c.query;

    // The query ends where a stray ")" completes it: what follows is dropped.
    EXPECT_EQ(run("banana", "apple ) banana"), 0);

    // Too deep for the parser's stack: it starts over after the overflow, so the words
    // before it are lost.
    auto nested = [](int depth) {
        return "banana " + std::string(depth, '(') + "apple" + std::string(depth, ')');
    };
    // At depth 50 both words are still required, so "apple" alone fails. At 150 the overflow has
    // discarded "banana" and "apple" alone is enough; the limit of the stack lies between the two.
    EXPECT_EQ(run("apple", nested(50)), 0);
    EXPECT_EQ(run("apple banana", nested(50)), 1);
    EXPECT_EQ(run("apple", nested(150)), 1);
}

TEST(QueryFilter, WordsAsTheIndexSplitsThem) {
    // The query has to be split as the note was, or the words could not meet in the filter: "12.5"
    // asks for 12 and 5, and "中文" asks for both characters, so a note with only the second fails.
    // Case and accents are folded on both sides.
    struct Case {
        std::string note, query;
        int expected;
    } cases[] = {
        {"中 文", "中文", 1},
        {"文", "中文", 0},
        {"12.5", "12.5", 1},
        {"it's", "it's", 1},
        {"Café", "cafe", 1},
        {"cafe", "CAFÉ", 1},
        {"a b",
         "a\xC2\xA0"
         "b",
         0}, // the no-break space is a word no note holds
        {"well-known", "known", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.note, c.query), c.expected) << c.note << " / " << c.query;
}

TEST(QueryFilter, WordAndTagTests) {
    const bloom_config config = search_config();
    BloomPtr f(bloom_index_string("Hello #World", -1, config));
    EXPECT_TRUE(bloom_query_word(f.get(), "HELLO", -1, config));
    // A null or empty word asks for nothing and is therefore found, while a null tag below is not.
    EXPECT_TRUE(bloom_query_word(f.get(), nullptr, -1, config));
    EXPECT_TRUE(bloom_query_word(f.get(), "", -1, config));
    // Folding removes combining marks, so nothing is left to look for and it counts as an empty
    // word.
    EXPECT_TRUE(bloom_query_word(f.get(), "\xCC\x81", -1, config)); // only a combining mark
    EXPECT_FALSE(bloom_query_word(f.get(), "\xC3", -1, config));    // not UTF-8
    EXPECT_FALSE(bloom_query_word(f.get(), "planet", -1, config));
    EXPECT_EQ(bloom_query_tag(f.get(), "world", -1, config), 1);
    EXPECT_EQ(bloom_query_tag(f.get(), "hello", -1, config), 0);
    EXPECT_EQ(bloom_query_tag(f.get(), nullptr, -1, config), 0);
    // -1 keeps a call without a filter or query apart from a query that simply does not match.
    EXPECT_EQ(bloom_query_filter(nullptr, "x", -1, nullptr, nullptr, nullptr, config, -1), -1);
    EXPECT_EQ(bloom_query_filter(f.get(), nullptr, -1, nullptr, nullptr, nullptr, config, -1), -1);
}

class QueryPhrase : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zephnote-query-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Binary mode writes the bytes as given, and the temporary stream is closed before the
    // function returns, so a query can read the file at once.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // The filter is built from an empty text and no text is passed along, so a quoted phrase can
    // be found only by reading the file that the key names in the folder.
    int query_file(const std::string& key, const std::string& query) {
        const bloom_config config = search_config();
        BloomPtr f(bloom_index_string("", -1, config));
        return bloom_query_filter(f.get(), query.c_str(), -1, key.c_str(), dir.c_str(), nullptr,
                                  config, -1);
    }
    std::filesystem::path dir;
};

TEST_F(QueryPhrase, FoldsCaseAndAccentsButNotSpaces) {
    write("n.md", "\xEF\xBB\xBFThe cafe noir, and more.\nNext line");
    EXPECT_EQ(query_file("n.md", "\"Café Noir\""), 1);
    // Two spaces in the phrase do not match the single one in the file: white space is compared
    // exactly.
    EXPECT_EQ(query_file("n.md", "\"cafe  noir\""), 0);
    EXPECT_EQ(query_file("n.md", "\"more.\nNext\""), 1);
    EXPECT_EQ(query_file("n.md", "\"The cafe\""), 1); // the byte-order mark is not text
    EXPECT_EQ(query_file("n.md", "\"noir\" OR \"absent\""), 1);
    EXPECT_EQ(query_file("n.md", "NOT \"absent\""), 1);
    // A file that does not exist counts as one without the phrase, not as an error, so NOT turns
    // the answer into 1.
    EXPECT_EQ(query_file("missing.md", "\"cafe\""), 0);
    EXPECT_EQ(query_file("missing.md", "NOT \"cafe\""), 1);
}

TEST_F(QueryPhrase, ReadsOnlyRegularFilesWithoutNul) {
    // The length is 4 + 1 + 4 = 9 and has to be given, because the string would otherwise stop at
    // the NUL and hold just "cafe". The word stands before the NUL, so the 0 below shows that the
    // whole file is turned down and not just cut off there.
    write("nul.md", std::string("cafe\0noir", 9));
    write("empty.md", "");
    EXPECT_EQ(query_file("nul.md", "\"cafe\""), 0);
    EXPECT_EQ(query_file("empty.md", "\"cafe\""), 0);
    std::filesystem::create_directory(dir / "folder.md");
    EXPECT_EQ(query_file("folder.md", "\"cafe\""), 0);
    // A FIFO would block a plain read forever.
    ASSERT_EQ(mkfifo((dir / "pipe.md").c_str(), 0600), 0);
    EXPECT_EQ(query_file("pipe.md", "\"cafe\""), 0);
}

TEST(QueryPhraseText, TextAndSubstringHelpers) {
    EXPECT_TRUE(bloom_query_quote("Crème Brûlée", -1, "creme brulee", -1));
    EXPECT_FALSE(bloom_query_quote(nullptr, -1, "x", -1));
    // Nothing is found in an empty text, but an empty phrase is found in any text that has
    // content.
    EXPECT_FALSE(exact_match_string_case_insensitive("", -1, "x", -1));
    EXPECT_TRUE(exact_match_string_case_insensitive("abc", -1, "", -1));
    // The broken byte comes after "ab", yet the text is rejected as a whole instead of being
    // searched up to that point.
    EXPECT_FALSE(exact_match_string_case_insensitive("ab\xC3", -1, "ab", -1));
    EXPECT_TRUE(exact_match_string("haystack", "st"));
    // Unlike the helper above, this one compares bytes and does not fold case.
    EXPECT_FALSE(exact_match_string("haystack", "ST"));
    EXPECT_FALSE(exact_match_string(nullptr, "x"));
    // The same folding applies when the phrase arrives through a full query and the text is passed
    // in directly.
    EXPECT_EQ(run("Crème brûlée", "\"CREME BRULEE\""), 1);
}

} // namespace

// A search field tells the user when the text is no whole query, which matches nothing.
TEST(BloomQuery, IncompleteQueriesAreToldApart) {
    // The empty query counts as complete because it matches every note. Operators without a right
    // side, open brackets and a lone quote are the states a field passes through while the user is
    // still typing.
    const std::pair<const char*, bool> cases[] = {
        {"", true},           {"alpha", true},     {"alpha AND beta", true},
        {"\"a phrase\"", true}, {"(alpha OR beta)", true}, {"NOT alpha", true},
        {"alpha AND", false}, {"(", false},        {"\"", false},
        {"(alpha", false},    {"alpha OR", false},
    };
    // Length -1 lets the function find the end of the query itself.
    for (const auto& [query, complete] : cases)
        EXPECT_EQ(bloom_query_is_complete(query, -1), complete) << query;
}
