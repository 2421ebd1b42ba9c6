// SPDX-License-Identifier: MIT
// Token arenas as a conversion uses them: every token has its own slot, tokens made
// from an arena token come from the same arena, a token freed on its own gives its
// slot to the next token while a freed tree is left to the arena, and a cleared arena
// hands its slabs out again. Built without AddressSanitizer,
// which would make every token a heap block of its own.
#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/token_arena.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#error "this test must be built without AddressSanitizer to reach the arenas"
#endif

TEST(TokenArenas, TokensAndThoseMadeFromThemHaveTheirOwnSlotsInTheirArena) {
    token_arena arena;
    std::set<token*> seen;
    std::vector<token*> made;
    for (size_t i = 0; i < 20000; ++i) { // many slabs
        token* t = token_new_in(&arena, TEXT, i, 1);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(seen.insert(t).second) << "slot handed out twice";
        EXPECT_EQ(t->in_arena, 1);
        EXPECT_EQ(token_arena::of(t), &arena);
        made.push_back(t);
    }
    for (size_t i = 0; i < made.size(); ++i)
        ASSERT_EQ(made[i]->start, i);

    token* copy = token_copy(made[5]);
    token* parent = token_new_parent(made[6], BLOCK_PARA);
    token_split(made[7], 7, 0, STAR); // the token stays; a part is made after it
    for (token* t : {copy, parent, made[7]->next}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->in_arena, 1);
        EXPECT_EQ(token_arena::of(t), &arena);
        EXPECT_TRUE(seen.insert(t).second);
    }
    token_tree_free(parent); // nothing: the arena frees it
    EXPECT_EQ(parent->child, made[6]);
}

TEST(TokenArenas, FreedTokensGiveTheirSlotsToTheNextOnes) {
    token_arena arena;
    token* first = token_new_in(&arena, TEXT, 0, 1);
    token* parent = token_new_parent(token_new_like(first, TEXT, 1, 1), BLOCK_PARA);
    token_append_child(parent, token_new_like(first, TEXT, 2, 1));
    token* grandchild = token_new_like(first, STAR, 1, 1);
    token_append_child(parent->child, grandchild);
    token* kept = token_new_like(first, TEXT, 3, 1);
    std::set<token*> freed{parent, parent->child, parent->child->next, grandchild};
    parent->next = kept; // a freed token's siblings stay
    token_free(parent);

    std::set<token*> reused;
    for (size_t i = 0; i < freed.size(); ++i) {
        token* t = token_new_like(first, TEXT, 9, 1);
        EXPECT_EQ(t->start, 9u);
        EXPECT_EQ(t->in_arena, 1);
        reused.insert(t);
    }
    EXPECT_EQ(reused, freed);
    token* fresh = token_new_like(first, TEXT, 9, 1);
    EXPECT_EQ(freed.count(fresh), 0u);
    EXPECT_NE(fresh, kept);
    EXPECT_EQ(kept->start, 3u);

    token_free(kept);
    arena.clear(); // forgets the freed slots with the rest
    EXPECT_EQ(token_new_in(&arena, TEXT, 0, 0), first);
}

TEST(TokenArenas, HeapTokensStayOnTheHeap) {
    token* t = token_new(TEXT, 0, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->in_arena, 0);
    token* part = t;
    token_split(part, 1, 2, STAR);
    token* parent = token_new_parent(t, BLOCK_PARA);
    EXPECT_EQ(parent->in_arena, 0);
    for (token* c = parent->child; c; c = c->next)
        EXPECT_EQ(c->in_arena, 0);
    token_tree_free(parent); // frees each token on its own
    token_tree_free(token_new_in(nullptr, TEXT, 0, 1));
}

TEST(TokenArenas, AClearedArenaHandsOutTheSameSlotsAgain) {
    token_arena arena;
    std::vector<token*> first;
    for (int i = 0; i < 3000; ++i)
        first.push_back(token_new_in(&arena, TEXT, 0, 0));
    arena.clear();
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(token_new_in(&arena, TEXT, 0, 0), first[i]) << i;
}

// A kept arena holds what its recent work needs: a large note's slabs stay while
// notes of its size follow, and go back once the work is small again.
TEST(TokenArenas, AClearedArenaKeepsWhatItsLastWorkNeeded) {
    token_arena arena;
    const auto work = [&arena](size_t tokens) {
        for (size_t i = 0; i < tokens; ++i)
            ASSERT_NE(token_new_in(&arena, TEXT, i, 1), nullptr);
        arena.clear();
    };
    constexpr size_t kLarge = 1'000'000; // about 40 MB of tokens
    work(kLarge);
    const size_t large = arena.reserved_bytes();
    EXPECT_GE(large, kLarge * sizeof(token));
    work(kLarge); // again: nothing given back or taken anew
    EXPECT_EQ(arena.reserved_bytes(), large);
    work(100);
    EXPECT_LE(arena.reserved_bytes(), size_t{6} << 20);
    EXPECT_GE(arena.reserved_bytes(), size_t{1} << 20); // a few MB stay
    work(kLarge); // and it grows again
    EXPECT_GE(arena.reserved_bytes(), kLarge * sizeof(token));
}

