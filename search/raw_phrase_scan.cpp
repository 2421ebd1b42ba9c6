// SPDX-License-Identifier: MIT
#include "search/raw_phrase_scan.h"

#include "search/bloom_words.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utf8proc.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZEPHNOTE_SCAN_AVX2 1
#endif

namespace zephnote::search {

namespace {

// The bytes of notes from the most to the least common, case folded, as counted on the
// corpus; bytes not listed are rarer still. The scan compares the phrase's two rarest
// bytes first: over the corpus, "the first time" compared at its 'f' and 'm' stops on
// one place in 4,300, at its first and last bytes on one in 200.
constexpr std::string_view kCommonFirst =
    " etsoainrlc\ndhpum`.fgb/-yvw:)(,#k*10x'j2[]=3_\"6458;{}9>7|q<";

constexpr std::array<unsigned char, 256> kCommonness = [] {
    std::array<unsigned char, 256> rank{};
    for (size_t i = 0; i < kCommonFirst.size(); i++)
        rank[static_cast<unsigned char>(kCommonFirst[i])] =
            static_cast<unsigned char>(kCommonFirst.size() - i);
    for (int c = 'A'; c <= 'Z'; c++)
        rank[static_cast<size_t>(c)] = rank[static_cast<size_t>(c + 32)];
    return rank;
}();

bool wide(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

char lower(char c) {
    return static_cast<unsigned>(c - 'A') < 26u ? static_cast<char>(c + 32) : c;
}

#if defined(ZEPHNOTE_SCAN_AVX2)
// Whether the processor has AVX2, which the build does not assume (it targets every
// x86-64 processor): asked once.
bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// next_wide() thirty-two bytes at a time; stops before the last thirty-one.
__attribute__((target("avx2"))) size_t next_wide_avx2(const char* bytes, size_t i, size_t to) {
    for (; to - i >= 32 && i < to; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        if (const int high = _mm256_movemask_epi8(v))
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
    return i;
}
#endif

// The first byte at or after `from` and before `to` that is not ASCII; `to` when none.
size_t next_wide(const char* bytes, size_t from, size_t to) {
    size_t i = from;
#if defined(ZEPHNOTE_SCAN_AVX2)
    if (has_avx2()) {
        i = next_wide_avx2(bytes, i, to);
        if (i < to && to - i >= 32) return i;
    }
#endif
#if defined(__SSE2__)
    for (; to - i >= 16 && i < to; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (const int high = _mm_movemask_epi8(v))
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#endif
    while (i < to && !wide(bytes[i]))
        i++;
    return i;
}

// Whether the phrase (ASCII, lower case) stands at `at`, the bytes' case aside. A byte
// that is not ASCII is left as it is and so matches none of the phrase's.
bool folded_equal(const char* at, std::string_view phrase) {
    for (size_t i = 0; i < phrase.size(); i++)
        if (lower(at[i]) != phrase[i]) return false;
    return true;
}

// Whether [text, text + n) holds the phrase: a stretch's few bytes, where a byte-by-byte
// look costs less than setting up a general search.
bool holds(const char* text, size_t n, std::string_view phrase) {
    const size_t k = phrase.size();
    for (size_t i = 0; i + k <= n; i++)
        if (text[i] == phrase[0] && memcmp(text + i + 1, phrase.data() + 1, k - 1) == 0)
            return true;
    return false;
}

#if defined(ZEPHNOTE_SCAN_AVX2)
// The places from `at` compared at the phrase's two chosen bytes thirty-two at a time, on
// processors that can (the build targets every x86-64 one): half the instructions of
// sixteen at a time. Returns where it stopped: at a place that holds the phrase (`found`)
// or before the last places, fewer than thirty-two. `wide_seen` is set where a byte
// compared with the first chosen byte is not ASCII.
__attribute__((target("avx2"))) size_t places_avx2(const char* data, size_t at, size_t last,
                                                   std::string_view phrase, size_t first_at,
                                                   size_t second_at, char first_fold,
                                                   char second_fold, bool& found, bool& wide_seen) {
    const __m256i first = _mm256_set1_epi8(phrase[first_at]);
    const __m256i second = _mm256_set1_epi8(phrase[second_at]);
    const __m256i first_or = _mm256_set1_epi8(first_fold);
    const __m256i second_or = _mm256_set1_epi8(second_fold);
    __m256i seen = _mm256_setzero_si256();
    for (; at + 31 <= last; at += 32) {
        const __m256i a =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + first_at));
        const __m256i b =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + second_at));
        seen = _mm256_or_si256(seen, a);
        auto both = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, first_or), first),
                             _mm256_cmpeq_epi8(_mm256_or_si256(b, second_or), second))));
        for (; both; both &= both - 1) {
            const size_t start = at + static_cast<size_t>(__builtin_ctz(both));
            if (folded_equal(data + start, phrase)) {
                found = true;
                return start;
            }
        }
    }
    wide_seen = wide_seen || _mm256_movemask_epi8(seen) != 0;
    return at;
}
#endif

} // namespace

