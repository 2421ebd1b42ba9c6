// SPDX-License-Identifier: MIT
// Fuzzy ranking of completion candidates against the typed word, the typed word's
// capitalisation given to the ranked completions, and whitespace trimming of ranges.
// Everything works on bytes; ASCII letters compare without regard to case.
#pragma once

#include "textengine/range.h"

#include <cstdint>

struct _Glyphwork;

// The ranked list: entries point into a buffer the ranking owns.
struct vector_entry {
    int32_t score;
    char* word;
};

struct vector {
    vector_entry* items;
    uint64_t count;
    uint64_t capacity;
};

vector* vector_new();
void vector_add(vector* list, int32_t score, char* word);
void vector_sort(vector* list); // descending score; not stable
void vector_free(vector* list);

// What the recursive scorer carries from one candidate byte to the next.
struct fuzzy_state {
    int32_t run;      // pattern bytes matched on the candidate bytes just before here
    const char* prev; // the candidate byte before here, NULL at the start
    int32_t leading;  // leading-byte penalties still to charge
    int32_t depth;    // recursion depth
};

bool fuzzy_match(const char* pattern, const char* candidate);
int32_t fuzzy_match_score(const char* pattern, const char* candidate);
int32_t fuzzy_match_recursive(const char* pattern, const char* candidate, fuzzy_state state);
int32_t fuzzy_match_best_score(const char* pattern, const char* candidate);
fuzzy_state* state_duplicate(fuzzy_state state);
// The candidates of an LF-separated list, best first; `recursive` picks the scorer.
char* sort_strings_by_fuzzy_match(const char* pattern, const char* list, bool recursive);

// Case pattern of a word's ASCII letters.
enum string_case_code : int {
    CASE_NONE = 0,
    CASE_UPPER = 1,
    CASE_LOWER = 2,
    CASE_MIXED = 3,
    CASE_TITLE = 4,
};

int string_case(const char* word, int64_t length); // length -1: up to the NUL
bool string_is_lower_case(const char* word, int64_t length);
bool string_is_upper_case(const char* word, int64_t length);
bool string_is_mixed_case(const char* word, int64_t length);
bool string_is_title_case(const char* word, int64_t length);
void apply_case_to_string(char* buffer, uint64_t length, int code);
void apply_case_to_list(char* buffer, int64_t length, int code);

void gw_trim_leading_whitespace_from_range(const _Glyphwork* gw, range* r);
void gw_trim_trailing_whitespace_from_range(const _Glyphwork* gw, range* r);
void gw_trim_whitespace_from_range(const _Glyphwork* gw, range* r);
