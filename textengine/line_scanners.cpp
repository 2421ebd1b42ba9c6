// SPDX-License-Identifier: MIT
// Hand-written line scanners: one left-to-right pass each, with one byte of look-ahead
// for the LF after a CR.
#include "textengine/line_scanners.h"

#include <cstdint>

namespace {

using byte = unsigned char;

bool is_blank(byte c) {
    return c == ' ' || c == '\t';
}
bool is_digit(byte c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_alnum(byte c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_continuation(byte c) {
    return (c & 0xC0) == 0x80;
}

// Kept apart from 0, which text_character uses for a line end.
constexpr size_t kMalformed = SIZE_MAX;

// Length of the well-formed UTF-8 character at `s` that is not NUL, LF or CR; 0 when a
// line end or the NUL is there; kMalformed for a sequence that is not well formed.
size_t text_character(const byte* s) {
    byte c = s[0];
    if (c == 0 || c == '\n' || c == '\r') return 0;
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms, and bytes above F4 would encode values past
    // U+10FFFF; 80 to BF cannot start a character.
    if (c < 0xC2 || c > 0xF4) return kMalformed;
    auto in = [](byte b, byte lo, byte hi) { return b >= lo && b <= hi; };
    // Here and below, && stops at the first byte that does not fit. A NUL never fits, so nothing
    // after the terminator is read.
    if (c <= 0xDF) return is_continuation(s[1]) ? 2 : kMalformed;
    if (c == 0xE0) return in(s[1], 0xA0, 0xBF) && is_continuation(s[2]) ? 3 : kMalformed;
    if (c <= 0xEF) return is_continuation(s[1]) && is_continuation(s[2]) ? 3 : kMalformed;
    // The second byte decides the range: F0 90 starts at U+10000, below which the form would be
    // overlong, and F4 8F ends at U+10FFFF.
    byte lo = c == 0xF0 ? 0x90 : 0x80;
    byte hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(s[1], lo, hi) && is_continuation(s[2]) && is_continuation(s[3]) ? 4 : kMalformed;
}

// Length of the line end at `s` (LF, CR LF, CR alone, or the NUL as one byte); 0 when
// no line end is there.
size_t line_end(const byte* s) {
    if (s[0] == '\n' || s[0] == 0) return 1;
    if (s[0] == '\r') return s[1] == '\n' ? 2 : 1;
    return 0;
}

// Text characters, then a line end: the length with the line end, 0 on malformed text.
size_t rest_of_line(const byte* s) {
    size_t i = 0;
    for (;;) {
        size_t n = text_character(s + i);
        if (n == kMalformed) return 0;
        // At least 1 on success, since the NUL counts as a line end too, which leaves 0 free for
        // failure. "ab" gives 3 and "ab" with CR LF gives 4.
        if (n == 0) return i + line_end(s + i);
        i += n;
    }
}

// Rest of line counted from `offset`, 0 when that part does not match.
size_t line_from(const byte* s, size_t offset) {
    // The offset must not lie beyond the NUL; callers pass one only after matching every byte
    // before it.
    size_t n = rest_of_line(s + offset);
    return n ? offset + n : 0;
}

size_t blanks(const byte* s) {
    size_t i = 0;
    while (is_blank(s[i]))
        ++i;
    return i;
}

size_t up_to_three_spaces(const byte* s) {
    size_t i = 0;
    while (i < 3 && s[i] == ' ')
        ++i;
    return i;
}

// The width keeps the caller on character boundaries: a no-break space takes two bytes, everything
// else accepted takes one.
bool is_key_character(const byte* s, size_t* width) {
    byte c = s[0];
    *width = 1;
    if (is_ascii_alnum(c) || is_blank(c) || c == '-' || c == '.' || c == '_') return true;
    if (c == 0xC2 && s[1] == 0xA0) { // no-break space
        *width = 2;
        return true;
    }
    return false;
}

// Blanks after the first character belong to the key, trailing ones included: "my key : x" gives
// 7.
size_t key_length(const byte* s) {
    if (!is_ascii_alnum(s[0])) return 0;
    size_t i = 1, width = 0;
    while (is_key_character(s + i, &width))
        i += width;
    return i;
}

const byte* bytes(const char* p) {
    return reinterpret_cast<const byte*>(p);
}

} // namespace

// Stops counting at six, so seven hashes give 6 here, whereas scan_atx_header_line refuses them.
size_t scan_atx_hash(const char* p) {
    const byte* s = bytes(p);
    size_t n = 0;
    while (n < 6 && s[n] == '#')
        ++n;
    return n;
}

size_t scan_atx_header_line(const char* p) {
    const byte* s = bytes(p);
    size_t n = 0;
    while (s[n] == '#')
        ++n;
    // A blank must follow the hashes, so "#" directly before a line end is no header. "## Hi" with
    // LF gives 6.
    if (n == 0 || n > 6 || !is_blank(s[n])) return 0;
    return line_from(s, n + 1);
}

// An empty string gives 1, the NUL itself, so a caller that advances by the result has stepped
// past the terminator.
size_t scan_blank_line(const char* p) {
    const byte* s = bytes(p);
    size_t n = blanks(s);
    size_t end = line_end(s + n);
    return end ? n + end : 0;
}

size_t scan_line_remainder(const char* p) {
    return rest_of_line(bytes(p));
}

// The marker needs a blank or a line end after it, so "**bold" gives 0. "12. x" with LF gives 6.
size_t scan_list_line(const char* p) {
    const byte* s = bytes(p);
    size_t i = blanks(s);
    if (s[i] == '*' || s[i] == '+' || s[i] == '-') {
        ++i;
    } else {
        size_t digits = i;
        while (is_digit(s[i]))
            ++i;
        if (i == digits || s[i] != '.') return 0;
        ++i;
    }
    if (is_blank(s[i])) return line_from(s, i + 1);
    size_t end = line_end(s + i);
    return end ? i + end : 0;
}

size_t scan_list_bullet(const char* p) {
    byte c = bytes(p)[0];
    return c == '*' || c == '+' || c == '-' ? 1 : 0;
}

size_t scan_list_enumerator(const char* p) {
    const byte* s = bytes(p);
    size_t i = 0;
    while (is_digit(s[i]))
        ++i;
    if (i == 0 || s[i] != '.') return 0;
    byte after = s[i + 1];
    // The byte after the dot is required but not counted: "12. x" gives 3.
    return is_blank(after) || after == 0 ? i + 1 : 0;
}

size_t scan_line_indent(const char* p) {
    return blanks(bytes(p));
}

// The key may be preceded by a line of three or more dashes, which is then part of the length:
// "---", LF, "title: x", LF gives 4 + 9 = 13.
size_t scan_metadata_line(const char* p) {
    const byte* s = bytes(p);
    size_t i = up_to_three_spaces(s);
    size_t dashes = 0;
    while (s[i + dashes] == '-')
        ++dashes;
    // With fewer than three dashes the key must start at the first byte; the indent skipped above
    // is allowed only before the dashes.
    size_t start = 0;
    if (dashes >= 3) {
        i += dashes;
        if (s[i] == '\r' && s[i + 1] == '\n')
            start = i + 2;
        else if (s[i] == '\n' || s[i] == '\r')
            start = i + 1;
        else
            return 0;
    }
    size_t key = key_length(s + start);
    if (key == 0 || s[start + key] != ':') return 0;
    return line_from(s, start + key + 1);
}

size_t scan_metadata_key(const char* p) {
    return key_length(bytes(p));
}

size_t scan_non_indent_space(const char* p) {
    return up_to_three_spaces(bytes(p));
}

size_t scan_table_line(const char* p) {
    const byte* s = bytes(p);
    size_t i = 0;
    bool pipe = false;
    for (;;) {
        size_t n = text_character(s + i);
        if (n == kMalformed) return 0;
        if (n == 0) break;
        // Only the first byte of each character is tested, which suffices because a pipe is a
        // single byte.
        pipe = pipe || s[i] == '|';
        i += n;
    }
    return pipe ? i + line_end(s + i) : 0;
}

size_t scan_table_line_strict(const char* p) {
    const byte* s = bytes(p);
    size_t i = blanks(s);
    return s[i] == '|' ? line_from(s, i + 1) : 0;
}

size_t scan_quote(const char* p) {
    const byte* s = bytes(p);
    size_t i = up_to_three_spaces(s);
    return s[i] == '>' ? i + 1 : 0;
}

// Each match is at least one byte long, so the loop ends. "> > a" gives 1, then 2 for the space
// and second marker, 3 in all.
size_t scan_quote_run(const char* p) {
    size_t total = 0;
    while (size_t n = scan_quote(p + total))
        total += n;
    return total;
}

size_t scan_quote_line(const char* p) {
    const byte* s = bytes(p);
    // Any number of blanks, tabs included, may come first, unlike scan_quote, which takes at most
    // three spaces.
    size_t i = blanks(s);
    return s[i] == '>' ? line_from(s, i + 1) : 0;
}
