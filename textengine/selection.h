// SPDX-License-Identifier: MIT
// Selection commands and the text finders they are built on: the word, line, sentence
// and paragraph around a range. Offsets are byte offsets into the NUL-terminated UTF-8
// text; line endings are LF, CR and CR LF (counted as one).
#pragma once

#include "textengine/range.h"

#include <cstdint>

struct _Glyphwork;
struct token;

// Selection state beyond glyphwork.h.
void gw_clear_selections(_Glyphwork* gw);
// A malloc'd copy of the selected ranges and their count; nothing for a NULL object or
// count pointer.
void gw_get_selections(const _Glyphwork* gw, range** out, uint64_t* count);

// Commands: each works on every selected range and sets `selection` to the first.
void gw_selections_increase(_Glyphwork* gw);
void gw_selections_decrease(_Glyphwork* gw);
void gw_selections_prev_paragraph(_Glyphwork* gw);
void gw_selections_next_paragraph(_Glyphwork* gw);
range increased_range_for_index(_Glyphwork* gw, uint64_t i);
range decreased_range_for_index(_Glyphwork* gw, uint64_t i);

// Finders.
uint64_t find_begin_line(const char* text, uint64_t position);
uint64_t find_end_line(const char* text, uint64_t position);
range word_range_for_range(const char* text, uint64_t location, uint64_t length);
range line_range_for_range(const char* text, uint64_t location, uint64_t length);
range para_marker_after_offset(const char* text, uint64_t position);
range nonindent_para_marker_after_offset(const char* text, uint64_t position);
range para_start_before_offset(const char* text, uint64_t position);
range para_range_for_range(const char* text, uint64_t location, uint64_t length);
range prev_para_for_range(const char* text, uint64_t location, uint64_t length);
range next_para_for_range(const char* text, uint64_t location, uint64_t length);
range sentence_range_for_range(token* chain, uint64_t location, uint64_t length, const char* text);
bool char_is_sentence_break(const char* p);
range orv_sentence_range_for_range(_Glyphwork* gw, uint64_t location, uint64_t length);
