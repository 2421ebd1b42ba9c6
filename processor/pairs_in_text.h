// SPDX-License-Identifier: MIT
// Whole bracket pairs the tokenizer left in their texts (see keeps_pair_in_text in
// lexer.re), made tokens again in every block but the one kind that keeps them: a
// paragraph at the top level that the inline stages pass over, whose texts only the
// HTML writer's text rule reads. Anywhere else a rule may read a pair beside its
// neighbours (emphasis, code, headers and their labels, tables, lists and quotes
// parsed again), and finds it there as the tokenizer would have made it.
#pragma once

#include "processor/marked_terms.h"

#include <span>

struct orv_engine;
struct token;

// Splits every pair among `pairs` (the marks over the block's span: see
// marked_terms::pairs_over and pairs_of_top_block) out of the text of `block` or of a
// descendant that holds it, into the text before the pair, the pair and the text after
// it, and forgets its mark. A pair whose split finds no memory keeps its mark, and is
// written from it.
void give_back_pairs(orv_engine* e, token* block, std::span<marked_term> pairs);

// Splits the pairs among `pairs`, each held by text `text` and in text order, out of it
// as give_back_pairs does: for the automatic search, which reads a pair's own text
// only as a token (see automatic_search in notes.cpp).
void give_back_pairs_in_text(const char* source, token* text, std::span<marked_term> pairs);
