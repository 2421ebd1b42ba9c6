// SPDX-License-Identifier: MIT
// Every row's key with ASCII letters folded to lower case, end to end in one buffer, so
// that the key bonus of a search runs one substring search over the buffer instead of a
// comparison loop over each key (10,000 keys: about 1 ms a keystroke otherwise).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zephnote::search {

class FoldedKeys {
  public:
    static char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

    bool current() const { return current_; }
    void forget() { current_ = false; }

    // key_of(i) gives row i's key, or null for a row without one.
    template <class KeyOf> void rebuild(size_t rows, KeyOf&& key_of) {
        text_.clear();
        starts_.clear();
        starts_.reserve(rows + 1);
        for (size_t i = 0; i < rows; i++) {
            starts_.push_back(text_.size());
            if (const char* key = key_of(i))
                for (; *key; ++key)
                    text_ += fold(*key);
            text_ += '\0'; // keys hold no NUL: no needle runs from one key into the next
        }
        starts_.push_back(text_.size());
        current_ = true;
    }

    // Calls found(i) once for each row i whose folded key contains the needle, a folded,
    // non-empty text without NUL, in row order.
    template <class Found> void each_containing(std::string_view needle, Found&& found) const {
        const char* begin = text_.data();
        const char* end = begin + text_.size();
        const char* at = begin;
        while (at < end) {
            const void* hit = memmem(at, static_cast<size_t>(end - at), needle.data(), needle.size());
            if (!hit) return;
            const auto offset = static_cast<size_t>(static_cast<const char*>(hit) - begin);
            // The row whose key holds the offset: the last start not after it.
            const size_t row = static_cast<size_t>(
                std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1);
            found(row);
            at = begin + starts_[row + 1]; // on to the next key
        }
    }

  private:
    std::string text_;
    std::vector<size_t> starts_; // per row, and the end
    bool current_ = false;
};

} // namespace zephnote::search
