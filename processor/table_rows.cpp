// SPDX-License-Identifier: MIT
#include "processor/table_rows.h"

#include "processor/orvelle.h"
#include "processor/token_arena.h"

namespace {

// Links `t` after `last` and makes it the last; false when memory ran out for it.
bool link_made(token*& last, token* t) {
    if (!t) return false;
    last->next = t;
    t->set_prev(last);
    last = t;
    return true;
}

// The tokens of the gap [from, to) after `before`, linked after it: each run of bytes
// without a bar a text, each run of bars a bar. Returns the last token linked.
token* fill_gap(orv_engine* e, token* before, uint32_t from, uint32_t to, bool& made) {
    const char* source = e->source->text;
    token* last = before;
    uint32_t at = from;
    while (at < to && made) {
        const bool bars = source[at] == '|';
        uint32_t end = at + 1;
        while (end < to && (source[end] == '|') == bars)
            ++end;
        made = link_made(last, token_new_in(e->tokens, bars ? PIPE : TEXT, at, end - at));
        at = end;
    }
    return last;
}

} // namespace

bool make_waiting_cell_tokens(orv_engine* e, token* row) {
    if (!row_lacks_cell_tokens(row)) return true;
    row->unmatched = 1;
    bool made = true;
    // A gap lies between two bars; line typing may have dropped tokens elsewhere (the
    // blank after a list marker), and what lay there is not the gap's.
    for (token* t = row->child; t && t->next && made; t = t->next) {
        const uint32_t from = t->start + t->len;
        token* after = t->next;
        if (t->type != PIPE || after->type != PIPE || from >= after->start) continue;
        token* last = fill_gap(e, t, from, after->start, made);
        last->next = after;
        after->set_prev(last);
        t = last;
    }
    return made;
}
