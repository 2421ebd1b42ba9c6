// SPDX-License-Identifier: MIT
// The line ends of paragraphs (and of the other one-line blocks of text) in as few
// tokens as the HTML writer needs.
#pragma once

#include "processor/token.h"

#include <cstdint>

struct token_type_set;

// For a tree that only the HTML writer reads: in each paragraph of the chain from
// `first` (at the top, in lists and in quotes), a line end that follows a text and is
// not the paragraph's last token joins the text, which then ends with it. The writer
// writes such a line end as "\n", and a text as its source: only a line end that is a
// lone '\n' in the source joins, so that "\r\n" is still written as "\n". A paragraph
// makes one for every line, which nothing after the inline stages reads apart. The
// last token of a paragraph, of a one-line tight list item and of a header, when it is
// a line end, goes: the writer passes over it, and what reads a header's end at the
// export (its label, its trailing blanks) passes over line ends.
// With `runs`, when no search for terms will read the texts apart (see
// text_may_define_search_terms), each run of a paragraph's or a tight item's tokens
// that the writer writes as their own source (html_text_writes_source) joins into one
// text: the words around a hyphen, a colon or a slash, and the line ends between them,
// are otherwise a token each, the most of a note's tokens after its code. An HTML
// comment in a paragraph, a tight item or a header, which the writer writes as its
// source whole, keeps no tokens inside, with `runs` or not.
// `texts_alone`: the chain is a paragraph among whose tokens only its texts, which never
// stand side by side, are written as their source: runs join in it what line ends
// join, and in one line without a '<', nothing, which is then not walked for.
void join_paragraph_line_ends_for_html(token* first, const char* source, bool runs,
                                       bool texts_alone = false);

// The line of a one-line list item, as the block parser makes the item, in a tree that
// only the HTML writer reads and whose texts join (see above): each run of its texts,
// and of the few kinds of token that the inline stages leave texts or do not read
// (`pairing` and `roles`: the types they pair and assign roles to) and that are written
// as their source wherever those stages put them, joins into one text now, as the
// joining above would join it. Smart typography makes a single dash a text unless digits stand on both
// sides; without it the dash stays apart. A list of many items of words, dashes and
// numbers (a line of "- - - ... a" is an item of a thousand of them) then holds its
// items' few texts, not a token for every two bytes, while its later items are read.
// `smart`: smart typography is on. The caller sees to it that those stages reach the
// line (its nesting is below their limits).
void join_one_line_item_texts_for_html(token* line, const char* source,
                                       const token_type_set& pairing, const token_type_set& roles,
                                       bool smart);

// Plain lines held for a paragraph. A paragraph's lines wait whole for the line after
// them, which tells what they are (a paragraph, a header's text, terms, a lazy
// continuation of the block before): a line of one text and its line end held its
// line's record and two tokens until then, a hundred and twenty bytes, seven times a
// line of a short word, such as a note of unresolved transclusion markers. Where only
// the HTML writer reads the tree and texts join, such a line held after another of its
// run keeps no tokens, and a run of them is one record over all their lines, marked
// so (in the field that only pairing reads, which no line waiting to be parsed uses,
// above the marks of table_rows.h, so that no test for a waiting row takes such a
// record for one). Everything that reads those lines gets them back first
// (give_held_text_lines_back).
inline constexpr int8_t kTextLinesHeld = 13;

inline bool holds_text_lines(const token* line) {
    return line->unmatched == kTextLinesHeld;
}

// `line` (a line of its own) held after `held_last`, the run's last line so far: a line
// of one text and a lone '\n', as the tokenizer made it, loses its tokens and joins
// `held_last` when that holds the lines right before it (NULL returned: the line is
// freed), or becomes such a record itself. Any other line is returned as it is.
token* hold_text_line(token* held_last, token* line, const char* source);

// The lines of the held records in the chain from `first` (its first token, which is
// never one) given back as the tokenizer made them: a line of a text and its '\n' each.
// `as_one_text`: instead, each record becomes one line of a text over all its lines and
// the last line's '\n', which is what the joining of a paragraph that the inline stages
// pass over makes of those lines' tokens (see join_paragraph_line_ends_for_html). The
// chain's tail is kept right. Returns how many records there were; when memory ran
// out, the lines of a record that could not be made are missing.
size_t give_held_text_lines_back(token* first, const char* source, bool as_one_text);
