// SPDX-License-Identifier: MIT
// A bit-sliced copy of many notes' filters, for searches that test every note.
//
// Testing a word in one filter reads k bits at scattered places of a 1-40 KB filter, a
// cache miss each, for every note. Here the filters of one size and seeds (a class; sizes
// only double, so a notebook has a few) are turned on their side: for each bit position
// p, one 64-bit word per lane of 64 notes holds bit p of each of them. A word is then
// tested for 64 notes at once by ANDing k words, read in order across the lanes.
//
// The copy follows the rows' filters: a row's slot is marked stale when its filter is
// written, and nothing more is done until a search needs the bits. Rewriting even one
// slot touches a word of every bit position of its class, and a few are as dear as all:
// so stale slots are tested one by one from their rows' own filters until they are a
// sizeable share of their class, and then rewritten together in one pass. Classes with
// too few notes to fill their lanes are not sliced (a lone large filter would cost 64
// times its size); their notes are tested one by one too.
#pragma once

#include "search/bloom_query.h"
#include "search/bloom_view.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zephnote::search {

// Turns a 64 x 64 bit block on its side: afterwards bit j of block[i] is what bit i of
// block[j] was.
void transpose_64(uint64_t block[64]);

class FilterSlices {
  public:
    // Where a row's filter sits: its class and its slot in the class (lane = at / 64).
    struct Slot {
        int32_t cls = -1; // -1: the row has no filter here
        uint32_t at = 0;
    };

    // The row's filter was written, or the row is new: its slot is (re)assigned and
    // marked stale. A row without a valid filter leaves the copy.
    void place(Slot& slot, int64_t rowid, const std::optional<bloom_view>& filter);
    // The row is gone.
    void release(Slot& slot);
    void clear();

    // The filter of a row, by rowid, as the rows hold it now (none when it has none). It
    // may be larger than the one its slot was placed with, by a power of two, where bit p
    // of a filter of m bits means bit p modulo m (filters folded in half keep their bits
    // so): its bits are then folded down to its class's size.
    using FilterOf = std::function<std::optional<bloom_view>(int64_t rowid)>;
    // Builds classes that have become worth slicing (or outgrew their room), drops the
    // bits of those that no longer are, and rewrites stale slots where they have become
    // a sizeable share of their class.
    void refresh(const FilterOf& filter_of);
    // After refresh(): whether the slot's bits are searchable (else test its row alone).
    bool current(const Slot& slot) const;

    size_t class_count() const { return classes_.size(); }
    // After refresh(): whether the class's bits are up to date and searchable.
    bool sliced(int32_t cls) const { return classes_[static_cast<size_t>(cls)].built; }
    bloom_sliced_view view(int32_t cls) const;
    // Bytes held by the bits of every class.
    size_t bytes() const;

    // Fewest notes a class must hold to be sliced: below, its lanes would be mostly
    // empty and its bits cost more memory than its filters.
    static constexpr size_t kFewestNotes = 48;
    // Stale slots are rewritten once they are more than 1 in this many of their class:
    // until then testing them one by one costs less than the pass over the class (10,000
    // notes: rewriting the slots of 100 changed notes took about 45 ms of CPU, testing
    // them one by one a fraction of a millisecond).
    static constexpr size_t kStaleShare = 16;

  private:
    struct Class {
        uint64_t m = 0, k = 0;
        int32_t seed1 = 0, seed2 = 0;
        std::vector<int64_t> rowids;   // per slot; kFree when free
        std::vector<uint32_t> free;    // free slots, reused first
        std::vector<uint64_t> stale;   // per lane: slots whose bits must be rewritten
        size_t stale_count = 0;
        // Bit p of lane l at words[p * stride + l]: m * stride words.
        std::unique_ptr<uint64_t[]> words;
        size_t stride = 0;             // lanes the words have room for
        bool built = false;            // words hold every slot in use (but the stale ones)

        size_t lanes() const { return (rowids.size() + 63) / 64; }
        // Slots holding a row: every slot is either in use or on the free list.
        size_t used() const { return rowids.size() - free.size(); }
    };
    static constexpr int64_t kFree = -1;

    int32_t class_of(const bloom_view& filter);
    static void mark_stale(Class& c, size_t slot);
    // Rewrites the lanes' bits from their slots' filters, 64 x 64 bit blocks at a time.
    // `fresh`: the words were just allocated, and each row is cleared before it is written.
    static void write_lanes(Class& c, const std::vector<size_t>& lanes, const FilterOf& filter_of,
                            bool fresh);

    std::vector<Class> classes_;
};

} // namespace zephnote::search
