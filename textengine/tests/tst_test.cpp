// SPDX-License-Identifier: MIT
#include "textengine/tst.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

int marker; // payload of the listing trees

struct Tree {
    tst_node* root = nullptr;
    explicit Tree(std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            tst_insert(&root, key, &marker);
    }
    ~Tree() { tst_node_free(root); }
};

// Takes a heap list; "(null)" for NULL.
std::string take(char* list) {
    if (!list) return "(null)";
    std::string s(list);
    free(list);
    return s;
}

std::multiset<std::string> lines(const std::string& list) {
    std::multiset<std::string> out;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);)
        out.insert(line);
    return out;
}

TEST(TernarySearchTree, InsertSearchRemove) {
    int a = 1, b = 2, c = 3;
    tst_node* root = nullptr;
    EXPECT_EQ(tst_insert(&root, "", &a), nullptr);
    EXPECT_EQ(root, nullptr);
    tst_insert(&root, "ab", &a);
    tst_insert(&root, "ac", &b);
    EXPECT_EQ(tst_search(root, "ab"), &a);
    EXPECT_EQ(tst_search(root, "a"), nullptr); // on a path, not stored
    EXPECT_NE(tst_node_for_query(root, "a"), nullptr);
    EXPECT_EQ(tst_node_for_query(root, "x"), nullptr);
    // The same key again: one entry, the second payload.
    tst_insert(&root, "ab", &c);
    EXPECT_EQ(tst_search(root, "ab"), &c);
    EXPECT_EQ(take(tst_enumerate_prefix_matches(root, "a")), "ab\nac");

    EXPECT_EQ(tst_remove(&root, "ac"), &b);
    EXPECT_EQ(tst_search(root, "ac"), nullptr);
    EXPECT_EQ(tst_search(root, "ab"), &c);
    EXPECT_EQ(tst_remove(&root, "ac"), nullptr);
    EXPECT_EQ(tst_remove(&root, "abc"), nullptr);
    EXPECT_EQ(tst_remove(&root, "ab"), &c);
    EXPECT_NE(root, nullptr); // the root stays, emptied
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(root, "")), "");
    tst_node_free(root);
}

TEST(TernarySearchTree, LongestMatch) {
    int a = 1, b = 2;
    Tree tree{};
    tst_insert(&tree.root, "ab", &a);
    tst_insert(&tree.root, "abcd", &b);
    struct Case {
        const char* text;
        void* payload;
        uint64_t length;
    } cases[] = {
        {"abcdef", &b, 4}, {"abc", &a, 2}, {"ab", &a, 2}, {"a", nullptr, 0}, {"x", nullptr, 0}};
    for (const Case& c : cases) {
        uint64_t length = 99;
        EXPECT_EQ(tst_longest_match(tree.root, c.text, &length), c.payload) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
}

TEST(TernarySearchTree, ListingsInSignedByteOrder) {
    Tree tree{"then", "this", "th", "the", "\xC3\xA9lan", "apple", "net", "thin"};
    // Every byte of a UTF-8 letter is negative as a signed byte: it sorts first.
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(tree.root, "")),
              "\xC3\xA9lan\napple\nnet\nth\nthe\nthen\nthin\nthis");
    struct Case {
        const char* prefix;
        const char* expected;
    } prefixes[] = {{"th", "th\nthe\nthen\nthin\nthis"},
                    {"the", "the\nthen"},
                    {"thi", "thin\nthis"},
                    {"x", "(null)"},
                    {"", "(null)"},
                    {"ne", "net"},
                    {"net", "net"}};
    for (const Case& c : prefixes)
        EXPECT_EQ(take(tst_enumerate_prefix_matches(tree.root, c.prefix)), c.expected) << c.prefix;
    Tree unkeyed{"a"};
    tst_remove(&unkeyed.root, "a"); // the root node stays, without a key
    EXPECT_EQ(take(tst_enumerate_prefix_matches(unkeyed.root, "a")), "");
}

TEST(TernarySearchTree, SubsequenceMatches) {
    Tree tree{"then", "thin", "net", "tan", "Tune"};
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {{"tn", "Tune\ntan\nthen\nthin"},
                 {"TN", "Tune\ntan\nthen\nthin"},
                 {"hn", "then\nthin"},
                 {"zz", ""},
                 {"net", "net"}};
    for (const Case& c : cases)
        EXPECT_EQ(take(tst_enumerate_fuzzy_matches(tree.root, c.pattern)), c.expected) << c.pattern;
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(nullptr, "a")), "");
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(tree.root, nullptr)), "");
    Tree one{"solo"};
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(one.root, "")), "solo");
    EXPECT_EQ(take(tst_enumerate_prefix_matches(one.root, "s")), "solo");
    EXPECT_EQ(take(tst_enumerate_all_matches(one.root, "so", 1)), "solo");
}

