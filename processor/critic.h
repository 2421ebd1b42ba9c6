// SPDX-License-Identifier: MIT
// CriticMarkup accept and reject: turns a text holding proposed changes into its
// accepted or its rejected form, in place, for the whole text or for a byte range. It
// has its own small tokenizer and pairing table, so it works on any text, Markdown or
// not. Offsets are byte offsets into the string's text.
#pragma once

#include "processor/d_string.h"

#include <cstddef>

struct token;

// Token codes of the CriticMarkup tokenizer (its own, not the processor's token types).
enum critic_markup_type : unsigned short {
    CM_ROOT = 0,
    CM_ADD_OPEN = 1,   // "{++"
    CM_ADD_CLOSE = 2,  // "++}"
    CM_DEL_OPEN = 3,   // "{--"
    CM_DEL_CLOSE = 4,  // "--}"
    CM_SUB_OPEN = 5,   // "{~~"
    CM_SUB_DIV = 6,    // "~>"
    CM_SUB_CLOSE = 7,  // "~~}"
    CM_HI_OPEN = 8,    // "{=="
    CM_HI_CLOSE = 9,   // "==}"
    CM_COM_OPEN = 10,  // "{>>"
    CM_COM_CLOSE = 11, // "<<}"
    CM_ADDITION = 12,
    CM_DELETION = 13,
    CM_SUBSTITUTION = 14,
    CM_HIGHLIGHT = 15,
    CM_COMMENT = 16,
    CM_PLAIN = 17, // plain text, and the escapes "\{", "\}", "\+", "\-", "\~", "\>", "\="
};

// Root whose children are the markers and plain text of source[start, start + length);
// NULL when the range holds no marker and no escape. The caller frees it
// (token_tree_free).
token* orv_critic_tokenize_string(const char* source, size_t start, size_t length);
// The same with matched markers paired into the containers 12-16.
token* critic_parse_substring(const char* source, size_t start, size_t length);

// Accept or reject every change that lies wholly inside the range (or the whole text).
void orv_critic_markup_accept_range(DString* d, size_t start, size_t length);
void orv_critic_markup_accept(DString* d);
void orv_critic_markup_reject_range(DString* d, size_t start, size_t length);
void orv_critic_markup_reject(DString* d);

// One token, a token and its predecessors in its chain, and the substitution walks from
// a token back.
void accept_token(DString* d, token* t);
void reject_token(DString* d, token* t);
void accept_token_tree(DString* d, token* t);
void reject_token_tree(DString* d, token* t);
void accept_token_tree_sub(DString* d, token* t);
void reject_token_tree_sub(DString* d, token* t);
