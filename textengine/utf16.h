// SPDX-License-Identifier: MIT
// Mapping between UTF-8 byte offsets and UTF-16 code-unit offsets, and the text holder
// that remembers the last conversion so the next one can count from there.
#pragma once

#include "processor/d_string.h"
#include "textengine/range.h"

#include <array>
#include <cstdint>

// UTF-16 code units of the character that starts with a byte, counted on its first byte:
// 1 for ASCII and 2-/3-byte leaders, 2 for 4-byte leaders, 0 for continuation bytes and
// bytes that never occur in UTF-8.
inline constexpr std::array<unsigned char, 256> utf16_width_table = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xF0 ? 1 : b < 0xF8 ? 2 : 0;
    return table;
}();

// UTF-16 width of the first n bytes; does not stop at NUL.
uint64_t utf8_utf16width(const char* bytes, uint64_t n);
// Bytes at the start of the NUL-terminated text that hold `units` UTF-16 code units.
uint64_t bytewidth(const char* text, uint64_t units);
// UTF-16 range of a byte range of a NUL-terminated text; not-found when the location
// lies past the NUL; a length of all ones or one past the NUL ends at the NUL.
void char_range_from_byte_range(const char* text, range* out, uint64_t location, uint64_t length);
// Byte range of a UTF-16 range of a NUL-terminated text; not-found when the location lies
// past the text's UTF-16 length; a length of all ones or one past the end ends at the NUL.
void byte_range_from_char_range(const char* text, uint64_t location, uint64_t length, range* out);

// Counting over a byte span of known size (the text object's text may hold NUL bytes).
uint64_t utf16_width_of_span(const unsigned char* bytes, uint64_t n);
// Index of the first byte at which the running width exceeds `units`; n when it never
// does. `short_of_units` (optional) is set when the whole span is narrower than `units`;
// `width_before` (optional) receives the width of the bytes before the returned index,
// which is `units` less one when `units` falls between the halves of a surrogate pair.
uint64_t byte_index_for_units(const unsigned char* bytes, uint64_t n, uint64_t units,
                              bool* short_of_units, uint64_t* width_before = nullptr);

struct glyph_storage {
    DString* text;
    range byte_cache; // byte range of the last remembered conversion
    range char_cache; // the UTF-16 range matching byte_cache
    // The text's generation (gw_text_generation), the one its last change replaced, and
    // the last one given out; a new text is generation 1.
    uint64_t generation, replaced_generation, generations_given;
    // The generation the text had when it was last marked (0: never), and how many bytes
    // at its front and at its back no change has touched since (gw_mark_text).
    uint64_t marked_generation, marked_front, marked_back;
    // Points of the text whose UTF-16 offsets are known: where the ranges of the last
    // conversion of many (gw_byte_ranges_from_char_ranges) begin, in byte order, as pairs
    // {byte, unit}. A command edits its ranges last to first, each edit converting its
    // place: it counts from the start of its own range, not across the gap from the edit
    // after it. A point holds while no change lies before it.
    uint64_t* known_points;
    uint64_t known_count, known_capacity;
};

glyph_storage* glyph_storage_new(const char* text, uint64_t length);
glyph_storage* glyph_storage_new_with_d_string(DString* text);
void glyph_storage_free(glyph_storage* holder, bool free_text);
// The text is about to change from byte `location` on: what the holder remembers of the
// text after it goes.
void glyph_storage_text_changes_at(glyph_storage* holder, uint64_t location);
