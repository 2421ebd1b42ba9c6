// SPDX-License-Identifier: MIT
// The array of cached blocks beside the chain: its changes, made anywhere and in any
// order, must leave the entries a plain array would hold; and a walk along it must visit
// exactly the chain, also where the array missed a change.
#include "editor/block_order.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// Blocks that live as long as the test, linked as asked.
struct Blocks {
    std::deque<token> all;
    token* make() {
        all.emplace_back();
        token_init(&all.back(), 0, all.size(), 1);
        return &all.back();
    }
    // A chain of `n` new blocks; null when n is 0.
    token* chain(size_t n, std::vector<token*>* made) {
        token* head = nullptr;
        token* last = nullptr;
        for (size_t i = 0; i < n; ++i) {
            token* t = make();
            made->push_back(t);
            if (last) {
                last->next = t;
                t->set_prev(last);
            } else {
                head = t;
            }
            last = t;
        }
        if (head) head->set_tail(last);
        return head;
    }
};

void expectEntries(const BlockOrder& order, const std::vector<token*>& model) {
    ASSERT_TRUE(order.valid());
    ASSERT_EQ(order.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(order.at(i), model[i]) << "entry " << i;
}

TEST(BlockOrderTest, ChangesAnywhereLeaveTheEntriesOfAPlainArray) {
    struct Change {
        const char* name;
        size_t from, to, added;
    };
    // From a chain of 100 blocks. The gap moves forward, back, to both ends; one change
    // puts in more than the array has room for.
    const Change changes[] = {
        {"one block for one, at the front", 0, 1, 1},
        {"two for three, further on", 10, 12, 3},
        {"front to back, as a command's runs", 20, 21, 2},
        {"front to back again", 40, 40, 1},
        {"back before the last change", 5, 7, 0},
        {"at the very end", 101, 101, 4},
        {"the last blocks taken away", 90, 105, 0},
        {"many more than the room left", 30, 31, 2500},
        {"back to the front, taking many", 0, 1000, 5},
        {"everything", 0, 1594, 0},
        {"into nothing", 0, 0, 3},
    };
    Blocks blocks;
    std::vector<token*> model;
    BlockOrder order;
    order.assign(blocks.chain(100, &model), nullptr);
    expectEntries(order, model);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.to, model.size());
        std::vector<token*> added;
        token* chain = blocks.chain(c.added, &added);
        order.replace(c.from, c.to, chain);
        model.erase(model.begin() + ptrdiff_t(c.from), model.begin() + ptrdiff_t(c.to));
        model.insert(model.begin() + ptrdiff_t(c.from), added.begin(), added.end());
        expectEntries(order, model);
        // Each block is found from anywhere, before or after it.
        for (size_t i = 0; i < model.size(); i += 7)
            for (const size_t near : {size_t(0), i / 2, i, model.size() - 1, size_t(100000)})
                ASSERT_EQ(order.find(model[i], near), i) << "entry " << i << " from " << near;
        EXPECT_EQ(order.find(blocks.make(), 3), BlockOrder::npos);
    }
}

TEST(BlockOrderTest, AWalkVisitsTheChainAlsoWhereTheArrayMissedAChange) {
    Blocks blocks;
    std::vector<token*> map, detached;
    token* head = blocks.chain(200, &map);
    token* rest = blocks.chain(50, &detached);
    BlockOrder order;
    order.assign(head, rest);
    auto visitAll = [&](token* from) {
        std::vector<token*> seen;
        token* last = order.follow(from, [&](token* t) {
            seen.push_back(t);
            return true;
        });
        EXPECT_EQ(last, seen.back());
        return seen;
    };
    // The map and the detached blocks are two chains: a walk ends with its chain.
    EXPECT_EQ(visitAll(head), map);
    EXPECT_EQ(visitAll(rest), detached);
    EXPECT_TRUE(order.valid());
    // Stopped by the visit, it returns the block the visit refused.
    EXPECT_EQ(order.follow(map[10], [&](token* t) { return t != map[150]; }), map[150]);

    // Block 120 of the map is swapped for another behind the array's back, and block
    // 121 taken out: the walk follows the chain, and the array is given up.
    token* other = blocks.make();
    map[119]->next = other;
    other->set_prev(map[119]);
    other->next = map[122];
    map[122]->set_prev(other);
    std::vector<token*> chain(map.begin(), map.begin() + 120);
    chain.push_back(other);
    chain.insert(chain.end(), map.begin() + 122, map.end());
    EXPECT_EQ(visitAll(head), chain);
    EXPECT_FALSE(order.valid());
    // Given up, it is only the chain.
    EXPECT_EQ(visitAll(head), chain);

    // A walk from a block the array does not know gives it up too.
    order.assign(head, nullptr);
    ASSERT_TRUE(order.valid());
    std::vector<token*> loose;
    token* apart = blocks.chain(3, &loose);
    EXPECT_EQ(visitAll(apart), loose);
    EXPECT_FALSE(order.valid());
}

} // namespace