bool RawPhraseScan::suits(std::string_view phrase) {
    return !phrase.empty() && std::none_of(phrase.begin(), phrase.end(), wide);
}

void RawPhraseScan::start(std::string_view phrase) {
    phrase_.assign(phrase);
    const auto commonness = [&](size_t i) {
        return kCommonness[static_cast<unsigned char>(phrase[i])];
    };
    second_at_ = 0;
    for (size_t i = 1; i < phrase.size(); i++)
        if (commonness(i) < commonness(second_at_)) second_at_ = i;
    first_at_ = second_at_;
    for (size_t i = 0; i < phrase.size(); i++)
        if (i != second_at_ && (first_at_ == second_at_ || commonness(i) < commonness(first_at_)))
            first_at_ = i;
    // A normalised phrase holds no upper-case letter: ORing 0x20 into the note's byte
    // matches a letter in both cases and no other byte.
    const auto fold = [&](size_t i) {
        return static_cast<char>(static_cast<unsigned>(phrase[i] - 'a') < 26u ? 0x20 : 0);
    };
    first_fold_ = fold(first_at_);
    second_fold_ = fold(second_at_);
    found_ = false;
    ascii_from_ = 0;
    wide_from_ = wide_end_ = 0;
    in_stretch_ = false;
    stretch_made_ = joins_end_ = 0;
    image_length_ = 0;
}

RawPhraseScan::Character RawPhraseScan::character(const char* at, size_t left) {
    // The length a first byte gives a character; other first bytes (a byte that goes on
    // a character, an overlong form, past U+10FFFF) are not looked up and fail below.
    const auto first = static_cast<unsigned char>(at[0]);
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    if (first < 0xC2 || first > 0xF4 || length > left) return work_out(at, left);
    uint32_t bytes = 0;
    memcpy(&bytes, at, length);
    Known& known = known_[(bytes * 0x9E3779B1u) >> 24];
    static_assert(kKnownCharacters == 256, "the slot is the product's top byte");
    if (known.bytes == bytes) return {known.kind, length};
    const Character c = work_out(at, left);
    // Only a character read whole is kept: the same bytes read again give the same.
    if (c.kind != Kind::broken && c.length == length) known = {bytes, c.kind};
    return c;
}

RawPhraseScan::Character RawPhraseScan::work_out(const char* at, size_t left) {
    utf8proc_int32_t code_point;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(at),
                         static_cast<utf8proc_ssize_t>(left), &code_point);
    if (length <= 0 || !bloom_words::normalise_word_bytes(at, static_cast<size_t>(length), one_))
        return {Kind::broken, 1};
    const bool joins =
        one_.empty() || std::any_of(one_.begin(), one_.end(), [](char c) { return !wide(c); });
    return {joins ? Kind::joins : Kind::apart, static_cast<size_t>(length)};
}

RawPhraseScan::Step RawPhraseScan::scan(std::string_view bytes, bool complete) {
    if (found_) return Step::found;
    Span ascii{};
    if (ascii_place(bytes, ascii)) {
        found_ = true;
        return Step::found;
    }
    // Bytes the look for ASCII places saw all ASCII hold no character to read: most
    // notes are ASCII throughout, and reading them again for such characters cost a
    // third as much as the look itself.
    if (wide_from_ < ascii.from && next_wide(bytes.data(), wide_from_, ascii.from) == ascii.from)
        wide_from_ = ascii.from;
    const Step step = stretches(bytes, complete, ascii);
    found_ = step == Step::found;
    return step;
}

