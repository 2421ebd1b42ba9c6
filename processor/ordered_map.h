// String-keyed map that remembers insertion order: a deque of entries plus a
// hash index into it. Storing under a key that is already present changes
// nothing, so the first record stored under a key wins, and iteration always
// follows the order of first insertion. The export tables rely on both.
// Entries never move, so the index keys are views of the entries' own keys: one
// copy of each key.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

template <class V> class OrderedMap {
  public:
    struct Entry {
        std::string key;
        V value;
    };

    OrderedMap() = default;
    // A copy's index would view the original's keys; moving keeps the entries where
    // they are.
    OrderedMap(const OrderedMap&) = delete;
    OrderedMap& operator=(const OrderedMap&) = delete;
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    // Adds the value under the key unless the key is NULL, empty or already
    // present; true when it was added.
    bool insert(std::string_view key, V value) {
        if (key.empty() || index_.find(key) != index_.end()) return false;
        entries_.push_back(Entry{std::string(key), std::move(value)});
        index_.emplace(std::string_view(entries_.back().key), entries_.size() - 1);
        return true;
    }
    bool insert(const char* key, V value) {
        return key ? insert(std::string_view(key), std::move(value)) : false;
    }

    V* find(std::string_view key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].value;
    }
    const V* find(std::string_view key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].value;
    }
    V* find(const char* key) { return key ? find(std::string_view(key)) : nullptr; }
    const V* find(const char* key) const { return key ? find(std::string_view(key)) : nullptr; }

    bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

    // Room for `n` keys in the index ahead of inserting them.
    void reserve(size_t n) { index_.reserve(n); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        index_.clear();
        entries_.clear();
    }

    // Entries in insertion order.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const Entry& at_index(size_t i) const { return entries_[i]; }

  private:
    std::deque<Entry> entries_;
    std::unordered_map<std::string_view, size_t> index_;
};
