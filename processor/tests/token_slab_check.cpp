// SPDX-License-Identifier: MIT
// The slab allocator behind token_new and token_free: every live token has its own
// record, freed records are reused, and tokens may be freed by another thread than
// the one that made them.
#include "processor/token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#error "this test must be built without AddressSanitizer to reach the slab allocator"
#endif

// A chain of `n` tokens under one parent, token i spanning [i, i + 1).
token* make_tree(size_t n) {
    token* parent = token_new(1, 0, 0);
    for (size_t i = 0; i < n; ++i)
        token_append_child(parent, token_new(2, i, 1));
    return parent;
}

TEST(TokenSlabs, LiveTokensHaveTheirOwnRecordsAndFreedOnesAreReused) {
    std::vector<token*> live;
    std::set<token*> seen;
    for (size_t i = 0; i < 20000; ++i) {
        token* t = token_new(3, i, i + 1);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(seen.insert(t).second) << "record handed out twice";
        live.push_back(t);
    }
    for (size_t i = 0; i < live.size(); ++i) {
        ASSERT_EQ(live[i]->start, i);
        ASSERT_EQ(live[i]->len, i + 1);
    }
    // Freed one by one, out of order, and made again, many times over: the records
    // are reused, so the memory in use stays bounded.
    for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < live.size(); i += 2)
            token_free(live[i]);
        for (size_t i = 1; i < live.size(); i += 2)
            token_free(live[i]);
        for (auto& t : live) {
            t = token_new(4, 0, 0);
            seen.insert(t);
        }
    }
    EXPECT_LT(seen.size(), 2 * live.size()) << "freed records were not reused";
    std::set<token*> distinct(live.begin(), live.end());
    EXPECT_EQ(distinct.size(), live.size());
    for (token* t : live)
        token_free(t);
}

TEST(TokenSlabs, CopiesAreOwnRecords) {
    token* original = token_new(5, 7, 9);
    token* copy = token_copy(original);
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->type, 5);
    EXPECT_EQ(copy->start, 7u);
    EXPECT_EQ(copy->len, 9u);
    token_free(original);
    EXPECT_EQ(copy->len, 9u);
    token_free(copy);
}

TEST(TokenSlabs, TreesMadeOnOneThreadAreFreedOnOthers) {
    constexpr int kRounds = 200;
    std::mutex lock;
    std::vector<token*> handed;
    bool done = false;
    std::thread maker([&] {
        for (int r = 0; r < kRounds; ++r) {
            token* tree = make_tree(500 + static_cast<size_t>(r));
            std::lock_guard<std::mutex> hold(lock);
            handed.push_back(tree);
        }
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    });
    std::vector<std::thread> freers;
    int freed = 0;
    for (int k = 0; k < 3; ++k)
        freers.emplace_back([&] {
            for (;;) {
                token* tree = nullptr;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    if (!handed.empty()) {
                        tree = handed.back();
                        handed.pop_back();
                    } else if (done) {
                        return;
                    }
                }
                if (!tree) {
                    std::this_thread::yield();
                    continue;
                }
                // The tree is intact when it arrives: its own records, its own spans.
                size_t i = 0;
                for (const token* c = tree->child; c; c = c->next, ++i)
                    ASSERT_EQ(c->start, i);
                ASSERT_EQ(tree->len, i);
                // Made again here, while the maker goes on, then freed.
                token* mine = make_tree(100);
                token_tree_free(tree);
                token_tree_free(mine);
                std::lock_guard<std::mutex> hold(lock);
                ++freed;
            }
        });
    maker.join();
    for (auto& f : freers)
        f.join();
    EXPECT_EQ(freed, kRounds);
}

