// SPDX-License-Identifier: MIT
#include "processor/trie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Hit = std::tuple<size_t, size_t, int>; // start, length, match type

std::vector<Hit> hits_of(const trie_match* head) {
    std::vector<Hit> hits;
    if (head)
        for (const trie_match* m = head->next; m; m = m->next)
            hits.emplace_back(m->start, m->len, m->match_type);
    return hits;
}

// The leftmost-longest hits as the array form gives them, into an array that held
// hits of an earlier search.
std::vector<Hit> kept_hits(const trie* t, const std::string& text, size_t start, size_t len) {
    std::vector<trie_match> found(3, trie_match{9, 9, 9, nullptr, nullptr});
    ac_trie_leftmost_longest_hits(t, text.c_str(), start, len, found);
    std::vector<Hit> hits;
    for (const trie_match& m : found) {
        EXPECT_EQ(m.next, nullptr);
        EXPECT_EQ(m.prev, nullptr);
        hits.emplace_back(m.start, m.len, m.match_type);
    }
    return hits;
}

// The same selection as the batched form hands it over.
std::vector<Hit> batched_hits(const trie* t, const std::string& text, size_t start, size_t len) {
    std::vector<trie_match> work(2, trie_match{9, 9, 9, nullptr, nullptr});
    std::vector<Hit> hits;
    ac_trie_leftmost_longest_batches(
        t, text.c_str(), start, len, work,
        [](void* all, const trie_match* batch, size_t count) {
            for (size_t i = 0; i < count; ++i)
                static_cast<std::vector<Hit>*>(all)->emplace_back(batch[i].start, batch[i].len,
                                                                  batch[i].match_type);
            return true;
        },
        &hits);
    return hits;
}

TriePtr make_trie(const std::vector<std::pair<std::string, uint16_t>>& patterns) {
    TriePtr t(trie_new(0));
    for (const auto& [pattern, type] : patterns)
        EXPECT_TRUE(trie_insert(t.get(), pattern.c_str(), type));
    ac_trie_prepare(t.get());
    return t;
}

