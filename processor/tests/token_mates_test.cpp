// SPDX-License-Identifier: MIT
// Mates kept outside the token records: the arena's table on its own, and pairs as the
// pairing and grafting steps leave them, in heap tokens and in an arena's slots.
#include "processor/token.h"
#include "processor/token_arena.h"
#include "processor/token_mates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

TEST(TokenMateTable, AgreesWithAMapThroughGrowthOverwritesAndErasures) {
    // Keys are only addresses to the table: an array's records serve. Stores, overwrites
    // and erasures in a shuffled order, so that erasures shift entries of clusters that
    // wrap around the table's end, as the table grows from its first size many times.
    std::vector<token> keys(20000);
    token_mate_table table;
    std::unordered_map<const token*, token*> model;
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 120000; ++round) {
        const token* key = &keys[(next() >> 8) % keys.size()];
        token* mate = &keys[(next() >> 8) % keys.size()];
        if ((next() >> 12) % 3 == 0) {
            table.erase(key);
            model.erase(key);
        } else {
            ASSERT_TRUE(table.store(key, mate));
            model[key] = mate;
        }
        if (round % 10000 == 0 || round == 119999) {
            ASSERT_EQ(table.size(), model.size()) << "after " << round;
            for (const token& k : keys) {
                const auto found = model.find(&k);
                ASSERT_EQ(table.find(&k), found == model.end() ? nullptr : found->second)
                    << "key " << &k - keys.data() << " after " << round;
            }
        }
    }
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    for (const token& k : keys)
        ASSERT_EQ(table.find(&k), nullptr);
    ASSERT_TRUE(table.store(&keys[7], &keys[8]));
    EXPECT_EQ(table.find(&keys[7]), &keys[8]);
}

// A table of the size kept across conversions, cleared with entries still in it or
// with all of them erased already (whose slots then need no clearing), finds none of
// its old keys and takes new ones.
TEST(TokenMateTable, ClearedKeptTableFindsNoneOfItsKeys) {
    std::vector<token> keys(100);
    for (size_t left : {size_t{0}, size_t{1}, size_t{40}}) {
        token_mate_table table;
        for (token& k : keys)
            ASSERT_TRUE(table.store(&k, &keys[0]));
        for (size_t i = left; i < keys.size(); ++i)
            table.erase(&keys[i]);
        ASSERT_EQ(table.size(), left);
        table.clear();
        EXPECT_EQ(table.size(), 0u) << left << " left";
        for (const token& k : keys)
            ASSERT_EQ(table.find(&k), nullptr) << left << " left, key " << &k - keys.data();
        ASSERT_TRUE(table.store(&keys[3], &keys[4]));
        EXPECT_EQ(table.find(&keys[3]), &keys[4]);
        EXPECT_EQ(table.find(&keys[0]), nullptr);
    }
}

// Tokens on the heap, or in an arena's slots, which keep their mates apart differently.
struct Memory {
    const char* name;
    bool arena;
};

class PairMates : public testing::TestWithParam<Memory> {
  protected:
    // A line of tokens `a * b c * d` (one byte each, a blank between), in the memory.
    token* line() {
        token* parent = make(LINE_PLAIN, 0, 11);
        const unsigned short types[] = {TEXT, STAR, TEXT, TEXT, STAR, TEXT};
        for (size_t i = 0; i < 6; ++i)
            token_append_child(parent, token_new_like(parent, types[i], 2 * i, 1));
        return parent;
    }
    token* make(unsigned short type, size_t start, size_t len) {
        return token_new_in(arena_.get(), type, start, len);
    }
    // Mates the arena keeps in its table (none on the heap).
    size_t kept() const { return arena_ ? arena_->mates.size() : 0; }
    void free_tree(token* t) {
        if (!arena_) token_tree_free(t); // an arena's tokens go with it
    }

