// SPDX-License-Identifier: MIT
// Live counts of characters (UTF-16 code units), words, lines and paragraphs.
#pragma once

#include "processor/d_string.h"
#include "textengine/range.h"

#include <cstdint>

struct _Glyphwork;

// Counts a byte range of UTF-8 text, stopping at a NUL (length all ones: up to the NUL).
void stats_from_string(const char* text, uint64_t length, int64_t* characters, int64_t* words,
                       int64_t* lines, int64_t* paragraphs);
void gw_calculate_stats(_Glyphwork* gw);
// Adjusts the totals for one edit; called before the text changes.
void ext_replace_stats(_Glyphwork* gw, range r, const DString* text);
// The same, reading no byte of the text at or after `limit`; false (nothing counted) when
// the count would need one.
bool ext_replace_stats_before(_Glyphwork* gw, range r, const DString* text, uint64_t limit);
int64_t gw_count_character(const _Glyphwork* gw);
int64_t gw_count_word(const _Glyphwork* gw);
int64_t gw_count_line(const _Glyphwork* gw);
int64_t gw_count_paragraph(const _Glyphwork* gw);
void ext_init_stats(_Glyphwork* gw);
bool ext_allow_edit_stats(_Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                          uint64_t text_length);