// Every hit, then the leftmost-longest selection, for one pattern set per row.
TEST(Trie, SearchTable) {
    const std::vector<std::pair<std::string, uint16_t>> classic = {
        {"he", 1}, {"she", 2}, {"his", 3}, {"hers", 4}};
    const std::vector<std::pair<std::string, uint16_t>> nested = {{"ab", 1}, {"abc", 2}};
    const std::vector<std::pair<std::string, uint16_t>> inner = {{"bc", 1}, {"abcd", 2}};
    const std::vector<std::pair<std::string, uint16_t>> critic = {
        {"{++", 1}, {"++}", 2}, {"{--", 3}, {"--}", 4},  {"{~~", 5}, {"~>", 6},
        {"~~}", 7}, {"{==", 8}, {"==}", 9}, {"{>>", 10}, {"<<}", 11}};
    struct Row {
        const std::vector<std::pair<std::string, uint16_t>>& patterns;
        std::string text;
        size_t start, len;
        std::vector<Hit> all, leftmost_longest;
    } rows[] = {
        {classic, "ushers", 0, 6, {{1, 3, 2}, {2, 2, 1}, {2, 4, 4}}, {{1, 3, 2}}},
        {classic,
         "his hers",
         0,
         SIZE_MAX,
         {{0, 3, 3}, {4, 2, 1}, {4, 4, 4}},
         {{0, 3, 3}, {4, 4, 4}}},
        {classic, "ushers", 2, 4, {{2, 2, 1}, {2, 4, 4}}, {{2, 4, 4}}}, // no hit before the range
        {classic, "ushers", 0, 4, {{1, 3, 2}, {2, 2, 1}}, {{1, 3, 2}}}, // none past its end
        {classic,
         std::string("she\0he", 6),
         0,
         6,
         {{0, 3, 2}, {1, 2, 1}},
         {{0, 3, 2}}}, // a NUL ends the search
        {nested, "xabc", 0, 4, {{1, 2, 1}, {1, 3, 2}}, {{1, 3, 2}}},
        {nested, "abab", 0, 4, {{0, 2, 1}, {2, 2, 1}}, {{0, 2, 1}, {2, 2, 1}}},
        {inner, "abcd", 0, 4, {{1, 2, 1}, {0, 4, 2}}, {{0, 4, 2}}},
        {critic,
         "a{++b++}{~~c~>d~~}",
         0,
         SIZE_MAX,
         {{1, 3, 1}, {5, 3, 2}, {8, 3, 5}, {12, 2, 6}, {15, 3, 7}},
         {{1, 3, 1}, {5, 3, 2}, {8, 3, 5}, {12, 2, 6}, {15, 3, 7}}},
        {critic, "{--}", 0, SIZE_MAX, {{0, 3, 3}, {1, 3, 4}}, {{0, 3, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TriePtr t = make_trie(row.patterns);
        const std::string& text = row.text;
        MatchPtr all(ac_trie_search(t.get(), text.c_str(), row.start, row.len));
        EXPECT_EQ(hits_of(all.get()), row.all);
        ASSERT_TRUE(all);
        EXPECT_EQ(all->len, 0u); // the head element
        EXPECT_EQ(match_count(all.get()), row.all.size());
        MatchPtr kept(ac_trie_leftmost_longest_search(t.get(), text.c_str(), row.start, row.len));
        EXPECT_EQ(hits_of(kept.get()), row.leftmost_longest);
        EXPECT_EQ(kept_hits(t.get(), text, row.start, row.len), row.leftmost_longest);
        EXPECT_TRUE(ac_trie_occurs_in(t.get(), text.c_str(), row.start, row.len));
    }
}

TEST(Trie, SearchWithoutHitsGivesNull) {
    TriePtr t = make_trie({{"he", 1}});
    EXPECT_EQ(ac_trie_search(t.get(), "ushers", 0, 0), nullptr);
    EXPECT_EQ(ac_trie_search(t.get(), "xyz", 0, 3), nullptr);
    EXPECT_EQ(ac_trie_leftmost_longest_search(t.get(), "xyz", 0, 3), nullptr);
    EXPECT_TRUE(kept_hits(t.get(), "xyz", 0, 3).empty());
    EXPECT_TRUE(kept_hits(t.get(), "ushers", 0, 0).empty());
    EXPECT_TRUE(kept_hits(nullptr, "ushers", 0, 6).empty());
    EXPECT_EQ(ac_trie_search(nullptr, "he", 0, 2), nullptr);
    EXPECT_EQ(ac_trie_search(t.get(), nullptr, 0, 2), nullptr);
    // Whether a hit occurs at all: none in these ranges, though "he" stands around them.
    for (const auto& [start, len] : {std::pair<size_t, size_t>{0, 2}, {2, 4}, {2, 0}})
        EXPECT_FALSE(ac_trie_occurs_in(t.get(), "xhexyh", start, len)) << start << "+" << len;
    EXPECT_TRUE(ac_trie_occurs_in(t.get(), "xhexyh", 1, 2));
    EXPECT_FALSE(ac_trie_occurs_in(t.get(), std::string("x\0he", 4).c_str(), 0, 4)); // a NUL
    EXPECT_FALSE(ac_trie_occurs_in(nullptr, "he", 0, 2));
}

TEST(Trie, InsertAndLookUp) {
    TriePtr t(trie_new(0));
    EXPECT_EQ(t->size, 256u);
    EXPECT_EQ(t->next_empty, 1u);
    EXPECT_EQ(TriePtr(trie_new(1))->size, 256u);
    EXPECT_EQ(TriePtr(trie_new(2))->size, 2u);

    EXPECT_FALSE(trie_insert(nullptr, "a", 1));
    EXPECT_FALSE(trie_insert(t.get(), nullptr, 1));
    EXPECT_FALSE(trie_insert(t.get(), "", 1));

    EXPECT_TRUE(trie_insert(t.get(), "abc", 1));
    EXPECT_TRUE(trie_insert(t.get(), "abc", 7)); // the same node, the later type
    EXPECT_TRUE(trie_insert(t.get(), "ab", 2));  // a prefix marks an inner node
    EXPECT_EQ(t->next_empty, 4u);
    EXPECT_EQ(trie_search_match_type(t.get(), "abc"), 7);
    EXPECT_EQ(trie_search_match_type(t.get(), "ab"), 2);
    EXPECT_EQ(trie_search_match_type(t.get(), "a"), 0);
    EXPECT_EQ(trie_search_match_type(t.get(), ""), 0); // the root
    EXPECT_EQ(trie_search_match_type(t.get(), "abd"), TRIE_NO_PATH);
    EXPECT_EQ(t->node[trie_search(t.get(), "abc")].len, 3);

    const size_t ab = trie_search(t.get(), "ab");
    EXPECT_EQ(trie_node_search(t.get(), ab, "c"), trie_search(t.get(), "abc"));
    EXPECT_EQ(trie_node_search(t.get(), ab, ""), ab);
    EXPECT_EQ(trie_node_search(t.get(), ab, "x"), TRIE_NOT_FOUND);
    EXPECT_EQ(trie_search(t.get(), "x"), TRIE_NOT_FOUND);
    EXPECT_EQ(trie_search(t.get(), ""), 0u);
    EXPECT_EQ(trie_search(nullptr, "a"), 0u);

    // Below a node, the length counts the starting depth.
    EXPECT_TRUE(trie_node_insert(t.get(), ab, "xy", 5, 2));
    EXPECT_EQ(t->node[trie_search(t.get(), "abxy")].len, 4);
    EXPECT_EQ(t->node[trie_search(t.get(), "abxy")].c, 'y');
    EXPECT_FALSE(trie_node_insert(t.get(), 999, "x", 1, 0)); // no such node
}

TEST(Trie, GrowingKeepsLinksValid) {
    TriePtr t(trie_new(2));
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i)
        words.push_back("w" + std::to_string(i * 7919) + "z");
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_TRUE(trie_insert(t.get(), words[i].c_str(), static_cast<uint16_t>(i + 1)));
    EXPECT_GT(t->next_empty, 256u);
    EXPECT_GE(t->size, t->next_empty);
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(trie_search_match_type(t.get(), words[i].c_str()), i + 1) << words[i];
}

TEST(Trie, FailureLinksAreLongestSuffixes) {
    TriePtr t = make_trie({{"he", 1}, {"she", 2}, {"his", 3}, {"hers", 4}});
    auto fail_of = [&](const char* path) { return t->node[trie_search(t.get(), path)].ac_fail; };
    EXPECT_EQ(fail_of("h"), 0u);
    EXPECT_EQ(fail_of("sh"), trie_search(t.get(), "h"));
    EXPECT_EQ(fail_of("she"), trie_search(t.get(), "he"));
    EXPECT_EQ(fail_of("hers"), trie_search(t.get(), "s"));
    EXPECT_EQ(fail_of("his"), trie_search(t.get(), "s"));
    EXPECT_EQ(fail_of("her"), 0u);
}

// Against the definitions on random pattern sets: each failure node is the
// longest proper suffix of the node's path that is a path, and the search reports,
// by end position and longest first, every occurrence of every pattern. Long
// patterns of three letters make deep tries of nodes with few children; short ones
// of twenty letters make nodes with more children than a node holds itself.
TEST(Trie, AgreesWithDefinitionOnRandomPatterns) {
    std::mt19937 random(1214);
    struct Alphabet {
        char last;
        size_t longest;
        uint16_t patterns;
    };
    for (const Alphabet& alphabet : {Alphabet{'c', 7, 25}, Alphabet{'t', 3, 400}})
        for (int round = 0; round < 20; ++round) {
            std::uniform_int_distribution<int> letter('a', alphabet.last);
            std::uniform_int_distribution<size_t> length(1, alphabet.longest);
            std::vector<std::pair<std::string, uint16_t>> patterns;
            for (uint16_t type = 1; type <= alphabet.patterns; ++type) {
                std::string p(length(random), 'a');
                for (char& ch : p)
                    ch = static_cast<char>(letter(random));
                patterns.emplace_back(p, type);
            }
            TriePtr t = make_trie(patterns);
            if (alphabet.last == 't') {
                EXPECT_GT(t->row_count, 1u); // the root's and more
            }

            // Paths of all nodes, breadth first from the root.
            std::vector<std::string> path(t->next_empty);
            std::vector<size_t> queue{0};
            for (size_t head = 0; head < queue.size(); ++head)
                for (unsigned b = 0; b < 256; ++b)
                    if (size_t child =
                            trie_child(t.get(), queue[head], static_cast<unsigned char>(b))) {
                        path[child] = path[queue[head]] + static_cast<char>(b);
                        queue.push_back(child);
                    }
            for (size_t i = 1; i < t->next_empty; ++i) {
                size_t expected = 0;
                for (size_t cut = 1; cut < path[i].size(); ++cut) {
                    const size_t s = trie_search(t.get(), path[i].substr(cut).c_str());
                    if (s != TRIE_NOT_FOUND) {
                        expected = s;
                        break;
                    }
                }
                EXPECT_EQ(t->node[i].ac_fail, expected) << path[i];
            }

            std::string text(60, 'a');
            for (char& ch : text)
                ch = static_cast<char>(letter(random));
            std::vector<Hit> expected;
            for (size_t end = 1; end <= text.size(); ++end)
                for (size_t len = end; len >= 1; --len) {
                    const uint16_t type =
                        trie_search_match_type(t.get(), text.substr(end - len, len).c_str());
                    if (type != 0 && type != TRIE_NO_PATH)
                        expected.emplace_back(end - len, len, type);
                }
            MatchPtr all(ac_trie_search(t.get(), text.c_str(), 0, text.size()));
            EXPECT_EQ(hits_of(all.get()), expected) << text;
            // Both forms of the leftmost-longest selection keep the same hits.
            MatchPtr kept(ac_trie_leftmost_longest_search(t.get(), text.c_str(), 0, text.size()));
            EXPECT_EQ(kept_hits(t.get(), text, 0, text.size()), hits_of(kept.get())) << text;

            // A trie this small is searched through its table of children; a large
            // one through its nodes, which must find the same.
            ASSERT_NE(t->table, nullptr);
            std::free(t->table);
            t->table = nullptr;
            MatchPtr through_nodes(ac_trie_search(t.get(), text.c_str(), 0, text.size()));
            EXPECT_EQ(hits_of(through_nodes.get()), expected) << text;
        }
}

// The array form of the leftmost-longest selection, made a piece at a time between
// the places where the matcher is back at its root, keeps what the list form keeps:
// on texts dense with overlapping hits of a two-letter alphabet (few such places),
// and with a third letter no pattern has (many).
TEST(Trie, PiecewiseAndWholeSelectionsAgree) {
    std::mt19937 random(3717);
    std::uniform_int_distribution<size_t> length(1, 8);
    std::uniform_int_distribution<uint16_t> patterns_in_set(1, 12);
    for (const char last_letter : {'b', 'c'}) {
        std::uniform_int_distribution<int> letter('a', last_letter);
        for (int round = 0; round < 400; ++round) {
            TriePtr t(trie_new(0));
            const uint16_t count = patterns_in_set(random);
            for (uint16_t type = 1; type <= count; ++type) {
                std::string p(length(random), 'a');
                for (char& ch : p)
                    ch = static_cast<char>('a' + letter(random) % 2);
                trie_insert(t.get(), p.c_str(), type);
            }
            ac_trie_prepare(t.get());
            std::string text(200, 'a');
            for (char& ch : text)
                ch = static_cast<char>(letter(random));
            MatchPtr kept(ac_trie_leftmost_longest_search(t.get(), text.c_str(), 3, 190));
            ASSERT_EQ(kept_hits(t.get(), text, 3, 190), hits_of(kept.get())) << text;
            ASSERT_EQ(batched_hits(t.get(), text, 3, 190), hits_of(kept.get())) << text;
            // The same pieces through the nodes, as a trie too large for a table is read.
            std::free(t->table);
            t->table = nullptr;
            ASSERT_EQ(kept_hits(t.get(), text, 3, 190), hits_of(kept.get())) << text;
            ASSERT_EQ(batched_hits(t.get(), text, 3, 190), hits_of(kept.get())) << text;
        }
    }
}

// A sink that stops the batched search gets no more batches; a text with fewer hits
// than a batch holds gets them in one.
TEST(Trie, BatchesStopWhenTheSinkSaysSo) {
    TriePtr t = make_trie({{"ab", 1}});
    std::vector<trie_match> work;
    for (const size_t uses : {size_t{3}, 5 * kTrieHitBatch}) {
        std::string text;
        for (size_t i = 0; i < uses; ++i)
            text += "ab ";
        std::vector<size_t> batches;
        ac_trie_leftmost_longest_batches(
            t.get(), text.c_str(), 0, text.size(), work,
            [](void* seen, const trie_match*, size_t count) {
                static_cast<std::vector<size_t>*>(seen)->push_back(count);
                return false;
            },
            &batches);
        ASSERT_EQ(batches.size(), 1u) << uses;
        EXPECT_EQ(batches[0], std::min(uses, kTrieHitBatch)) << uses;
    }
}

// Preparing and searching a very long self-overlapping pattern stays linear: a
// walk from the root for every suffix of every node would take cubic time, and a
// recursive walk would be as deep as the pattern.
TEST(Trie, VeryLongPattern) {
    const size_t n = 12000;
    const std::string pattern(n, 'a');
    TriePtr t(trie_new(0));
    ASSERT_TRUE(trie_insert(t.get(), pattern.c_str(), 1));
    ASSERT_TRUE(trie_insert(t.get(), "ab", 2));
    ac_trie_prepare(t.get());
    EXPECT_EQ(t->table, nullptr); // too large for a table: searched through the nodes
    EXPECT_EQ(t->node[trie_search(t.get(), pattern.c_str())].ac_fail,
              trie_search(t.get(), pattern.substr(1).c_str()));

    const std::string text = std::string(2 * n, 'a') + "b";
    MatchPtr all(ac_trie_search(t.get(), text.c_str(), 0, SIZE_MAX));
    EXPECT_EQ(match_count(all.get()), n + 2); // every start 0..n, then "ab"
    MatchPtr kept(ac_trie_leftmost_longest_search(t.get(), text.c_str(), 0, SIZE_MAX));
    EXPECT_EQ(hits_of(kept.get()), (std::vector<Hit>{{0, n, 1}, {n, n, 1}}));
    EXPECT_EQ(kept_hits(t.get(), text, 0, SIZE_MAX), hits_of(kept.get()));

    // A pattern too long for a node's length is refused whole.
    const size_t nodes = t->next_empty;
    EXPECT_FALSE(trie_insert(t.get(), std::string(70000, 'b').c_str(), 3));
    EXPECT_EQ(t->next_empty, nodes);
    EXPECT_FALSE(trie_node_insert(t.get(), 0, "b", 3, 65535));
}

TEST(Trie, MatchListOperations) {
    trie_match* head = match_new(0, 0, 0);
    trie_match* a = match_add(head, 1, 2, 3);
    trie_match* b = match_add(a, 4, 5, 6);
    match_add(b, 7, 8, 9);
    EXPECT_EQ(match_count(head), 3u);
    match_excise(b);
    EXPECT_EQ(hits_of(head), (std::vector<Hit>{{1, 2, 3}, {7, 8, 9}}));
    EXPECT_EQ(a->next->prev, a);
    trie_match* lone = match_add(nullptr, 1, 1, 1);
    EXPECT_EQ(lone->prev, nullptr);
    match_free(lone);
    match_free(head);
    EXPECT_EQ(match_count(nullptr), 0u);
}

TEST(Trie, DescriptionsOnStandardError) {
    TriePtr t = make_trie({{"ab", 4}, {"b", 1}});
    MatchPtr hits(ac_trie_search(t.get(), "xab", 0, 3));
    testing::internal::CaptureStderr();
    match_set_describe(hits.get(), "xab");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'ab'(4) at 1:3\n'b'(1) at 2:3\n");

    testing::internal::CaptureStderr();
    trie_to_graphviz(t.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "digraph dfa {\n"
                                                      "\"0\" -> \"1\" [label=\"a\"]\n"
                                                      "\"0\" -> \"3\" [label=\"b\"]\n"
                                                      "\"1\" -> \"2\" [label=\"b\"]\n"
                                                      "\"2\" [shape=doublecircle]\n"
                                                      "\"2\" -> \"3\" [label=\"fail\"]\n"
                                                      "\"3\" [shape=doublecircle]\n"
                                                      "}\n");
}

} // namespace
