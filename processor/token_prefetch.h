// Prefetch for walks over a token tree that is out of cache.
#pragma once

#include "processor/token.h"

#include <cstdint>

// Asks for the memory ahead of a walk's position, a window at a time. The tokens
// of a tree come mostly one after the other from slabs in the order they were
// made, and blocks are made in the order of the text: a block's own record and
// pairs lie just after its text tokens, and the tokens of the blocks after it
// follow. In a large note the tree is long out of cache by the time a later pass
// walks it, and the walk from token to token would otherwise wait for each far one
// in turn. A small tree is still in cache from being made, and the window would
// only fetch memory past its end. The window only moves forwards, except that a
// token far from it (in another slab) starts it again. Only a hint: nothing is read.
//
// The walk calls it for every token, so the common case, a token well inside what
// was asked for, is one test; the window moves a batch of lines at a time.
struct token_prefetcher {
    static constexpr uintptr_t kLine = 64;
    static constexpr uintptr_t kWindow = 8192;            // bytes asked for ahead of the walk
    static constexpr uintptr_t kBatch = 1024;             // the window moves this far at once
    static constexpr uintptr_t kFar = uintptr_t{1} << 20; // a jump this long starts over

    uintptr_t next = 0; // first line not asked for yet
    bool on = true;     // off for a tree small enough to stay in cache

    void at(const token* t) {
        if (!on) return;
        // Nothing to ask for from kFar behind the window's end up to kWindow before it.
        const uintptr_t behind = next - reinterpret_cast<uintptr_t>(t);
        if (behind - kWindow <= kFar - kWindow) return;
        move(t);
    }

  private:
    [[gnu::noinline]] void move(const token* t) {
        const uintptr_t from = reinterpret_cast<uintptr_t>(t) & ~(kLine - 1);
        if ((from > next ? from - next : next - from) > kFar) next = from;
        for (const uintptr_t end = from + kWindow + kBatch; next < end; next += kLine)
            __builtin_prefetch(reinterpret_cast<const void*>(next), 0, 3);
    }
};
