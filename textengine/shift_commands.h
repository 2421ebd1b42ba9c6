// SPDX-License-Identifier: MIT
// Shift Left, Right, Up and Down: indent or outdent whole lines, or move them above the
// line before or below the line after, on every selected range; the lists around the
// moved lines are renumbered and the whole command is one undo step. The line work is
// done by string functions that are also offered on their own.
#pragma once

#include <cstdint>

struct _Glyphwork;

enum shift_direction : int {
    SHIFT_LEFT = 1,
    SHIFT_RIGHT = 2,
    SHIFT_UP = 3,
    SHIFT_DOWN = 4,
};

void gw_shift_selected_text_left(_Glyphwork* gw);
void gw_shift_selected_text_right(_Glyphwork* gw);
void gw_shift_selected_text_up(_Glyphwork* gw);
void gw_shift_selected_text_down(_Glyphwork* gw);
void gw_shift_selected_text_core(_Glyphwork* gw, int direction);

// One range's lines, through gw_replace; the selection is set.
void gw_shift_left(_Glyphwork* gw, uint64_t location, uint64_t length);
void gw_shift_right(_Glyphwork* gw, uint64_t location, uint64_t length);
void gw_shift_up(_Glyphwork* gw, uint64_t location, uint64_t length);
void gw_shift_down(_Glyphwork* gw, uint64_t location, uint64_t length);

// New strings (malloc'd; the caller frees them); NULL without a text. Lines are found by
// LF only. Left and right: the bytes of the range with one level of indentation removed
// from, or a tab put before, every line. Up and down: the string that is to replace
// *out_location, *out_length (the range's lines and the line before or after them).
char* shift_string_range_left(const char* text, uint64_t location, uint64_t length);
char* shift_string_range_right(const char* text, uint64_t location, uint64_t length);
char* shift_string_range_up(const char* text, uint64_t location, uint64_t length,
                            uint64_t* out_location, uint64_t* out_length);
char* shift_string_range_down(const char* text, uint64_t location, uint64_t length,
                              uint64_t* out_location, uint64_t* out_length);
char* shift_string_left(const char* text);
char* shift_string_right(const char* text);
char* shift_string_up(const char* text, uint64_t* out_location, uint64_t* out_length);
char* shift_string_down(const char* text, uint64_t* out_location, uint64_t* out_length);