bool RawPhraseScan::ascii_place(std::string_view bytes, Span& all_ascii) {
    const size_t k = phrase_.size();
    const size_t n = bytes.size();
    all_ascii = {};
    if (n < k) return false;
    const size_t last = n - k; // the last place the phrase can start
    const char* data = bytes.data();
    const size_t from = ascii_from_;
    size_t at = from;
    // Only places the phrase fits in are compared many at a time: the bytes compared lie
    // within it.
    bool wide_seen = false;
#if defined(ZEPHNOTE_SCAN_AVX2)
    if (has_avx2()) {
        bool found = false;
        at = places_avx2(data, at, last, phrase_, first_at_, second_at_, first_fold_, second_fold_,
                         found, wide_seen);
        if (found) return true;
    }
#endif
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(phrase_[first_at_]);
    const __m128i second = _mm_set1_epi8(phrase_[second_at_]);
    const __m128i first_fold = _mm_set1_epi8(first_fold_);
    const __m128i second_fold = _mm_set1_epi8(second_fold_);
    __m128i seen = _mm_setzero_si128(); // the bytes compared with the first byte, ORed
    for (; at + 15 <= last; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + first_at_));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + second_at_));
        seen = _mm_or_si128(seen, a);
        auto both = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_fold), first),
                                            _mm_cmpeq_epi8(_mm_or_si128(b, second_fold), second))));
        for (; both; both &= both - 1) {
            const size_t start = at + static_cast<size_t>(__builtin_ctz(both));
            if (folded_equal(data + start, phrase_)) return true;
        }
    }
    wide_seen = wide_seen || _mm_movemask_epi8(seen) != 0;
    if (at > from && !wide_seen) all_ascii = {from + first_at_, at + first_at_};
#endif
    for (; at <= last; at++)
        if (folded_equal(data + at, phrase_)) return true;
    ascii_from_ = at;
    return false;
}

RawPhraseScan::Step RawPhraseScan::make_image_to(std::string_view bytes, size_t to) {
    const size_t k = phrase_.size();
    while (stretch_made_ < to) {
        // Pieces end before a byte that begins a character, where normalising piece by
        // piece gives what the whole gives.
        size_t end = std::min(to, stretch_made_ + step_);
        while (end < to && continues_character(bytes[end]))
            end++;
        if (!bloom_words::normalise_at(bytes.data() + stretch_made_, end - stretch_made_, image_,
                                       image_length_))
            return Step::unreadable;
        stretch_made_ = end;
        if (holds(image_.data(), image_length_, phrase_)) return Step::found;
        // The phrase may begin in the last bytes and end in those made next.
        if (image_length_ >= k) {
            memmove(image_.data(), image_.data() + image_length_ - (k - 1), k - 1);
            image_length_ = k - 1;
        }
    }
    return Step::not_yet;
}

RawPhraseScan::Step RawPhraseScan::stretches(std::string_view bytes, bool complete,
                                             Span all_ascii) {
    const size_t k = phrase_.size();
    const size_t n = bytes.size();
    const char* data = bytes.data();
    const auto close = [&](size_t at) {
        in_stretch_ = false;
        return make_image_to(bytes, at);
    };
    while (true) {
        if (wide_from_ >= all_ascii.from && wide_from_ < all_ascii.to) wide_from_ = all_ascii.to;
        const size_t at = next_wide(data, wide_from_, n);
        if (in_stretch_) {
            // The phrase's length less one of ASCII bytes after its last character that
            // joins ends the stretch, unless another such character comes first.
            const size_t end = joins_end_ + (k - 1);
            if (at == n && end > n && !complete) {
                // The stretch may go on in bytes still to come.
                wide_from_ = n;
                return make_image_to(bytes, n);
            }
            if (at >= end || at == n)
                if (const Step step = close(std::min(end, n)); step != Step::not_yet) return step;
        }
        if (at == n) {
            wide_from_ = n;
            return Step::not_yet;
        }
        const Character c = character(data + at, n - at);
        if (c.kind == Kind::broken) return Step::unreadable;
        if (c.kind == Kind::apart) {
            // No place of the phrase takes in or crosses the character.
            if (in_stretch_)
                if (const Step step = close(at); step != Step::not_yet) return step;
        } else {
            if (!in_stretch_) {
                // The phrase's length less one of ASCII bytes before the character, which
                // begin where a character begins.
                in_stretch_ = true;
                stretch_made_ = std::max(wide_end_, at > k - 1 ? at - (k - 1) : 0);
                image_length_ = 0;
            }
            joins_end_ = at + c.length;
            // A long stretch (a text mostly in another script) is made a piece at a time.
            if (joins_end_ - stretch_made_ >= step_)
                if (const Step step = make_image_to(bytes, joins_end_); step != Step::not_yet)
                    return step;
        }
        wide_from_ = wide_end_ = at + c.length;
    }
}

} // namespace zephnote::search
