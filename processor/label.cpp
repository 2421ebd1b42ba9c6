// SPDX-License-Identifier: MIT
#include "processor/label.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

constexpr bool is_label_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '.' || c == ':' || c == '_';
}

constexpr bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// By byte: what a label keeps of it when it stands alone (lower-cased), 0 to drop it.
constexpr auto kLabelBytes = [] {
    std::array<unsigned char, 256> map{};
    for (unsigned c = 0; c < 256; ++c)
        if (is_label_char(static_cast<unsigned char>(c)))
            map[c] = ascii_lower(static_cast<unsigned char>(c));
    return map;
}();

// By byte: true for the bytes that clean text copies without a second look (not a
// blank, a backslash or an ampersand).
constexpr auto kCleanPlain = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0; c < 256; ++c)
        plain[c] = !is_blank(static_cast<unsigned char>(c)) && c != '\\' && c != '&';
    return plain;
}();

// Bytes [0, size) of a text, with NUL read past its end like past a string's.
struct bytes {
    const unsigned char* s;
    size_t size;
    unsigned char at(size_t i) const { return i < size ? s[i] : 0; }
};

bytes bytes_of(const char* text, size_t n) {
    return {reinterpret_cast<const unsigned char*>(text), strnlen(text, n)};
}

// Neither normalisation makes a text longer, so one block of the input's size holds
// the result.
char* new_block(size_t n) {
    return static_cast<char*>(malloc(n + 1));
}

size_t write_label(char* out, const bytes t) {
    size_t len = 0;
    size_t i = 0;
    while (i < t.size) {
        // Eight ASCII bytes followed by a ninth (so that no multi-byte character
        // starts among them) go by the table alone.
        if (t.size - i > 8) {
            uint64_t word = 0;
            memcpy(&word, t.s + i, sizeof word);
            if (!(word & 0x8080808080808080u) && t.s[i + 8] < 0x80) {
                for (size_t k = 0; k < 8; ++k) {
                    const unsigned char kept = kLabelBytes[t.s[i + k]];
                    out[len] = static_cast<char>(kept);
                    len += kept != 0;
                }
                i += 8;
                continue;
            }
        }
        if (is_continuation(t.at(i + 1))) {
            // A multi-byte character is kept as it is, letter case included.
            out[len++] = static_cast<char>(t.s[i++]);
            while (i < t.size && is_continuation(t.s[i]))
                out[len++] = static_cast<char>(t.s[i++]);
            continue;
        }
        const unsigned char kept = kLabelBytes[t.s[i++]];
        out[len] = static_cast<char>(kept);
        len += kept != 0;
    }
    out[len] = '\0';
    return len;
}

#if defined(__SSE2__)
// The bytes of the 16 at `s` that clean text does not copy as they are: blanks, a
// backslash, an ampersand (one bit each, by position).
unsigned not_plain_16(__m128i v) {
    const auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i blank =
        _mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('\n'), is('\r')));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(blank, _mm_or_si128(is('\\'), is('&')))));
}

// The 16 bytes with ASCII capitals lower-cased: a capital plus 0x80 - 'A' is, signed,
// below the 26 smallest values.
__m128i lower_16(__m128i v) {
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
    const __m128i capital = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(-128 + 26)), shifted);
    return _mm_add_epi8(v, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
}
#endif

// Copies the run of plain bytes (kCleanPlain) that starts s[0, n) to `out`, lower-cased
// when asked, and returns its length. Labels, link texts and their definitions are
// words and phrases of a few dozen bytes, copied a byte at a time they cost as much
// as the rest of a header's link: sixteen go at once while that many are left. All
// sixteen are stored even where the run ends among them: `out` lies no further into
// its block than `s` into the text, whose size the block holds (the result is never
// longer), and what lies past the run is written over or past the end.
size_t copy_plain_run(char* out, const unsigned char* s, size_t n, bool lowercase) {
    size_t k = 0;
#if defined(__SSE2__)
    for (; n - k >= 16; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), lowercase ? lower_16(v) : v);
        if (const unsigned stop = not_plain_16(v))
            return k + static_cast<size_t>(__builtin_ctz(stop));
    }
#endif
    for (; k < n && kCleanPlain[s[k]]; ++k)
        out[k] = static_cast<char>(lowercase ? ascii_lower(s[k]) : s[k]);
    return k;
}

size_t write_clean(char* out, const bytes t, bool lowercase, bool unescape) {
    size_t len = 0;
    // The one character a run of blanks becomes, written once text follows it; runs
    // at either end of the text are dropped.
    char separator = 0;
    size_t i = 0;
    while (i < t.size) {
        unsigned char c = t.s[i];
        if (kCleanPlain[c]) {
            if (separator) out[len++] = separator;
            separator = 0;
            const size_t run = copy_plain_run(out + len, t.s + i, t.size - i, lowercase);
            len += run;
            i += run;
            continue;
        }
        if (is_blank(c)) {
            if (len && !separator) separator = ' ';
            ++i;
            continue;
        }
        if (!unescape && c == '\\' && (t.at(i + 1) == '\n' || t.at(i + 1) == '\r')) {
            // An escaped line end stays a line end, standing for its whole run.
            if (len) separator = '\n';
            i += 2;
            continue;
        }
        if (unescape && c == '\\') { // dropped without ending a run of blanks
            ++i;
            continue;
        }
        if (separator) out[len++] = separator;
        separator = 0;
        if (unescape && c == '&' && t.size - i >= 5 && memcmp(t.s + i, "&amp;", 5) == 0) {
            out[len++] = '&';
            i += 5;
            continue;
        }
        out[len++] = static_cast<char>(lowercase ? ascii_lower(c) : c);
        ++i;
    }
    out[len] = '\0';
    return len;
}

} // namespace

char* label_from_bytes(const char* text, size_t n) {
    if (!text) return nullptr;
    const bytes t = bytes_of(text, n);
    char* out = new_block(t.size);
    if (out) write_label(out, t);
    return out;
}

size_t label_into(char* out, const char* text, size_t n) {
    return write_label(out, bytes_of(text, n));
}

char* clean_bytes(const char* text, size_t n, bool lowercase, bool unescape) {
    if (!text) return nullptr;
    const bytes t = bytes_of(text, n);
    char* out = new_block(t.size);
    if (out) write_clean(out, t, lowercase, unescape);
    return out;
}

size_t clean_into(char* out, const char* text, size_t n, bool lowercase, bool unescape) {
    return write_clean(out, bytes_of(text, n), lowercase, unescape);
}

char* label_from_string(const char* str) {
    return str ? label_from_bytes(str, strlen(str)) : nullptr;
}

char* clean_string(const char* str, bool lowercase, bool unescape) {
    return str ? clean_bytes(str, strlen(str), lowercase, unescape) : nullptr;
}
