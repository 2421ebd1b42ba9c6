// SPDX-License-Identifier: MIT
// Cached conversions between byte and UTF-16 ranges of a text object's text. The holder
// remembers one earlier conversion so that the next one near it counts only the bytes in
// between, not the whole text in front of it.
#include "textengine/glyphwork.h"

#include <cstdio>

namespace {

constexpr uint16_t kDebugConversions = 2;

void forget(glyph_storage* holder) {
    holder->byte_cache = RANGE_NOT_FOUND;
    holder->char_cache = RANGE_NOT_FOUND;
}

// An earlier starting point is kept for a conversion at most this many UTF-16 units after
// it: further on, counting from the earlier point costs more than the point saves (a
// long remembered range, such as a whole-note change, would otherwise make every later
// conversion count from its start).
constexpr uint64_t kKeptStartReach = 4096;

// Whether a new conversion at UTF-16 range `u` keeps the earlier, lower starting point.
bool keeps_earlier_start(const glyph_storage* holder, range u) {
    range remembered = holder->char_cache;
    if (remembered.location == 0 || u.location < remembered.location) return false;
    if (u.location - remembered.location > kKeptStartReach) return false;
    if (u.length == 0) return u.location <= range_max(remembered);
    return ranges_intersect(u, remembered);
}

} // namespace

void gw_char_range_from_byte_range(_Glyphwork* gw, range* out, uint64_t location, uint64_t length) {
    if (!gw || !out) return;
    glyph_storage* holder = gw->storage;
    const DString* text = holder->text;
    uint64_t size = text->length;
    if (location > size) {
        *out = RANGE_NOT_FOUND;
        return;
    }
    if (length > size - location) length = size - location;

    const auto* bytes = reinterpret_cast<const unsigned char*>(text->text);
    const uint64_t cached = holder->byte_cache.location;
    uint64_t start_byte = 0, start_unit = 0, units = 0;
    if (location >= cached && cached <= size) {
        start_byte = cached;
        start_unit = holder->char_cache.location;
        units = start_unit + utf16_width_of_span(bytes + start_byte, location - start_byte);
    } else if (cached <= size && cached - location < location) {
        // Nearer to the remembered point than to the start (edits made from the last range
        // to the first ask here): count back from it. Continuation bytes count nothing,
        // so this also holds for a location inside a character.
        start_byte = cached;
        start_unit = holder->char_cache.location;
        units = start_unit - utf16_width_of_span(bytes + location, cached - location);
    } else {
        forget(holder);
        units = utf16_width_of_span(bytes, location);
    }
    if (gw->debug_level & kDebugConversions)
        fprintf(stderr, "Calculate character range for bytes (%lu:%lu) -- (%lu:%lu requested)\n",
                static_cast<unsigned long>(start_byte), static_cast<unsigned long>(length),
                static_cast<unsigned long>(location), static_cast<unsigned long>(length));

    range result{units, utf16_width_of_span(bytes + location, length)};
    *out = result;
    if (!keeps_earlier_start(holder, result)) {
        holder->byte_cache = range{location, length};
        holder->char_cache = result;
    }
}

void gw_byte_range_from_char_range(_Glyphwork* gw, uint64_t location, uint64_t length, range* out) {
    if (!gw || !out) return;
    glyph_storage* holder = gw->storage;
    if ((gw->options & GLYPH_UTF16_SHADOW) && gw->nstring) {
        uint64_t units = gw->nstring->length;
        if (location > units) {
            *out = RANGE_NOT_FOUND;
            return;
        }
        if (length > units - location) length = units - location;
    }
    const DString* text = holder->text;
    uint64_t size = text->length;
    uint64_t start_byte = 0, start_unit = 0;
    if (location >= holder->char_cache.location && holder->byte_cache.location <= size) {
        start_byte = holder->byte_cache.location;
        start_unit = holder->char_cache.location;
    } else {
        forget(holder);
    }
    if (gw->debug_level & kDebugConversions)
        fprintf(stderr, "Calculate byte range for characters (%lu:%lu) -- (%lu:%lu requested)\n",
                static_cast<unsigned long>(start_unit), static_cast<unsigned long>(length),
                static_cast<unsigned long>(location), static_cast<unsigned long>(length));

    const auto* bytes = reinterpret_cast<const unsigned char*>(text->text);
    bool short_of_units = false;
    uint64_t width_before = 0;
    uint64_t offset = byte_index_for_units(bytes + start_byte, size - start_byte,
                                           location - start_unit, &short_of_units, &width_before);
    if (short_of_units) { // the location lies past the end of the text
        *out = RANGE_NOT_FOUND;
        return;
    }
    uint64_t begin = start_byte + offset;
    uint64_t span = length == RANGE_NOT_FOUND_VALUE
                        ? size - begin
                        : byte_index_for_units(bytes + begin, size - begin, length, nullptr);
    *out = range{begin, span};

    range requested{location, length};
    if (!keeps_earlier_start(holder, requested)) {
        // Remember the UTF-16 offset of the byte actually found: a request between the
        // halves of a surrogate pair lands one unit earlier, and the pair must stay true.
        holder->byte_cache = *out;
        holder->char_cache = range{start_unit + width_before, length};
    }
}
