// SPDX-License-Identifier: MIT
// Trees that hold their arena, as the editor's block cache keeps them: the top-level
// blocks of several parses, spliced into one chain with heap blocks, freed one by one
// on several threads. The arena must last exactly as long as its last block. These
// tests run in every build, with AddressSanitizer too (a tree's arena hands out slots
// there as well, so a block read after its arena went is reported) and under
// ThreadSanitizer.
#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/token_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Paragraphs, lists, quotes, a table, notes and links: blocks with deep subtrees,
// and a parse that keeps tokens in the engine (notes, links).
std::string note_of_blocks(int blocks) {
    std::string note;
    for (int i = 0; i < blocks; ++i) {
        switch (i % 5) {
        case 0:
            note += "Some *text* with a note[^n" + std::to_string(i) + "] and `code`.\n\n";
            break;
        case 1:
            note +=
                "- item **" + std::to_string(i) + "**\n- [a link][l" + std::to_string(i) + "]\n\n";
            break;
        case 2:
            note += "> a quote\n> > deeper, with _emphasis_\n\n";
            break;
        case 3:
            note += "| a | b |\n|---|---|\n| 1 | " + std::to_string(i) + " |\n\n";
            break;
        default:
            note += "[^n" + std::to_string(i - 4) + "]: The note.\n\n[l" + std::to_string(i - 3) +
                    "]: http://example.org/" + std::to_string(i) + "\n\n";
        }
    }
    return note;
}

// A parse whose tree holds `arena`, as the block cache makes it.
token* parse_held(orv_engine* e, std::unique_ptr<token_arena> arena) {
    e->tokens = arena.get();
    token* root = orv_engine_parse_substring(e, 0, D_STRING_TO_END);
    orv_engine_reset(e);
    e->tokens = nullptr;
    token_arena_hand_to_tree(std::move(arena), root);
    return root;
}

// The root's blocks, each unlinked from the others; the root is freed.
std::vector<token*> take_blocks(token* root) {
    std::vector<token*> blocks;
    for (token* t = root->child; t;) {
        token* next = t->next;
        t->next = nullptr;
        t->set_prev(nullptr);
        t->set_tail(t);
        blocks.push_back(t);
        t = next;
    }
    root->child = nullptr;
    token_tree_free(root);
    return blocks;
}

// Reads every token below a block (what the highlighter's walk reads).
uint64_t sum_of_spans(const token* t) {
    uint64_t sum = 0;
    for (; t; t = t->next)
        sum += t->start + t->len + sum_of_spans(t->child);
    return sum;
}

struct Parsed {
    OrvEnginePtr engine;
    TokenArenaPoolPtr pool{token_arena_pool::create()};
    explicit Parsed(const std::string& note)
        : engine(orv_engine_create_with_string(note.c_str(), EXT_NOTES | EXT_SMART)) {}
    ~Parsed() {
        if (engine) d_string_free(orv_engine_d_string(engine.get()), true);
    }
    token* parse() { return parse_held(engine.get(), pool->take()); }
};

TEST(TreeArenas, BlocksFreedOnSeveralThreadsLetTheArenaGoWithTheLast) {
    Parsed p(note_of_blocks(2000));
    ASSERT_TRUE(p.engine && p.pool);
    TokenPtr reference(orv_engine_parse_substring(p.engine.get(), 0, D_STRING_TO_END)); // heap
    std::vector<token*> blocks = take_blocks(p.parse());
    ASSERT_GT(blocks.size(), 1000u);
    uint64_t expected = 0;
    for (const token* t = reference->child; t; t = t->next)
        expected += t->start + t->len + sum_of_spans(t->child);

    // Each thread reads its blocks and frees them; the main thread keeps the last one.
    constexpr size_t kThreads = 4;
    token* kept = blocks.back();
    blocks.pop_back();
    std::vector<uint64_t> sums(kThreads);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (size_t b = i; b < blocks.size(); b += kThreads) {
                sums[i] += blocks[b]->start + blocks[b]->len + sum_of_spans(blocks[b]->child);
                token_tree_free(blocks[b]);
            }
        });
    for (auto& t : threads)
        t.join();
    uint64_t read = kept->start + kept->len + sum_of_spans(kept->child);
    for (uint64_t s : sums)
        read += s;
    EXPECT_EQ(read, expected);
    EXPECT_FALSE(p.pool->has_spare()) << "the arena went while a block still held it";
    token_tree_free(kept);
    EXPECT_TRUE(p.pool->has_spare()) << "the last block did not let the arena go";
}

