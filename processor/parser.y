// SPDX-License-Identifier: MIT
// Block grammar: typed line tokens in, block tokens out. The terminals are the
// line-type codes 1-40 in their fixed order; 0 is the end of input.

%token_prefix LEMON_
%token_type { token* }
%default_type { token* }
%extra_argument { orv_engine* engine }
// Entries of a parser's stack. Each level of nesting (a list item in a list item ...)
// holds a parser while the levels inside it are parsed, so a note nested a thousand
// deep holds a thousand records at once: 16 entries make one a quarter of what 100 did.
// No state of the automaton is reached again before a reduction, so its stack never
// holds more entries than its longest chain of shifts (11); parser_stack_test checks
// that the chain fits.
%stack_size 16

%include {
#include "processor/block_hooks.h"
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/token.h"

#include <cassert>
#include <cstdio>
}

// Whatever the parser drops (an unexpected line, the stack on failure) is freed.
%token_destructor { token_tree_free($$); (void)engine; }
%default_destructor { token_tree_free($$); (void)engine; }

// Line typing never produces a line the grammar cannot take; such a line would
// simply be dropped.
%syntax_error {
    (void)yymajor;
    (void)yyminor;
}

// Only a parse that took no line at all ends without a document (every first line
// has a rule, and every later state takes the end); the engine's owner hears of it
// through the engine's sink, as of the engine's other troubles.
%parse_failure {
    engine->state->report("Parser failed to successfully parse.\n");
    engine->root = nullptr;
}

// The grammar is left-recursive and nests by re-parsing, so the stack's entries are
// never all taken (see %stack_size); if they were, the stack is emptied.
%stack_overflow {
    engine->root = nullptr;
}

%token LINE_HR LINE_SETEXT_1 LINE_SETEXT_2 LINE_META_DASHES LINE_CONTINUATION LINE_PLAIN
    LINE_INDENTED_TAB LINE_INDENTED_SPACE LINE_TABLE LINE_TABLE_SEPARATOR LINE_FALLBACK
    LINE_HTML LINE_ATX_1 LINE_ATX_2 LINE_ATX_3 LINE_ATX_4 LINE_ATX_5 LINE_ATX_6
    LINE_BLOCKQUOTE LINE_LIST_BULLETED LINE_LIST_ENUMERATED LINE_DEF_ABBREVIATION
    LINE_DEF_CITATION LINE_DEF_FOOTNOTE LINE_DEF_GLOSSARY LINE_DEF_LINK LINE_TOC
    LINE_DEFINITION LINE_META LINE_FENCE LINE_FENCE_BARE_3 LINE_FENCE_BARE_4
    LINE_FENCE_BARE_5 LINE_FENCE_INFO_3 LINE_FENCE_INFO_4 LINE_FENCE_INFO_5
    LINE_COMMENT_STOP LINE_EMPTY LINE_COMMENT_START LINE_RESERVED.

// A line type the current state has no rule for is retried as its class.
%fallback LINE_HR LINE_SETEXT_1 LINE_SETEXT_2 LINE_META_DASHES.
%fallback LINE_CONTINUATION LINE_PLAIN LINE_INDENTED_TAB LINE_INDENTED_SPACE LINE_TABLE
    LINE_TABLE_SEPARATOR.
%fallback LINE_FALLBACK LINE_HTML LINE_ATX_1 LINE_ATX_2 LINE_ATX_3 LINE_ATX_4 LINE_ATX_5
    LINE_ATX_6 LINE_BLOCKQUOTE LINE_LIST_BULLETED LINE_LIST_ENUMERATED LINE_DEF_ABBREVIATION
    LINE_DEF_CITATION LINE_DEF_FOOTNOTE LINE_DEF_GLOSSARY LINE_DEF_LINK LINE_TOC
    LINE_DEFINITION LINE_META.
%fallback LINE_FENCE LINE_FENCE_BARE_3 LINE_FENCE_BARE_4 LINE_FENCE_BARE_5 LINE_FENCE_INFO_3
    LINE_FENCE_INFO_4 LINE_FENCE_INFO_5.

%start_symbol document

// A rule that only passes its one symbol's value on names that value as its own
// (X(A) ::= Y(A).) and has no action. Its reduction then passes the action switch by
// a range check, and a rule of one nonterminal is not reduced at all: the parser
// takes its goto at once. Written with an action ({ A = B; }), each was an indirect
// jump through the switch, a quarter of the reductions a note's lines make.

