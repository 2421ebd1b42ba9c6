// SPDX-License-Identifier: MIT
// Word, line and paragraph finders. Each scans only around the range it is given and
// stops at the text's terminating NUL.
#include "processor/char.h"
#include "textengine/selection.h"

namespace {

using byte = unsigned char;

// Finds the word, line or paragraph around a byte range by scanning outward from it, with no state
// kept between calls. A paragraph boundary is two line endings in a row; one scan looks for it
// forwards, another backwards, and the paragraph range is built from both. The moves to the next
// and previous paragraph rest on that range. Offsets count bytes and must lie within the text, as
// the NUL is looked for only from the offset onwards.
byte at(const char* text, uint64_t i) {
    return static_cast<byte>(text[i]);
}

bool is_break(byte c) { // LF or CR (the NUL ends the text, not a line)
    return c == '\n' || c == '\r';
}

bool is_word_character(byte c) {
    return char_is_intraword(c) || !char_is_whitespace_or_line_ending_or_punctuation(c);
}

// Length of the line ending at i: 2 for CR LF, 1 for LF or CR, 0 otherwise.
uint64_t line_ending_length(const char* text, uint64_t i) {
    byte c = at(text, i);
    // Reading i + 1 stays inside the text: a CR is not the NUL, so at least the NUL follows it.
    if (c == '\r' && at(text, i + 1) == '\n') return 2;
    return is_break(c) ? 1 : 0;
}

} // namespace

uint64_t find_begin_line(const char* text, uint64_t position) {
    if (!text) return 0;
    while (position > 0 && !is_break(at(text, position - 1)))
        --position;
    return position;
}

uint64_t find_end_line(const char* text, uint64_t position) {
    if (!text) return 0;
    while (at(text, position) && !is_break(at(text, position)))
        ++position;
    return position;
}

range word_range_for_range(const char* text, uint64_t location, uint64_t length) {
    if (!text) return RANGE_NOT_FOUND;
    uint64_t start = location;
    while (start > 0 && is_word_character(at(text, start - 1)))
        --start;
    uint64_t end = location + length;
    // Drops trailing blanks and punctuation from the range first, so they do not hide the word's
    // end. In "foo bar, baz" the range {5, 3} ("ar,") shrinks to end at 7 and gives {4, 3}, "bar".
    while (end > location && char_is_whitespace_or_line_ending_or_punctuation(at(text, end - 1)))
        --end;
    while (at(text, end) && is_word_character(at(text, end)))
        ++end;
    return range{start, end - start};
}

range line_range_for_range(const char* text, uint64_t location, uint64_t length) {
    if (!text) return RANGE_NOT_FOUND;
    uint64_t start = find_begin_line(text, location);
    uint64_t end = location + length;
    // A range that already takes in its line ending steps back onto it, or the next line would be
    // added too: in "ab\ncd\n" the range {0, 3} stays {0, 3}.
    if (length > 0 && is_break(at(text, end - 1))) --end;
    end = find_end_line(text, end);
    end += line_ending_length(text, end);
    return range{start, end - start};
}

// Returns the first two adjacent line endings from position on. In "a\n\nb" that is {1, 2}; a
// blank line holding spaces does not count, since any other byte resets run.
range para_marker_after_offset(const char* text, uint64_t position) {
    if (!text) return RANGE_NOT_FOUND;
    uint64_t i = position, first = position;
    int run = 0;
    while (at(text, i)) {
        uint64_t n = line_ending_length(text, i);
        if (n == 0) {
            run = 0;
            ++i;
            continue;
        }
        if (run == 0) first = i;
        i += n;
        if (++run == 2) return range{first, i - first};
    }
    // A single line ending right before the NUL also closes a paragraph.
    if (run == 1) return range{first, i - first};
    return range{i, 0};
}

