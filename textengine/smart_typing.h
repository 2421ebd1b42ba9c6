// SPDX-License-Identifier: MIT
// Smart typing: pairs and the smart period, placeholder jumps, smart Tab and smart
// Enter. The hooks themselves are declared in hooks.h; these are their helpers and the
// pair-table setter the editor calls.
#pragma once

#include <cstdint>

struct _Glyphwork;

// Replaces both pair tables from a text of two-character pairs (opening, closing).
void gw_assign_glyph_pairs(_Glyphwork* gw, const char* pairs);

// Whether the list item on the line holding the offset is the first of its list.
bool offset_in_first_list_item(const _Glyphwork* gw, uint64_t offset);
// malloc'd header text for smart Enter: trailing blanks (and with
// GLYPH_ENTER_HEADER_HASH closing hashes) removed, title-cased with
// GLYPH_ENTER_HEADER_TC except inside square brackets.
char* title_case_header(const char* text, uint64_t length, uint64_t options);
// Whether the line starting at line_start begins the text or follows a blank line.
bool is_first_table_line(const char* text, uint64_t line_start);
// malloc'd separator row for a pipe table's header row.
char* separator_line(const char* row, uint64_t length);
// malloc'd "%lu." of the number at the pointer plus one, at most 9 characters.
char* increment_enum(const char* p);

// Edit gates of these features: they always allow.
bool ext_allow_edit_pairs(_Glyphwork* gw);
bool ext_allow_edit_placeholder(_Glyphwork* gw);
bool ext_allow_edit_tabs(_Glyphwork* gw);
bool ext_allow_edit_newlines(_Glyphwork* gw);
void ext_init_placeholder(_Glyphwork* gw);