document ::= block_list(A). { engine->root = A; }

block_list(A) ::= block_list(B) block(C). {
    C = finish_block(engine, C);
    if (B) {
        A = B;
        token_chain_append(A, C);
    } else {
        A = C;
    }
}
block_list(A) ::= block(B). {
    engine->root = B;
    A = finish_block(engine, B);
}

// Blocks

block(A) ::= LINE_ATX_1(B). { A = new_header(engine, B, BLOCK_H1); }
block(A) ::= LINE_ATX_2(B). { A = new_header(engine, B, BLOCK_H2); }
block(A) ::= LINE_ATX_3(B). { A = new_header(engine, B, BLOCK_H3); }
block(A) ::= LINE_ATX_4(B). { A = new_header(engine, B, BLOCK_H4); }
block(A) ::= LINE_ATX_5(B). { A = new_header(engine, B, BLOCK_H5); }
block(A) ::= LINE_ATX_6(B). { A = new_header(engine, B, BLOCK_H6); }
block(A) ::= LINE_HR(B). { A = token_new_parent(B, BLOCK_HR); }
block(A) ::= LINE_META_DASHES(B). { A = token_new_parent(B, BLOCK_HR); }
block(A) ::= LINE_TOC(B). { A = token_new_parent(B, BLOCK_TOC); }
block(A) ::= quote(B). {
    A = token_new_parent(B, BLOCK_BLOCKQUOTE);
    recursive_parse_blockquote(engine, A);
}
block(A) ::= abbreviation_def(B). { A = new_definition(engine, B, BLOCK_DEF_ABBREVIATION); }
block(A) ::= citation_def(B). { A = new_definition(engine, B, BLOCK_DEF_CITATION); }
block(A) ::= glossary_def(B). {
    A = new_definition(engine, B, BLOCK_DEF_GLOSSARY);
    recursive_parse_indent(engine, A);
}
block(A) ::= footnote_def(B). {
    A = new_definition(engine, B, BLOCK_DEF_FOOTNOTE);
    recursive_parse_indent(engine, A);
}
block(A) ::= link_def(B). { A = new_definition(engine, B, BLOCK_DEF_LINK); }
block(A) ::= deflist(B). { A = token_new_parent(B, BLOCK_DEFINITION_LIST); }
block(A) ::= blank_run(B). { A = new_blank_block(engine, B); }
block(A) ::= fence(B). {
    A = token_new_parent(B, BLOCK_CODE_FENCED);
    if (A->child && A->child->child) A->child->child->type = CODE_FENCE;
}
block(A) ::= html(B). { A = token_new_parent(B, BLOCK_HTML); }
block(A) ::= comment(B). { A = token_new_parent(B, BLOCK_HTML); }
block(A) ::= code(B). { A = token_new_parent(B, BLOCK_CODE_INDENTED); }
block(A) ::= bullets(B). {
    A = token_new_parent(B, BLOCK_LIST_BULLETED);
    is_list_loose(A);
}
block(A) ::= numbers(B). {
    A = token_new_parent(B, BLOCK_LIST_ENUMERATED);
    is_list_loose(A);
}
block(A) ::= metadata(B). { A = token_new_parent(B, BLOCK_META); }
block(A) ::= metadata(B) LINE_SETEXT_2(C). {
    A = token_new_parent(B, BLOCK_META);
    token_append_child(A, C);
}
block(A) ::= paragraph(B). { A = new_paragraph(engine, B); }
block(A) ::= setext_h1(B). { A = new_header(engine, B, BLOCK_SETEXT_1); }
block(A) ::= setext_h2(B). { A = new_header(engine, B, BLOCK_SETEXT_2); }
block(A) ::= table_block(B). {
    A = token_new_parent(B, BLOCK_TABLE);
    stack_push(engine->table_stack, A);
}

// Paragraphs and indented continuation

paragraph(A) ::= LINE_PLAIN(B) lines(C). { A = B; token_chain_append(A, C); }
paragraph(A) ::= LINE_PLAIN(A).
paragraph(A) ::= LINE_COMMENT_STOP(A).
paragraph(A) ::= table_group(A).
paragraph(A) ::= definitions(A).

lines(A) ::= lines(B) line(C). { A = B; token_chain_append(A, C); }
lines(A) ::= line(A).

