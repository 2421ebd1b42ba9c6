// SPDX-License-Identifier: MIT
// CriticMarkup editing and change tracking. With GLYPH_TRACK_CHANGES every edit is
// turned into markup (typed text an addition, deleted text a deletion, replaced text a
// substitution, each with a stamp comment) and edits that would damage markup are
// refused. The CriticMarkup menu wraps the selections in markup of a kind, and the
// finders give the change at, after or before a position. The gate, the tracking hook
// and the change-list rebuild are declared in hooks.h.
#pragma once

#include "processor/d_string.h"
#include "textengine/range.h"

#include <cstdint>

struct _Glyphwork;
struct token;

// Token types of the change list (its own codes).
enum critic_change_type : unsigned short {
    CHANGE_ROOT = 0,
    CHANGE_ADDITION = 1,
    CHANGE_DELETION = 2,
    CHANGE_SUBSTITUTION = 3,
    CHANGE_HIGHLIGHT = 5,
    CHANGE_COMMENT = 6,
    CHANGE_ADD_OPEN = 7,   // "{++"
    CHANGE_ADD_CLOSE = 8,  // "++}"
    CHANGE_DEL_OPEN = 9,   // "{--"
    CHANGE_DEL_CLOSE = 10, // "--}"
    CHANGE_COM_OPEN = 11,  // "{>>"
    CHANGE_COM_CLOSE = 12, // "<<}"
    CHANGE_SUB_OPEN = 13,  // "{~~"
    CHANGE_SUB_DIV = 14,   // "~>"
    CHANGE_SUB_CLOSE = 15, // "~~}"
    CHANGE_HI_OPEN = 16,   // "{=="
    CHANGE_HI_CLOSE = 17,  // "==}"
};

// A scan position: after a call, [start, cur) is the marker found.
struct critic_cursor {
    const char* start;
    const char* cur;
};

void gw_set_critic_comment_template(_Glyphwork* gw, const char* stamp_template);
void critic_free_map(_Glyphwork* gw);
// The next marker from the cursor before `end`: its type (7-17), or 0 at the end.
int critic_scan(critic_cursor* cursor, const char* end);
// A root with every marker of the text as a child, unpaired (caller frees).
token* critic_tokenize_string(const char* text, uint64_t length);
// 1 allowed as it is, 0 refused, -1 allowed and to be tracked.
int change_request_status(_Glyphwork* gw, uint64_t location, uint64_t length, uint64_t new_length);
bool critic_can_edit_sub(const token* change, uint64_t location, uint64_t length);
// Wraps the text in the markup of a kind (1 addition, 2 deletion, 3 and 4 substitution,
// 5 highlight, 6 comment) and adds the stamp; other kinds do nothing.
void critic_wrap_d_string(_Glyphwork* gw, DString* d, int kind);

void gw_apply_critic_markup_to_selections_core(_Glyphwork* gw, int kind);
void gw_apply_critic_addition_to_selections(_Glyphwork* gw);
void gw_apply_critic_comment_to_selections(_Glyphwork* gw);
void gw_apply_critic_deletion_to_selections(_Glyphwork* gw);
void gw_apply_critic_highlight_to_selections(_Glyphwork* gw);
void gw_apply_critic_substitution_to_selections(_Glyphwork* gw);

bool tightest_child_range(const token* parent, uint64_t location, uint64_t length, range* out);
range critic_intersecting_change(_Glyphwork* gw, uint64_t location, uint64_t length);
range critic_next_change_after_position(_Glyphwork* gw, uint64_t location, range* out);
range critic_prev_change_before_position(_Glyphwork* gw, uint64_t location, range* out);
