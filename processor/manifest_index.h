// SPDX-License-Identifier: MIT
// Finds a path among the heap strings of a transclusion manifest, so that each path
// goes on it once. A note may name tens of thousands of files that do not exist, and
// the manifest lists each of them: a table of nodes, each holding a view of its path,
// cost about 40 bytes a path besides the path's own copy, twice the note's size; this
// one keeps only a 4-byte slot per path (at least twice as many slots as paths),
// each naming an item of the manifest, and each item's hash (4 bytes). The hashes
// spare every other path met on the way to a slot a read of its string (a miss of the
// cache for its pointer and one for its bytes, once the manifest outgrows the cache),
// and the table's growth the measuring and hashing of every string again: for a note
// of a megabyte of missing files' markers those were a quarter of its conversion's
// time, which grew 12 times for ten times the note.
#pragma once

#include "processor/stack.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

class ManifestIndex {
  public:
    explicit ManifestIndex(const stack* manifest) : manifest_(manifest) {
        if (!manifest_) return;
        for (size_t i = 0; i < manifest_->size; ++i)
            if (manifest_->item[i]) note_item(i);
    }

    bool contains(std::string_view path) const {
        if (slots_.empty()) return false;
        const uint32_t hash = hash_of(path);
        for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            const uint32_t slot = slots_[at];
            if (slot == kEmpty) return false;
            if (hashes_[slot - 1] == hash && holds(slot - 1, path)) return true;
        }
    }

    // Notes that manifest item `index` (a path not yet noted) is there.
    void note_item(size_t index) {
        // Half the slots at most are taken, so that a search for a path not there
        // (each new path's) meets an empty slot within a few.
        if (2 * (count_ + 1) > slots_.size()) grow();
        if (hashes_.size() <= index) hashes_.resize(index + 1);
        hashes_[index] = hash_of(static_cast<const char*>(manifest_->item[index]));
        place(static_cast<uint32_t>(index) + 1);
        ++count_;
    }

  private:
    static constexpr uint32_t kEmpty = 0; // else an item's index plus one
    static constexpr size_t kFirstSlots = 64;

    static uint32_t hash_of(std::string_view path) {
        return static_cast<uint32_t>(std::hash<std::string_view>{}(path));
    }

    // Whether item `index` is `path` (asked only where their hashes agree), its string
    // read no further than one byte past the path's length.
    bool holds(size_t index, std::string_view path) const {
        const auto* item = static_cast<const char*>(manifest_->item[index]);
        return std::string_view(item, strnlen(item, path.size() + 1)) == path;
    }

    void place(uint32_t slot) {
        size_t at = hashes_[slot - 1] & (slots_.size() - 1);
        while (slots_[at] != kEmpty)
            at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
    }

    void grow() {
        std::vector<uint32_t> old(slots_.empty() ? kFirstSlots : 2 * slots_.size(), kEmpty);
        old.swap(slots_);
        for (uint32_t slot : old)
            if (slot != kEmpty) place(slot);
    }

    const stack* manifest_;
    std::vector<uint32_t> slots_;  // a power of two of them
    std::vector<uint32_t> hashes_; // by item: its path's hash
    size_t count_ = 0;
};