// A run of plain lines at the top of a tree whose texts join may hold its lines of text
// without their tokens (kTextLinesHeld in paragraph_lines.h): only a paragraph's block
// takes them so, and every other rule that takes a plain line gets them back.
line(A) ::= LINE_CONTINUATION(B). { A = held_lines_given_back(engine, B); }
line(A) ::= LINE_COMMENT_STOP(A).

indented_parts(A) ::= indented_parts(B) indented_part(C). { A = B; token_chain_append(A, C); }
indented_parts(A) ::= indented_part(A).

indented_part(A) ::= blank_run(B) code_line(C) lines(D). {
    A = B;
    C->type = LINE_CONTINUATION;
    token_chain_append(A, C);
    token_chain_append(A, D);
}
indented_part(A) ::= blank_run(B) code_line(C). {
    A = B;
    C->type = LINE_CONTINUATION;
    token_chain_append(A, C);
}
indented_part(A) ::= blank_run(A).

item_body(A) ::= lines(B) indented_parts(C). { A = B; token_chain_append(A, C); }

note_body(A) ::= lines(B) indented_parts(C). { A = B; token_chain_append(A, C); }
note_body(A) ::= lines(A).

note_tail(A) ::= indented_parts(A).

code_line(A) ::= LINE_INDENTED_TAB(A).
code_line(A) ::= LINE_INDENTED_SPACE(A).

// Blockquotes (a blank line ends one)

quote(A) ::= LINE_BLOCKQUOTE(A). { let_quote_line_wait(engine, A); }
quote(A) ::= quote(B) quote_line(C). { A = B; token_chain_append(A, C); }

quote_line(A) ::= LINE_BLOCKQUOTE(A). { let_quote_line_wait(engine, A); }
quote_line(A) ::= LINE_CONTINUATION(B). { A = held_lines_given_back(engine, B); }

// Notes and definitions

abbreviation_def(A) ::= LINE_DEF_ABBREVIATION(B) lines(C). { A = B; token_chain_append(A, C); }
abbreviation_def(A) ::= LINE_DEF_ABBREVIATION(A).

citation_def(A) ::= LINE_DEF_CITATION(B) note_body(C). { A = B; token_chain_append(A, C); }
citation_def(A) ::= LINE_DEF_CITATION(B) note_tail(C). { A = B; token_chain_append(A, C); }
citation_def(A) ::= LINE_DEF_CITATION(A).

footnote_def(A) ::= LINE_DEF_FOOTNOTE(B) note_body(C). { A = B; token_chain_append(A, C); }
footnote_def(A) ::= LINE_DEF_FOOTNOTE(B) note_tail(C). { A = B; token_chain_append(A, C); }
footnote_def(A) ::= LINE_DEF_FOOTNOTE(A).

glossary_def(A) ::= LINE_DEF_GLOSSARY(B) note_body(C). { A = B; token_chain_append(A, C); }
glossary_def(A) ::= LINE_DEF_GLOSSARY(B) note_tail(C). { A = B; token_chain_append(A, C); }
glossary_def(A) ::= LINE_DEF_GLOSSARY(A).

link_def(A) ::= LINE_DEF_LINK(B) lines(C). { A = B; token_chain_append(A, C); }
link_def(A) ::= LINE_DEF_LINK(A).

deflist(A) ::= paragraph(B) definitions(C). {
    A = held_lines_given_back(engine, B);
    A->type = BLOCK_TERM;
    token_chain_append(A, C);
}

definitions(A) ::= definitions(B) definition(C). { A = B; token_chain_append(A, C); }
definitions(A) ::= definition(A).

definition(A) ::= LINE_DEFINITION(B) note_body(C). {
    token_chain_append(B, C);
    A = token_new_parent(B, BLOCK_DEFINITION);
    recursive_parse_indent(engine, A);
}
definition(A) ::= LINE_DEFINITION(B) note_tail(C). {
    token_chain_append(B, C);
    A = token_new_parent(B, BLOCK_DEFINITION);
    recursive_parse_indent(engine, A);
}
definition(A) ::= LINE_DEFINITION(B). { A = token_new_parent(B, BLOCK_DEFINITION); }

// Blank lines

blank_run(A) ::= blank_run(B) LINE_EMPTY(C). { A = B; token_chain_append(A, C); }
blank_run(A) ::= LINE_EMPTY(A).

// Fenced code: closed only by a bare fence at least as long as the opening one

