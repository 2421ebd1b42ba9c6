// SPDX-License-Identifier: MIT
// Title and sentence case: a scanner cuts a text into tokens of twelve classes and a
// driver rewrites each by its class, the mode and a capitalise-next flag. Used by the
// case change commands and by smart Enter on a header.
#pragma once

#include <cstddef>
#include <cstdint>

enum case_mode : uint16_t {
    CASE_TITLE = 1,
    CASE_SENTENCE = 2,
};

// Token classes of scan_case_token.
enum case_token_class : int {
    CASE_END = 0,
    CASE_SMALL_LOWER = 1,    // small word that stays lower case here
    CASE_UPPER = 2,          // upper-case word, or "q&a" / "at&t"
    CASE_UNCHANGED = 3,      // capitalised or mixed-case word, word with digits
    CASE_WORD = 4,           // ordinary word
    CASE_SMALL_CAPITAL = 5,  // small word in a position where it is capitalised
    CASE_SENTENCE_STOP = 6,  // sentence punctuation followed by a blank
    CASE_OPENING = 7,        // a space and an opening bracket or quotation mark
    CASE_CLOSING = 8,        // a closing bracket or quotation mark and the blanks after it
    CASE_PUNCTUATION = 9,    // any other punctuation character
    CASE_ADDRESS = 10,       // URL, e-mail address, path, dotted abbreviation, ellipsis word
    CASE_NON_ASCII_WORD = 11 // a word with non-ASCII letters
};

// Pointers into the text being scanned.
struct case_scanner {
    const char* start; // first byte of the token just returned
    const char* cur;   // scanning position: after a call, the byte after the token
    const char* ptr;   // last accepting position while reading ahead
    const char* ctx;   // trailing-context position
};

// The next token's class from s->cur, not reading at or past `end` (nor past a NUL).
int scan_case_token(case_scanner* s, const char* end);
// The same over a text whose bytes up to `end` hold no NUL, as the caller has made sure
// once for the whole text: no look for one at every token.
int scan_case_token_in(case_scanner* s, const char* end);

// 4 when the word is already in lower case from its second character on (Unicode case
// folding), 3 otherwise.
int utf8_word_type(const char* word, size_t length);

// New heap strings (the caller frees them).
char* core_case_string_len(const char* text, size_t length, uint16_t mode);
char* title_case_string_len(const char* text, size_t length);
char* sentence_case_string_len(const char* text, size_t length);
// The first line rewritten, the rest of the text after it unchanged.
char* core_case_string(const char* text, uint16_t mode);
char* title_case_string(const char* text);
char* sentence_case_string(const char* text);
