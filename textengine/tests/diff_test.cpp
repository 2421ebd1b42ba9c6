// SPDX-License-Identifier: MIT
#include "processor/char.h"
#include "processor/d_string.h"
#include "textengine/diff.h"
#include "textengine/tests/diff_runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string side(const Runs& runs, int skipped) {
    std::string s;
    for (const auto& [op, text] : runs)
        if (op != skipped) s += text;
    return s;
}

Runs diff_of(const std::string& a, const std::string& b) {
    DiffPtr d(dmp_diff_len(a.data(), b.data(), a.size(), b.size()));
    return runs_of(d.get());
}

TEST(Diff, Table) {
    struct Case {
        const char* a;
        const char* b;
        Runs expected;
    };
    const Case cases[] = {
        {"abc", "abc", {{E, "abc"}}},
        {"", "", {{E, ""}}},
        {"abc", "abd", {{E, "ab"}, {D, "c"}, {I, "d"}, {E, ""}}},
        {"xabcx", "xabx", {{E, "xab"}, {D, "c"}, {E, "x"}}},
        {"a", "xyz", {{E, ""}, {D, "a"}, {I, "xyz"}, {E, ""}}},
        {"abcdefghij",
         "XcdefghY",
         {{E, ""}, {D, "ab"}, {I, "X"}, {E, "cdefgh"}, {D, "ij"}, {I, "Y"}, {E, ""}}},
        {"The cat", "The big cat", {{E, "The "}, {I, "big "}, {E, "cat"}}},
        // Characters sharing their lead byte are replaced whole.
        {"\xC3\xA9", "\xC3\xA8", {{E, ""}, {D, "\xC3\xA9"}, {I, "\xC3\xA8"}, {E, ""}}},
        // ... and so are characters sharing their last byte.
        {"\xC3\xA9", "\xD4\xA9", {{E, ""}, {D, "\xC3\xA9"}, {I, "\xD4\xA9"}, {E, ""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diff_of(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(dmp_diff(nullptr, "x"), nullptr);
    EXPECT_EQ(dmp_diff_main("x", nullptr, 1, 0), nullptr);
}

TEST(Diff, RawDiffKeepsCommonEnds) {
    DiffPtr d(dmp_diff_main("xabcx", "xabx", 5, 4));
    EXPECT_EQ(runs_of(d.get()), (Runs{{E, "xab"}, {D, "c"}, {E, "x"}}));
}

TEST(Diff, HalfMatch) {
    dmp_halfmatch_record hm;
    ASSERT_TRUE(dmp_halfmatch("abcdefghij", "XcdefghY", 10, 8, &hm));
    EXPECT_EQ(hm.a_start, 2u);
    EXPECT_EQ(hm.b_start, 1u);
    EXPECT_EQ(hm.length, 6u);
    EXPECT_FALSE(dmp_halfmatch("abcdef", "xy", 6, 2, &hm)); // shorter than half
    EXPECT_FALSE(dmp_halfmatch("abc", "abd", 3, 3, &hm));   // too short
}

// The deleted character is 'é' and the equality after it starts inside the next
// character: moving bytes into an edit must put them into both texts.
TEST(Diff, Utf8CleanupKeepsBothTextsWhole) {
    const std::string a = "\xC3\xA9\xC3\xA8", b = "\xC3\xA8"; // "éè" -> "è"
    Runs raw = {{E, "\xC3"}, {D, "\xA9\xC3"}, {E, "\xA8"}};
    DiffPtr fixed(dmp_utf8_cleanup(list_of(raw)));
    Runs runs = runs_of(fixed.get());
    EXPECT_EQ(side(runs, I), a);
    EXPECT_EQ(side(runs, D), b);
    for (const auto& [op, text] : runs)
        EXPECT_EQ(utf8_check(text.c_str()), nullptr) << text;
    // The same texts through the whole diff.
    Runs full = diff_of(a, b);
    EXPECT_EQ(side(full, I), a);
    EXPECT_EQ(side(full, D), b);
}

TEST(Diff, CleanupMergesAndShifts) {
    struct Case {
        Runs in;
        Runs out;
    };
    const Case cases[] = {
        // Runs of edits are gathered, their common ends become equalities.
        {{{D, "a"}, {I, "abc"}, {D, "dc"}}, {{E, "a"}, {D, "d"}, {I, "b"}, {E, "c"}}},
        // Neighbouring equalities are joined.
        {{{E, "a"}, {E, "b"}, {I, "c"}}, {{E, "ab"}, {I, "c"}, {E, ""}}},
        // An edit that ends with its left equality slides left.
        {{{I, "q"}, {E, "a"}, {I, "ba"}, {E, "c"}}, {{E, ""}, {I, "qab"}, {E, "ac"}}},
        // An edit that starts with its right equality slides right.
        {{{E, "x"}, {E, "c"}, {I, "ab"}, {E, "a"}, {D, "q"}, {E, "z"}},
         {{E, "xc"}, {I, "ab"}, {E, "a"}, {D, "q"}, {E, "z"}}},
    };
    for (const Case& c : cases) {
        DiffPtr d(dmp_diff_cleanup(list_of(c.in)));
        Runs got = runs_of(d.get());
        EXPECT_EQ(side(got, I), side(c.in, I));
        EXPECT_EQ(side(got, D), side(c.in, D));
        EXPECT_EQ(got, c.out);
    }
}

TEST(Diff, SemanticScore) {
    struct Case {
        const char* left;
        const char* right;
        int score;
    };
    const Case cases[] = {{"a.", " b", 3},    {"a", "b", 0},         {"a\n", "b", 4},
                          {"", "x", 6},       {"a ", "b", 2},        {"a", "-b", 1},
                          {"ab\n\n", "c", 5}, {"\n\n", "c", 4},      {"x", "\n\ny", 5},
                          {"x", "\nX\ny", 4}, {"ab\r\n\r\n", "c", 5}};
    for (const Case& c : cases)
        EXPECT_EQ(semantic_score(c.left, c.right), c.score) << c.left << "|" << c.right;
}

TEST(Diff, SemanticCleanups) {
    // A short equality between larger changes is folded into them.
    DiffPtr d(dmp_semantic_cleanup(list_of({{D, "ab"}, {E, "c"}, {D, "de"}, {I, "xyz"}})));
    EXPECT_EQ(runs_of(d.get()), (Runs{{E, ""}, {D, "abcde"}, {I, "cxyz"}, {E, ""}}));
    // A single edit slides to a word boundary.
    DiffPtr l(
        dmp_semantic_lossless_cleanup(list_of({{E, "The c"}, {I, "ow and the c"}, {E, "at."}})));
    EXPECT_EQ(runs_of(l.get()), (Runs{{E, "The "}, {I, "cow and the "}, {E, "cat."}}));
    // It never stops inside a character: "é" + edit, sliding over a shared lead byte.
    DiffPtr u(
        dmp_semantic_lossless_cleanup(list_of({{E, "x "}, {I, "\xC3\xA9y "}, {E, "\xC3\xA9z"}})));
    for (const auto& [op, text] : runs_of(u.get()))
        EXPECT_EQ(utf8_check(text.c_str()), nullptr) << op << ":" << text;
}

TEST(Diff, CompactPatchChain) {
    const std::string twenty(20, 'q');
    patch* p = patch_new(list_of({{E, twenty}, {I, "x"}, {E, "abc"}, {D, "y"}}), 100, 100, 24, 24);
    PatchPtr chain(dmp_compact_patch_chain(p));
    const patch* first = chain.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(runs_of(first->diffs), (Runs{{E, std::string(15, 'q')}, {I, "x"}}));
    EXPECT_EQ(first->start1, 105u);
    EXPECT_EQ(first->length1, 15u); // the kept context and no deletion
    EXPECT_EQ(first->length2, 16u); // the kept context and the insertion
    const patch* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(runs_of(second->diffs), (Runs{{D, "y"}}));
    EXPECT_EQ(second->start1, 124u); // after "abc" in the text the first patch left
    EXPECT_EQ(second->length1, 1u);
    EXPECT_EQ(second->length2, 0u);
    EXPECT_EQ(second->next, nullptr);

    // A trailing equality after a change leaves an empty patch behind it.
    PatchPtr tail(dmp_compact_patch_chain(patch_new(list_of({{D, "a"}, {E, "bc"}}), 0, 0, 3, 2)));
    ASSERT_NE(tail->next, nullptr);
    EXPECT_EQ(tail->next->diffs, nullptr);
    EXPECT_EQ(tail->next->start1, 2u);
    EXPECT_EQ(tail->next->length1, 0u);
}

TEST(Diff, ListFunctions) {
    DiffPtr d(list_of({{D, "a"}, {I, "b"}, {E, "c"}, {D, "dd"}, {E, "e"}, {I, "f"}}));
    CStringPtr critic(dmp_critic_markup_from_diffs(d.get()));
    EXPECT_STREQ(critic.get(), "{~~a~>b~~}c{--dd--}e{++f++}");
    CStringPtr old_text(original_string_from_diffs(d.get()));
    CStringPtr new_text(modified_string_from_diffs(d.get()));
    EXPECT_STREQ(old_text.get(), "acdde");
    EXPECT_STREQ(new_text.get(), "bcef");
    EXPECT_EQ(diff_levenshtein(d.get()), 1u + 2u + 1u);
    // Old offsets and their new counterparts: inside an equality, inside a deletion,
    // and beyond the end.
    EXPECT_EQ(diff_modified_offset(d.get(), 1), 1u);
    EXPECT_EQ(diff_modified_offset(d.get(), 2), 2u);
    EXPECT_EQ(diff_modified_offset(d.get(), 3), 2u);
    EXPECT_EQ(diff_modified_offset(d.get(), 4), 2u);
    EXPECT_EQ(diff_modified_offset(d.get(), 7), 6u);
}

TEST(Diff, StringHelpers) {
    EXPECT_STREQ(sstrnstr("abcabd", "abd", 6, 3), "abd");
    EXPECT_EQ(sstrnstr("ab", "abc", 2, 3), nullptr);
    EXPECT_EQ(sstrnstr(nullptr, "a", 0, 1), nullptr);
    size_t p = 9, s = 9;
    dmp_modified_middle_of_string("abcxyzbc", "abcbc", &p, &s);
    EXPECT_EQ(p, 3u);
    EXPECT_EQ(s, 2u); // never overlaps the prefix
    dmp_modified_middle_of_string(nullptr, "x", &p, &s);
    EXPECT_EQ(p + s, 0u);
    EXPECT_EQ(dmp_common_suffix("xabc", "yabc"), 3u);
    EXPECT_TRUE(string_has_prefix("abc", nullptr));
    EXPECT_TRUE(string_has_suffix("abc", "bc"));
    EXPECT_FALSE(string_has_suffix("c", "bc"));
    struct Case {
        const char* text;
        size_t unfinished;
    };
    const Case cases[] = {{"a\xC3", 1},        {"a\xC3\xA9", 0}, {"\xE2\x82", 2},
                          {"\xF0\x9F\x98", 3}, {"\xA9\xA9", 0},  {"abc", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(diff_count_trailing_multibytes(c.text, strlen(c.text)), c.unfinished) << c.text;
}

// Random texts over a small alphabet with multibyte characters, so that diffs are
// full of shared lead and continuation bytes.
std::string random_text(std::mt19937& rng, size_t max_chars) {
    static const char* const pieces[] = {"a",
                                         "b",
                                         " ",
                                         "\n",
                                         "\xC3\xA9",
                                         "\xC3\xA8",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "\xF0\x9F\x98\x81"};
    std::uniform_int_distribution<size_t> len(0, max_chars), pick(0, 8);
    std::string s;
    for (size_t n = len(rng); n > 0; --n)
        s += pieces[pick(rng)];
    return s;
}

std::string mutate(std::mt19937& rng, std::string s) {
    std::uniform_int_distribution<int> edits(1, 4);
    for (int n = edits(rng); n > 0; --n) {
        std::string piece = random_text(rng, 6);
        size_t at = std::uniform_int_distribution<size_t>(0, s.size())(rng);
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
            ++at;
        s.insert(at, piece);
    }
    return s;
}

TEST(DiffProperty, RebuildsBothTextsAndKeepsCharactersWhole) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 600; ++round) {
        std::string a = random_text(rng, 40);
        std::string b = round % 2 ? mutate(rng, a) : random_text(rng, 40);
        Runs runs = diff_of(a, b);
        ASSERT_EQ(side(runs, I), a) << round;
        ASSERT_EQ(side(runs, D), b) << round;
        for (const auto& [op, text] : runs)
            ASSERT_EQ(utf8_check(text.c_str()), nullptr) << round << ": run cuts a character";
    }
}

TEST(DiffDeadline, RunningOutGivesOneReplacementThatIsStillExact) {
    std::mt19937 rng(7);
    std::string a, b;
    for (int i = 0; i < 20000; ++i)
        a += static_cast<char>('a' + rng() % 26);
    for (int i = 0; i < 20000; ++i)
        b += static_cast<char>('a' + rng() % 26);
    DiffPtr d(dmp_diff_len_within(a.data(), b.data(), a.size(), b.size(), 1e-9));
    Runs runs = runs_of(d.get());
    EXPECT_EQ(side(runs, I), a);
    EXPECT_EQ(side(runs, D), b);
    size_t edits = 0;
    for (const auto& [op, text] : runs)
        edits += op != E;
    EXPECT_EQ(edits, 2u); // one deletion plus one insertion
}

// A small diff is as fine whatever the deadline, so a patch or merge made on a busy
// machine is the one made on an idle one; texts just past the size may still settle.
TEST(DiffDeadline, SmallTextsAreNeverCoarse) {
    const std::string a = "one two three four five six seven eight nine ten eleven twelve";
    const std::string b = "one TWO three four five six SEVEN eight nine ten eleven TWELVE";
    DiffPtr idle(dmp_diff_len_within(a.data(), b.data(), a.size(), b.size(), 0));
    DiffPtr rushed(dmp_diff_len_within(a.data(), b.data(), a.size(), b.size(), 1e-9));
    EXPECT_EQ(runs_of(rushed.get()), runs_of(idle.get()));
    EXPECT_GT(runs_of(idle.get()).size(), 3u);

    const std::string z(DMP_DIFF_ALWAYS_EXACT_BYTES, 'z');
    const std::string la = z + a, lb = z + "#" + b; // common prefix aside, still past the size
    DiffPtr settled(dmp_diff_len_within(la.data(), lb.data(), la.size(), lb.size(), 1e-9));
    size_t edits = 0;
    for (const auto& [op, text] : runs_of(settled.get()))
        edits += op != E;
    EXPECT_EQ(edits, 2u);
}

} // namespace
