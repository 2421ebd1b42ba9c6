// SPDX-License-Identifier: MIT
#include "textengine/utf16.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Byte counters add at most 2 a block: this many blocks fit in one before it could wrap.
constexpr uint64_t kBlocksPerCount = 127;

// The width of whole 16-byte blocks, 16 bytes at a time. As signed bytes, the table's
// widths are: continuation bytes (below -64) none, leaders of 4 bytes (-16 to -9) two,
// bytes that never occur in UTF-8 (-8 to -1) none, every other byte one; so the width
// is [s > -65] + [s > -17] - 2 [s > -9] + [s > -1].
uint64_t width_of_blocks(const unsigned char* bytes, uint64_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i not_continuation = _mm_set1_epi8(-65), four_or_more = _mm_set1_epi8(-17),
                  never = _mm_set1_epi8(-9), ascii = _mm_set1_epi8(-1);
    uint64_t total = 0;
    while (blocks > 0) {
        const uint64_t run = blocks < kBlocksPerCount ? blocks : kBlocksPerCount;
        __m128i count = zero; // a comparison gives -1 where it holds
        for (uint64_t k = 0; k < run; ++k, bytes += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            count = _mm_sub_epi8(count, _mm_cmpgt_epi8(v, not_continuation));
            count = _mm_sub_epi8(count, _mm_cmpgt_epi8(v, four_or_more));
            const __m128i none = _mm_cmpgt_epi8(v, never);
            count = _mm_add_epi8(count, _mm_add_epi8(none, none));
            count = _mm_sub_epi8(count, _mm_cmpgt_epi8(v, ascii));
        }
        const __m128i sums = _mm_sad_epu8(count, zero);
        total += uint64_t(_mm_cvtsi128_si64(sums)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        blocks -= run;
    }
    return total;
}

// A run of ASCII bytes is as wide as it is long. Notes are mostly ASCII: a stretch of this
// many bytes is first tested for a byte past ASCII, which costs a third of counting it.
constexpr uint64_t kAsciiStretch = 64;

bool is_ascii_stretch(const unsigned char* bytes) {
    const auto* v = reinterpret_cast<const __m128i*>(bytes);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    return _mm_movemask_epi8(any) == 0;
}

// Far from the byte sought, a walk tests this many bytes at once: in the ASCII that most
// notes are, a megabyte's walk then takes a quarter of the turns of its loop.
constexpr uint64_t kAsciiLeap = 4 * kAsciiStretch;

bool is_ascii_leap(const unsigned char* bytes) {
    const auto* v = reinterpret_cast<const __m128i*>(bytes);
    __m128i any = _mm_loadu_si128(v);
    for (int i = 1; i < int(kAsciiLeap / 16); ++i)
        any = _mm_or_si128(any, _mm_loadu_si128(v + i));
    return _mm_movemask_epi8(any) == 0;
}

// The width of whole stretches, and of the blocks after them.
uint64_t width_of_stretches(const unsigned char* bytes, uint64_t blocks) {
    constexpr uint64_t kBlocksPerStretch = kAsciiStretch / 16;
    uint64_t total = 0;
    for (; blocks >= kBlocksPerStretch; blocks -= kBlocksPerStretch, bytes += kAsciiStretch)
        total += is_ascii_stretch(bytes) ? kAsciiStretch : width_of_blocks(bytes, kBlocksPerStretch);
    return total + width_of_blocks(bytes, blocks);
}

// The answer of byte_index_for_units when the byte sought lies inside the span.
uint64_t found_at(uint64_t index, uint64_t units, bool* short_of_units, uint64_t* width_before) {
    if (short_of_units) *short_of_units = false;
    if (width_before) *width_before = units;
    return index;
}
#endif

} // namespace

uint64_t utf16_width_of_span(const unsigned char* bytes, uint64_t n) {
    uint64_t a = 0, b = 0, c = 0, d = 0;
    uint64_t i = 0;
#if defined(__SSE2__)
    a = width_of_stretches(bytes, n / 16);
    i = n - n % 16;
#endif
    for (; n - i >= 4; i += 4) {
        a += utf16_width_table[bytes[i]];
        b += utf16_width_table[bytes[i + 1]];
        c += utf16_width_table[bytes[i + 2]];
        d += utf16_width_table[bytes[i + 3]];
    }
    for (; i < n; ++i)
        a += utf16_width_table[bytes[i]];
    return a + b + c + d;
}

