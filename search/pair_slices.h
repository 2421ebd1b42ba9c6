// SPDX-License-Identifier: MIT
// Every note's neighbouring words (phrase_pairs.h) turned on their side, as the filters
// are (filter_slices.h), so that a phrase's pairs are tested for all notes at once.
//
// Tested note by note, a phrase's pairs cost a cache miss or two at a scattered place of
// some ten megabytes for each of thousands of notes, most of a first phrase's processor
// time once its files are read. Sliced, a pair's few bits are a few rows of one bit per
// note, read in order: kilobytes. Pairs come in sizes of a power of two, each its own
// class; those larger than kMostBits are folded down to it (ORed halves keep every bit
// a phrase tests set), so their slices only rule notes out, and a note they let through
// is tested on its own pairs.
#pragma once

#include "search/filter_slices.h"
#include "search/phrase_pairs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zephnote::search {

class PairSlices {
  public:
    using Slot = FilterSlices::Slot;

    // Most bits of a note's pairs kept sliced: larger pairs are folded down to it. Three
    // notes in four of the corpus have pairs of at most 8,192 bits (half at most 4,096,
    // one in eight 32,768 or more), so their slices answer exactly, and a larger note's,
    // folded to twice or four times its share of set bits, still rules out most notes
    // that lack a two-word phrase. At this size the slices take 640 bytes a note of the
    // corpus (the pairs themselves 1,460); at 16,384 bits, 900.
    static constexpr uint64_t kMostBits = 8192;

    // The row's pairs were taken, or dropped (pairs not built leave the slices).
    void place(Slot& slot, int64_t rowid, const PhrasePairs::View& pairs);
    void release(Slot& slot) { slices_.release(slot); }
    void clear() { slices_.clear(); }

    // The pairs of a row, by rowid, as the rows hold them now.
    using PairsOf = std::function<PhrasePairs::View(int64_t rowid)>;
    // As FilterSlices::refresh: slices the sizes worth it and rewrites stale slots.
    void refresh(const PairsOf& pairs_of);
    size_t bytes() const { return slices_.bytes(); }

    // What the slices tell of a query's phrases for every note.
    class Verdicts {
      public:
        // The phrases (bit j: the j-th of the query's, the first 64) that the note in
        // `slot`, whose own pairs are `pairs`, cannot hold by its slices; `settled`
        // receives whether that is all its own pairs would tell (else test them for the
        // phrases left).
        uint64_t ruled_out(const Slot& slot, const PhrasePairs::View& pairs, bool& settled) const;
        // Whether ruled_out would settle the note, without testing its phrases: a note
        // that it settles needs its own pairs neither read nor asked for ahead.
        bool settles(const Slot& slot, const PhrasePairs::View& pairs) const;

      private:
        friend class PairSlices;
        bool answers(const Slot& slot) const; // the slices hold the note's current bits
        const PairSlices* slices_ = nullptr;
        size_t phrases_ = 0;
        // Per class (empty where not sliced): bit j of may[c][p * lanes + lane] is set where
        // the note in the lane's slot j may hold phrase p.
        std::vector<std::vector<uint64_t>> may_;
    };
    // `test` fills, for each phrase p of `phrases`, the lanes of a sliced class whose notes
    // may hold it: may[p * view.lanes + lane].
    using Test = std::function<void(const bloom_sliced_view& view, uint64_t* may)>;
    Verdicts verdicts(size_t phrases, const Test& test) const;

  private:
    FilterSlices slices_;
};

} // namespace zephnote::search
