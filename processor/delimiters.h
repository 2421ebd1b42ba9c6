// SPDX-License-Identifier: MIT
// The inline stages of a parse: roles of ambiguous delimiters, the pairing passes
// over text-bearing blocks, and the making of emphasis and strong containers.
#pragma once

#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_pairs.h"

#include <cstddef>

// Decides which delimiters among the block's children (and in its text-bearing
// descendants) may open or close. The offset is handed down and read nowhere.
void orv_assign_ambidextrous_tokens_in_block(orv_engine* e, token* block, size_t offset);

// Runs the pair matcher where the block type calls for it.
void orv_pair_tokens_in_block(token* block, token_pair_engine* table, stack* s);
void orv_pair_tokens_in_chain(token* chain, token_pair_engine* table, stack* s);

// Turns matched star and underscore pairs in the chain and below into
// PAIR_EMPHASIS and PAIR_STRONG containers.
void pair_emphasis_tokens(token* chain);

// The token types role assignment decides about, and those the engine's pairing
// tables take as openers or closers.
token_type_set orv_role_types();
token_type_set orv_pairing_types(const orv_engine* e);

// The bracket table a parse of the engine pairs with: the engine's own, or for a tree
// read by one HTML export alone, one whose footnote pairs keep no markers.
token_pair_engine* orv_bracket_pairings_for_parse(const orv_engine* e);

// Every inline stage in order (roles, the critic, HTML, bracket and emphasis
// pairings, then emphasis containers) over the tree of a whole parse; the same
// result as running each stage over the whole tree in turn. With `backticks`, it is
// set when the tree may have held a backtick, and so may hold a code span now.
void orv_parse_inlines(orv_engine* e, token* root, stack* s, bool* backticks = nullptr);

// The inline stages over one row of a section of a table at the top level, or of one
// that a quote at the top level holds (`in_quote`), as orv_parse_inlines takes each row
// of such a table (the row's neighbours are not read); or over one of its first part's
// head rows (`in_head`), which get no roles.
void orv_parse_table_row_inlines(orv_engine* e, token* row, stack* s, bool in_quote,
                                 bool in_head = false);

// By type, the engine's pairing tables that take it as an opener or a closer, in the
// order the inline stages run them (quiet_lines::table_bits); NULL for tables other
// than those an engine is made with.
const inline_table_bits* orv_inline_stage_table_bits(const orv_engine* e);

// The inline stages over `root`, a document holding one paragraph whose lines hold no
// token that role assignment decides about (and so no star or underscore for emphasis,
// and no backtick), nor any token with children: what orv_parse_inlines does with it,
// without a walk over it to learn which pairing tables it meets. `tables_met`: bit i
// when the paragraph holds an opener of table i, bit kInlineStageTables + i a closer.
void orv_pair_roleless_paragraph(orv_engine* e, token* root, stack* s, uint8_t tables_met);

