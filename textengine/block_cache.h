// SPDX-License-Identifier: MIT
// The cached top-level blocks of the last highlighting parse, and the range to parse
// again after an edit. Offsets are those of the parsed string: UTF-16 code units when the
// shadow was parsed.
#pragma once

#include "textengine/range.h"

#include <cstdint>
#include <memory>

struct _Glyphwork;
struct orv_engine;
struct token;
class token_arena_pool;

// Parses (start, length) of the engine's text for the block cache. The tokens of a long
// text parsed whole come from an arena of their own (taken from `arenas` when given),
// held by the root and its top-level blocks and let go with the last of them, on
// whichever thread frees it: one slot a token instead of a heap block, and no walk over
// each block's tokens to free it. Other parses make heap tokens.
token* gw_parse_for_block_cache(orv_engine* e, uint64_t start, uint64_t length,
                                token_arena_pool* arenas);
// The object's pool of arenas for parses into its cache, made on first use; NULL when
// out of memory.
token_arena_pool* gw_token_arenas(_Glyphwork* gw);
// The same, held for work on another thread that may outlive the object.
std::shared_ptr<token_arena_pool> gw_shared_token_arenas(_Glyphwork* gw);
// Parses (start, length) into the memory `host` (a cached block) lives in, so that
// parts of the result may be linked below it: its arena, or the heap. Free what is
// left of it with token_free, so that an arena's slots serve its next parse.
token* gw_parse_beside_block(orv_engine* e, uint64_t start, uint64_t length, const token* host);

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
// The cached block that a re-style which would start at `block` (of the map, or of a chain
// taken from it) parses from instead, so that its first lines read as in a whole parse:
// above the blocks led by a space or a tab and the blank lines over `block`, or the first
// block when metadata lies among the first blocks.
token* gw_restyle_start(const _Glyphwork* gw, token* block);
// Whether the shadow from `at` to its end holds no more than what a parse may leave in no
// block after the last one: blank lines and one line of text (a quote marker and spaces).
bool gw_blockless_tail_from(const _Glyphwork* gw, uint64_t at);
// Whether the shadow holds three backticks in a row starting inside the range.
bool adjust_char_range_for_edge_cases(const _Glyphwork* gw, uint64_t location, uint64_t length);
// The range to highlight again after the range (location, old length) of the cached text
// was replaced by new_length units; (0, all ones) means everything.
range orv_highlight_range_for_edit_range(_Glyphwork* gw, uint64_t location, uint64_t old_length,
                                         uint64_t new_length);
