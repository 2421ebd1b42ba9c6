// SPDX-License-Identifier: MIT
#include "processor/paragraph_lines.h"

#include "processor/limits.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "processor/token_types.h"

namespace {

bool joins_text(const token* text, const token* line_end, const char* source) {
    return text->type == TEXT && !text->child && line_end->type == NEWLINE && line_end->len == 1 &&
           source[line_end->start] == '\n' && !line_end->child && !line_end->mate() &&
           line_end->next && line_end->start == uint64_t{text->start} + text->len;
}

void free_leaf(token* t) {
    if (t->in_arena == kTokenInArena)
        token_arena::of(t)->give_back(t);
    else
        token_free(t);
}

void join_in_paragraph(token* paragraph, const char* source) {
    token* t = paragraph->child;
    if (!t) return;
    for (token* line_end = t->next; line_end; line_end = t->next) {
        if (line_end->type != NEWLINE || !joins_text(t, line_end, source)) {
            t = line_end;
            continue;
        }
        t->len += 1;
        t->next = line_end->next;
        t->next->set_prev(t);
        free_leaf(line_end);
    }
    // The last line end, which the writer passes over, goes too.
    if (t->type == NEWLINE && !t->child && !t->mate() && t->prev()) {
        token* last = t->prev();
        last->next = nullptr;
        paragraph->child->set_tail(last);
        free_leaf(t);
    }
}

void join_in_chain(token* t, const char* source, unsigned depth) {
    for (; t; t = t->next) {
        switch (t->type) {
        case BLOCK_PARA:
        // A tight list item's text, written as a paragraph's without its tags.
        case LINE_LIST_BULLETED:
        case LINE_LIST_ENUMERATED:
        case BLOCK_H1:
        case BLOCK_H2:
        case BLOCK_H3:
        case BLOCK_H4:
        case BLOCK_H5:
        case BLOCK_H6:
            join_in_paragraph(t, source);
            break;
        case BLOCK_BLOCKQUOTE:
        case BLOCK_LIST_BULLETED:
        case BLOCK_LIST_BULLETED_LOOSE:
        case BLOCK_LIST_ENUMERATED:
        case BLOCK_LIST_ENUMERATED_LOOSE:
        case BLOCK_LIST_ITEM:
        case BLOCK_LIST_ITEM_TIGHT:
            if (depth < kMaxParseDepth) join_in_chain(t->child, source, depth + 1);
            break;
        default:
            break;
        }
    }
}

} // namespace

void join_paragraph_line_ends_for_html(token* first, const char* source) {
    if (source) join_in_chain(first, source, 0);
}
