// SPDX-License-Identifier: MIT
#include "processor/code_text.h"

#include "processor/level_stack.h"
#include "processor/limits.h"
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
    if (t->child || t->mate()) return false;
    if (writers == code_writers::html) return html_code_writes_source(t);
    return t->type < kWrittenAsSource.size() && kWrittenAsSource[t->type];
}

// Whether the HTML writer writes a child of an HTML block as its whole source: all
// but the markers it passes over and the containers whose children it writes. A star
// or underscore is written as it is only while unpaired: a quoted block's lines come
// to the inline stages after this join, and a pair made there is passed over.
bool html_block_writes_whole(const token* t) {
    if (t->type == STAR || t->type == UNDERSCORE) return false;
    return !t->mate() && raw_writing_of(t->type) == raw_writing::source;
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
            token_free_leaf(gone); // its slot serves the tokens of the lines still to come
        } while (next && next->start == end && joins(next));
        t->type = TEXT;
        t->len = token_offset(end - t->start);
        t->next = next;
        if (next) next->set_prev(t);
    }
    block->child->set_tail(kept);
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

namespace {

// A code span's first token may start a run unless the writer passes over its blanks.
bool span_run_may_start_at_first(const token* first, const char* source) {
    return !html_code_span_blank(first) && first->len &&
           !html_code_span_blank_byte(source[first->start]);
}

// The pairs the inline stages make inside a code span, which the HTML writer writes
// there as their children alone.
bool flattens_in_span(const token* t) {
    switch (t->type) {
    case PAIR_ANGLE:
    case PAIR_BRACE:
    case PAIR_BRACKET:
    case PAIR_PAREN:
    case PAIR_QUOTE_DOUBLE:
    case PAIR_QUOTE_SINGLE:
        return t->child != nullptr;
    default:
        return false;
    }
}

// Puts the children of the pairs inside a code span, at any depth, in their pair's
// place, and lets the markers' pairing go: the writer writes a span's text as code,
// which reads neither. Their markers may then join the text next to them.
void flatten_span_pairs(token* opener, const token* closer) {
    for (token* t = opener->next; t && t != closer; t = t->next) {
        while (flattens_in_span(t)) {
            token* pair = t;
            t = pair->child;
            token* last = token_chain_last(t);
            t->set_prev(pair->prev());
            pair->prev()->next = t;
            last->next = pair->next;
            pair->next->set_prev(last);
            pair->child = nullptr;
            token_free_leaf(pair);
        }
        t->set_mate(nullptr);
    }
}

// Whether a text inside a code span holds a byte that is not one of the blanks the
// writer passes over at the span's ends.
bool holds_more_than_blanks(const token* t, const char* source) {
    for (size_t at = t->start; at != size_t{t->start} + t->len; ++at)
        if (!html_code_span_blank_byte(source[at])) return true;
    return false;
}

// A span whose inside is texts alone, one right after the other, is written as the
// bytes between its markers less the blanks at both ends (see the writer's code span):
// the first text less its leading blanks, the last less its trailing ones, and those
// between whole, as long as neither the first nor the last is blanks alone. Such a span
// keeps no children: a code span of a word or a name, the common one, is one token
// instead of four. Not before a raw filter, which reads the markers. A first token
// that a run may start at, left alone as the only one before the last ("--name", whose
// word is one text), is written as its bytes too, and counts as a text.
void drop_plain_span_children(token* span, token* opener, token* closer, const char* source) {
    if (span->next && span->next->type == PAIR_RAW_FILTER) return;
    token* first = opener->next;
    token* last = closer->prev();
    if (first == closer) return;
    const bool first_as_text = first != last && first->type != TEXT &&
                               joinable(first, code_writers::html) &&
                               span_run_may_start_at_first(first, source);
    uint64_t end = uint64_t{opener->start} + opener->len;
    for (const token* t = first; t != closer; t = t->next) {
        const bool text = t->type == TEXT || (t == first && first_as_text);
        if (!text || t->child || t->mated != kNoMate || t->start != end) return;
        end += t->len;
    }
    if (closer->start != end) return;
    if (first != last &&
        (!holds_more_than_blanks(first, source) || !holds_more_than_blanks(last, source)))
        return;
    opener->set_mate(nullptr);
    closer->set_mate(nullptr);
    span->child = nullptr;
    for (token* t = opener; t;) {
        token* next = t->next;
        token_free_leaf(t);
        t = next;
    }
}

// Joins the runs inside a span, between its markers (see join_code_spans_for_html).
void join_inside_span(token* opener, token* closer, const char* source) {
    token* first = opener->next;
    token* last = closer->prev();
    if (first == last) return;
    const auto joins = [](const token* t) { return joinable(t, code_writers::html); };
    for (token* t = first; t != last; t = t->next) {
        if (!joins(t) || (t == first && !span_run_may_start_at_first(t, source))) continue;
        uint64_t end = uint64_t{t->start} + t->len;
        token* next = t->next;
        if (next == last || next->start != end || !joins(next)) continue;
        do {
            end += next->len;
            token* gone = next;
            next = next->next;
            token_free_leaf(gone);
        } while (next != last && next->start == end && joins(next));
        t->type = TEXT;
        t->len = token_offset(end - t->start);
        t->next = next;
        next->set_prev(t);
    }
}

void join_span_text(token* span, const char* source) {
    token* opener = span->child;
    token* closer = opener ? opener->mate() : nullptr;
    if (!closer || closer->prev() == opener) return;
    flatten_span_pairs(opener, closer);
    join_inside_span(opener, closer, source);
    drop_plain_span_children(span, opener, closer, source);
}

// Joins the text of every code span in the chain from `first` on and below it. The
// tokens it went down into wait on a level_stack, not in native frames: a list nested a
// thousand deep touched some 40 bytes of stack a level.
void join_spans_in_chain(token* first, const char* source) {
    walk_down(first, kMaxInlineDepth, [source](token* t) {
        // Most tokens of a block are leaves, which hold no span: the walk asks first.
        if (!t->child) return false;
        if (t->type == PAIR_BACKTICK) {
            join_span_text(t, source);
            return false;
        }
        return t->type != BLOCK_CODE_FENCED && t->type != BLOCK_CODE_INDENTED &&
               t->type != BLOCK_HTML;
    });
}

} // namespace

void join_code_spans_for_html(token* first, const char* source) {
    if (source) join_spans_in_chain(first, source);
}
