// SPDX-License-Identifier: MIT
// The block parser's driver and the hooks its reduce actions call: nested
// re-parses, list tightness, HTML paragraphs, metadata entries and the
// flattening of finished blocks into the inline tokens later stages work on.
#pragma once

#include "processor/limits.h"
#include "processor/orvelle.h"
#include "processor/token.h"


// Parses the container's line tokens into block tokens, which become its children.
void orv_parse_token_chain(orv_engine* e, token* container);

// Tokenizes and parses the range into a DOCUMENT token whose children are the
// finished blocks, with their inline tokens paired (`scratch` is the pairing stack).
// Each line goes to the block parser as soon as it is typed, and each top-level
// block through the inline stages as soon as it is complete, so that a large text is
// worked on while its tokens are still in cache rather than in three sweeps over
// its whole tree. NULL when the text cannot be tokenized.
token* orv_parse_document(orv_engine* e, size_t start, size_t len, stack* scratch);

// A block the grammar has finished: its line tokens flattened and, at the top
// level of orv_parse_document, its inline tokens paired. Returns the block (the
// first of the blocks it became).
token* finish_block(orv_engine* e, token* block);
// A table's first part (its header rows and alignment row) is complete: at the top
// level of orv_parse_document, the table lines right after it join its section.
void note_table_head(orv_engine* e);
// A line the grammar took as the last of a run of table rows, which only an alignment
// row can follow as a table's first part: at the top level of orv_parse_document, a head
// row whose cells wait keeps them waiting when the alignment row after it is the next line.
void note_table_row(orv_engine* e, const token* line);
// A row whose cells' tokens wait got them back (restore_row_tokens): whatever holds it
// now may free it, so orv_parse_document no longer looks after it as a head row that
// waits (see DocumentStream::head_waits).
void forget_waiting_head_row(orv_engine* e, const token* row);
// A line the grammar took as a quote's at the top level of orv_parse_document: one that
// reads as a row of marked cells lets its tokens wait until the quote's lines are parsed
// (see quote_line_may_wait in table_rows.h).
void let_quote_line_wait(orv_engine* e, token* line);

void recursive_parse_list_item(orv_engine* e, token* item);
void recursive_parse_indent(orv_engine* e, token* block);
void recursive_parse_blockquote(orv_engine* e, token* block);
void is_list_loose(token* list);
void strip_line_tokens_from_metadata(orv_engine* e, token* metadata);
void strip_line_tokens_from_block(orv_engine* e, token* block);
// Cells of a table row from its tokens; each bar between them stays as a divider,
// unless `dividers_for_html_only`: in a tree only the HTML writer reads, a cell of one
// token with a bar of one column after it keeps no divider (see html_writer.cpp).
void parse_table_row_into_cells(token* row, bool dividers_for_html_only = false);

// Small constructors shared by the grammar's actions.
// A header's block; in a tree for one export, flattened already.
token* new_header(orv_engine* e, token* lines, unsigned short type);
token* new_definition(orv_engine* e, token* lines, unsigned short type);
// A paragraph's block (BLOCK_PARA, or BLOCK_HTML when its first line opens HTML); in a
// tree for one export, flattened already.
token* new_paragraph(orv_engine* e, token* lines);
// The lines of `lines` (a chain) that a paragraph held without their tokens (see
// kTextLinesHeld in paragraph_lines.h) given back, for whatever takes plain lines other
// than a paragraph's block: continuations, headers' and terms' lines. Returns `lines`.
token* held_lines_given_back(orv_engine* e, token* lines);
// A run of blank lines' block (BLOCK_EMPTY).
token* new_blank_block(orv_engine* e, token* lines);
token* new_list_item(orv_engine* e, token* marker_line, token* rest, unsigned short type);
// A list item of its marker line alone, which is not parsed again (see
// join_one_line_item_texts_for_html for what a tree for one HTML export joins in it).
token* new_one_line_item(orv_engine* e, token* line);
token* close_fence(token* body, token* closing_line);
token* extend_fence(token* body, token* line);
