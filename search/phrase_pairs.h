// SPDX-License-Identifier: MIT
// Which words stand next to which in a note, kept in memory beside its filter: a quoted
// phrase is looked for only in the files of notes that hold every pair of neighbouring
// words the phrase has. A note's filter tells only that it has the phrase's words
// somewhere, and common words ("the", "same") are in most notes.
//
// Both sides are read in the form phrase tests compare (bloom_words::normalise_word_bytes):
// words are runs of ASCII letters and digits, everything else parts them. A pair is the
// last bytes of one word, the exact bytes between, and the first bytes of the next word,
// kept in a few families that keep more or fewer bytes of each side. Only the ends of the
// words count because a phrase's first word may end a longer word of the note and its last
// may begin one; a phrase tests only the families its edge words have the bytes for.
// Pairs are kept in a small bloom filter of their own, so "absent" is certain and "may
// hold" sometimes wrong, which only costs a read.
#pragma once

#include "search/note_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zephnote::search {

class PhrasePairs {
  public:
    // Room for the pairs of many notes read together (an index file's), placed one after
    // another in the order they are read, which is the order a search walks them in.
    // Each note's pairs apart on the heap lay one to a page among what was read with
    // them, and a phrase search that tests every note's pairs waited on a page-table walk
    // for nearly every note.
    class Arena {
      public:
        // Room for `words` words, which the block returned keeps alive.
        uint64_t* room(size_t words, std::shared_ptr<const uint64_t[]>& block);

      private:
        // Words the first block holds: 512 KB, the pairs of a few hundred notes. Pairs
        // larger than a quarter of it get a block of their own, so little of a block goes
        // unused.
        static constexpr size_t kBlockWords = size_t{1} << 16;
        // Words of each later block: 2 MB, laid out as a huge page where the system has
        // them. A phrase search tests each note's pairs at a place of their own, and over
        // the ten megabytes of pairs of 10,000 notes in 4 KB pages most tests also missed
        // the processor's table of pages. A small notebook's pairs stay in the first block.
        static constexpr size_t kHugeBlockWords = size_t{1} << 18;
        std::shared_ptr<uint64_t[]> block_;
        size_t block_words_ = 0;
        size_t used_ = 0;
    };

    // Not built: knows nothing, every phrase may be there.
    PhrasePairs() = default;
    PhrasePairs(const PhrasePairs&) = default;
    PhrasePairs& operator=(const PhrasePairs&) = default;
    // Pairs moved from are not built.
    PhrasePairs(PhrasePairs&& other) noexcept { *this = std::move(other); }
    PhrasePairs& operator=(PhrasePairs&& other) noexcept {
        block_ = std::move(other.block_);
        bits_ = std::exchange(other.bits_, nullptr);
        words_ = std::exchange(other.words_, 0);
        built_ = std::exchange(other.built_, false);
        stamp_ = std::exchange(other.stamp_, std::nullopt);
        return *this;
    }
    // The pairs of a text already normalised.
    static PhrasePairs of_normalised(std::string_view text);
    // The pairs of a note's file as read (byte-order marks removed), in the form a phrase
    // search reads it; not built where that search finds no text (an empty file, a NUL
    // byte, bytes that are not UTF-8). What the indexer keeps with each note it reads.
    static PhrasePairs of_file_text(std::string_view file);

    // The bits alone, as a search that tests many notes' pairs keeps them side by side;
    // valid while the pairs they were taken from live. Not built: null bits, which may
    // hold anything.
    struct View {
        const uint64_t* bits = nullptr;
        uint64_t mask = 0; // bits - 1
        bool may_hold(const std::vector<uint64_t>& keys) const;
        // Starts loading the bits may_hold reads first for a phrase with this key, so that
        // a pass over many notes' pairs waits for several at once. Changes nothing.
        void prefetch(uint64_t key) const;
    };
    View view() const;

    bool built() const { return built_; }
    // The pairs with the settled stamp of the file whose text they were taken from (as
    // read_note_into gives it): while the file keeps that stamp, its text is known to
    // normalise and to hold no NUL, which is what pairs being built says of it.
    PhrasePairs stamped(const std::optional<FileStamp>& stamp) && {
        if (built_) stamp_ = stamp;
        return std::move(*this);
    }
    const std::optional<FileStamp>& stamp() const { return stamp_; }
    // False only when the text lacks one of the pairs (see phrase_pair_keys).
    bool may_hold(const std::vector<uint64_t>& keys) const;
    // Bytes the pairs take beside the object itself.
    size_t bytes() const { return words_ * sizeof(uint64_t); }

    // The pairs as bytes to keep in a file, and back; pairs not built give no bytes. The
    // bytes begin with the form of the pairs' keys: bytes of another form (written by a
    // build that keyed pairs otherwise) or of a size no filter has give pairs not built,
    // since testing a phrase's keys against them would rule out notes that hold it. A
    // stamp follows the bits, where there is one.
    // With an arena, the bits are placed in it.
    std::string to_bytes() const;
    static PhrasePairs from_bytes(const void* bytes, size_t length, Arena* arena = nullptr);

  private:
    // The bits, shared by copies and with other pairs of the same arena block; never
    // changed once made.
    std::shared_ptr<const uint64_t[]> block_;
    const uint64_t* bits_ = nullptr;
    size_t words_ = 0; // a power of two of bits
    bool built_ = false;
    std::optional<FileStamp> stamp_;
};

// The pairs that every text holding the (normalised) phrase holds: for each two
// neighbouring words of the phrase, every family whose bytes of their ends a note's words
// must share. Empty when there are none (a phrase of one word, or edge words too short to
// tell a longer word's end in any family).
std::vector<uint64_t> phrase_pair_keys(std::string_view normalised_phrase);

// The bits that keys set in pairs of `bits` bits (a power of two): those PhrasePairs::
// may_hold tests. Pairs folded down to `bits` by ORing their halves keep every one of
// them set, which lets a search test many notes' pairs at one size (pair_slices.h).
std::vector<uint64_t> phrase_pair_bits(const std::vector<uint64_t>& keys, uint64_t bits);

} // namespace zephnote::search
