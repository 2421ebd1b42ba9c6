// SPDX-License-Identifier: MIT
// String-keyed map that remembers insertion order: a deque of entries plus a
// hash index into it. Storing under a key that is already present changes
// nothing, so the first record stored under a key wins, and iteration always
// follows the order of first insertion. The export tables rely on both.
// Entries never move, so a value found stays where it is while more are stored.
// The index is one flat array of entry numbers probed in line, with each entry's
// hash kept beside it: a note's export stores tens of thousands of link keys, and
// a node-based index would cost two allocations a key and a cache miss a probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class V> class OrderedMap {
  public:
    struct Entry {
        std::string key;
        V value;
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
        return i == kNone ? nullptr : &entries_[slots_[i]].value;
    }
    const V* find(std::string_view key) const {
        const size_t i = slot_of(key, hash_of(key));
        return i == kNone ? nullptr : &entries_[slots_[i]].value;
    }
    V* find(const char* key) { return key ? find(std::string_view(key)) : nullptr; }
    const V* find(const char* key) const { return key ? find(std::string_view(key)) : nullptr; }

    bool contains(std::string_view key) const { return slot_of(key, hash_of(key)) != kNone; }

    // Room for `n` keys in the index ahead of inserting them.
    void reserve(size_t n) {
        if (2 * n > slots_.size()) rehash(2 * n);
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        slots_.clear();
        hashes_.clear();
        keys_.clear();
        entries_.clear();
    }

    // Entries in insertion order.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const Entry& at_index(size_t i) const { return entries_[i]; }

  private:
    static constexpr uint32_t kEmpty = UINT32_MAX; // a slot without an entry
    static constexpr size_t kNone = SIZE_MAX;      // no slot holds the key

    static size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

    bool add(std::string_view key, V value, bool copy) {
        if (key.empty() || entries_.size() >= kEmpty) return false;
        const size_t hash = hash_of(key);
        if (slot_of(key, hash) != kNone) return false;
        if (2 * (entries_.size() + 1) > slots_.size()) rehash(2 * (entries_.size() + 1));
        entries_.push_back(Entry{copy ? std::string(key) : std::string(), std::move(value)});
        keys_.push_back(copy ? std::string_view(entries_.back().key) : key);
        hashes_.push_back(hash);
        size_t i = hash & (slots_.size() - 1);
        while (slots_[i] != kEmpty)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = static_cast<uint32_t>(entries_.size() - 1);
        return true;
    }

    // The slot that holds the key's entry number; kNone when the key is absent.
    size_t slot_of(std::string_view key, size_t hash) const {
        if (slots_.empty()) return kNone;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint32_t e = slots_[i];
            if (e == kEmpty) return kNone;
            if (hashes_[e] == hash && keys_[e] == key) return i;
        }
    }

    // Lays the index out again over at least `room` slots (a power of two, at
    // least twice the entries, so that a probe always meets an empty slot).
    void rehash(size_t room) {
        size_t n = 16;
        while (n < room)
            n *= 2;
        slots_.assign(n, kEmpty);
        for (size_t e = 0; e < entries_.size(); ++e) {
            size_t i = hashes_[e] & (n - 1);
            while (slots_[i] != kEmpty)
                i = (i + 1) & (n - 1);
            slots_[i] = static_cast<uint32_t>(e);
        }
    }

    std::deque<Entry> entries_;
    std::vector<size_t> hashes_;         // by entry
    std::vector<std::string_view> keys_; // by entry: its own key's bytes or the borrowed ones
    std::vector<uint32_t> slots_;        // entry numbers, kEmpty for none; size a power of two
};
