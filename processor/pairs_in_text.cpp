// SPDX-License-Identifier: MIT
#include "processor/pairs_in_text.h"

#include "processor/engine_state.h"
#include "processor/marked_terms.h"
#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/token_types.h"

#include <algorithm>
#include <span>
#include <vector>

namespace {

// Splits the pair [start, start + len) out of text `t`, which keeps the text before
// it. The text after it, or NULL when none follows; `split` false, with `t` as it was,
// when memory ran out.
token* split_pair_out(token* t, size_t start, size_t len, unsigned short type, bool& split) {
    split = false;
    const size_t offset = start - t->start;
    const size_t after = t->len - offset - len;
    // Both new tokens first, so that running out of memory changes nothing.
    token* pair = offset > 0 ? token_new_like(t, type, start, len) : t;
    if (!pair) return nullptr;
    token* rest = after > 0 ? token_new_like(t, TEXT, start + len, after) : nullptr;
    if (after > 0 && !rest) {
        if (pair != t) token_free(pair);
        return nullptr;
    }
    if (pair == t) {
        t->type = type;
        t->len = token_offset(len);
    } else {
        t->len = token_offset(offset);
        token_insert_after(t, pair);
    }
    if (rest) token_insert_after(pair, rest);
    split = true;
    return rest;
}

// Splits the pairs [first, last) that lie in text `t` out of it, in text order.
void give_back_pairs_of_text(token* t, marked_term* first, marked_term* last, const char* source) {
    token* text = t;
    for (marked_term* m = first; m != last && text; ++m) {
        if (m->len == 0) continue; // given back already
        const size_t start = m->start;
        const size_t len = m->len;
        if (start < text->start || start + len > size_t{text->start} + text->len) continue;
        bool split = false;
        token* rest = split_pair_out(text, start, len, m->type(source), split);
        if (!split) return; // the pairs left keep their marks
        marked_terms::give_back(*m);
        text = rest;
    }
}

} // namespace

void give_back_pairs(orv_engine* e, token* block, std::span<marked_term> pairs) {
    if (!e || !e->state || !block) return;
    if (std::none_of(pairs.begin(), pairs.end(),
                     [](const marked_term& m) { return m.pair && m.len != 0; }))
        return;
    // A chain with the pairs that lie within its parent's span, in text order, as its
    // tokens are: each token takes those within its own span, and only a token that
    // holds some is entered, so that a block walks the way to its pairs and no further.
    // A work list keeps deep nesting off the call stack.
    struct chain {
        token* first;
        marked_term* from;
        marked_term* to;
    };
    std::vector<chain> chains;
    if (block->child) chains.push_back({block->child, pairs.data(), pairs.data() + pairs.size()});
    while (!chains.empty()) {
        chain c = chains.back();
        chains.pop_back();
        for (token* t = c.first; t && c.from != c.to;) {
            token* const next = t->next; // a split puts its pieces before it
            const size_t end = size_t{t->start} + t->len;
            while (c.from != c.to && c.from->start < t->start)
                ++c.from; // in no token of the chain
            marked_term* within = c.from;
            while (within != c.to && within->start < end)
                ++within;
            if (within != c.from) {
                if (t->type == TEXT)
                    give_back_pairs_of_text(t, c.from, within, e->source->text);
                else if (t->child)
                    chains.push_back({t->child, c.from, within});
            }
            c.from = within;
            t = next;
        }
    }
}

void give_back_pairs_in_text(const char* source, token* text, std::span<marked_term> pairs) {
    if (text && text->type == TEXT)
        give_back_pairs_of_text(text, pairs.data(), pairs.data() + pairs.size(), source);
}