// The cache's chain: blocks of two held trees and of the heap, in any order, and a
// chain that starts with a held block before heap ones. Freed as one chain, every heap
// block is freed (the leak checker sees any that is not) and both arenas go.
TEST(TreeArenas, ChainsMixingHeapBlocksAndTwoArenasAreFreedWhole) {
    const std::string note = note_of_blocks(40);
    Parsed first(note), second(note);
    std::vector<token*> a = take_blocks(first.parse());
    std::vector<token*> b = take_blocks(second.parse());
    TokenPtr heap_root(orv_engine_parse_substring(first.engine.get(), 0, D_STRING_TO_END));
    std::vector<token*> h = take_blocks(heap_root.release());
    ASSERT_GE(std::min({a.size(), b.size(), h.size()}), 6u);

    token* chain = nullptr;
    auto append = [&chain](token* t) {
        if (chain)
            token_chain_append(chain, t);
        else
            chain = t;
    };
    for (size_t i = 0; i < 3; ++i) { // heap, held, held, heap ...
        append(h[i]);
        append(a[i]);
        append(b[i]);
    }
    token* held_first = a[3];
    for (size_t i = 3; i < h.size(); ++i)
        token_chain_append(held_first, h[i]);
    for (size_t i = 4; i < a.size(); ++i)
        token_tree_free(a[i]);
    for (size_t i = 3; i < b.size(); ++i)
        token_tree_free(b[i]);

    token_tree_free(held_first); // the first arena is still held by the chain
    EXPECT_FALSE(first.pool->has_spare());
    EXPECT_FALSE(second.pool->has_spare());
    token_tree_free(chain);
    EXPECT_TRUE(first.pool->has_spare());
    EXPECT_TRUE(second.pool->has_spare());
}

// Copies and tokens made from a held block come from its arena and hold nothing:
// freeing them neither lets the arena go early nor leaves it held for good.
TEST(TreeArenas, TokensMadeFromAHeldBlockHoldNothing) {
    Parsed p(note_of_blocks(10));
    std::vector<token*> blocks = take_blocks(p.parse());
    ASSERT_GE(blocks.size(), 2u);
    token* copy = token_copy(blocks[0]);
    copy->child = nullptr;
    token* made = token_new_like(blocks[0], TEXT, 0, 1);
    token_append_child(blocks[1], token_new_like(blocks[1], TEXT, 0, 1)); // freed with it
    for (size_t i = 1; i < blocks.size(); ++i)
        token_tree_free(blocks[i]);
    token_free(copy);
    token_free(made);
    EXPECT_FALSE(p.pool->has_spare());
    token_tree_free(blocks[0]);
    EXPECT_TRUE(p.pool->has_spare());
}

// The pool hands the arena a tree let go to the next tree, with its memory; a pool
// whose owner let go lasts until the arenas it handed out are let go.
TEST(TreeArenas, TheArenaOfALetGoTreeServesTheNextAndOutlivesItsPoolsOwner) {
    Parsed p(note_of_blocks(400));
    token_tree_free(p.parse());
    ASSERT_TRUE(p.pool->has_spare());
    std::unique_ptr<token_arena> again = p.pool->take();
    EXPECT_FALSE(p.pool->has_spare());
    EXPECT_GT(again->reserved_bytes(), size_t{64} << 10); // the last tree's slabs
    token_arena_hand_to_tree(std::move(again), nullptr);  // nothing made: back to the pool
    EXPECT_TRUE(p.pool->has_spare());

    token* held = p.parse();
    p.pool.reset(); // the owner lets go; the held tree keeps the pool
    std::thread([held] { token_tree_free(held); }).join();
}

} // namespace
