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
#pragma once

#include "processor/token.h"

#include <cstddef>
#include <vector>

// Slabs are aligned to their size, so that a token finds its slab's header, and
// through it its arena, from its own address. 32 KB keeps a slab, with the slack an
// aligned heap block needs, below the size at which the C library maps memory afresh
// for each block: a small note's tokens then come from memory the heap already has.
inline constexpr size_t kTokenSlabBytes = size_t{1} << 15;

class token_arena {
  public:
    token_arena() = default;
    token_arena(const token_arena&) = delete;
    token_arena& operator=(const token_arena&) = delete;
    ~token_arena();

    // The free slots of the current slab, [next, end): callers that make many tokens
    // in a row may hold them in registers and hand them back (see the tokenizer).
    token_slots slots;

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

    // Takes back the slot of a token freed before the work is done (the tokens of
    // a parse that do not end in the tree: a line's record once its block is built,
    // a marker merged into its neighbour), for the next token made.
    void give_back(token* t) {
        t->next = given_back_;
        given_back_ = t;
    }

    // Lets every token go. The slabs stay for the next work, up to twice what this
    // work used (at least a few MB); the rest go back to the heap.
    void clear();
    // Bytes of the slabs the arena holds.
    size_t reserved_bytes() const;

    // The arena a token made in one belongs to.
    static token_arena* of(const token* t);

  private:

    token* alloc_from_next_slab();
    bool add_chunk();

    struct chunk {
        void* base;   // a heap block the slabs are carved from
        size_t slabs; // how many
    };
    std::vector<chunk> chunks_;   // in the order they were made
    std::vector<void*> slabs_;    // the slabs, in the order they are used
    size_t used_ = 0;             // slabs handed out since the last clearing
    token* given_back_ = nullptr; // freed slots, linked through `next`
};

// A token in slot `t` of an arena or of the heap (see token_init).
token* token_new_in(token_arena* arena, unsigned short type, size_t start, size_t len);
