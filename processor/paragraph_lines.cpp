// SPDX-License-Identifier: MIT
#include "processor/paragraph_lines.h"

#include "processor/char.h"
#include "processor/code_text.h"
#include "processor/level_stack.h"
#include "processor/limits.h"
#include "processor/table_rows.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "processor/token_pairs.h"
#include "processor/token_types.h"
#include "processor/writer_html.h"

#include <cstring>

namespace {

bool joins_text(const token* text, const token* line_end, const char* source) {
    return text->type == TEXT && !text->child && line_end->type == NEWLINE && line_end->len == 1 &&
           source[line_end->start] == '\n' && !line_end->child && !line_end->mate() &&
           line_end->next && line_end->start == uint64_t{text->start} + text->len;
}

// Whether the writer writes `t` as its own source: asked of every token of a paragraph,
// most of which are texts. Told by the writer's table in line; only a fixed text is
// compared with the token's bytes, by a call.
bool writes_source(const token* t, const char* source) {
    if (t->child || t->mated != kNoMate) return false; // pairs and their markers
    const uint8_t writing = kHtmlTextWriting[t->type & 255];
    return writing == kWritesOwnBytes ||
           (writing == kWritesFixedText && html_text_writes_source(t, source));
}

// Joins `next`, which follows `t`, into `t`, which becomes a text over both.
void join_next(token* t, token* next) {
    t->type = TEXT;
    t->len += next->len;
    t->next = next->next;
    if (t->next) t->next->set_prev(t);
    token_free_leaf(next);
}

// Each run of adjacent tokens that `joins` accepts, from `t` on, joins into one text:
// whether a token joins is asked once, as it comes. Returns the chain's last token.
template <class Joins> token* join_runs(token* t, Joins joins) {
    bool joinable = joins(t);
    for (token* next = t->next; next; next = t->next) {
        const bool next_joinable = joins(next);
        if (joinable && next_joinable && next->start == uint64_t{t->start} + t->len) {
            join_next(t, next);
            continue;
        }
        t = next;
        joinable = next_joinable;
    }
    return t;
}

// An HTML comment in a text is written as its source, whole: its tokens are never
// read, and once they are gone it joins the text around it like any such token. The
// joining walks drop them as they pass each token, before asking whether it joins,
// so that a paragraph is walked once; most tokens have no children, so that is asked
// first.
void drop_comment_tokens(token* t) {
    if (t->child && t->type == PAIR_HTML_COMMENT) free_children(t);
}

// Each line end that follows a text joins it.
token* join_line_ends(token* t, const char* source) {
    drop_comment_tokens(t);
    for (token* next = t->next; next; next = t->next) {
        drop_comment_tokens(next);
        if (next->type == NEWLINE && joins_text(t, next, source))
            join_next(t, next);
        else
            t = next;
    }
    return t;
}

// What the joining of a one-line item's texts will join, and what is written alike
// wherever the inline stages put it, in a code span too: a text; a single dash, which
// smart typography leaves a text (one between two digits is an en dash); and a list
// number, plus, hash, percent sign or slash, when no inline stage reads it (it neither
// pairs nor takes a role) and the writer writes it as its source. (An entity is written
// as its source too, but escaped in a code span, where a text is not: it stays apart.)
bool joins_as_item_text(const token* t, const char* source, const token_type_set& pairing,
                        const token_type_set& roles, bool smart) {
    if (t->child || t->mated != kNoMate) return false;
    switch (t->type) {
    case TEXT:
        return true;
    case DASH_N:
        // The source ends with a NUL, so the byte after the dash can be read.
        return smart && t->len == 1 &&
               !(t->start > 0 && char_is_digit(static_cast<unsigned char>(source[t->start - 1])) &&
                 char_is_digit(static_cast<unsigned char>(source[t->start + 1])));
    case LIST_NUMBER:
    case PLUS:
    case HASH:
    case PERCENT:
    case SLASH:
        return !pairing.has(t->type) && !roles.has(t->type) && html_text_writes_source(t, source);
    default:
        return false;
    }
}

// The last token of the chain from `first`, when its tail says so and no walk over the
// chain would change it: no line feed lies before that token, so no line end there
// joins a text, and no '<' up to it, so no HTML comment. A paragraph of one long line
// (a megabyte of references, say) is then not walked again, over tokens long out of
// cache, for nothing.
token* last_when_nothing_joins(token* first, const char* source) {
    token* last = first->tail();
    if (!last || last->next || last->start < first->start) return nullptr;
    const char* from = source + first->start;
    const size_t before_last = last->start - first->start;
    if (memchr(from, '\n', before_last) || memchr(from, '<', before_last + 1)) return nullptr;
    return last;
}

void join_in_paragraph(token* paragraph, const char* source, bool runs, bool texts_alone = false) {
    token* first = paragraph->child;
    if (!first) return;
    // A paragraph right after a table that starts with a bracket may be the table's
    // caption, which is told by how many tokens follow the bracket.
    const bool by_runs = runs && first->type != PAIR_BRACKET;
    token* t = by_runs && !texts_alone ? nullptr : last_when_nothing_joins(first, source);
    if (!t) {
        t = by_runs ? join_runs(first,
                                [source](token* x) {
                                    drop_comment_tokens(x);
                                    return writes_source(x, source);
                                })
                    : join_line_ends(first, source);
    }
    first->set_tail(t);
    // The last line end, which the writer passes over, goes too.
    if (t->type == NEWLINE && !t->child && !t->mate() && t->prev()) {
        token* last = t->prev();
        last->next = nullptr;
        first->set_tail(last);
        token_free_leaf(t);
    }
}

// Joins the texts of the paragraphs in the chain from `first` on and in the blocks they
// hold. The blocks it went down into wait on a level_stack, not in native frames: a list
// nested a thousand deep touched some 50 bytes of stack a level.
void join_in_chain(token* first, const char* source, bool runs) {
    walk_down(first, kMaxParseDepth, [source, runs](token* t) {
        switch (t->type) {
        case BLOCK_PARA:
        // A tight list item's text, written as a paragraph's without its tags.
        case LINE_LIST_BULLETED:
        case LINE_LIST_ENUMERATED:
            join_in_paragraph(t, source, runs);
            return false;
        // What reads a header at the export (its label, the table of contents) finds
        // the tokens it always did: only its line ends join.
        case BLOCK_H1:
        case BLOCK_H2:
        case BLOCK_H3:
        case BLOCK_H4:
        case BLOCK_H5:
        case BLOCK_H6:
            join_in_paragraph(t, source, false);
            return false;
        case BLOCK_BLOCKQUOTE:
        case BLOCK_LIST_BULLETED:
        case BLOCK_LIST_BULLETED_LOOSE:
        case BLOCK_LIST_ENUMERATED:
        case BLOCK_LIST_ENUMERATED_LOOSE:
        case BLOCK_LIST_ITEM:
        case BLOCK_LIST_ITEM_TIGHT:
            return true;
        default:
            return false;
        }
    });
}

} // namespace

