// SPDX-License-Identifier: MIT
#include "processor/token_mates.h"

#include <cstring>

namespace {

// A first table of 4 KB: a short note's few pairs fit without growing, and an arena
// whose tokens have no mates takes none.
constexpr size_t kFirstCapacity = 256;
// Kept by clear(), so that a note converted again as it is edited finds its table
// ready: 64 KB, several times what any note of the corpus, or all of them joined,
// keeps at once (under 768 entries). A pair's markers wait here only from their
// pairing to the grafting of their container, and few kinds of pair are never grafted.
// A larger table, of a note dense in those, goes back with the rest of its memory.
constexpr size_t kKeptCapacity = size_t{1} << 12;

} // namespace

bool token_mate_table::store(const token* t, token* mate) {
    if (entries_) {
        for (size_t at = slot_of(t);; at = (at + 1) & mask_) {
            entry& e = entries_.get()[at];
            if (e.key == t) {
                e.mate = mate;
                return true;
            }
            if (!e.key) break;
        }
    }
    // A new entry. The table grows at three quarters full, so that probes stay short.
    if ((!entries_ || (used_ + 1) * 4 > (mask_ + 1) * 3) && !grow()) return false;
    size_t at = slot_of(t);
    while (entries_.get()[at].key)
        at = (at + 1) & mask_;
    entries_.get()[at] = {t, mate};
    ++used_;
    return true;
}

void token_mate_table::erase(const token* t) {
    if (!entries_) return;
    entry* entries = entries_.get();
    size_t hole = slot_of(t);
    while (entries[hole].key != t) {
        if (!entries[hole].key) return;
        hole = (hole + 1) & mask_;
    }
    // The entries after the hole, up to the next empty slot, move back into it when
    // their search starts at or before it, so that no search stops short of them.
    for (size_t at = (hole + 1) & mask_; entries[at].key; at = (at + 1) & mask_) {
        const size_t home = slot_of(entries[at].key);
        if (((at - home) & mask_) >= ((at - hole) & mask_)) {
            entries[hole] = entries[at];
            hole = at;
        }
    }
    entries[hole] = {};
    --used_;
}

bool token_mate_table::grow() {
    const size_t capacity = entries_ ? 2 * (mask_ + 1) : kFirstCapacity;
    std::unique_ptr<entry, FreeEntries> entries(static_cast<entry*>(calloc(capacity, sizeof(entry))));
    if (!entries) return false;
    std::unique_ptr<entry, FreeEntries> old = std::move(entries_);
    const size_t old_capacity = old ? mask_ + 1 : 0;
    entries_ = std::move(entries);
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    for (size_t i = 0; i < old_capacity; ++i) {
        const entry& e = old.get()[i];
        if (!e.key) continue;
        size_t at = slot_of(e.key);
        while (entries_.get()[at].key)
            at = (at + 1) & mask_;
        entries_.get()[at] = e;
    }
    return true;
}

void token_mate_table::clear() {
    if (entries_ && mask_ + 1 <= kKeptCapacity) {
        // Most conversions leave the table empty, and its bytes need no writing then.
        if (used_) memset(entries_.get(), 0, (mask_ + 1) * sizeof(entry));
    } else {
        entries_.reset();
        mask_ = 0;
        shift_ = 64;
    }
    used_ = 0;
}
