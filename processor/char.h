// SPDX-License-Identifier: MIT
// Byte classes behind every scanner-side decision about blanks, punctuation,
// letters and line ends; plus a strict UTF-8 check.
#pragma once

#include <array>
#include <cstdint>

enum char_class : unsigned char {
    CHAR_WHITESPACE = 1,
    CHAR_PUNCTUATION = 2,
    CHAR_ALPHA = 4,
    CHAR_DIGIT = 8,
    CHAR_LINE_ENDING = 16,
    CHAR_INTRAWORD = 32,
    CHAR_UPPER = 64,
    CHAR_LOWER = 128,
};

namespace char_detail {
constexpr unsigned char classify(unsigned c) {
    if (c == '\t' || c == ' ') return CHAR_WHITESPACE;
    if (c == '\0' || c == '\n' || c == '\r') return CHAR_LINE_ENDING;
    if (c >= 'A' && c <= 'Z') return CHAR_ALPHA | CHAR_UPPER;
    if (c >= 'a' && c <= 'z') return CHAR_ALPHA | CHAR_LOWER;
    if (c >= '0' && c <= '9') return CHAR_DIGIT;
    if (c == '\'' || c == '-') return CHAR_PUNCTUATION | CHAR_INTRAWORD;
    if (c > ' ' && c < 0x7F) return CHAR_PUNCTUATION;
    return 0; // control characters and every byte from 0x80 up
}
constexpr std::array<unsigned char, 256> make_table() {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = classify(c);
    return table;
}
} // namespace char_detail

// One set of class bits per byte value.
inline constexpr std::array<unsigned char, 256> char_class_table = char_detail::make_table();

// Only the low 8 bits of the argument count.
inline int char_has_class(int c, unsigned bits) {
    return char_class_table[static_cast<unsigned char>(c)] & bits;
}

inline int char_is_whitespace(int c) { return char_has_class(c, CHAR_WHITESPACE); }
inline int char_is_line_ending(int c) { return char_has_class(c, CHAR_LINE_ENDING); }
inline int char_is_punctuation(int c) { return char_has_class(c, CHAR_PUNCTUATION); }
inline int char_is_alpha(int c) { return char_has_class(c, CHAR_ALPHA); }
inline int char_is_digit(int c) { return char_has_class(c, CHAR_DIGIT); }
inline int char_is_alphanumeric(int c) { return char_has_class(c, CHAR_ALPHA | CHAR_DIGIT); }
inline int char_is_lower_case(int c) { return char_has_class(c, CHAR_LOWER); }
inline int char_is_upper_case(int c) { return char_has_class(c, CHAR_UPPER); }
inline int char_is_intraword(int c) { return char_has_class(c, CHAR_ALPHA | CHAR_INTRAWORD); }
inline int char_is_whitespace_or_line_ending(int c) {
    return char_has_class(c, CHAR_WHITESPACE | CHAR_LINE_ENDING);
}
inline int char_is_whitespace_or_punctuation(int c) {
    return char_has_class(c, CHAR_WHITESPACE | CHAR_PUNCTUATION);
}
inline int char_is_whitespace_or_line_ending_or_punctuation(int c) {
    return char_has_class(c, CHAR_WHITESPACE | CHAR_LINE_ENDING | CHAR_PUNCTUATION);
}

// True when `c` points at the LF of a CR LF pair or the CR of one. Reads one byte
// before or after the pointer, so the caller guarantees that byte exists.
bool char_is_windows_line_ending(const char* c);

// First byte of the first invalid UTF-8 sequence, or nullptr when all is valid.
const char* utf8_check(const char* s);