range nonindent_para_marker_after_offset(const char* text, uint64_t position) {
    if (!text) return RANGE_NOT_FOUND;
    for (;;) {
        range marker = para_marker_after_offset(text, position);
        uint64_t q = range_max(marker);
        while (char_is_whitespace_or_line_ending(at(text, q)) && at(text, q))
            ++q;
        if (!at(text, q)) return marker;
        byte first = at(text, find_begin_line(text, q));
        if (first != ' ' && first != '\t') return marker;
        position = find_end_line(text, q); // an indented line continues the paragraph
    }
}

range para_start_before_offset(const char* text, uint64_t position) {
    if (!text) return RANGE_NOT_FOUND;
    int run = 0;
    uint64_t later_end = 0;
    // Visits position - 1 down to 1, so positions 0 and 1 give offset 0 without reading a byte.
    for (uint64_t j = position; j-- > 1;) {
        byte c = at(text, j);
        // Skipped without resetting run, so CR LF counts once, at its LF.
        if (c == '\r' && at(text, j + 1) == '\n') continue; // the CR of a CR LF pair
        if (!is_break(c)) {
            run = 0;
            continue;
        }
        if (run == 0) later_end = j + 1;
        if (++run == 2) return range{later_end, 0};
    }
    return range{0, 0};
}

namespace {

// The offset after the first line ending of a paragraph marker (the marker's start
// when it is the empty range at the end of the text).
uint64_t after_first_line_ending(const char* text, range marker) {
    return marker.location + line_ending_length(text, marker.location);
}

} // namespace

range para_range_for_range(const char* text, uint64_t location, uint64_t length) {
    if (!text) return RANGE_NOT_FOUND;
    // Only the first line ending of the marker is included: with both, the backward scan from end1
    // would stop at this marker instead of the one before the paragraph.
    uint64_t end1 = after_first_line_ending(text, para_marker_after_offset(text, location));
    uint64_t start = end1 == 0 ? 0 : para_start_before_offset(text, end1).location;
    uint64_t range_end = location + length;
    uint64_t end2 = 0;
    if (range_end != 0) {
        uint64_t p = para_start_before_offset(text, range_end).location;
        end2 = after_first_line_ending(text, para_marker_after_offset(text, p));
    }
    // On a blank line the paragraph found lies ahead, so the range's own bounds are kept: in
    // "a\n\nb" the range {2, 0} stays {2, 0}.
    uint64_t result_start = start < range_end ? start : location;
    uint64_t result_end = end2 > location ? end2 : range_end;
    // Keeps the unsigned length from wrapping.
    if (result_end < result_start) result_end = result_start;
    return range{result_start, result_end - result_start};
}

range prev_para_for_range(const char* text, uint64_t location, uint64_t length) {
    if (!text) return RANGE_NOT_FOUND;
    uint64_t p = para_range_for_range(text, location, length).location;
    if (p < location) return range{p, 0};
    uint64_t k = p;
    while (k > 0 && char_is_whitespace_or_line_ending(at(text, k - 1)))
        --k;
    if (k == 0) return range{0, 0};
    while (char_is_whitespace(at(text, k)))
        ++k;
    uint64_t x = at(text, k) ? k + 1 : k; // the start of the blank line between them
    // Stops on the blank line first, then on the paragraph before it: in "a\n\nb" repeated calls
    // from 3 give 2, then 0.
    if (location != x) return range{x, 0};
    return range{para_range_for_range(text, x - 1, 0).location, 0};
}

range next_para_for_range(const char* text, uint64_t location, uint64_t length) {
    if (!text) return RANGE_NOT_FOUND;
    range r = para_range_for_range(text, location, length);
    // Stops first where the paragraph ends, then skips the blank line: in "a\n\nb" offset 1 leads
    // to 2, and 2 to 3.
    if (range_max(r) > location + length) return range{range_max(r), 0};
    uint64_t k = r.location;
    while (at(text, k) && char_is_whitespace_or_line_ending(at(text, k)))
        ++k;
    return range{k, 0};
}
