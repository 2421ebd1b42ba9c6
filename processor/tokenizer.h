// SPDX-License-Identifier: MIT
// The first two stages of a parse: the tokenizer groups the scanner's tokens into
// line tokens, and line typing decides what kind of line each one is. The line
// operations below also serve the block hooks, which strip indentation or quote
// markers from a block's lines and classify them again.
#pragma once

#include <cstddef>
#include <cstdint>

struct orv_engine;
struct token;

// A DOCUMENT token starting at `start` whose children are the typed lines of the
// range (clamped to the engine's source). With `stop_on_empty_line` the root is
// returned after the first empty line.
token* orv_tokenize_string(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line);

// Receives each line of orv_tokenize_lines as soon as it is typed.
using LineSink = void (*)(void* context, token* line);

// Tokenizes the range as orv_tokenize_string does, but hands each line to `sink`
// instead of hanging it under the root, so that later stages can take a line while
// its tokens are still in cache. The root has the span of the lines and no children.
token* orv_tokenize_lines(orv_engine* e, size_t start, size_t len, LineSink sink, void* context);

// The tokens of one table row's line, [start, start + len), made again as the
// whole-text parse made them (see row_may_be_remade in table_rows.h), under a DOCUMENT
// root as its only line, untyped: nothing of the engine's parse state changes. NULL
// when memory ran out.
token* orv_tokenize_row(orv_engine* e, size_t start, size_t len);
// The same for a piece of such a row, from `start` (its line's start, or right after a
// bar) up to and with the first bar that ends a cell `bytes` or more from `start`, or
// else to the row's end; the scan reads on to start + len, the row's end, as the row's
// own does, so that each token is the one the whole row's scan makes there.
// `*piece_end`: where the piece ends.
token* orv_tokenize_row_piece(orv_engine* e, size_t start, size_t len, size_t bytes,
                              uint32_t* piece_end);
// The tokens of an alignment row's line as orv_tokenize_row makes them, but that, its bar
// first, makes none for its cells between its first run of bars and its last where the
// whole-text parse may leave those of a table's alignment row out: its line is then
// marked kAlignmentRowWaits (table_rows.h).
token* orv_tokenize_alignment_row(orv_engine* e, size_t start, size_t len);

// Whether the engine's tokenizer leaves a "{{", the "}}" right after it and the text
// between them in the text around them (a tree for one HTML export): the two would
// pair, and be written as the bytes they span. What reads a text apart from its
// neighbours (the search for abbreviations and glossary terms, which never looks inside
// such a pair) then passes over the markers it holds.
bool tokenizer_leaves_plain_markers_in_text(const orv_engine* e);

// Whether the engine's tokenizer makes a "[", "![" or (with notes) "[?", the "]" right
// after it and the text between them one token of their pair's type without children
// (a tree for one HTML export): see whole_bracket_pair in writer.h for what reads one.
bool tokenizer_keeps_plain_brackets_whole(const orv_engine* e);

// Sets the line token's type and retypes the marker tokens inside it.
void orv_assign_line_type(orv_engine* e, token* line);
// As orv_assign_line_type, for a line whose tokens the caller has seen as they were
// made: unless `may_hold_pipe`, none of them is a PIPE, and no walk over them needs
// to look for one.
void orv_assign_line_type_hinted(orv_engine* e, token* line, bool may_hold_pipe);

// True when the line holds only indentation before its line end, or nothing at all.
bool line_is_empty(token* line);

// Removes a leading INDENT_TAB or INDENT_SPACE; the line then starts at its next child.
// A run of four-space tokens joined into one (see the tokenizer) loses four spaces.
void deindent_line(token* line);
// Takes one level, four spaces, off the front of `t` when it is such a joined run of
// more than one: true then. False, with `t` as it was, for a token of one level, which
// the caller removes instead.
bool shorten_indentation_run(token* t);
void deindent_block(orv_engine* e, token* block);

// Removes the line's first child whatever it is.
void prune_first_child_from_line(token* line);

// Removes one level of block-quote markers (with the blanks around them).
void strip_quote_markers_from_line(token* line, const char* source);
void strip_quote_markers_from_block(orv_engine* e, token* block);
