// SPDX-License-Identifier: MIT
// The events a folder watcher gathers for one delivery: one entry per path, in the
// order the paths were first seen, with the flags of all its events and the id of the
// latest. A burst of changes to one file is one entry, not one per change.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class FolderEventBatch {
  public:
    struct Entry {
        std::string path;
        uint32_t flags;
        uint64_t id;
    };

    void add(const std::string& path, uint32_t flags, uint64_t id) {
        auto [it, added] = index_.try_emplace(path, entries_.size());
        if (added) {
            entries_.push_back({path, flags, id});
            return;
        }
        Entry& entry = entries_[it->second];
        entry.flags |= flags;
        entry.id = id;
    }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    // The entries in first-seen order; the batch is empty afterwards.
    std::vector<Entry> take() {
        index_.clear();
        return std::exchange(entries_, {});
    }

  private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};
