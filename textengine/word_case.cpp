// SPDX-License-Identifier: MIT
// The capitalisation of a typed word (ASCII letters only) and the same capitalisation
// given to completions; whitespace trimming of a range of the text.
#include "textengine/fuzzy.h"

#include "processor/char.h"
#include "textengine/glyphwork.h"

#include <cstring>

namespace {

// The gap between the cases does the work: 'b' - 'a' + 'A' is 'B'. A char that fails the test
// comes back unchanged.
char upper(char c) {
    return char_is_lower_case(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c) {
    return char_is_upper_case(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// NUL counts as a line end, so the scans in apply_case_to_list stop there as well.
bool line_end(char c) {
    return c == '\n' || c == '\r' || c == '\0';
}

// One line or buffer of `length` bytes, stopping early at a NUL.
void apply_case(char* text, uint64_t length, int code) {
    for (uint64_t i = 0; i < length && text[i]; ++i) {
        switch (code) {
        case CASE_UPPER:
            text[i] = upper(text[i]);
            break;
        case CASE_LOWER:
            text[i] = lower(text[i]);
            break;
        case CASE_TITLE:
            // The index starts again at 0 in each call, so "heLLO" becomes "Hello" and every line
            // passed separately gets its own capital.
            text[i] = i == 0 ? upper(text[i]) : lower(text[i]);
            break;
        default:
            return;
        }
    }
}

} // namespace

// A negative length means up to the NUL; a NUL inside an explicit length also ends the scan.
int string_case(const char* word, int64_t length) {
    if (!word) return CASE_NONE;
    const uint64_t size = length < 0 ? strlen(word) : static_cast<uint64_t>(length);
    bool lower_anywhere = false, upper_after_first = false;
    for (uint64_t i = 0; i < size && word[i]; ++i) {
        if (char_is_lower_case(word[i])) lower_anywhere = true;
        if (i > 0 && char_is_upper_case(word[i])) upper_after_first = true;
    }
    // A capital after the first byte decides before the first byte is looked at: "ABC" is upper,
    // "aBC" mixed. A lone "A" sets neither flag and so comes out as title, not upper; "12" is
    // none.
    if (upper_after_first) return lower_anywhere ? CASE_MIXED : CASE_UPPER;
    if (size > 0 && char_is_upper_case(word[0])) return CASE_TITLE;
    return lower_anywhere ? CASE_LOWER : CASE_NONE;
}

bool string_is_lower_case(const char* word, int64_t length) {
    return string_case(word, length) == CASE_LOWER;
}
bool string_is_upper_case(const char* word, int64_t length) {
    return string_case(word, length) == CASE_UPPER;
}
bool string_is_mixed_case(const char* word, int64_t length) {
    return string_case(word, length) == CASE_MIXED;
}
bool string_is_title_case(const char* word, int64_t length) {
    return string_case(word, length) == CASE_TITLE;
}

void apply_case_to_string(char* buffer, uint64_t length, int code) {
    if (buffer) apply_case(buffer, length, code);
}

void apply_case_to_list(char* buffer, int64_t length, int code) {
    if (!buffer || code == CASE_MIXED || code == CASE_NONE) return;
    const uint64_t limit = length < 0 ? strlen(buffer) : static_cast<uint64_t>(length);
    uint64_t pos = 0;
    // A line that begins with a line end (an empty line, the LF of a CR LF) ends the work.
    while (pos < limit && !line_end(buffer[pos])) {
        uint64_t end = pos;
        while (end < limit && !line_end(buffer[end]))
            ++end;
        // Only the line's own bytes are passed: in "foo\nbar" pos goes from 0 to 4, and title case
        // gives "Foo\nBar".
        apply_case(buffer + pos, end - pos, code);
        // The limit is tested first, so the byte at an explicit limit is not read.
        if (end >= limit || buffer[end] == '\0') break;
        pos = end + 1;
    }
}

void gw_trim_leading_whitespace_from_range(const _Glyphwork* gw, range* r) {
    if (!gw || !r || range_is_not_found(*r)) return;
    // The work is done on a copy, so the caller's range stays as it was when validation fails.
    range checked = *r;
    if (!gw_validate_range(gw, &checked)) return;
    const char* text = gw_dstring(gw)->text;
    while (checked.length > 0 && char_is_whitespace(text[checked.location])) {
        ++checked.location;
        --checked.length;
    }
    *r = checked;
}

void gw_trim_trailing_whitespace_from_range(const _Glyphwork* gw, range* r) {
    if (!gw || !r || range_is_not_found(*r)) return;
    range checked = *r;
    if (!gw_validate_range(gw, &checked)) return;
    const char* text = gw_dstring(gw)->text;
    // The length test must come first: with length 0 the index would point before the range. Line
    // endings go too, whereas the leading trim stops at them.
    while (checked.length > 0 &&
           char_is_whitespace_or_line_ending(text[checked.location + checked.length - 1]))
        --checked.length;
    *r = checked;
}

// Leading goes first, so a blank range ends up empty at its old end: location 5, length 3 becomes
// location 8, length 0.
void gw_trim_whitespace_from_range(const _Glyphwork* gw, range* r) {
    gw_trim_leading_whitespace_from_range(gw, r);
    gw_trim_trailing_whitespace_from_range(gw, r);
}
