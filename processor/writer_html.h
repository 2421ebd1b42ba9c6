// SPDX-License-Identifier: MIT
// HTML writer: the token writer with its escaping, smart typography and the
// raw (code) and math sub-writers; links, images, note references and the
// table of contents; the document head and foot and the lists of the notes
// that were used. Every function appends to `out` and works on the export
// state of one export. The tree is only read: the writer's rules go through the
// writer driver (processor/writer_driver.h), which records output ranges into the
// caller's side array (scratch->ranges).
#pragma once

#include "processor/d_string.h"
#include "processor/token.h"
#include "processor/token_types.h"

#include <array>

struct scratch_pad;
struct link;
struct ran_state;

// Escaping and typography
// With `obfuscate`, every ASCII character is written as a character reference, decimal
// or hexadecimal by the generator's coin; NULL: only what HTML needs is escaped.
void orv_print_char_html(DString* out, char c, ran_state* obfuscate, bool line_breaks);
void orv_print_string_html(DString* out, const char* text, ran_state* obfuscate,
                           bool line_breaks);
void orv_print_localized_char_html(DString* out, unsigned short code, const scratch_pad* scratch);

// Token writers, each over a walk of its own: the chain from t, or t alone, written
// by the token, raw (code) or math writer. The tree is only read.
void orv_export_token_tree_html(DString* out, const char* source, const token* t,
                                scratch_pad* scratch);
void orv_export_token_html(DString* out, const char* source, const token* t, scratch_pad* scratch);
void orv_export_token_tree_html_raw(DString* out, const char* source, const token* t,
                                    scratch_pad* scratch);
void orv_export_token_html_raw(DString* out, const char* source, const token* t,
                               scratch_pad* scratch);
void orv_export_token_tree_html_math(DString* out, const char* source, const token* t,
                                     scratch_pad* scratch);
void orv_export_token_html_math(DString* out, const char* source, const token* t,
                                scratch_pad* scratch);

// By type: true for the types the raw (code) writer gives a rule of their own.
inline constexpr auto kHtmlRawRule = [] {
    std::array<bool, 256> rule{};
    for (unsigned type : {CRITIC_COM_OPEN,    CRITIC_COM_CLOSE,
                          CRITIC_SUB_DIV,     CRITIC_SUB_DIV_A,
                          CRITIC_SUB_DIV_B,   ANGLE_RIGHT,
                          ANGLE_LEFT,         AMPERSAND,
                          AMPERSAND_LONG,     QUOTE_DOUBLE,
                          ESCAPED_CHARACTER,  HTML_ENTITY,
                          HTML_COMMENT_START, HTML_COMMENT_STOP,
                          MATH_PAREN_OPEN,    MATH_PAREN_CLOSE,
                          MATH_BRACKET_OPEN,  MATH_BRACKET_CLOSE,
                          MATH_DOLLAR_SINGLE, MATH_DOLLAR_DOUBLE,
                          SUPERSCRIPT,        SUBSCRIPT,
                          MARKER_LIST_BULLET, MARKER_LIST_ENUMERATOR,
                          CODE_FENCE,         SKIPPED})
        rule[type] = true;
    return rule;
}();
static_assert(TOKEN_TYPE_COUNT <= 256);

// Whether the raw (code) writer writes the token as its own source bytes and nothing
// else: a run of such tokens writes the same as one token over the run. Inline: the
// writer asks it of every token of code, and code joining of every token of a block.
inline bool html_code_writes_source(const token* t) {
    const bool own_rule = t->type < kHtmlRawRule.size() && kHtmlRawRule[t->type];
    return !own_rule && (!t->child || t->type == BACKTICK);
}

// What the writer passes over at each end of a code span, inside its markers: a blank
// token (a blank's or a line end's), and the blank bytes that begin or end a text.
inline bool html_code_span_blank(const token* t) {
    return t->type == INDENT_TAB || t->type == INDENT_SPACE || t->type == NON_INDENT_SPACE ||
           t->type == NEWLINE || t->type == LINEBREAK || t->type == NEWLINE_SPACE ||
           t->type == LINEBREAK_SPACE;
}
inline bool html_code_span_blank_byte(char c) {
    return c == ' ' || c == '\t';
}

// Whether the token writer writes the token, in a text (a paragraph's), as its own
// source bytes and nothing else, whatever its neighbours: a leaf with no mate whose
// rule in the writer's table is its own text, or a fixed text equal to it. A run of
// such tokens writes the same as one text over the run.
bool html_text_writes_source(const token* t, const char* source);
// By type, kJoins (a line_liveliness bit, processor/engine_state.h) for the types besides
// TEXT whose tokens html_text_writes_source may accept, else 0: a line without them
// holds no two such tokens side by side, as the tokenizer never makes two texts so.
const std::array<uint16_t, 256>& html_joins_by_type();

// Shared pieces of the writer
// Appends n in decimal, as "%d" or "%ld" writes it.
void html_put_int(DString* out, long n);
// The footnote number that anchors use: n, or its random form with EXT_RANDOM_FOOT.
int html_footnote_reference_number(int n, const scratch_pad* scratch);
const char* html_back_link_title(const scratch_pad* scratch);
const char* html_footnote_title(const scratch_pad* scratch);
const char* html_citation_title(const scratch_pad* scratch);
const char* html_glossary_title(const scratch_pad* scratch);

// Document frame
void orv_start_complete_html(DString* out, const char* source, scratch_pad* scratch);
void orv_end_complete_html(DString* out, const char* source, scratch_pad* scratch);

// The whole HTML export as the dispatch calls it: head when complete (always
// for the packaged formats), body, note lists, foot.
void orv_export_html(DString* out, const char* source, const token* root, scratch_pad* scratch);
