// SPDX-License-Identifier: MIT
// Scanner of the search-query language as the note index reads it: operators, tags,
// quoted phrases and words.
#pragma once

#include "appcore/query_token.h"

#include <cstddef>

// Token codes fed to the query parser.
enum bloom_query_code : int {
    BLOOM_QUERY_END = 0,
    BLOOM_QUERY_OR = 1,
    BLOOM_QUERY_AND = 2,
    BLOOM_QUERY_NOT = 3,
    BLOOM_QUERY_LPAREN = 4,
    BLOOM_QUERY_RPAREN = 5,
    BLOOM_QUERY_WORD = 6,
    BLOOM_QUERY_TAG = 7,
    BLOOM_QUERY_QUOTE = 9,
};

struct query_cursor {
    const char* start;  // first byte of the token just scanned
    const char* cursor; // one past its end
    const char* marker; // the scanner's backtracking position
};

// Next token from cursor->cursor up to end; 0 at the end.
int scan_query(query_cursor* c, const char* end);
// Root token (type 0 over the whole query) followed by one token per scanned token.
query_token* tokenize_query(const char* query, long length);

// Letters of Unicode 7.0 outside the CJK set: they make up words in a query.
bool query_word_letter(int cp);