// Tokens made in an arena are records of their own, untouched by frees while the
// arena lasts; ending it hands its records to the next arena, and tokens made after
// it come from the shared slabs again.
TEST(TokenArenas, RecordsLastUntilTheArenaEndsAndAreThenReused) {
    token_arena* arena = token_arena_begin();
    ASSERT_NE(arena, nullptr);
    std::vector<token*> made;
    std::set<token*> seen;
    for (size_t i = 0; i < 10000; ++i) {
        made.push_back(make_tree(3));
        EXPECT_TRUE(seen.insert(made.back()).second) << "record handed out twice";
        for (token* c = made.back()->child; c; c = c->next)
            EXPECT_TRUE(seen.insert(c).second) << "record handed out twice";
    }
    // Freeing inside the arena gives nothing back: every tree stays as it was.
    for (size_t i = 0; i < made.size(); i += 2)
        token_tree_free(made[i]);
    token* later = make_tree(3);
    EXPECT_EQ(seen.count(later), 0u);
    for (token* t : made)
        ASSERT_EQ(t->len, 3u);
    token_arena_end(arena);

    // Outside any arena, tokens come from the shared slabs again.
    token* shared = token_new(1, 0, 0);
    EXPECT_EQ(seen.count(shared), 0u);
    token_free(shared);

    // The next arena starts on a record of a finished one.
    token_arena* next = token_arena_begin();
    token* again = token_new(2, 0, 0);
    EXPECT_EQ(seen.count(again), 1u);
    token_arena_end(next);
}

TEST(TokenArenas, NestedArenasEndInnermostFirst) {
    token_arena* outer = token_arena_begin();
    token* a = token_new(1, 0, 0);
    token_arena* inner = token_arena_begin();
    token* b = token_new(1, 1, 0);
    token_arena_end(inner);
    // Back in the outer arena: its records follow on from `a`, untouched by the end
    // of the inner one.
    token* c = token_new(1, 2, 0);
    EXPECT_EQ(c, a + 1);
    EXPECT_NE(b, c);
    EXPECT_EQ(a->start, 0u);
    token_arena_end(outer);
}

// Copies and new tokens draw on the same run of an arena's records, and an inner
// arena that fills several slabs leaves the outer one to go on where it stopped.
// The inner arena's records may serve the outer one once it has ended.
TEST(TokenArenas, NewTokensAndCopiesShareNoRecordAcrossSlabs) {
    std::set<token*> outer_made;
    std::set<token*> inner_made;
    bool twice = false;
    token_arena* outer = token_arena_begin();
    token* first = token_new(1, 0, 0);
    outer_made.insert(first);
    token_arena* inner = token_arena_begin();
    for (size_t i = 0; i < 20000; ++i) {
        token* t = token_new(2, i, 1);
        for (token* made : {t, token_copy(t)})
            twice |= outer_made.count(made) || !inner_made.insert(made).second;
    }
    token_arena_end(inner);
    token* after = token_new(1, 1, 0);
    EXPECT_EQ(after, first + 1);
    twice |= !outer_made.insert(after).second;
    for (size_t i = 0; i < 20000; ++i) {
        token* t = token_copy(first);
        EXPECT_EQ(t->start, 0u);
        for (token* made : {t, token_new(3, i, 2)})
            twice |= !outer_made.insert(made).second;
    }
    EXPECT_FALSE(twice) << "record handed out twice";
    EXPECT_EQ(first->type, 1u);
    EXPECT_EQ(first->start, 0u);
    token_arena_end(outer);
}

// Threads with arenas of their own at the same time never share a record.
TEST(TokenArenas, ArenasOnSeveralThreadsShareNoRecord) {
    constexpr int kThreads = 4;
    std::mutex lock;
    std::set<token*> seen;
    bool shared = false;
    std::barrier all_made(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&] {
            token_arena* arena = token_arena_begin();
            std::vector<token*> mine;
            for (int i = 0; i < 20000; ++i)
                mine.push_back(token_new(1, static_cast<size_t>(i), 0));
            {
                std::lock_guard<std::mutex> hold(lock);
                for (token* t : mine)
                    shared |= !seen.insert(t).second;
            }
            all_made.arrive_and_wait(); // every arena is still alive here
            token_arena_end(arena);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(shared) << "record handed out twice";
    EXPECT_EQ(seen.size(), size_t{kThreads} * 20000);
}

} // namespace