fence(A) ::= fence_body_3(B) LINE_FENCE_BARE_3(C). { A = close_fence(B, C); }
fence(A) ::= fence_body_3(B) LINE_FENCE_BARE_4(C). { A = close_fence(B, C); }
fence(A) ::= fence_body_3(B) LINE_FENCE_BARE_5(C). { A = close_fence(B, C); }
fence(A) ::= fence_body_4(B) LINE_FENCE_BARE_4(C). { A = close_fence(B, C); }
fence(A) ::= fence_body_4(B) LINE_FENCE_BARE_5(C). { A = close_fence(B, C); }
fence(A) ::= fence_body_5(B) LINE_FENCE_BARE_5(C). { A = close_fence(B, C); }
fence(A) ::= fence_body_3(A).
fence(A) ::= fence_body_4(A).
fence(A) ::= fence_body_5(A).

fence_body_3(A) ::= LINE_FENCE_BARE_3(A).
fence_body_3(A) ::= LINE_FENCE_INFO_3(A).
fence_body_3(A) ::= fence_body_3(B) fence_content(C). { A = extend_fence(B, C); }

fence_body_4(A) ::= LINE_FENCE_BARE_4(A).
fence_body_4(A) ::= LINE_FENCE_INFO_4(A).
fence_body_4(A) ::= fence_body_4(B) fence_content(C). { A = extend_fence(B, C); }
fence_body_4(A) ::= fence_body_4(B) LINE_FENCE_BARE_3(C). { A = extend_fence(B, C); }
fence_body_4(A) ::= fence_body_4(B) LINE_FENCE_INFO_3(C). { A = extend_fence(B, C); }

fence_body_5(A) ::= LINE_FENCE_BARE_5(A).
fence_body_5(A) ::= LINE_FENCE_INFO_5(A).
fence_body_5(A) ::= fence_body_5(B) fence_content(C). { A = extend_fence(B, C); }
fence_body_5(A) ::= fence_body_5(B) LINE_FENCE_BARE_3(C). { A = extend_fence(B, C); }
fence_body_5(A) ::= fence_body_5(B) LINE_FENCE_INFO_3(C). { A = extend_fence(B, C); }
fence_body_5(A) ::= fence_body_5(B) LINE_FENCE_BARE_4(C). { A = extend_fence(B, C); }
fence_body_5(A) ::= fence_body_5(B) LINE_FENCE_INFO_4(C). { A = extend_fence(B, C); }

fence_content(A) ::= LINE_CONTINUATION(B). { A = held_lines_given_back(engine, B); }
fence_content(A) ::= LINE_EMPTY(A).
fence_content(A) ::= LINE_FALLBACK(A).
fence_content(A) ::= LINE_HR(A).
fence_content(A) ::= LINE_HTML(A).
fence_content(A) ::= LINE_COMMENT_START(A).
fence_content(A) ::= LINE_COMMENT_STOP(A).

// HTML (a blank line ends a block) and comments (which run to their stop line)

html(A) ::= LINE_HTML(A).
html(A) ::= html(B) html_content(C). { A = B; token_chain_append(A, C); }

html_content(A) ::= LINE_CONTINUATION(B). { A = held_lines_given_back(engine, B); }
html_content(A) ::= LINE_FALLBACK(A).
html_content(A) ::= LINE_HR(A).
html_content(A) ::= LINE_HTML(A).

comment(A) ::= comment_body(B) LINE_COMMENT_STOP(C). { A = B; token_chain_append(A, C); }
comment(A) ::= comment_body(A).

comment_body(A) ::= LINE_COMMENT_START(A).
comment_body(A) ::= comment_body(B) comment_content(C). { A = B; token_chain_append(A, C); }

comment_content(A) ::= LINE_CONTINUATION(B). { A = held_lines_given_back(engine, B); }
comment_content(A) ::= LINE_EMPTY(A).
comment_content(A) ::= LINE_FALLBACK(A).
comment_content(A) ::= LINE_HR(A).
comment_content(A) ::= LINE_HTML(A).

// Indented code

code(A) ::= code_line(A).
code(A) ::= code(B) code_line(C). { A = B; token_chain_append(A, C); }
code(A) ::= code(B) LINE_EMPTY(C). { A = B; token_chain_append(A, C); }

// Lists

bullets(A) ::= bullets(B) bullet_item(C). { A = B; token_chain_append(A, C); }
bullets(A) ::= bullet_item(A).

