// SPDX-License-Identifier: MIT
// The UTF-16 shadow: one byte per UTF-16 code unit of the text, ASCII kept and every
// other character one or two 'x', so that byte offsets in the shadow are UTF-16 offsets
// in the text.
#pragma once

#include "processor/d_string.h"

#include "textengine/range.h"

#include <cstdint>
#include <string>

struct _Glyphwork;

// Appends the shadow form of n bytes. Built byte by byte from the UTF-16 width table, so
// the shadow of a concatenation is the concatenation of the shadows: mirroring an edit
// can never drift from the text, whatever bytes the edit cuts through.
void append_shadow_form(DString* out, const unsigned char* bytes, uint64_t n);

// `replaced` (optional): the UTF-16 range the edit replaced, not found when the shadow was
// left alone.
void replace_nstring(_Glyphwork* gw, uint64_t location, uint64_t length, const DString* text,
                     range* replaced = nullptr);
// The shadow edit that mirrors replacing bytes [location, location + length) with `text`:
// its UTF-16 range and the replacement's shadow form; false when the shadow is left alone.
bool nstring_edit(_Glyphwork* gw, uint64_t location, uint64_t length, const DString* text, range* units,
                  std::string* form);
void reset_nstring(_Glyphwork* gw);
DString* non_continuation_string(const char* text);
DString* gw_nstring(const _Glyphwork* gw);
uint64_t gw_char_length(const _Glyphwork* gw);
