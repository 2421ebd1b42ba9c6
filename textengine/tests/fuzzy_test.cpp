// SPDX-License-Identifier: MIT
#include "textengine/fuzzy.h"

#include "textengine/tests/gw_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Checks fuzzy scoring, the ranking of newline-separated candidate lists, letter-case detection
// and transfer, the scored vector and the trimming of ranges. Ranking tests pass each returned
// list through one helper, which copies it and releases it with free, and turns a null into
// "(null)" so that it can't pass for an empty list. The other tests call the functions directly on
// literals, local buffers or a small text object.
std::string take(char* list) {
    std::string s(list ? list : "(null)");
    free(list);
    return s;
}

// The two scorers differ in just two rows: "ab" in "a_ab" gives 11 greedily and 13 with the
// search, and "st" in "test_string" gives -7 and 0. In no row is the search's score the lower one.
TEST(FuzzyRanking, Scores) {
    struct Case {
        const char* pattern;
        const char* candidate;
        int32_t greedy, recursive;
    } cases[] = {
        {"ab", "ab", 21, 21},      {"ab", "abc", 17, 17},        {"ab", "xab", 7, 7},
        {"ab", "a_b", 22, 22},     {"ab", "aXb", 12, 12},        {"fb", "fooBar", 11, 11},
        {"fb", "foo_bar", 15, 15}, {"fb", "foobar", 6, 6},       {"", "abc", -3, -3},
        {"abc", "ab", 21, 21},     {"xyz", "abc", -12, -12},     {"ab", "AB", 21, 21},
        {"th", "with", 3, 3},      {"aaa", "aaaaaa", 31, 31},    {"ab", "aab", 12, 12},
        {"ab", "a_ab", 11, 13},    {"st", "test_string", -7, 0}, {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fuzzy_match_score(c.pattern, c.candidate), c.greedy)
            << c.pattern << " / " << c.candidate;
        EXPECT_EQ(fuzzy_match_best_score(c.pattern, c.candidate), c.recursive)
            << c.pattern << " / " << c.candidate;
    }
    // A match needs the pattern's letters in order, whatever their case, and gaps are allowed:
    // "tn" is found in "Then", but "nt" is not found in "tan".
    EXPECT_TRUE(fuzzy_match("tn", "Then"));
    EXPECT_TRUE(fuzzy_match("", "x"));
    EXPECT_FALSE(fuzzy_match("nt", "tan"));
}

TEST(FuzzyRanking, LongRunsSaturateInsteadOfOverflowing) {
    // A run bonus of 4 << r leaves 32 bits at r = 30; long runs must still rank as the
    // best, never wrap to a negative score.
    for (size_t n : {29u, 31u, 40u, 100u, 4000u}) {
        // A word scored against itself is one unbroken run of n letters, so these lengths lie on
        // both sides of the shift limit and far beyond it.
        const std::string word(n, 'a');
        EXPECT_GT(fuzzy_match_score(word.c_str(), word.c_str()), 0) << n;
        EXPECT_GT(fuzzy_match_best_score(word.c_str(), word.c_str()), 0) << n;
    }
    const std::string long_word(4000, 'a');
    std::string list = "b\n" + long_word + "\nab";
    std::string ranked = take(sort_strings_by_fuzzy_match(long_word.c_str(), list.c_str(), true));
    // Only the head of the result is compared, which leaves the order of the two poor candidates
    // open.
    EXPECT_EQ(ranked.substr(0, long_word.size()), long_word);
    // A pattern of 100 KB is scored without deep recursion.
    const std::string huge(100 * 1024, 'q');
    EXPECT_GT(fuzzy_match_best_score(huge.c_str(), huge.c_str()), 0);
}

