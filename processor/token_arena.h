// SPDX-License-Identifier: MIT
// Token arenas: slabs of token slots for work whose tokens all die together, such
// as a conversion. A parse makes a token for nearly every few bytes of its text;
// taken in order from slabs, they cost a few instructions each, lie in memory in the
// order they are made and walked, and go all at once when the work is done, without
// a walk over a tree that may no longer be in any cache.
//
// An arena belongs to its owner (a conversion context, or one conversion) and is
// used by one thread at a time. A token made in an arena, and every token made from
// one (copies, parents, the parts of a split), comes from that arena. Freeing such a
// token on its own (token_free) gives its slot back for the next token; freeing a
// whole tree (token_tree_free) does nothing, as the tree goes with the arena. No token
// of an arena may be kept past its freeing, its arena's clearing or its end.
//
// A tree kept in pieces (the editor's block cache holds the top-level blocks of many
// parses, drops them one by one as edits replace them, and frees them on engine Q or
// on the main thread) takes its arena along instead: see token_arena_hand_to_tree.
#pragma once

#include "processor/token.h"
#include "processor/token_mates.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class token_arena_pool;

// Slabs are aligned to their size, so that a token finds its slab's header, and
// through it its arena, from its own address. 32 KB keeps a slab, with the slack an
// aligned heap block needs, below the size at which the C library maps memory afresh
// for each block: a small note's tokens then come from memory the heap already has.
inline constexpr size_t kTokenSlabBytes = size_t{1} << 15;

class token_arena {
  public:
    token_arena() = default;
    // An arena for a tree that will hold it (token_arena_hand_to_tree). Such an arena
    // hands out slots also under AddressSanitizer, which then reports a token read
    // after the arena went with its last block.
    static std::unique_ptr<token_arena> for_tree();
    token_arena(const token_arena&) = delete;
    token_arena& operator=(const token_arena&) = delete;
    ~token_arena();

    // The free slots of the current slab, [next, end): callers that make many tokens
    // in a row may hold them in registers and hand them back (see the tokenizer).
    token_slots slots;

    // The mates of its tokens (token::mate): cleared with them.
    token_mate_table mates;

    // A slot, NULL when out of memory: one given back, else the next of a slab.
    token* alloc() {
        if (given_back_) {
            token* t = given_back_;
            given_back_ = t->next;
            return t;
        }
        if (slots.next != slots.end) return slots.next++;
        return alloc_from_next_slab();
    }

    // A slot given back, or NULL: for a caller that holds the slots of the current
    // slab (see `slots`) and has used them up.
    token* take_given_back() {
        token* t = given_back_;
        if (t) given_back_ = t->next;
        return t;
    }

    // Whether a slot given back waits to be taken again.
    bool has_given_back() const { return given_back_ != nullptr; }

    // Takes back the slot of a token freed before the work is done (the tokens of
    // a parse that do not end in the tree: a line's record once its block is built,
    // a marker merged into its neighbour), for the next token made.
    void give_back(token* t) {
        t->next = given_back_;
        given_back_ = t;
    }

    // Lets every token go. The slabs stay for the next work, up to twice what this
    // work used (at least a few MB); the rest go back to the system.
    void clear();
    // Bytes of the slabs the arena holds.
    size_t reserved_bytes() const;

    // The arena a token made in one belongs to.
    static token_arena* of(const token* t);

    bool for_tree_only() const { return for_tree_; }

  private:
    friend void token_arena_hand_to_tree(std::unique_ptr<token_arena> arena, token* root);
    friend void let_go_of_arena(token* holder);
    friend class token_arena_pool;

    token* alloc_from_next_slab();
    bool add_chunk();
    bool add_slabs_of(void* base, size_t bytes);

    struct chunk {
        void* base;   // the heap block the slabs are carved from
        size_t slabs; // how many
    };
    std::vector<chunk> chunks_;   // in the order they were made
    std::vector<void*> slabs_;    // the slabs, in the order they are used
    size_t used_ = 0;             // slabs handed out since the last clearing
    size_t touched_ = 0;          // slabs ever handed out: their pages are there
    token* given_back_ = nullptr; // freed slots, linked through `next`
    bool for_tree_ = false;
    // Tokens that hold the arena, once a tree does: freed on any thread, the last one
    // gives it back to its pool, or deletes it.
    std::atomic<size_t> holders_{0};
    token_arena_pool* pool_ = nullptr; // where it goes back when let go (one hold on it)
};

// Arenas that trees have let go of, cleared for the next tree: a parse then takes
// memory already faulted in instead of fresh pages, which cost about as much as the
// parse itself. Shared by the threads that parse and free trees; counted, so that it
// lasts as long as its owner or any arena it handed out. It keeps one spare arena.
class token_arena_pool {
  public:
    // A pool with one hold, the caller's.
    static token_arena_pool* create();
    void retain() { holds_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    // An arena for a tree (token_arena::for_tree), the spare one when there is one.
    std::unique_ptr<token_arena> take();
    // Whether a spare arena waits (for tests and measurements).
    bool has_spare();

  private:
    friend void let_go_of_arena(token* holder);
    friend void token_arena_hand_to_tree(std::unique_ptr<token_arena> arena, token* root);
    token_arena_pool() = default;
    ~token_arena_pool() = default;
    void put_back(token_arena* arena);

    std::atomic<size_t> holds_{1};
    std::mutex mutex_;
    std::unique_ptr<token_arena> spare_; // guarded by mutex_
};

struct TokenArenaPoolRelease {
    void operator()(token_arena_pool* pool) const {
        if (pool) pool->release();
    }
};
using TokenArenaPoolPtr = std::unique_ptr<token_arena_pool, TokenArenaPoolRelease>;

// Hands `arena` to the tree it made, `root`: from now on the root and each of its
// children hold the arena, and it goes back to its pool (or is deleted) when the last
// of them is freed (token_tree_free or token_free, on whichever thread). A child may be
// unlinked and kept on its own, and its subtree stays valid as long as it is. Tokens
// made later from the tree's tokens come from the same arena, hold nothing, and must
// stay below a holder; only the thread that owns a holder may make them. Without a
// tree from the arena (NULL, or the heap's), the arena goes back to its pool or is
// deleted. The engine that made the tree must let go of the tokens it keeps of it
// (orv_engine_reset) before any is freed.
void token_arena_hand_to_tree(std::unique_ptr<token_arena> arena, token* root);
// Lets go of the hold of a freed holder (token_tree_free and token_free call it).
void let_go_of_arena(token* holder);

// As token_free for a token without children, in line: the joins of a block's texts
// free most of its leaves, and the arena reuses each slot for the lines still to come.
inline void token_free_leaf(token* t) {
    if (t->in_arena == kTokenInArena)
        token_arena::of(t)->give_back(t);
    else
        token_free(t);
}

// A token in slot `t` of an arena or of the heap (see token_init).
token* token_new_in(token_arena* arena, unsigned short type, size_t start, size_t len);
