// SPDX-License-Identifier: MIT
#include "processor/char.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a character with the answer expected from six basic predicates. NUL counts as a
// line ending, an apostrophe and a hyphen are both punctuation and intraword, and bytes from 0x80
// up, such as 0xC2, belong to no class.
TEST(CharClass, Predicates) {
    struct Case {
        // Held as int so that a row can go past one byte: 'a' + 256 is 353, whose low byte is 97,
        // and must class as 'a'.
        int c;
        bool whitespace, line_end, punct, alpha, digit, intraword;
    } cases[] = {
        {' ', 1, 0, 0, 0, 0, 0},    {'\t', 1, 0, 0, 0, 0, 0},   {'\n', 0, 1, 0, 0, 0, 0},
        {'\r', 0, 1, 0, 0, 0, 0},   {'\0', 0, 1, 0, 0, 0, 0},   {'a', 0, 0, 0, 1, 0, 1},
        {'Z', 0, 0, 0, 1, 0, 1},    {'5', 0, 0, 0, 0, 1, 0},    {'\'', 0, 0, 1, 0, 0, 1},
        {'-', 0, 0, 1, 0, 0, 1},    {'!', 0, 0, 1, 0, 0, 0},    {'~', 0, 0, 1, 0, 0, 0},
        {0xA0, 0, 0, 0, 0, 0, 0},   {0xC2, 0, 0, 0, 0, 0, 0},   {0x7F, 0, 0, 0, 0, 0, 0},
        {'\v', 0, 0, 0, 0, 0, 0},   {'a' + 256, 0, 0, 0, 1, 0, 1}, // only the low byte counts
    };
    for (const auto& c : cases) {
        // Prints the number, not the character, so a failure on the last row is labelled 353.
        SCOPED_TRACE(c.c);
        EXPECT_EQ(bool(char_is_whitespace(c.c)), c.whitespace);
        EXPECT_EQ(bool(char_is_line_ending(c.c)), c.line_end);
        EXPECT_EQ(bool(char_is_punctuation(c.c)), c.punct);
        EXPECT_EQ(bool(char_is_alpha(c.c)), c.alpha);
        EXPECT_EQ(bool(char_is_digit(c.c)), c.digit);
        EXPECT_EQ(bool(char_is_intraword(c.c)), c.intraword);
        // Expected values of the combined predicates are derived from the basic columns, so a new
        // row covers them too.
        EXPECT_EQ(bool(char_is_alphanumeric(c.c)), c.alpha || c.digit);
        EXPECT_EQ(bool(char_is_whitespace_or_line_ending_or_punctuation(c.c)),
                  c.whitespace || c.line_end || c.punct);
    }
    EXPECT_TRUE(char_is_upper_case('Q'));
    EXPECT_FALSE(char_is_upper_case('q'));
    EXPECT_TRUE(char_is_lower_case('q'));
    EXPECT_TRUE(char_is_whitespace_or_punctuation('.'));
    EXPECT_TRUE(char_is_whitespace_or_line_ending('\n'));
}

// Counting over all 256 byte values catches a stray punctuation flag on a byte that the table
// above doesn't sample, though not one flag swapped for another.
TEST(CharClass, ThirtyTwoPunctuationCharacters) {
    int count = 0;
    for (int c = 0; c < 256; ++c) count += char_is_punctuation(c) ? 1 : 0;
    EXPECT_EQ(count, 32);
}

// The answer depends on both neighbours: the CR at index 1 needs the byte after it, the LF at
// index 2 the byte before it.
TEST(CharClass, WindowsLineEnding) {
    const char* text = "a\r\nb\nc\rd";
    EXPECT_TRUE(char_is_windows_line_ending(text + 1));  // CR before LF
    EXPECT_TRUE(char_is_windows_line_ending(text + 2));  // LF after CR
    EXPECT_FALSE(char_is_windows_line_ending(text + 4)); // lone LF
    EXPECT_FALSE(char_is_windows_line_ending(text + 6)); // lone CR
    EXPECT_FALSE(char_is_windows_line_ending(text));
}

TEST(Utf8Check, FindsTheFirstInvalidSequence) {
    struct Case {
        const char* bytes;
        // Counts bytes to the start of the bad sequence, not to the byte that spoils it: in
        // "ab\xED\xA0\x80" that is 2, though \xA0 at 3 makes it a surrogate.
        int offset; // -1: valid
    } cases[] = {
        {"plain ascii", -1},
        {"\xC3\xA9", -1},             // é
        {"\xF0\x9F\x98\x80", -1},     // U+1F600
        {"\xEF\xBF\xBD", -1},         // U+FFFD
        {"\xED\x9F\xBF", -1},         // U+D7FF, just below the surrogates
        {"\xF4\x8F\xBF\xBF", -1},     // U+10FFFF
        {"\xC0\x80", 0},              // overlong NUL
        {"\xC1\xBF", 0},
        {"ab\xED\xA0\x80", 2},        // surrogate
        {"\xEF\xBF\xBF", 0},          // U+FFFF
        {"x\xEF\xBF\xBE", 1},         // U+FFFE
        {"\xE0\x9F\x80", 0},          // overlong three-byte
        {"\xF0\x8F\x80\x80", 0},      // overlong four-byte
        {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xF8", 0},
        {"a\x80", 1},                 // stray continuation
        {"\xC3", 0},                  // truncated at the NUL
        {"\xE2\x82", 0},
        {"\xC3\xA9\xE2\x82", 2},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ compares these char pointers by address, so the exact position is checked, not
        // the text found there.
        const char* hit = utf8_check(c.bytes);
        if (c.offset < 0)
            EXPECT_EQ(hit, nullptr) << c.bytes;
        else
            EXPECT_EQ(hit, c.bytes + c.offset) << c.bytes;
    }
}

} // namespace