TEST(FuzzyRanking, RankingAndCase) {
    for (bool recursive : {false, true})
        EXPECT_EQ(take(sort_strings_by_fuzzy_match("th", "the\nwith\nthere", recursive)),
                  "the\nthere\nwith");
    // With nothing to match, shorter candidates rank first, and the final LF adds no empty
    // candidate.
    EXPECT_EQ(take(sort_strings_by_fuzzy_match("", "three\nto\none\n", true)), "to\none\nthree");
    EXPECT_EQ(take(sort_strings_by_fuzzy_match("x", "", true)), "");
    const std::string with_empty = take(sort_strings_by_fuzzy_match("x", "a\n\nb", true));
    // One byte each for a and b plus two separators make 4; an LF at the front means the empty
    // candidate was placed first.
    EXPECT_EQ(with_empty.size(), 4u); // the empty candidate is kept, and scores best
    EXPECT_EQ(with_empty[0], '\n');

    // The codes are 0 for no letters, 1 upper, 2 lower, 3 mixed and 4 title. A lone leading
    // capital counts as title, so "A" and "A1" give 4, while "1A" gives 1.
    struct Case {
        const char* word;
        int code;
    } cases[] = {{"", 0},   {"a", 2},  {"A", 4},  {"AA", 1}, {"aA", 3},  {"A1", 4},
                 {"1A", 1}, {"11", 0}, {"ab", 2}, {"1a", 2}, {"ABc", 3}, {"Ab", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(string_case(c.word, -1), c.code) << c.word;
    EXPECT_EQ(string_case("Ab", 1), CASE_TITLE); // the length limits the look
    EXPECT_TRUE(string_is_upper_case("AB", -1));
    EXPECT_TRUE(string_is_title_case("Ab", -1));

    struct Apply {
        const char* typed;
        const char* list;
        const char* expected;
    } applied[] = {{"Th", "thEre\nTHOSE", "There\nThose"},
                   {"TH", "thEre\nthose", "THERE\nTHOSE"},
                   {"tH", "thEre", "thEre"},
                   {"th", "thEre", "there"}, // completion leaves lower case alone
                   // An empty line (or the LF of a CR LF) ends the work.
                   {"TH", "ab\r\ncd", "AB\r\ncd"},
                   {"TH", "ab\n\ncd", "AB\n\ncd"}};
    for (const Apply& a : applied) {
        std::string buffer = a.list;
        // The case of what was typed is carried over to every line reached, and a mixed case such
        // as "tH" changes nothing. The work is done in place, hence the writable copy.
        apply_case_to_list(buffer.data(), -1, string_case(a.typed, -1));
        EXPECT_EQ(buffer, a.expected) << a.typed;
    }
    std::string limited = "abc\ndef";
    // A limit of 2 stops after two bytes, inside the first word.
    apply_case_to_list(limited.data(), 2, CASE_UPPER);
    EXPECT_EQ(limited, "ABc\ndef");
    std::string one = "hELLO";
    apply_case_to_string(one.data(), one.size(), CASE_TITLE);
    EXPECT_EQ(one, "Hello");
}

TEST(FuzzyRanking, VectorGrowsAndSorts) {
    vector* list = vector_new();
    EXPECT_EQ(list->capacity, 64u);
    char word[] = "w";
    // Even steps add INT32_MAX - i and odd ones INT32_MIN, so subtracting one score from another
    // would not fit in 32 bits. The word is a local array, which vector_free must not try to free.
    for (int i = 0; i < 200; ++i)
        vector_add(list, i % 2 ? INT32_MIN : INT32_MAX - i, word);
    EXPECT_EQ(list->count, 200u);
    // 64 doubled twice is 256, the first such size that holds 200 items.
    EXPECT_EQ(list->capacity, 256u);
    vector_sort(list); // extreme scores: no overflow in the comparison
    EXPECT_EQ(list->items[0].score, INT32_MAX);
    EXPECT_EQ(list->items[199].score, INT32_MIN);
    vector_free(list);
}

TEST(FuzzyRanking, TrimRanges) {
    GwPtr gw = make_gw("  ab\n", 0);
    range r{0, 5};
    gw_trim_whitespace_from_range(gw.get(), &r);
    // Two leading spaces and the final LF go, leaving the two letters at 2.
    EXPECT_TRUE(same_range(r, {2, 2}));
    range blank{0, 2};
    gw_trim_whitespace_from_range(gw.get(), &blank);
    // A range of nothing but blanks shrinks to an empty one at its end, and a range beyond the
    // five bytes of text stays as it was.
    EXPECT_TRUE(same_range(blank, {2, 0}));
    range outside{9, 1};
    gw_trim_whitespace_from_range(gw.get(), &outside);
    EXPECT_TRUE(same_range(outside, {9, 1}));
}

} // namespace