bullet_item(A) ::= LINE_LIST_BULLETED(B) item_body(C). { A = new_list_item(engine, B, C, BLOCK_LIST_ITEM); }
bullet_item(A) ::= LINE_LIST_BULLETED(B) lines(C). { A = new_list_item(engine, B, C, BLOCK_LIST_ITEM_TIGHT); }
bullet_item(A) ::= LINE_LIST_BULLETED(B) indented_part(C). { A = new_list_item(engine, B, C, BLOCK_LIST_ITEM); }
bullet_item(A) ::= LINE_LIST_BULLETED(B). { A = new_one_line_item(engine, B); }

numbers(A) ::= numbers(B) number_item(C). { A = B; token_chain_append(A, C); }
numbers(A) ::= number_item(A).

number_item(A) ::= LINE_LIST_ENUMERATED(B) item_body(C). { A = new_list_item(engine, B, C, BLOCK_LIST_ITEM); }
number_item(A) ::= LINE_LIST_ENUMERATED(B) lines(C). { A = new_list_item(engine, B, C, BLOCK_LIST_ITEM_TIGHT); }
number_item(A) ::= LINE_LIST_ENUMERATED(B) indented_part(C). { A = new_list_item(engine, B, C, BLOCK_LIST_ITEM); }
number_item(A) ::= LINE_LIST_ENUMERATED(B). { A = new_one_line_item(engine, B); }

// Metadata (a blank line ends the block)

metadata(A) ::= LINE_META(A).
metadata(A) ::= LINE_META_DASHES(B) LINE_META(C). { A = B; token_chain_append(A, C); }
metadata(A) ::= metadata(B) metadata_line(C). { A = B; token_chain_append(A, C); }

metadata_line(A) ::= LINE_META(A).
metadata_line(A) ::= LINE_CONTINUATION(B). { A = held_lines_given_back(engine, B); }
metadata_line(A) ::= LINE_FALLBACK(A).

// Setext headers

setext_h1(A) ::= paragraph(B) LINE_SETEXT_1(C). {
    A = held_lines_given_back(engine, B);
    token_chain_append(A, C);
}
setext_h2(A) ::= paragraph(B) LINE_SETEXT_2(C). {
    A = held_lines_given_back(engine, B);
    token_chain_append(A, C);
}

// Tables

table_block(A) ::= table_head(B) table_rest(C). { A = B; token_chain_append(A, C); }
table_block(A) ::= table_head(A).

table_head(A) ::= table_rows(B) LINE_TABLE_SEPARATOR(C). {
    token_chain_append(B, C);
    A = token_new_parent(B, BLOCK_TABLE_HEADER);
    note_table_head(engine);
}
table_head(A) ::= LINE_TABLE_SEPARATOR(B). {
    A = token_new_parent(B, BLOCK_TABLE_HEADER);
    note_table_head(engine);
}

table_rows(A) ::= table_rows(B) LINE_TABLE(C). {
    A = B;
    token_chain_append(A, C);
    note_table_row(engine, C);
}
table_rows(A) ::= LINE_TABLE(A). { note_table_row(engine, A); }

table_group(A) ::= table_rows(A).
table_group(A) ::= LINE_TABLE_SEPARATOR(A).

table_groups(A) ::= table_groups(B) table_group(C). { A = B; token_chain_append(A, C); }
table_groups(A) ::= table_group(A).

table_rest(A) ::= table_group(B) LINE_EMPTY(C). {
    token_chain_append(B, C);
    A = token_new_parent(B, BLOCK_TABLE_SECTION);
}
table_rest(A) ::= table_groups(B). { A = token_new_parent(B, BLOCK_TABLE_SECTION); }

%code {
// The terminal codes must be the line-type codes of the token types.
static_assert(LEMON_LINE_HR == LINE_HR && LEMON_LINE_FALLBACK == LINE_FALLBACK &&
              LEMON_LINE_META == LINE_META && LEMON_LINE_FENCE == LINE_FENCE &&
              LEMON_LINE_EMPTY == LINE_EMPTY && LEMON_LINE_RESERVED == LINE_RESERVED,
              "block grammar terminals out of step with the line types");

// The size of a parser record, for callers that keep records of their own and set
// them up with ParseInit.
size_t ParseRecordSize() {
    return sizeof(yyParser);
}
}