// A large work's slabs past its first few have all their pages in memory as soon as
// they are handed out, not page by page as tokens reach them: also the slabs of a
// chunk taken again after a small work gave the large work's chunks back.
TEST(TokenArenas, SlabsPastTheFirstFewHaveTheirPagesAsTheyAreHandedOut) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(kTokenSlabBytes % page, 0u);
    const auto resident = [page](const char* p) {
        unsigned char in = 0;
        return mincore(const_cast<char*>(p), page, &in) == 0 && (in & 1);
    };
    constexpr size_t kCheckedFrom = 8; // the first few slabs may fault page by page
    token_arena arena;
    const auto work = [&](size_t tokens, bool check) {
        const char* slab = nullptr;
        size_t slabs = 0;
        for (size_t i = 0; i < tokens; ++i) {
            token* t = token_new_in(&arena, TEXT, i, 1);
            ASSERT_NE(t, nullptr);
            const auto* at = reinterpret_cast<const char*>(
                reinterpret_cast<uintptr_t>(t) & ~(uintptr_t{kTokenSlabBytes} - 1));
            if (at == slab) continue;
            slab = at;
            if (check && ++slabs > kCheckedFrom) {
                ASSERT_TRUE(resident(slab + kTokenSlabBytes - page))
                    << "slab " << slabs << " of " << tokens << " tokens";
            }
        }
        arena.clear();
    };
    constexpr size_t kLarge = 1'000'000; // about 40 MB of tokens
    work(kLarge, true);
    work(100, false); // gives most chunks back
    work(100, false);
    work(kLarge, true);
}

TEST(TokenArenas, ArenasOnSeveralThreadsShareNoSlot) {
    constexpr int kThreads = 4;
    constexpr size_t kTokens = 50000; // past the small chunks, into large ones
    std::vector<std::vector<token*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&made, i] {
            token_arena arena;
            for (size_t n = 0; n < kTokens; ++n)
                made[i].push_back(token_new_in(&arena, TEXT, n, static_cast<size_t>(i)));
            for (size_t n = 0; n < kTokens; ++n)
                if (made[i][n]->start != n || made[i][n]->len != static_cast<uint32_t>(i) ||
                    token_arena::of(made[i][n]) != &arena)
                    made[i].clear();
            std::set<token*> distinct(made[i].begin(), made[i].end());
            if (distinct.size() != kTokens) made[i].clear();
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(made[i].size(), kTokens) << "thread " << i;
}

// The whole conversion gives the same document with its tokens in the caller's arena
// (a one-shot conversion) and in the engine's own (a parsed engine).
TEST(TokenArenas, AConversionInTheCallersArenaMatchesOneInTheEngines) {
    std::string note = "# Title\n\n";
    for (int i = 0; i < 400; ++i)
        note += "- item *" + std::to_string(i) + "* with [a link](http://x.org/" +
                std::to_string(i) + ") and `code`\n";
    note += "\n> quote\n> > deeper\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    CStringPtr arena_html(orv_string_convert(note.c_str(), EXT_NOTES | EXT_SMART, EXPORT_HTML, 0));
    OrvEnginePtr e(orv_engine_create_with_string(note.c_str(), EXT_NOTES | EXT_SMART));
    CStringPtr heap_html(orv_engine_convert(e.get(), EXPORT_HTML));
    ASSERT_TRUE(arena_html && heap_html);
    EXPECT_STREQ(arena_html.get(), heap_html.get());
    d_string_free(orv_engine_d_string(e.get()), true);
}

// A tree the engine keeps comes from its own arena, let go at the next parse; a tree
// handed to the caller comes from the heap, and outlives the engine.
TEST(TokenArenas, AnEnginesOwnTreeIsInItsArenaAndASubstringsIsTheCallers) {
    OrvEnginePtr e(orv_engine_create_with_string("# Head\n\n*a* b\n", EXT_NOTES));
    for (int round = 0; round < 3; ++round) {
        orv_engine_parse_string(e.get());
        ASSERT_NE(e->root, nullptr);
        EXPECT_EQ(e->root->in_arena, 1);
        EXPECT_EQ(e->root->child->in_arena, 1);
    }
    EXPECT_EQ(e->tokens, nullptr); // the engine's own arena is not left as the caller's
    TokenPtr kept(orv_engine_parse_substring(e.get(), 0, D_STRING_TO_END));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->in_arena, 0);
    EXPECT_EQ(kept->child->in_arena, 0);
    d_string_free(orv_engine_d_string(e.get()), true);
    e.reset();
    EXPECT_EQ(kept->type, DOCUMENT); // still there after the engine
}

} // namespace
