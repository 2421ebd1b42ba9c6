// SPDX-License-Identifier: MIT
// The text of code (blocks and spans) and HTML blocks in as few tokens as their
// writers need.
#pragma once

struct token;

// The writers a tree's code is joined for.
enum class code_writers {
    every, // any format's
    html,  // the HTML writer's alone, which treats fewer tokens apart
};

// Joins each run of the code block's own leaf tokens that lie next to each other in
// the source and that the writers write in code as their source bytes, escaped byte
// by byte, into one TEXT token, and frees the others: code makes a token for every
// few bytes, which no later stage reads apart. Tokens a writer treats on their own in
// code (for some formats line ends and tabs; markup characters, escapes, fences, list
// markers) and the lines kept whole (fences) stay as they are. Only for a tree that
// no one reads but those writers: the editor styles some code tokens by type.
void join_code_text(token* block, code_writers writers);

// Frees the children of `parent`, which is left with none.
void free_children(token* parent);

// The same as join_code_text for an HTML block that only the HTML writer reads, which writes each of
// such a block's lines and leaves as its whole source, less the markers it passes
// over: the lines lose their tokens, and lines and leaves next to each other join.
void join_html_block_text(token* block);

// For a tree that only the HTML writer reads: within each code span of the chain from
// `first`, at any depth, each run of tokens that the writer writes as their source
// joins into one TEXT token, as join_code_text joins a code block's. A code span makes
// a token for every few bytes (options, paths, calls), and its writer reads apart only
// its ends: the first and last tokens inside the markers, whose blanks it passes over.
// The last stays as it is, and the first joins the run after it only when it begins
// with no blank, which the writer would write whole either way. A span left with texts
// alone inside, the span of a word or a name, then keeps no children at all: the writer
// writes such a span as the bytes between its markers, less the blanks at both ends.
void join_code_spans_for_html(token* first, const char* source);
