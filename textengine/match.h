// SPDX-License-Identifier: MIT
// Approximate matching: finding a short pattern near an expected place, exactly or
// with a few errors, by bit-parallel search (patterns of at most 31 bytes).
#pragma once

#include "textengine/diff.h"

#include <cstddef>
#include <cstdint>

// Byte offset of the best match of the pattern near loc, -1 when none or invalid.
int64_t dmp_match_pattern_in_string(const char* text, size_t text_length, const char* pattern,
                                    size_t pattern_length, int64_t loc,
                                    const dmp_settings* settings);
// The same search without the shortcuts for an equal text and a direct hit at loc; the distance is
// fixed at 1000.
int64_t dmp_bitap(const char* text, size_t text_length, const char* pattern, size_t pattern_length,
                  int64_t loc, const dmp_settings* settings);
// Returns a pointer into text, or NULL when no hit scores within settings->match_threshold. A
// pattern over 31 bytes can still be found here, but just by exact search from loc onwards.
const char* bitap_best_match_search_len(const char* text, const char* pattern, int64_t loc,
                                        int32_t distance, size_t text_length, size_t pattern_length,
                                        const dmp_settings* settings);
const char* bitap_best_match_search(const char* text, const char* pattern, int64_t loc,
                                    int32_t distance, const dmp_settings* settings);
// Errors as a share of the pattern plus drift as a share of distance; 0 is a perfect hit.
double match_score(int64_t errors, int64_t expected, int64_t found, int64_t pattern_length,
                   int32_t distance);

// The text must end in NUL, as its length is not passed.
const char* bitap_exact_bitwise_search_len(const char* text, const char* pattern,
                                           size_t pattern_length);
const char* bitap_exact_bitwise_search(const char* text, const char* pattern);
// Both lengths are given, so bytes after a NUL are searched too.
const char* bitap_exact_bitwise_search_backwards_len(const char* text, const char* pattern,
                                                     size_t text_length, size_t pattern_length);
const char* bitap_exact_bitwise_search_backwards(const char* text, const char* pattern);
// Allows up to k substituted, missing or extra bytes; a negative k gives NULL. The returned start
// is an estimate.
const char* bitap_fuzzy_bitwise_search_len(const char* text, const char* pattern, int k,
                                           size_t text_length, size_t pattern_length);
const char* bitap_fuzzy_bitwise_search(const char* text, const char* pattern, int k);
const char* bitap_fuzzy_bitwise_search_backwards_len(const char* text, const char* pattern, int k,
                                                     size_t text_length, size_t pattern_length);
const char* bitap_fuzzy_bitwise_search_backwards(const char* text, const char* pattern, int k);
