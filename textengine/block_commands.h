// SPDX-License-Identifier: MIT
// Line-oriented Markdown commands: the lines of a range converted to plain text, a
// blockquote, a bulleted or enumerated list, a fenced code block or ATX headers; pasted
// text made a list, a blockquote or a pipe table; ATX header levels raised or lowered;
// CriticMarkup changes accepted, rejected and selected; a range exported as HTML or
// LaTeX. Each command builds its new text with the text builders below and makes one
// gw_replace.
#pragma once

#include "processor/d_string.h"

#include <cstdint>

struct _Glyphwork;

enum convert_kind : int {
    CONVERT_PLAIN = 0,
    CONVERT_BLOCKQUOTE = 1,
    CONVERT_BULLETED_LIST = 2,
    CONVERT_ENUMERATED_LIST = 3,
    CONVERT_FENCED_BLOCK = 4,
    CONVERT_ATX = 5,
};

// Convert commands (a length of all ones: to the end of the text).
void orv_convert_range_to_plain_text(_Glyphwork* gw, uint64_t location, uint64_t length);
void orv_convert_range_to_blockquote(_Glyphwork* gw, uint64_t location, uint64_t length);
void orv_convert_range_to_bulleted_list(_Glyphwork* gw, uint64_t location, uint64_t length);
void orv_convert_range_to_enumerated_list(_Glyphwork* gw, uint64_t location, uint64_t length);
void orv_convert_range_to_fenced_block(_Glyphwork* gw, uint64_t location, uint64_t length);
void orv_convert_range_to_atx(_Glyphwork* gw, uint64_t location, uint64_t length);
void orv_convert_core(_Glyphwork* gw, uint64_t location, uint64_t length, int kind);

// Paste commands: the range replaced by the pasted text made over.
void orv_replace_as_bulleted_list(_Glyphwork* gw, uint64_t location, uint64_t length,
                                  const DString* pasted);
void orv_replace_as_enumerated_list(_Glyphwork* gw, uint64_t location, uint64_t length,
                                    const DString* pasted);
void orv_replace_as_blockquote(_Glyphwork* gw, uint64_t location, uint64_t length,
                               const DString* pasted);
void orv_replace_as_table(_Glyphwork* gw, uint64_t location, uint64_t length,
                          const DString* pasted);
void orv_replace_as_table_rows(_Glyphwork* gw, uint64_t location, uint64_t length,
                               const DString* pasted);

// Header levels of the ATX header lines of the range's lines; the new lines are selected.
void orv_increase_atx_lines_in_range(_Glyphwork* gw, uint64_t location, uint64_t length);
void orv_decrease_atx_lines_in_range(_Glyphwork* gw, uint64_t location, uint64_t length);

// CriticMarkup: the change that contains the range accepted or rejected; the next change
// after the range or the previous one before the location selected (wrapping around).
void gw_accept_critic_changes_in_range(_Glyphwork* gw, uint64_t location, uint64_t length);
void gw_reject_critic_changes_in_range(_Glyphwork* gw, uint64_t location, uint64_t length);
void gw_select_next_critic_change_from_range(_Glyphwork* gw, uint64_t location, uint64_t length);
void gw_select_previous_critic_change_from_range(_Glyphwork* gw, uint64_t location);

// A new DString with the range (length 0: the whole text) converted to an output format
// (the caller frees it), or NULL.
DString* orv_export_range_to_type_of_data(_Glyphwork* gw, uint64_t location, uint64_t length,
                                          unsigned short format);
DString* orv_export_range_to_html_data(_Glyphwork* gw, uint64_t location, uint64_t length);
DString* orv_export_range_to_latex_data(_Glyphwork* gw, uint64_t location, uint64_t length);

// Text builders, each rewriting the DString in place.
void orv_add_atx_markers_to_dstring(_Glyphwork* gw, DString* d);
void orv_add_list_bullets_to_dstring(_Glyphwork* gw, DString* d);
void orv_add_list_enumerators_to_dstring(_Glyphwork* gw, DString* d);
void orv_add_blockquotes_to_dstring(_Glyphwork* gw, DString* d);
void orv_table_rows_from_dstring(_Glyphwork* gw, DString* d);
void orv_table_from_dstring(_Glyphwork* gw, DString* d);
void orv_strip_list_markers_from_dstring(DString* d);
void orv_strip_blockquotes_from_dstring(DString* d);
void orv_strip_markers_from_dstring(DString* d, int kind);
void orv_strip_headers_from_dstring(DString* d);
void fix_line_endings(DString* d);
void orv_fix_atx_line_in_dstring(void* unused, DString* d, uint64_t line_start);
void orv_increase_lines_in_dstring(void* unused, DString* d);
void orv_decrease_lines_in_dstring(void* unused, DString* d);
char orv_list_bullet(const _Glyphwork* gw);
