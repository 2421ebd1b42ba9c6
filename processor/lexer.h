// SPDX-License-Identifier: MIT
// The inline scanner: cuts source text into the marker, line-end and indentation
// tokens of the dialect. Bytes that start no token are skipped; the caller turns
// each skipped run into text.
#pragma once

#include <cstdint>

struct WordMarks; // lexer.re

struct Scanner {
    const char* start; // first byte of the token last returned
    const char* cur;   // cursor: one past that token
    // Where tokens may start in a stretch of text ahead of the cursor, kept between
    // calls: bit i of `starts` for stretch[i], as told for a scan up to `stretch_stop`.
    // So a scanner serves one text, unchanged while it is scanned.
    const char* stretch = nullptr;
    const char* stretch_stop = nullptr;
    uint64_t starts = 0;
    // The run of spaces and no-break spaces the cursor is in, as measured for a scan
    // up to `blank_run_stop`: it ends at `blank_run_end`.
    const char* blank_run_end = nullptr;
    const char* blank_run_stop = nullptr;
    // The marks inside words that start no token either (see WordMarks), for the
    // tokenizer of a tree for one HTML export; NULL: every mark starts one.
    WordMarks* word_marks = nullptr;
};

// Type code of the next token between s->cur and `stop`, delimited by s->start and
// s->cur; 0 once the cursor has reached `stop`. Never reads at or beyond `stop`:
// bytes there read as the text's end (NUL), so `stop` must lie at or before the
// text's terminating NUL.
int scan(Scanner* s, const char* stop);

// Where a token may start in the 64 bytes from `p` (bit i for p[i]), as the scanner
// tells a stretch of text it is not near the stop of; the two bytes after them are
// read too. The scanner tells a stretch 32 bytes at a time (`wide`) where the
// processor can, else 16 at a time; both are here so that a test can hold the two to
// each other on any machine. False when the form asked for cannot run here.
bool scanner_stretch_start_bits(const char* p, bool wide, uint64_t* bits);

// The classes of the 64 bytes from `p` (bit i for p[i]) that the scanner tells marks
// inside words by, in this order: letters, letters and digits, colons and slashes,
// equals signs, dashes, backticks, tildes. Both forms, as above, so that a test can hold
// them to each other; false when the form asked for cannot run here.
bool scanner_word_mark_bits(const char* p, bool wide, uint64_t bits[7]);
