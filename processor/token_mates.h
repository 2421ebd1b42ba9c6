// SPDX-License-Identifier: MIT
// The mates of an arena's tokens, kept beside the tokens instead of in them. About one
// token in eight of a note has a mate (the markers of emphasis, links, code spans and
// the like), so a pointer in every record would cost the other seven their room for
// nothing: a table keyed by the token's address costs only the ones that have one.
// The token's `mated` flag says whether to look (token::mate()), so a stale entry (a
// token freed with a parse's pieces of the tree) misleads nobody: a slot made anew
// overwrites it when it is mated again. Entries go as tokens lose their mates, most
// as their pair is grafted into a container (token_graft_run).
//
// Used by one thread at a time, as its arena is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct token;

class token_mate_table {
  public:
    // The mate stored for `t`; NULL when none was.
    token* find(const token* t) const {
        if (!entries_) return nullptr;
        for (size_t at = slot_of(t);; at = (at + 1) & mask_) {
            const entry& e = entries_.get()[at];
            if (e.key == t) return e.mate;
            if (!e.key) return nullptr;
        }
    }
    // Stores `mate` for `t`, in place of what it had; false when memory ran out, with
    // the table as it was.
    bool store(const token* t, token* mate);
    // Forgets the entry of `t`, if any.
    void erase(const token* t);
    // Forgets every entry. A small table keeps its memory for the next work.
    void clear();
    size_t size() const { return used_; }
    // Entries it has room for: what the most it held at once made it grow to.
    size_t capacity() const { return entries_ ? mask_ + 1 : 0; }

  private:
    struct entry {
        const token* key;
        token* mate;
    };
    struct FreeEntries {
        void operator()(entry* e) const { free(e); }
    };

    size_t slot_of(const token* t) const {
        // Tokens lie 8-byte aligned a record apart: a multiplicative hash of the
        // address spreads neighbours over the whole table.
        const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t) >> 3);
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    bool grow();

    std::unique_ptr<entry, FreeEntries> entries_;
    size_t mask_ = 0;  // capacity - 1; the capacity is a power of two
    unsigned shift_ = 64; // 64 - log2(capacity)
    size_t used_ = 0;
};
