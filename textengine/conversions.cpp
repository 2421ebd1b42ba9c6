// SPDX-License-Identifier: MIT
// Cached conversions between byte and UTF-16 ranges of a text object's text. The holder
// remembers one earlier conversion so that the next one near it counts only the bytes in
// between, not the whole text in front of it.
#include "textengine/glyphwork.h"

#include <algorithm>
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

// The known point nearest before byte `location` (at it included); false when none is.
bool known_point_before(const glyph_storage* holder, uint64_t location, uint64_t* byte, uint64_t* unit) {
    const uint64_t* points = holder->known_points;
    const uint64_t count = holder->known_count;
    // A command's edits, last to first, each drop the points after them: the point an edit
    // asks for is then the last one kept, found without halving a thousand.
    if (count > 0 && points[2 * (count - 1)] <= location) {
        *byte = points[2 * (count - 1)];
        *unit = points[2 * (count - 1) + 1];
        return true;
    }
    uint64_t lo = 0, hi = count; // the first point past the location, by halving
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (points[2 * mid] <= location)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return false;
    *byte = points[2 * (lo - 1)];
    *unit = points[2 * (lo - 1) + 1];
    return true;
}

// Keeps a point after those kept (the points stay in byte order: one that is not after the
// last is left out).
void keep_point(glyph_storage* holder, uint64_t byte, uint64_t unit) {
    const uint64_t n = holder->known_count;
    if (n > 0 && holder->known_points[2 * (n - 1)] >= byte) return;
    if (n == holder->known_capacity) {
        const uint64_t capacity = n ? 2 * n : 64;
        auto* grown = static_cast<uint64_t*>(realloc(holder->known_points, 2 * capacity * sizeof(uint64_t)));
        if (!grown) return; // a point is only a shortcut
        holder->known_points = grown;
        holder->known_capacity = capacity;
    }
    holder->known_points[2 * n] = byte;
    holder->known_points[2 * n + 1] = unit;
    holder->known_count = n + 1;
}

} // namespace

void glyph_storage_text_changes_at(glyph_storage* holder, uint64_t location) {
    if (!holder) return;
    if (location < holder->byte_cache.location) forget(holder);
    // Edits of a command come last to first: the points after this one go from the back.
    while (holder->known_count > 0 && holder->known_points[2 * (holder->known_count - 1)] > location)
        --holder->known_count;
}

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
    // The bytes a count from the remembered point (either way, as below) or from the start
    // reads; a known point nearer before the location saves the difference.
    const uint64_t count_length = cached > size ? location
                                  : location >= cached ? location - cached
                                                       : std::min(cached - location, location);
    uint64_t point_byte = 0, point_unit = 0;
    if (known_point_before(holder, location, &point_byte, &point_unit) && location - point_byte < count_length) {
        start_byte = point_byte;
        start_unit = point_unit;
        units = point_unit + utf16_width_of_span(bytes + point_byte, location - point_byte);
    } else if (location >= cached && cached <= size) {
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

namespace {

// A byte offset of the text and the UTF-16 units of the bytes before it.
struct Mark {
    uint64_t byte, unit;
};

// Where a conversion at UTF-16 `location` may start counting: the remembered point when it
// lies at or before the location, else the text's start (and the remembered point goes).
Mark start_for(glyph_storage* holder, uint64_t location, uint64_t size) {
    if (location >= holder->char_cache.location && holder->byte_cache.location <= size)
        return {holder->byte_cache.location, holder->char_cache.location};
    forget(holder);
    return {0, 0};
}

// Converts a UTF-16 range counting from `from`, which lies at or before its location; false
// when the location lies past the text. `found` is where the range's bytes begin (a
// location between the halves of a surrogate pair begins at the pair, one unit earlier),
// `end` where they end (at `found` for a range to the text's end).
bool convert_from(const DString* text, Mark from, uint64_t location, uint64_t length, range* out,
                  Mark* found, Mark* end) {
    const uint64_t size = text->length;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text->text);
    bool short_of_units = false;
    uint64_t width_before = 0;
    const uint64_t offset = byte_index_for_units(bytes + from.byte, size - from.byte, location - from.unit,
                                                 &short_of_units, &width_before);
    if (short_of_units) return false;
    const uint64_t begin = from.byte + offset;
    *found = {begin, from.unit + width_before};
    *end = *found;
    if (length == RANGE_NOT_FOUND_VALUE) {
        *out = range{begin, size - begin};
        return true;
    }
    uint64_t span_units = 0;
    const uint64_t span = byte_index_for_units(bytes + begin, size - begin, length, nullptr, &span_units);
    *out = range{begin, span};
    *end = {begin + span, found->unit + span_units};
    return true;
}

// Whether the location lies past the shadow's length (the count need not find that out);
// a length past it is cut back to it.
bool past_shadow(const _Glyphwork* gw, uint64_t location, uint64_t* length) {
    if (!(gw->options & GLYPH_UTF16_SHADOW) || !gw->nstring) return false;
    const uint64_t units = gw->nstring->length;
    if (location > units) return true;
    if (*length > units - location) *length = units - location;
    return false;
}

void remember(glyph_storage* holder, range requested, range bytes, Mark found) {
    // The UTF-16 offset of the byte actually found: a request between the halves of a
    // surrogate pair lands one unit earlier, and the pair must stay true.
    if (keeps_earlier_start(holder, requested)) return;
    holder->byte_cache = bytes;
    holder->char_cache = range{found.unit, requested.length};
}

} // namespace

void gw_byte_range_from_char_range(_Glyphwork* gw, uint64_t location, uint64_t length, range* out) {
    if (!gw || !out) return;
    if (past_shadow(gw, location, &length)) {
        *out = RANGE_NOT_FOUND;
        return;
    }
    glyph_storage* holder = gw->storage;
    const Mark from = start_for(holder, location, holder->text->length);
    if (gw->debug_level & kDebugConversions)
        fprintf(stderr, "Calculate byte range for characters (%lu:%lu) -- (%lu:%lu requested)\n",
                static_cast<unsigned long>(from.unit), static_cast<unsigned long>(length),
                static_cast<unsigned long>(location), static_cast<unsigned long>(length));
    Mark found{}, end{};
    if (!convert_from(holder->text, from, location, length, out, &found, &end)) {
        *out = RANGE_NOT_FOUND;
        return;
    }
    remember(holder, range{location, length}, *out, found);
}

void gw_byte_ranges_from_char_ranges(_Glyphwork* gw, const range* units, uint64_t count, range* out) {
    if (!gw || !units || !out) return;
    glyph_storage* holder = gw->storage;
    const uint64_t size = holder->text->length;
    // Each range is counted from where the one before it ended, while they come in order;
    // one that begins before that counts as a single conversion would.
    bool walking = false;
    Mark at{};
    holder->known_count = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t location = units[i].location;
        uint64_t length = units[i].length;
        if (past_shadow(gw, location, &length)) {
            out[i] = RANGE_NOT_FOUND;
            continue;
        }
        if (!walking || location < at.unit) at = start_for(holder, location, size);
        Mark found{}, end{};
        if (!convert_from(holder->text, at, location, length, &out[i], &found, &end)) {
            out[i] = RANGE_NOT_FOUND;
            continue;
        }
        remember(holder, range{location, length}, out[i], found);
        keep_point(holder, found.byte, found.unit);
        walking = true;
        at = end;
    }
}