void join_paragraph_line_ends_for_html(token* first, const char* source, bool runs,
                                       bool texts_alone) {
    if (!source) return;
    if (texts_alone && first && first->type == BLOCK_PARA && !first->next) {
        join_in_paragraph(first, source, runs, true);
        return;
    }
    join_in_chain(first, source, runs);
}

void join_one_line_item_texts_for_html(token* line, const char* source,
                                       const token_type_set& pairing, const token_type_set& roles,
                                       bool smart) {
    token* first = line ? line->child : nullptr;
    if (!first) return;
    first->set_tail(join_runs(first, [&](const token* t) {
        return joins_as_item_text(t, source, pairing, roles, smart);
    }));
}

// A held record is no waiting row: every test for one (line_tokens_wait) ends below it.
static_assert(kTextLinesHeld > kLastWaitingRowMark);

namespace {

// A token as token_init made it in an arena, apart from its links: nothing marked since.
bool as_made(const token* t, unsigned short type) {
    return t->type == type && t->can_open == 1 && t->can_close == 1 && t->unmatched == 1 &&
           t->in_arena == kTokenInArena && t->mated == kNoMate && !t->child;
}

// A plain line of one text and a lone '\n' after it, all three as the tokenizer made
// them, so that they can be made again from the line's bytes alone.
bool is_line_of_text(const token* line, const char* source) {
    const token* text = line->child;
    if (!text || line->type != LINE_PLAIN || line->can_open != 1 || line->can_close != 1 ||
        line->unmatched != 1 || line->in_arena != kTokenInArena || line->mated != kNoMate ||
        !as_made(text, TEXT) || text->start != line->start || text->len == 0)
        return false;
    const token* end = text->next;
    return end && !end->next && as_made(end, NEWLINE) && end->len == 1 &&
           end->start == uint64_t{text->start} + text->len &&
           uint64_t{end->start} + 1 == uint64_t{line->start} + line->len &&
           source[end->start] == '\n';
}

// `line` made the line of a text over [start, start + len - 1) and the '\n' after it.
bool give_line_its_text(token* line, uint32_t start, uint32_t len) {
    token* text = token_new_like(line, TEXT, start, len - 1);
    token* end = text ? token_new_like(line, NEWLINE, uint64_t{start} + len - 1, 1) : nullptr;
    if (!end) {
        if (text) token_free_leaf(text);
        return false;
    }
    text->next = end;
    end->set_prev(text);
    text->set_tail(end);
    line->start = start;
    line->len = len;
    line->unmatched = 1;
    line->child = text;
    return true;
}

// Links `t`, a token of its own, right after `at`, which is not its chain's last (the
// caller sets the tail once, where token_insert_after would walk to the chain's first).
void link_after(token* at, token* t) {
    t->next = at->next;
    if (t->next) t->next->set_prev(t);
    at->next = t;
    t->set_prev(at);
}

// The held record `record` split into its lines; returns the last of them, or NULL
// when memory ran out.
token* split_held_lines(token* record, const char* source) {
    const uint64_t end = uint64_t{record->start} + record->len;
    uint64_t at = record->start;
    token* line = record;
    for (;;) {
        // Every held line ends with its '\n'.
        const auto* nl = static_cast<const char*>(memchr(source + at, '\n', end - at));
        const uint64_t next = static_cast<uint64_t>(nl - source) + 1;
        if (!give_line_its_text(line, static_cast<uint32_t>(at), static_cast<uint32_t>(next - at)))
            return nullptr;
        if (next >= end) return line;
        token* more = token_new_like(record, LINE_PLAIN, next, end - next);
        if (!more) return nullptr;
        link_after(line, more);
        line = more;
        at = next;
    }
}

} // namespace

token* hold_text_line(token* held_last, token* line, const char* source) {
    if (!source || !is_line_of_text(line, source)) return line;
    if (holds_text_lines(held_last) && uint64_t{held_last->start} + held_last->len == line->start) {
        held_last->len += line->len;
        token_free(line);
        return nullptr;
    }
    token_free_leaf(line->child->next);
    token_free_leaf(line->child);
    line->child = nullptr;
    line->unmatched = kTextLinesHeld;
    return line;
}

size_t give_held_text_lines_back(token* first, const char* source, bool as_one_text) {
    token* last = nullptr;
    size_t records = 0;
    for (token* line = first; line; line = line->next) {
        if (holds_text_lines(line)) {
            ++records;
            token* made = as_one_text
                              ? (give_line_its_text(line, line->start, line->len) ? line : nullptr)
                              : split_held_lines(line, source);
            if (made)
                line = made;
            else
                line->unmatched = 1; // what could not be made stays out, not as a mark
        }
        last = line;
    }
    if (first && !first->prev()) first->set_tail(last);
    return records;
}