    std::unique_ptr<token_arena> arena_ = GetParam().arena ? token_arena::for_tree() : nullptr;
};

TEST_P(PairMates, AGraftedPairsMarkersFindEachOtherFromTheirPlaces) {
    // Paired, then grafted later (as emphasis is), or grafted as it is paired: either
    // way the markers are the container's ends and need nothing kept apart.
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "grafted as paired" : "paired, then grafted");
        token* parent = line();
        token* open = parent->child->next;
        token* close = open->next->next->next;
        token* pair = nullptr;
        if (at_once) {
            pair = token_graft_pair(open, close, PAIR_EMPHASIS);
        } else {
            ASSERT_TRUE(token_pair_mate(open, close));
            EXPECT_EQ(kept(), GetParam().arena ? 2u : 0u);
            pair = token_graft_run(open, close, PAIR_EMPHASIS);
        }
        ASSERT_EQ(pair, open);
        EXPECT_EQ(pair->mate(), nullptr);
        EXPECT_EQ(pair->unmatched, 0);
        token* opener = pair->child;
        EXPECT_EQ(opener->mate(), close);
        EXPECT_EQ(close->mate(), opener);
        EXPECT_EQ(opener->unmatched + close->unmatched, 0);
        EXPECT_EQ(kept(), 0u);

        // A copy of a marker takes its mate along, kept apart, as it no longer heads
        // the chain its mate ends; the original keeps finding it from its place.
        token* copy = token_copy(opener);
        EXPECT_EQ(copy->mate(), close);
        EXPECT_EQ(opener->mate(), close);
        EXPECT_EQ(close->mate(), opener);
        token_free(copy);
        EXPECT_EQ(kept(), 0u);
        free_tree(parent);
    }
}

TEST_P(PairMates, AMarkerMovedIntoAnInnerContainerIsFoundWhereItWent) {
    // A run from the opener to a token inside the pair is grafted again (a table cell,
    // a link's text): the opener's copy now heads the inner chain, and the closer no
    // longer ends a chain the opener heads, so both come to keep their mates apart.
    token* parent = line();
    token* open = parent->child->next;
    token* close = open->next->next->next;
    token* pair = token_graft_pair(open, close, PAIR_EMPHASIS);
    ASSERT_NE(pair, nullptr);
    token* opener = pair->child;
    token* inner = token_graft_run(opener, opener->next, PAIR_BRACKET);
    ASSERT_EQ(inner, opener);
    token* moved = inner->child;
    EXPECT_EQ(inner->mate(), nullptr);
    EXPECT_EQ(moved->mate(), close);
    EXPECT_EQ(close->mate(), moved);
    EXPECT_EQ(kept(), GetParam().arena ? 2u : 0u);

    // Unpaired, they keep nothing.
    moved->set_mate(nullptr);
    close->set_mate(nullptr);
    EXPECT_EQ(moved->mate(), nullptr);
    EXPECT_EQ(close->mate(), nullptr);
    EXPECT_EQ(kept(), 0u);
    free_tree(parent);
}

TEST_P(PairMates, AFreedTokensSlotServesANewTokenUnpaired) {
    token* a = make(STAR, 0, 1);
    token* b = make(STAR, 4, 1);
    ASSERT_TRUE(token_pair_mate(a, b));
    token_free(a);
    EXPECT_EQ(kept(), GetParam().arena ? 1u : 0u); // b's: it still names a
    token* c = make(STAR, 8, 1);                   // a's slot, in an arena
    EXPECT_EQ(c->mate(), nullptr);
    ASSERT_TRUE(token_pair_mate(c, b));
    EXPECT_EQ(c->mate(), b);
    EXPECT_EQ(b->mate(), c);
    token_free(c);
    token_free(b);
    EXPECT_EQ(kept(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Memories, PairMates,
                         testing::Values(Memory{"heap", false}, Memory{"arena", true}),
                         [](const testing::TestParamInfo<Memory>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
