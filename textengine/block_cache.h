// SPDX-License-Identifier: MIT
// The cached top-level blocks of the last highlighting parse, and the range to parse
// again after an edit. Offsets are those of the parsed string: UTF-16 code units when the
// shadow was parsed.
#pragma once

#include "textengine/range.h"

#include <cstdint>

struct _Glyphwork;
struct token;

void ext_init_orv(_Glyphwork* gw);
void ext_cleanup_orv(_Glyphwork* gw);
void gw_set_orv_extensions(_Glyphwork* gw, uint64_t bits);
void gw_set_orv_language(_Glyphwork* gw, int16_t language);

// Parses the whole shadow (or the whole UTF-8 text) and caches its top-level blocks.
void gw_update_token_map(_Glyphwork* gw, bool from_shadow);
// The chain replaces the cache and belongs to the object from now on.
void gw_store_token_map(_Glyphwork* gw, token* chain, uint64_t start);
// Hands the chain to the caller, who frees it; the cache is left empty.
token* gw_disconnect_token_map(_Glyphwork* gw);
// First and last cached blocks for a range; both NULL when nothing is found.
void gw_token_map_range(_Glyphwork* gw, uint64_t location, uint64_t length, token** first,
                        token** last);
// Whether the shadow holds three backticks in a row starting inside the range.
bool adjust_char_range_for_edge_cases(const _Glyphwork* gw, uint64_t location, uint64_t length);
// The range to highlight again after the range (location, old length) of the cached text
// was replaced by new_length units; (0, all ones) means everything.
range orv_highlight_range_for_edit_range(_Glyphwork* gw, uint64_t location, uint64_t old_length,
                                         uint64_t new_length);
