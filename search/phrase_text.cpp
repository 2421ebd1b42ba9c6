// SPDX-License-Identifier: MIT
#include "search/phrase_text.h"

#include "search/bloom_words.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zephnote::search {

namespace {

bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether [text, text + n) holds the phrase. Sixteen places at a time are tested for the
// phrase's first and last bytes, and only where both match are the bytes between compared:
// normalised notes are mostly lower-case letters and spaces, and a byte-by-byte search
// stops on nearly every one of the phrase's first letter.
bool holds(const char* text, size_t n, std::string_view phrase) {
    const size_t k = phrase.size();
    size_t at = 0;
#if defined(__SSE2__)
    if (k >= 2) {
        const __m128i first = _mm_set1_epi8(phrase.front());
        const __m128i last = _mm_set1_epi8(phrase.back());
        for (; n - at >= k - 1 + 16; at += 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i ends =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + k - 1));
            auto both = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
            for (; both; both &= both - 1) {
                const size_t start = at + static_cast<size_t>(__builtin_ctz(both));
                if (memcmp(text + start + 1, phrase.data() + 1, k - 2) == 0) return true;
            }
        }
    }
#endif
    return n - at >= k && memmem(text + at, n - at, phrase.data(), k);
}

} // namespace

void PhraseText::reset(std::string_view bytes, bool complete, bool normalises) {
    bytes_ = bytes;
    done_ = 0;
    length_ = 0;
    complete_ = complete;
    state_ = normalises ? State::rest_checked : State::reading;
    stopped_ = false;
    raw_started_ = false;
}

void PhraseText::extend(std::string_view bytes, bool complete) {
    bytes_ = bytes;
    complete_ = complete;
}

bool PhraseText::normalise_next() {
    // Pieces end before a byte that begins a character, where normalising piece by piece
    // gives what the whole gives (bloom_words::normalise_at).
    size_t end = done_ + std::min(step_, bytes_.size() - done_);
    while (end < bytes_.size() && continues_character(bytes_[end]))
        end++;
    if (!bloom_words::normalise_at(bytes_.data() + done_, end - done_, text_, length_)) {
        state_ = State::unreadable;
        return false;
    }
    done_ = end;
    return true;
}

bool PhraseText::rest_normalises(size_t from) {
    if (state_ == State::reading)
        state_ = from >= bytes_.size() ||
                         bloom_words::normalisable(bytes_.data() + from, bytes_.size() - from)
                     ? State::rest_checked
                     : State::unreadable;
    return state_ != State::unreadable;
}

PhraseText::Found PhraseText::find(std::string_view phrase) {
    if (state_ == State::unreadable) return Found::unreadable;
    return RawPhraseScan::suits(phrase) ? find_raw(phrase) : find_normalised(phrase);
}

PhraseText::Found PhraseText::find_raw(std::string_view phrase) {
    if (!raw_started_ || raw_.phrase() != phrase) {
        raw_.start(phrase);
        raw_started_ = true;
    }
    switch (raw_.scan(bytes_, complete_)) {
    case RawPhraseScan::Step::found:
        if (state_ == State::rest_checked) return Found::yes;
        if (!complete_) return Found::more; // the rest is to check
        return rest_normalises(raw_.checked()) ? Found::yes : Found::unreadable;
    case RawPhraseScan::Step::unreadable:
        state_ = State::unreadable;
        return Found::unreadable;
    case RawPhraseScan::Step::not_yet:
        break;
    }
    if (!complete_) return Found::more;
    // Looked through to the end: every character that is not ASCII was normalised.
    if (state_ == State::reading) state_ = State::rest_checked;
    return Found::no;
}

PhraseText::Found PhraseText::find_normalised(std::string_view phrase) {
    // Text before `from` was looked at and cannot start the phrase.
    size_t from = stopped_ && stopped_phrase_ == phrase ? stopped_at_ : 0;
    stopped_ = false;
    const auto stop = [&](size_t at) {
        stopped_ = true;
        stopped_phrase_.assign(phrase);
        stopped_at_ = at;
        return Found::more;
    };
    while (true) {
        if (holds(text_.data() + from, length_ - from, phrase)) {
            if (!complete_ && state_ == State::reading) return stop(from); // the rest is to check
            return rest_normalises(done_) ? Found::yes : Found::unreadable;
        }
        if (length_ >= phrase.size()) from = length_ - phrase.size() + 1;
        if (done_ == bytes_.size()) return complete_ ? Found::no : stop(from);
        // The phrase may begin in the last bytes looked at and end in those normalised next.
        if (!normalise_next()) return Found::unreadable;
    }
}

} // namespace zephnote::search