uint64_t byte_index_for_units(const unsigned char* bytes, uint64_t n, uint64_t units,
                              bool* short_of_units, uint64_t* width_before) {
    // Whole blocks that stay within `units` are counted together: the running width only
    // grows, so none of their bytes is the one sought.
    uint64_t width = 0, start = 0;
#if defined(__SSE2__)
    // Stretches, tested right here for a byte past ASCII: a range a megabyte into a note
    // passes sixteen thousand of them, nearly all ASCII, and a call to count each block of
    // a few cost more than the test. Four at a time while the byte sought lies beyond them;
    // after four that are not all ASCII, one at a time over those four, so that a text of
    // few ASCII bytes pays for a failed look only once every four stretches.
    uint64_t no_leap_before = 0;
    while (n - start >= kAsciiStretch) {
        if (start >= no_leap_before && n - start >= kAsciiLeap && units - width >= kAsciiLeap) {
            if (is_ascii_leap(bytes + start)) {
                width += kAsciiLeap;
                start += kAsciiLeap;
                continue;
            }
            no_leap_before = start + kAsciiLeap;
        }
        const bool ascii = is_ascii_stretch(bytes + start);
        const uint64_t stretch = ascii ? kAsciiStretch : width_of_blocks(bytes + start, kAsciiStretch / 16);
        if (stretch > units - width) {
            // In ASCII every byte is one unit: the byte sought is the one `units` wide
            // from here, found without counting the bytes before it one by one.
            if (ascii) return found_at(start + (units - width), units, short_of_units, width_before);
            break;
        }
        width += stretch;
        start += kAsciiStretch;
    }
#else
    constexpr uint64_t kBlock = 256;
    while (n - start >= kBlock) {
        const uint64_t block = utf16_width_of_span(bytes + start, kBlock);
        if (block > units - width) break;
        width += block;
        start += kBlock;
    }
#endif
    // Then blocks of 16 the same way, so that at most 16 bytes are counted one by one.
    constexpr uint64_t kSmallBlock = 16;
    while (n - start >= kSmallBlock) {
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + start));
        const bool ascii = _mm_movemask_epi8(v) == 0;
        const uint64_t block = ascii ? kSmallBlock : width_of_blocks(bytes + start, 1);
        if (ascii && block > units - width)
            return found_at(start + (units - width), units, short_of_units, width_before);
#else
        const uint64_t block = utf16_width_of_span(bytes + start, kSmallBlock);
#endif
        if (block > units - width) break;
        width += block;
        start += kSmallBlock;
    }
    for (uint64_t i = start; i < n; ++i) {
        uint64_t next = width + utf16_width_table[bytes[i]];
        if (next > units) {
            if (short_of_units) *short_of_units = false;
            if (width_before) *width_before = width;
            return i;
        }
        width = next;
    }
    if (short_of_units) *short_of_units = width < units;
    if (width_before) *width_before = width;
    return n;
}

uint64_t utf8_utf16width(const char* bytes, uint64_t n) {
    if (!bytes || n == 0) return 0;
    return utf16_width_of_span(reinterpret_cast<const unsigned char*>(bytes), n);
}

uint64_t bytewidth(const char* text, uint64_t units) {
    if (!text) return 0;
    return byte_index_for_units(reinterpret_cast<const unsigned char*>(text), strlen(text), units,
                                nullptr);
}

void char_range_from_byte_range(const char* text, range* out, uint64_t location, uint64_t length) {
    if (!text || !out) return;
    uint64_t size = strlen(text);
    if (location > size) {
        *out = RANGE_NOT_FOUND;
        return;
    }
    if (length > size - location) length = size - location;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    out->location = utf16_width_of_span(bytes, location);
    out->length = utf16_width_of_span(bytes + location, length);
}

void byte_range_from_char_range(const char* text, uint64_t location, uint64_t length, range* out) {
    if (!text || !out) return;
    if (location == RANGE_NOT_FOUND_VALUE) {
        *out = RANGE_NOT_FOUND;
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    uint64_t size = strlen(text);
    bool short_of_units = false;
    uint64_t start = byte_index_for_units(bytes, size, location, &short_of_units);
    if (short_of_units) {
        *out = RANGE_NOT_FOUND;
        return;
    }
    out->location = start;
    out->length = length == RANGE_NOT_FOUND_VALUE
                      ? size - start
                      : byte_index_for_units(bytes + start, size - start, length, nullptr);
}

glyph_storage* glyph_storage_new(const char* text, uint64_t length) {
    DString* d = d_string_new("");
    if (!d) return nullptr;
    if (text)
        d_string_append_c_array(d, text, length == RANGE_NOT_FOUND_VALUE ? strlen(text) : length);
    glyph_storage* holder = glyph_storage_new_with_d_string(d);
    if (!holder) d_string_free(d, true);
    return holder;
}

glyph_storage* glyph_storage_new_with_d_string(DString* text) {
    auto* holder = static_cast<glyph_storage*>(malloc(sizeof(glyph_storage)));
    if (!holder) return nullptr;
    holder->text = text;
    holder->byte_cache = range{0, 0};
    holder->char_cache = range{0, 0};
    holder->generation = holder->replaced_generation = holder->generations_given = 1;
    holder->marked_generation = holder->marked_front = holder->marked_back = 0;
    holder->known_points = nullptr;
    holder->known_count = holder->known_capacity = 0;
    return holder;
}

void glyph_storage_free(glyph_storage* holder, bool free_text) {
    if (!holder) return;
    free(holder->known_points);
    d_string_free(holder->text, free_text);
    free(holder);
}
