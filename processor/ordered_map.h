// SPDX-License-Identifier: MIT
// String-keyed map that remembers insertion order: entries in chunks that never
// move, plus a hash index into them. Storing under a key that is already present
// changes nothing, so the first record stored under a key wins, and iteration always
// follows the order of first insertion. The export tables rely on both.
// Entries never move, so a value found stays where it is while more are stored. An
// empty map holds no memory: every export makes seven of them, most of which stay
// empty, and a double-ended queue took two blocks for each at once, a sixth of the
// allocations of converting a short note.
// The index is one flat array of entry numbers probed in line, with each entry's
// hash kept beside it: a note's export stores tens of thousands of link keys, and
// a node-based index would cost two allocations a key and a cache miss a probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

template <class V> class OrderedMap {
  public:
    struct Entry {
        std::string key;
        V value;
    };

    // Entries in insertion order.
    template <bool kConst> class Iterator {
      public:
        using Map = std::conditional_t<kConst, const OrderedMap, OrderedMap>;
        using Value = std::conditional_t<kConst, const Entry, Entry>;
        Iterator(Map* map, size_t at) : map_(map), at_(at) {}
        Value& operator*() const { return map_->entry(at_); }
        Value* operator->() const { return &map_->entry(at_); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

      private:
        Map* map_;
        size_t at_;
    };

    OrderedMap() = default;
    // Nothing needs a copy of a table; moving keeps the entries where they are.
    OrderedMap(const OrderedMap&) = delete;
    OrderedMap& operator=(const OrderedMap&) = delete;
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    // Adds the value under the key unless the key is NULL, empty or already
    // present; true when it was added.
    bool insert(std::string_view key, V value) { return add(key, std::move(value), true); }
    // The same without a copy of the key: its bytes must stay as they are while the
    // table lives. Iteration shows such an entry's key as empty.
    bool insert_borrowed(std::string_view key, V value) {
        return add(key, std::move(value), false);
    }
    bool insert(const char* key, V value) {
        return key ? insert(std::string_view(key), std::move(value)) : false;
    }

    V* find(std::string_view key) {
        const size_t i = slot_of(key, hash_of(key));
        return i == kNone ? nullptr : &entry(slots_[i]).value;
    }
    const V* find(std::string_view key) const {
        const size_t i = slot_of(key, hash_of(key));
        return i == kNone ? nullptr : &entry(slots_[i]).value;
    }
    V* find(const char* key) { return key ? find(std::string_view(key)) : nullptr; }
    const V* find(const char* key) const { return key ? find(std::string_view(key)) : nullptr; }

    bool contains(std::string_view key) const { return slot_of(key, hash_of(key)) != kNone; }

    // Room for `n` keys ahead of inserting them, in the index and beside it.
    void reserve(size_t n) {
        if (2 * n > slots_.size()) rehash(2 * n);
        hashes_.reserve(n);
        keys_.reserve(n);
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() {
        slots_.clear();
        hashes_.clear();
        keys_.clear();
        chunks_.clear();
        count_ = 0;
    }

    Iterator<false> begin() { return {this, 0}; }
    Iterator<false> end() { return {this, count_}; }
    Iterator<true> begin() const { return {this, 0}; }
    Iterator<true> end() const { return {this, count_}; }
    const Entry& at_index(size_t i) const { return entry(i); }

  private:
    static constexpr uint32_t kEmpty = UINT32_MAX; // a slot without an entry
    static constexpr size_t kNone = SIZE_MAX;      // no slot holds the key

    static size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // Entries lie kChunk to a chunk (of about 1 KB for a pointer value).
    static constexpr size_t kChunkShift = 5;
    static constexpr size_t kChunk = size_t{1} << kChunkShift;

    Entry& entry(size_t i) { return chunks_[i >> kChunkShift][i & (kChunk - 1)]; }
    const Entry& entry(size_t i) const { return chunks_[i >> kChunkShift][i & (kChunk - 1)]; }

    bool add(std::string_view key, V value, bool copy) {
        if (key.empty() || count_ >= kEmpty) return false;
        const size_t hash = hash_of(key);
        // The probe that finds the key absent ends at the slot the key then takes,
        // unless the index is laid out again first.
        size_t free_slot = kNone;
        if (slot_of(key, hash, &free_slot) != kNone) return false;
        if (2 * (count_ + 1) > slots_.size()) {
            rehash(2 * (count_ + 1));
            free_slot = empty_slot(hash);
        }
        if (count_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Entry[]>(kChunk));
        Entry& added = entry(count_); // a fresh entry: its key is empty
        if (copy) added.key.assign(key);
        added.value = std::move(value);
        ++count_;
        keys_.push_back(copy ? std::string_view(added.key) : key);
        hashes_.push_back(hash);
        slots_[free_slot] = static_cast<uint32_t>(count_ - 1);
        return true;
    }

    // The slot that holds the key's entry number; kNone when the key is absent, and
    // then the empty slot the probe ended at in `*free_slot` when asked.
    size_t slot_of(std::string_view key, size_t hash, size_t* free_slot = nullptr) const {
        if (slots_.empty()) return kNone;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint32_t e = slots_[i];
            if (e == kEmpty) {
                if (free_slot) *free_slot = i;
                return kNone;
            }
            if (hashes_[e] == hash && keys_[e] == key) return i;
        }
    }

    // The first empty slot of the key's probe.
    size_t empty_slot(size_t hash) const {
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i] != kEmpty)
            i = (i + 1) & mask;
        return i;
    }

    // Lays the index out again over at least `room` slots (a power of two, at
    // least twice the entries, so that a probe always meets an empty slot).
    void rehash(size_t room) {
        size_t n = 16;
        while (n < room)
            n *= 2;
        slots_.assign(n, kEmpty);
        for (size_t e = 0; e < count_; ++e) {
            size_t i = hashes_[e] & (n - 1);
            while (slots_[i] != kEmpty)
                i = (i + 1) & (n - 1);
            slots_[i] = static_cast<uint32_t>(e);
        }
    }

    std::vector<std::unique_ptr<Entry[]>> chunks_; // none until the first entry
    size_t count_ = 0;                             // entries
    std::vector<size_t> hashes_;                   // by entry
    std::vector<std::string_view> keys_; // by entry: its own key's bytes or the borrowed ones
    std::vector<uint32_t> slots_;        // entry numbers, kEmpty for none; size a power of two
};