TEST(TernarySearchTree, BoundedEditMatches) {
    Tree tree{"cat", "Cat", "cart", "act", "at", "cast", "dog", "ca", "cats"};
    // Budget 0: exactly the keys equal to the pattern, ASCII case aside.
    EXPECT_EQ(lines(take(tst_enumerate_levenshtein_matches(tree.root, "cat", 0))),
              (std::multiset<std::string>{"Cat", "cat"}));
    std::set<std::string> one;
    for (const std::string& w : lines(take(tst_enumerate_levenshtein_matches(tree.root, "cat", 1))))
        one.insert(w);
    // One insertion, deletion, substitution or transposition away.
    for (const char* near : {"cat", "Cat", "cart", "act", "at", "ca", "cats"})
        EXPECT_TRUE(one.count(near)) << near;
    EXPECT_FALSE(one.count("dog"));
    // The raw list ends each entry with LF; the sorted union has no final LF.
    std::string raw = take(tst_enumerate_levenshtein_matches(tree.root, "cat", 1));
    EXPECT_EQ(raw.back(), '\n');
    std::string all = take(tst_enumerate_all_matches(tree.root, "cat", 1));
    EXPECT_NE(all.back(), '\n');
    EXPECT_EQ(lines(all).count("cat"), 1u);
    EXPECT_TRUE(lines(all).count("cast")); // a subsequence match
    // A pattern used up by deletions never reads past its end.
    EXPECT_NO_FATAL_FAILURE(take(tst_enumerate_levenshtein_matches(tree.root, "c", 3)));
    EXPECT_NO_FATAL_FAILURE(take(tst_enumerate_levenshtein_matches(tree.root, "", 2)));
    EXPECT_EQ(take(tst_enumerate_levenshtein_matches(nullptr, "cat", 2)), "");
    // A huge budget is held to a few edits instead of walking without end.
    EXPECT_NO_FATAL_FAILURE(take(tst_enumerate_all_matches(tree.root, "cat", INT16_MAX)));
}

TEST(TernarySearchTree, WordListsAndDeduplication) {
    Tree tree{};
    core_add_completion_wordlist(&tree.root, "  alpha beta\n\n gamma \r\n\tdelta\n", &marker);
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(tree.root, "")), "alpha beta\ndelta\ngamma ");
    core_add_completion_wordlist(&tree.root, nullptr, &marker);
    core_add_completion_wordlist(nullptr, "x", &marker);
    EXPECT_EQ(take(deduplicate_word_list("pear\napple\npear\n  fig\n\napple")), "apple\nfig\npear");
    EXPECT_EQ(take(deduplicate_word_list("")), "");
    EXPECT_EQ(take(deduplicate_word_list(nullptr)), "(null)");
}

TEST(TernarySearchTree, ReversedKeys) {
    tst_node* root = nullptr;
    char* btw = strdup("by the way");
    char* tw = strdup("tw");
    EXPECT_TRUE(tst_reverse_insert(&root, "btw", btw));
    EXPECT_TRUE(tst_reverse_insert(&root, "tw", tw));
    EXPECT_FALSE(tst_reverse_insert(&root, "", tw));
    // A second payload for the same key is refused; the first stays.
    testing::internal::CaptureStderr();
    char* again = strdup("again");
    EXPECT_FALSE(tst_reverse_insert(&root, "btw", again));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Payload already set for TST node\n");
    free(again);
    EXPECT_EQ(tst_reverse_search(root, "btw"), btw);
    EXPECT_EQ(tst_reverse_search(root, "bt"), nullptr);

    uint64_t start = 99;
    EXPECT_EQ(tst_reverse_longest_match(root, "say btw", &start), btw);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(tst_reverse_longest_match(root, "xtw", &start), tw);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(tst_reverse_longest_match(root, "kw", &start), nullptr);
    EXPECT_EQ(tst_reverse_longest_match(root, "", &start), nullptr);
    EXPECT_EQ(tst_reverse_node_longest_match(root, "btw!", 2, &start), btw);
    EXPECT_EQ(start, 0u);
    tst_node_destroy(root); // frees both payloads

    char* reversed = string_reverse("abc");
    EXPECT_STREQ(reversed, "cba");
    free(reversed);
    EXPECT_EQ(string_reverse(nullptr), nullptr);
}

TEST(TernarySearchTree, LongKeysAreRefusedAndFreeingIsIterative) {
    int a = 1;
    tst_node* root = nullptr;
    const std::string limit(TST_MAX_KEY_LENGTH, 'k');
    const std::string over(TST_MAX_KEY_LENGTH + 1, 'k');
    EXPECT_NE(tst_insert(&root, limit.c_str(), &a), nullptr);
    EXPECT_EQ(tst_insert(&root, over.c_str(), &a), nullptr);
    EXPECT_FALSE(tst_reverse_insert(&root, over.c_str(), &a));
    EXPECT_EQ(tst_search(root, over.c_str()), nullptr);
    EXPECT_EQ(take(tst_enumerate_prefix_matches(root, "kkk")), limit); // fits the buffer
    EXPECT_EQ(tst_remove(&root, over.c_str()), nullptr);
    tst_node_free(root);

    // A 100 KB word in a list: refused, nothing written past a listing buffer.
    root = nullptr;
    std::string list(100 * 1024, 'w');
    list += "\nshort\n";
    core_add_completion_wordlist(&root, list.c_str(), &a);
    EXPECT_EQ(take(tst_enumerate_fuzzy_matches(root, "")), "short");
    tst_node_free(root);

    // A degenerate tree as deep as a key is long, freed without recursion: thousands of
    // keys of rising length down one eq chain, and a lo chain of every byte value.
    root = nullptr;
    for (size_t n = 1; n <= TST_MAX_KEY_LENGTH; n += 7)
        tst_insert(&root, std::string(n, 'd').c_str(), &a);
    for (int c = 127; c > 0; --c) {
        char key[2] = {static_cast<char>(c), 0};
        tst_insert(&root, key, &a);
    }
    tst_node_free(root);
}

} // namespace
