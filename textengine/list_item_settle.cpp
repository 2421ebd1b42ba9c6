// SPDX-License-Identifier: MIT
#include "textengine/list_item_settle.h"

#include "processor/token_types.h"
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"

namespace {

uint64_t block_end(const token* t) {
    return uint64_t(t->start) + t->len;
}

bool is_list(const token* t) {
    return t->type >= BLOCK_LIST_BULLETED && t->type <= BLOCK_LIST_ENUMERATED_LOOSE;
}

void free_each(token* t) {
    while (t) {
        token* next = t->next;
        token_free(t);
        t = next;
    }
}

token* last_of(token* t) {
    while (t && t->next)
        t = t->next;
    return t;
}

// Whether the children of `list` lie end to end from its first to its end: then the
// first one's start is where the list began when it was parsed, and the list's own start
// minus it is how far later edits before the list moved it (they move only the blocks
// of the chain, not what lies inside them).
bool items_tile(const token* list, int64_t* moved) {
    const token* first = list->child;
    if (!first) return false;
    uint64_t at = first->start;
    for (const token* item = first; item; item = item->next) {
        if (item->start != at) return false;
        at += item->len;
    }
    if (at - first->start != list->len) return false;
    *moved = int64_t(list->start) - int64_t(first->start);
    return true;
}

} // namespace

bool gw_settle_list_items(_Glyphwork* gw, orv_engine* engine, token* near, uint64_t location, uint64_t oldLength,
                          int64_t delta, ListItemSettle* out) {
    if (!gw || !engine || !near || !out) return false;
    const uint64_t editEnd = location + oldLength;
    // The cached list that holds the whole edit, away from its first and last item.
    token* list = near;
    while (list && list->prev() && list->start > location)
        list = list->prev();
    while (list && block_end(list) <= location)
        list = list->next;
    if (!list || !is_list(list) || list->len < kItemwiseListMinimum || location <= list->start ||
        editEnd >= block_end(list))
        return false;
    int64_t moved = 0;
    if (!items_tile(list, &moved)) return false;
    const auto at = [moved](const token* item) { return uint64_t(int64_t(item->start) + moved); };
    const auto end = [&](const token* item) { return at(item) + item->len; };

    // The items the edit touches, with one more on each side, are parsed with the item
    // after them: as the last item of what is parsed, that one is parsed as a list's last
    // item is (differently from the others) and is left as it was.
    token* first = list->child;
    while (first->next && end(first) <= location)
        first = first->next;
    token* last = first;
    while (last->next && end(last) < editEnd)
        last = last->next;
    if (first->prev()) first = first->prev();
    last = last->next;
    token* sentinel = last ? last->next : nullptr;
    if (!sentinel) return false;
    const uint64_t from = at(first);
    const uint64_t sentinelAt = uint64_t(int64_t(at(sentinel)) + delta);
    const uint64_t to = sentinelAt + sentinel->len;

    std::unique_ptr<token, GivenBackToken> root(gw_parse_beside_block(engine, from, to - from, list));
    token* items = root ? root->child : nullptr;
    if (!items || items->next || items->type != list->type || items->start != from || block_end(items) != to)
        return false;
    int64_t none = 0;
    if (!items_tile(items, &none) || none != 0) return false;
    token* parsedSentinel = last_of(items->child);
    if (parsedSentinel == items->child || parsedSentinel->start != sentinelAt) return false;
    for (token* item = first; item != sentinel; item = item->next)
        if (item->type != first->type) return false;
    for (token* item = items->child; item != parsedSentinel; item = item->next)
        if (item->type != first->type) return false;

    out->list = list;
    out->root = std::move(root);
    out->first = first;
    out->sentinel = sentinel;
    out->parsedSentinel = parsedSentinel;
    out->moved = moved;
    out->delta = delta;
    out->from = from;
    out->styledEnd = sentinelAt;
    return true;
}

void gw_splice_list_items(ListItemSettle& s) {
    token* items = s.items();
    token* list = s.list;
    // The new items replace the old ones inside the cached list, in its parse-time
    // offsets; the items from the one after them on move by the edit's change.
    token* fresh = items->child;
    token* freshLast = s.parsedSentinel->prev();
    freshLast->next = nullptr;
    s.parsedSentinel->set_prev(nullptr);
    items->child = s.parsedSentinel; // freed with the parse
    s.parsedSentinel->set_tail(s.parsedSentinel);
    for (token* item = fresh; item; item = item->next)
        item->start = token_offset(uint64_t(int64_t(item->start) - s.moved));
    token* before = s.first->prev();
    for (token* item = s.sentinel; item; item = item->next)
        item->start = token_offset(uint64_t(int64_t(item->start) + s.delta));
    s.first->set_prev(nullptr);
    s.sentinel->prev()->next = nullptr;
    free_each(s.first);
    fresh->set_prev(before);
    if (before)
        before->next = fresh;
    else
        list->child = fresh;
    freshLast->next = s.sentinel;
    s.sentinel->set_prev(freshLast);
    list->child->set_tail(last_of(list->child));
    list->len = token_offset(uint64_t(int64_t(list->len) + s.delta));
    s.root.reset();
}
