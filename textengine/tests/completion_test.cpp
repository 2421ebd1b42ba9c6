// SPDX-License-Identifier: MIT
#include "textengine/completion.h"

#include "testsupport/notes.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/tst.h"
#include "textengine/word_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string take(char* list) {
    std::string s(list ? list : "(null)");
    free(list);
    return s;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    split_completion_words(text, [&](std::string_view w) { words.emplace_back(w); });
    return words;
}

std::vector<std::string> sorted_lines(const std::string& list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

using Words = std::vector<std::string>;

TEST(Completion, WordSplitting) {
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"The cat's cat-flap, the CAT. \xE4\xB8\xAD\xE6\x96\x87 abc\xE4\xB8\xAD\xE6\x96\x87",
         {"The", "cat's", "cat-flap", "the", "CAT", "\xE4\xB8\xAD", "\xE6\x96\x87",
          "abc\xE4\xB8\xAD\xE6\x96\x87"}},
        {"x2 3d \xC3\xA9lan", {"x", "d", "\xC3\xA9lan"}},
        {"don\xE2\x80\x99t", {"don", "t"}}, // U+2019 ends a run
        {"don't well--known rock-'n'-roll words'",
         {"don't", "well--known", "rock-'n'-roll", "words'"}},
        {"a\xE3\x80\x81"
         "b",
         {"a", "\xE3\x80\x81", "b"}},                               // U+3001: one CJK word
        {"\xF0\xA0\x80\x80z", {"\xF0\xA0\x80\x80", "z"}},           // U+20000: four bytes
        {"\xE1\xA2\x85\xE1\xA2\x86", {"\xE1\xA2\x85\xE1\xA2\x86"}}, // U+1885 U+1886: letters in 7.0
        {"a\xF0\x9E\xA4\x80"
         "b",
         {"a", "b"}},                                    // U+1E900 (Unicode 9): no letter
        {"caf\xC3\xA9\xCC\x81 x", {"caf\xC3\xA9", "x"}}, // a combining mark ends a run
        {"\xFF\xFEok \xC3", {"ok"}},                     // bytes that are not UTF-8
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

TEST(Completion, InternalListFollowsTheText) {
    GwPtr gw = make_gw("the cat sat ca", GLYPH_INTERNAL_COMPLETE);
    // The word being typed is in the text but is no completion of itself.
    EXPECT_EQ(take(gw_fuzzy_completions(gw.get(), "ca", true, false)), "cat");
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(gw->internal_words, "")), "cat\nsat\nthe");
    EXPECT_TRUE(gw->internal_words_valid);
    // An edit clears the flag; the next request rebuilds from the new text.
    gw_append(gw.get(), " cattle", UINT64_MAX);
    EXPECT_FALSE(gw->internal_words_valid);
    EXPECT_EQ(sorted_lines(take(gw_fuzzy_completions(gw.get(), "ca", true, false))),
              (Words{"cat", "cattle"}));
    EXPECT_EQ(take(gw_completions_for_prefix(gw.get(), "ca")), "cat\ncattle");
    EXPECT_EQ(take(gw_completions_for_prefix(gw.get(), "zz")), "(null)");
}

TEST(Completion, OutsideAndCustomLists) {
    GwPtr gw = make_gw("apple pie", GLYPH_INTERNAL_COMPLETE | GLYPH_EXTERNAL_COMPLETE);
    gw_add_completion_wordlist(gw.get(), "  apple\napricot\n\n");
    gw_add_completion_word(gw.get(), "ample");
    // A word in both lists is listed twice.
    EXPECT_EQ(sorted_lines(take(gw_fuzzy_completions(gw.get(), "ap", true, false))),
              (Words{"ample", "apple", "apple", "apricot"}));
    // Outside list first, then the note's own words, by prefix (internal first).
    EXPECT_EQ(take(gw_completions_for_prefix(gw.get(), "ap")), "apple\napple\napricot");
    gw_replace_completion_wordlist(gw.get(), "zebra");
    EXPECT_EQ(take(gw_fuzzy_completions(gw.get(), "zb", false, false)), "zebra");
    gw_replace_completion_words_from_text(gw.get(), "Quick, quick! quiet.");
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(gw->external_words, "")), "Quick\nquick\nquiet");
    gw_erase_completion_dict(gw.get());
    EXPECT_EQ(gw->external_words, nullptr);

    // The custom list keeps entries whole and applies no capitalisation.
    gw_add_custom_completion_word(gw.get(), "notes/Daily log.md");
    gw_add_custom_completion_word(gw.get(), "notes/dream.md");
    gw_add_custom_completion_word(gw.get(), "other.md");
    EXPECT_EQ(sorted_lines(take(gw_custom_fuzzy_completions(gw.get(), "DL", true, false))),
              (Words{"notes/Daily log.md"}));
    EXPECT_EQ(sorted_lines(take(gw_custom_fuzzy_completions(gw.get(), "", true, true))),
              (Words{"notes/Daily log.md", "notes/dream.md", "other.md"}));
    gw_erase_custom_completion_dict(gw.get());
    EXPECT_EQ(take(gw_custom_fuzzy_completions(gw.get(), "d", true, false)), "");
}

