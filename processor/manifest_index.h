// SPDX-License-Identifier: MIT
// Finds a path among the heap strings of a transclusion manifest, so that each path
// goes on it once. A note may name tens of thousands of files that do not exist, and
// the manifest lists each of them: a table of nodes, each holding a view of its path,
// cost about 40 bytes a path besides the path's own copy, twice the note's size; this
// one keeps only a 4-byte slot per path (at least twice as many slots as paths),
// each naming an item of the manifest, whose strings it reads to compare.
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
        for (size_t at = home(path);; at = (at + 1) & (slots_.size() - 1)) {
            const uint32_t slot = slots_[at];
            if (slot == kEmpty) return false;
            if (path_of(slot - 1) == path) return true;
        }
    }

    // Notes that manifest item `index` (a path not yet noted) is there.
    void note_item(size_t index) {
        // Half the slots at most are taken, so that a search for a path not there
        // (each new path's) meets an empty slot within a few.
        if (2 * (count_ + 1) > slots_.size()) grow();
        place(static_cast<uint32_t>(index) + 1);
        ++count_;
    }

  private:
    static constexpr uint32_t kEmpty = 0; // else an item's index plus one
    static constexpr size_t kFirstSlots = 64;

    std::string_view path_of(size_t index) const {
        return static_cast<const char*>(manifest_->item[index]);
    }

    size_t home(std::string_view path) const {
        return std::hash<std::string_view>{}(path) & (slots_.size() - 1);
    }

    void place(uint32_t slot) {
        size_t at = home(path_of(slot - 1));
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
    std::vector<uint32_t> slots_; // a power of two of them
    size_t count_ = 0;
};
