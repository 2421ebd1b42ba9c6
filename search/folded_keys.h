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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        last_valid_ = false;
    }

    // Calls found(i) once for each row i whose folded key contains the needle, a folded,
    // non-empty text without NUL, in row order. A needle that contains the previous one
    // (the user typed on) is looked for only in the keys that held the previous one, when
    // they are few: a search of one key costs a call and its set-up, a byte of the pass over
    // every key a fraction of an instruction, and a short needle such as "s" is held by
    // most keys (at 10,000 notes, "st" typed after "s" took 2.1 million instructions key by
    // key, 0.5 million in one pass).
    template <class Found> void each_containing(std::string_view needle, Found&& found) {
        if (needle.empty()) return;
        std::vector<size_t> hits;
        if (last_valid_ && needle.find(last_needle_) != std::string_view::npos &&
            last_hits_.size() * kKeyByKeyShare <= starts_.size()) {
            for (const size_t row : last_hits_) {
                const char* key = text_.data() + starts_[row];
                const size_t length = starts_[row + 1] - starts_[row] - 1;
                if (memmem(key, length, needle.data(), needle.size())) hits.push_back(row);
            }
        } else {
            scan(needle, hits);
        }
        for (const size_t row : hits)
            found(row);
        last_needle_.assign(needle);
        last_hits_ = std::move(hits);
        last_valid_ = true;
    }

  private:
    // The previous needle's keys are searched one by one only when at most one key in this
    // many held it: at 10,000 notes a key searched on its own took about 340 instructions,
    // a key of the pass over them all about 50.
    static constexpr size_t kKeyByKeyShare = 8;

    // Every row whose key holds the needle, from one pass over all the keys.
    void scan(std::string_view needle, std::vector<size_t>& hits) const {
        const size_t n = needle.size();
        if (text_.size() < n) return;
        const char* text = text_.data();
        const size_t last_start = text_.size() - n; // the last place a match may begin
        size_t row = 0;
        size_t at = 0;
        while (at <= last_start) {
            const size_t hit = next_candidate(needle, at, last_start);
            if (hit > last_start) return;
            if (memcmp(text + hit, needle.data(), n) != 0) {
                at = hit + 1;
                continue;
            }
            // The row whose key holds the match; rows come in order, so walk on to it.
            while (starts_[row + 1] <= hit)
                row++;
            hits.push_back(row);
            at = starts_[row + 1]; // on to the next key
        }
    }

    // The first place from `at` on (up to last_start) where the needle's first and last
    // bytes both stand, or past last_start. Sixteen places are compared at once: most keys
    // hold neither byte, and a plain byte loop would look at each of them in turn.
    size_t next_candidate(std::string_view needle, size_t at, size_t last_start) const {
        const char* text = text_.data();
        const size_t tail = needle.size() - 1;
#if defined(__SSE2__)
        const __m128i first = _mm_set1_epi8(needle.front());
        const __m128i last = _mm_set1_epi8(needle.back());
        for (; at + 15 <= last_start; at += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + tail));
            const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last)));
            if (mask) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
#endif
        for (; at <= last_start; at++)
            if (text[at] == needle.front() && text[at + tail] == needle.back()) return at;
        return at;
    }

    std::string text_;
    std::vector<size_t> starts_; // per row, and the end
    bool current_ = false;
    // The last needle looked for and the rows that held it.
    std::string last_needle_;
    std::vector<size_t> last_hits_;
    bool last_valid_ = false;
};

} // namespace zephnote::search
