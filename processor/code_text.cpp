// SPDX-License-Identifier: MIT
#include "processor/code_text.h"

#include "processor/token.h"
#include "processor/token_arena.h"
#include "processor/token_types.h"
#include "processor/writer.h"
#include "processor/writer_html.h"

#include <array>
#include <cstdint>

namespace {

// The types that the code writers of every format (HTML, LaTeX, OpenDocument) write
// as their own source bytes, with no rule of their own, when they have no children:
// a run of them writes the same as one token over the run. A type any of them treats
// apart (a line end, a tab, '<', '&', '"', '%', an escape, an entity, a fence, a list
// or header marker, math, super- and subscript) is not among them.
constexpr auto kWrittenAsSource = [] {
    std::array<bool, TOKEN_TYPE_COUNT> written{};
    for (unsigned type : {TEXT,
                          BACKTICK,
                          COLON,
                          DASH_M,
                          DASH_N,
                          ELLIPSIS,
                          QUOTE_SINGLE,
                          QUOTE_RIGHT_ALT,
                          EQUAL,
                          PIPE,
                          PLUS,
                          SLASH,
                          STAR,
                          UNDERSCORE,
                          BRACKET_LEFT,
                          BRACKET_RIGHT,
                          PAREN_LEFT,
                          PAREN_RIGHT,
                          BRACE_LEFT,
                          BRACE_RIGHT,
                          HASH,
                          INDENT_SPACE,
                          NON_INDENT_SPACE,
                          BACKSLASH})
        written[type] = true;
    return written;
}();

bool joinable(const token* t, code_writers writers) {
    if (t->child || t->mate) return false;
    if (writers == code_writers::html) return html_code_writes_source(t);
    return t->type < kWrittenAsSource.size() && kWrittenAsSource[t->type];
}

// Whether the HTML writer writes a child of an HTML block as its whole source: all
// but the markers it passes over and the containers whose children it writes.
bool html_block_writes_whole(const token* t) {
    return !t->mate && raw_writing_of(t->type) == raw_writing::source;
}

// As token_free for a token without children, in line: a join frees most of the
// tokens of code.
void free_leaf(token* t) {
    if (t->in_arena == kTokenInArena)
        token_arena::of(t)->give_back(t);
    else
        token_free(t);
}

// Joins each run of the block's children from a token `starts` accepts (given the
// token kept before it) over the following ones `joins` accepts, as long as each
// begins where the one before ends.
template <class Starts, class Joins> void join_runs(token* block, Starts starts, Joins joins) {
    if (!block || !block->child) return;
    token* kept = nullptr; // the last token kept
    for (token* t = block->child; t; t = t->next) {
        const token* before = kept;
        kept = t;
        uint64_t end = uint64_t{t->start} + t->len;
        token* next = t->next;
        if (!next || next->start != end || !joins(next) || !starts(t, before)) continue;
        do {
            end += next->len;
            token* gone = next;
            next = next->next;
            free_leaf(gone); // its slot serves the tokens of the lines still to come
        } while (next && next->start == end && joins(next));
        t->type = TEXT;
        t->len = token_offset(end - t->start);
        t->next = next;
        if (next) next->prev = t;
    }
    block->child->tail = kept;
}

} // namespace

void join_code_text(token* block, code_writers writers) {
    const auto joins = [writers](const token* t) { return joinable(t, writers); };
    // A fence takes the token after it along as its language word, whatever it is.
    const auto starts = [&joins](const token* t, const token* before) {
        return joins(t) && !(before && before->type == CODE_FENCE);
    };
    join_runs(block, starts, joins);
}

void free_children(token* parent) {
    token* child = parent->child;
    parent->child = nullptr;
    // One by one, so that an arena's slots go back to it for the lines still to come.
    while (child) {
        token* next = child->next;
        token_free(child);
        child = next;
    }
}

void join_html_block_text(token* block) {
    if (!block) return;
    // The lines of the block are written whole, their tokens never read.
    for (token* t = block->child; t; t = t->next) {
        if (t->child && html_block_writes_whole(t)) free_children(t);
    }
    join_runs(
        block, [](const token* t, const token*) { return html_block_writes_whole(t); },
        html_block_writes_whole);
}