TEST(Completion, CaseRankingAndRefusals) {
    GwPtr gw = make_gw("", GLYPH_EXTERNAL_COMPLETE);
    gw_add_completion_wordlist(gw.get(), "there\nthe\nwith");
    EXPECT_EQ(take(gw_fuzzy_completions(gw.get(), "th", true, false)), "the\nthere\nwith");
    EXPECT_EQ(take(gw_fuzzy_completions(gw.get(), "Th", true, false)), "The\nThere\nWith");
    EXPECT_EQ(take(gw_fuzzy_completions(gw.get(), "TH", false, false)), "THE\nTHERE\nWITH");
    // Refusals: no object, no word, an empty word without the matching-empty flag.
    EXPECT_EQ(gw_fuzzy_completions(nullptr, "a", true, true), nullptr);
    EXPECT_EQ(gw_fuzzy_completions(gw.get(), nullptr, true, true), nullptr);
    EXPECT_EQ(gw_fuzzy_completions(gw.get(), "", true, false), nullptr);
    EXPECT_EQ(gw_custom_fuzzy_completions(gw.get(), "", true, false), nullptr);
    EXPECT_EQ(gw_all_completions(gw.get(), "", true, false, 2), nullptr);
    // With the flag, an empty word lists every entry, shortest first.
    EXPECT_EQ(take(gw_fuzzy_completions(gw.get(), "", true, true)), "the\nwith\nthere");
    // Bounded edits find a misspelling; the union finds both kinds, once each.
    EXPECT_EQ(take(gw_levenshtein_corrections(gw.get(), "wiht", true, false, 1)), "with");
    EXPECT_EQ(sorted_lines(take(gw_all_completions(gw.get(), "te", true, false, 1))),
              (Words{"the", "there"}));
    // Neither list consulted.
    GwPtr bare = make_gw("words here", 0);
    EXPECT_EQ(take(gw_fuzzy_completions(bare.get(), "w", true, false)), "");
    // A 100 KB word in the text is left out, not a crash.
    std::string text(100 * 1024, 'w');
    text += " wax";
    GwPtr big = make_gw(text, GLYPH_INTERNAL_COMPLETE);
    EXPECT_EQ(take(gw_fuzzy_completions(big.get(), "wa", true, false)), "wax");
}

} // namespace

// The listings the ranked calls make, kept between requests, follow every change of the
// lists: a word added, a list replaced or erased, the note edited.
TEST(Completion, KeptKeysFollowTheLists) {
    GwPtr gw = make_gw("the cat", GLYPH_INTERNAL_COMPLETE | GLYPH_EXTERNAL_COMPLETE);
    const auto all = [&](const char* typed) {
        return sorted_lines(take(gw_all_completions(gw.get(), typed, true, false, 0)));
    };
    gw_add_completion_word(gw.get(), "cart");
    EXPECT_EQ(all("ca"), (Words{"cart", "cat"}));
    gw_add_completion_wordlist(gw.get(), "cane\n");
    EXPECT_EQ(all("ca"), (Words{"cane", "cart", "cat"}));
    gw_add_completion_words_from_text(gw.get(), "camel");
    EXPECT_EQ(all("ca"), (Words{"camel", "cane", "cart", "cat"}));
    gw_replace_completion_wordlist(gw.get(), "cab");
    EXPECT_EQ(all("ca"), (Words{"cab", "cat"}));
    gw_replace_completion_words_from_text(gw.get(), "cap");
    EXPECT_EQ(all("ca"), (Words{"cap", "cat"}));
    gw_erase_completion_dict(gw.get());
    EXPECT_EQ(all("ca"), (Words{"cat"}));
    gw_replace(gw.get(), gw_length(gw.get()), 0, " cafe", 5);
    EXPECT_EQ(all("ca"), (Words{"cafe", "cat"}));
    EXPECT_EQ(sorted_lines(take(gw_fuzzy_completions(gw.get(), "ca", true, false))),
              (Words{"cafe", "cat"}));
}

// Over the words of real notes, the subsequence and union listings (from the tree or from
// its kept keys) are what sorting the raw matches of the two walks gives.
TEST(Completion, ListingsOverRealNotesMatchTheSortedWalks) {
    std::string text;
    for (const auto& path : test_notes()) {
        std::ifstream in(path, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        text += '\n';
        if (text.size() > (256 << 10)) break;
    }
    tst_node* tree = nullptr;
    int marker = 0;
    core_add_completion_words_from_text(&tree, text.c_str(), &marker);
    ASSERT_NE(tree, nullptr);
    DStringPtr every = make_d_string("");
    char key[TST_KEY_BUFFER_SIZE];
    tst_enumerate(tree, key, 0, every.get(), nullptr);
    const std::string keys(d_string_view(every.get()));
    for (const char* pattern : {"", "a", "e", "th", "Qu", "xz", "\xC3\xA9", "tion"}) {
        SCOPED_TRACE(pattern);
        DStringPtr fuzzy = make_d_string(""), edits = make_d_string("");
        tst_fuzzy_enumerate(tree, key, 0, pattern, fuzzy.get());
        tst_levenshtein_enumerate(tree, key, 0, pattern, edits.get(), 2, false);
        const std::string sorted_fuzzy = take(deduplicate_word_list(fuzzy->text));
        const std::string both = std::string(d_string_view(fuzzy.get())) + std::string(d_string_view(edits.get()));
        const std::string sorted_both = take(deduplicate_word_list(both.c_str()));
        EXPECT_EQ(take(tst_enumerate_fuzzy_matches(tree, pattern)), sorted_fuzzy);
        EXPECT_EQ(take(tst_fuzzy_matches_in_keys(keys, pattern)), sorted_fuzzy);
        EXPECT_EQ(take(tst_enumerate_all_matches(tree, pattern, 2)), sorted_both);
        EXPECT_EQ(take(tst_all_matches_in_keys(tree, keys, pattern, 2)), sorted_both);
    }
    tst_node_free(tree);
}
