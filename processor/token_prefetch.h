// SPDX-License-Identifier: MIT
// Prefetch for walks over a token tree that is out of cache.
#pragma once

#include "processor/token.h"

#include <cstdint>
#include <utility>

// Asks for the memory ahead of a walk's position, a window at a time. The tokens
// of a tree come mostly one after the other from slabs in the order they were
// made, and blocks are made in the order of the text: a block's own record and
// pairs lie just after its text tokens, and the tokens of the blocks after it
// follow. In a large note the tree is long out of cache by the time a later pass
// walks it, and the walk from token to token would otherwise wait for each far one
// in turn. A small tree is still in cache from being made, and the window would
// only fetch memory past its end. Only a hint: nothing is read.
//
// The prefetcher keeps the stretch of memory it asked for, [low, next). A token in
// it, a window or more before its end, asks for nothing; a token nearer the end or
// past it moves the end on, a batch of lines at a time, and the lines between are
// asked for too: they are mostly a block's text, which the walk reads right after
// the block's record. A token just before the stretch (a block's first text token,
// seen after the block's record) adds the lines up to it. A token far before the
// stretch or far past its end starts a new stretch: the slabs of a tree need not
// follow each other upwards in memory, and a large block's text lies far before
// its record.
struct token_prefetcher {
    static constexpr uintptr_t kLine = 64;
    static constexpr uintptr_t kWindow = 8192; // bytes asked for ahead of the walk
    static constexpr uintptr_t kBatch = 1024;  // the window moves this far at once
    // A gap this long is not asked for: the size of a slab. Jumps as long are mostly
    // to another slab, and the memory between is another slab's, walked long before
    // or after.
    static constexpr uintptr_t kFar = uintptr_t{1} << 18;

    uintptr_t low = 0;   // first line of the stretch
    uintptr_t quiet = 0; // tokens from low to low + quiet ask for nothing
    uintptr_t next = 0;  // first line after the stretch
    bool on = true;      // off for a tree small enough to stay in cache

    // The stretch the last far jump left. A walk may go back and forth between two
    // places: a table's cells were made after the whole text of their rows, and its
    // walk steps from each cell's record to its text and back. Going back to the
    // stretch left resumes it, instead of asking for a new window at every step.
    uintptr_t left_low = 0;
    uintptr_t left_quiet = 0;
    uintptr_t left_next = 0; // [left_low, left_next): empty at first
    // The stretch left before that one. A cell that holds a pair (emphasis, a link)
    // takes the walk round three places: the cell's record, the pair made after the
    // cells, and the text. With one stretch kept, each step left the stretch it would
    // come back to two steps later and started a new window, a hundred lines asked for
    // at every token: a table of a megabyte spent a third of its conversion on them.
    uintptr_t older_low = 0;
    uintptr_t older_quiet = 0;
    uintptr_t older_next = 0;
    bool passing_over = false; // see pass_over

    void at(const token* t) {
        if (!on) return;
        if (reinterpret_cast<uintptr_t>(t) - low <= quiet) return;
        move(reinterpret_cast<uintptr_t>(t));
    }

    // The walk goes on past tokens it does not read: a table row written from its
    // bytes, whose cells' tokens (a hundred KB of them in a wide row) lie between it
    // and the next row. The next token that moves the stretch starts one of its own
    // there, instead of moving the end on to it and asking for all the lines between.
    void pass_over() { passing_over = true; }

  private:
    static void ask(uintptr_t line) {
        __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 3);
    }

    // Whether a token at `from` lies far from the stretch [low, next): far before it,
    // or a slab's size or more past its end.
    static bool far_from(uintptr_t from, uintptr_t low, uintptr_t next) {
        return (from < low && low - from > kWindow + kBatch) || (from > next && from - next > kFar);
    }

    [[gnu::noinline]] void move(uintptr_t at) {
        const uintptr_t from = at & ~(kLine - 1);
        const uintptr_t end = from + kWindow + kBatch;
        if (passing_over) {
            passing_over = false;
            low = next = from;
        } else if (far_from(from, low, next)) {
            const bool back = left_next != 0 && !far_from(from, left_low, left_next);
            const bool back_further =
                !back && older_next != 0 && !far_from(from, older_low, older_next);
            // The stretch left becomes the older one unless the walk goes back to it.
            if (!back) {
                std::swap(left_low, older_low);
                std::swap(left_quiet, older_quiet);
                std::swap(left_next, older_next);
            }
            std::swap(low, left_low);
            std::swap(quiet, left_quiet);
            std::swap(next, left_next);
            if (!back && !back_further) low = next = from;
            if ((back || back_further) && from >= low && from - low <= quiet) return;
        }
        if (from < low) {
            for (uintptr_t line = from; line < low; line += kLine)
                ask(line);
            low = from;
        }
        for (; next < end; next += kLine)
            ask(next);
        quiet = next - kWindow - low;
    }
};

// Holds a prefetcher off while a rule walks tokens that are not the tree's: a pair
// spelled out on the stack (spelled_bracket_pair in writer.h). Each such token lies
// far from the stretch, and would move it there and back again: twice a use, in a
// note of a reference used a hundred thousand times, for memory already in cache.
class token_prefetch_pause {
  public:
    explicit token_prefetch_pause(token_prefetcher& p) : p_(p), was_on_(p.on) { p.on = false; }
    ~token_prefetch_pause() { p_.on = was_on_; }
    token_prefetch_pause(const token_prefetch_pause&) = delete;
    token_prefetch_pause& operator=(const token_prefetch_pause&) = delete;

  private:
    token_prefetcher& p_;
    bool was_on_;
};
