// SPDX-License-Identifier: MIT
// An edit inside a long list re-parses the items around it, not the whole list: the
// cached list keeps its other items, moved by the edit's length change. The items are
// parsed as a list of their own and taken only when that list is what the whole list
// would make of them: one list of the same kind, exactly over the items, each of the
// kind the old ones were.
#include "editor/gw_text_storage.h"

#include "processor/token.h"
#include "processor/token_types.h"
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"

#include <memory>

namespace {

// Lists shorter than this many UTF-16 units are parsed whole: cheap enough, and the
// checks below cost about as much.
constexpr uint64_t kItemwiseListMinimum = 8 * 1024;

uint64_t block_end(const token* t) {
    return uint64_t(t->start) + t->len;
}

bool is_list(const token* t) {
    return t->type >= BLOCK_LIST_BULLETED && t->type <= BLOCK_LIST_ENUMERATED_LOOSE;
}

// The items are parsed into the memory the cached list lives in (its arena's slots
// come back for the next edit's items when freed one by one, as here).
struct GivenBack {
    void operator()(token* t) const { token_free(t); }
};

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
// of the map, not what lies inside them).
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

bool GWTextStorage::restyleListItems(const Edit& edit, int64_t delta) {
    token* map = previousMap_.get();
    if (!map) return false;
    // The cached list that holds the whole edit, away from its first and last item.
    token* list = mapHint_ ? mapHint_ : map;
    while (list && list->prev() && list->start > edit.old.location)
        list = list->prev();
    while (list && block_end(list) <= edit.old.location)
        list = list->next;
    if (!list || !is_list(list) || list->len < kItemwiseListMinimum || edit.old.location <= list->start ||
        edit.old.end() >= block_end(list))
        return false;
    int64_t moved = 0;
    if (!items_tile(list, &moved)) return false;
    const auto at = [moved](const token* item) { return uint64_t(int64_t(item->start) + moved); };
    const auto end = [&](const token* item) { return at(item) + item->len; };

    // The items the edit touches, with one more on each side, are parsed with the item
    // after them: as the last item of what is parsed, that one is parsed as a list's last
    // item is (differently from the others) and is left as it was.
    token* first = list->child;
    while (first->next && end(first) <= edit.old.location)
        first = first->next;
    token* last = first;
    while (last->next && end(last) < edit.old.end())
        last = last->next;
    if (first->prev()) first = first->prev();
    last = last->next;
    token* sentinel = last ? last->next : nullptr;
    if (!sentinel) return false;
    const uint64_t from = at(first);
    const uint64_t sentinelAt = uint64_t(int64_t(at(sentinel)) + delta);
    const uint64_t to = sentinelAt + sentinel->len;

    std::unique_ptr<token, GivenBack> root(
        engine_ ? gw_parse_beside_block(engine_.get(), from, to - from, list) : nullptr);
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

    // Styled as the list's own walk would style them: up to the item after them, whose
    // styles stay, as the list's span reaches past them.
    styleTree(items, from, sentinelAt - from);

    // The new items replace the old ones inside the cached list, in its parse-time
    // offsets; the items from the one after them on move by the edit's change.
    token* fresh = items->child;
    token* freshLast = parsedSentinel->prev();
    freshLast->next = nullptr;
    parsedSentinel->set_prev(nullptr);
    items->child = parsedSentinel; // freed with the parse
    parsedSentinel->set_tail(parsedSentinel);
    for (token* item = fresh; item; item = item->next)
        item->start = token_offset(uint64_t(int64_t(item->start) - moved));
    token* before = first->prev();
    for (token* item = sentinel; item; item = item->next)
        item->start = token_offset(uint64_t(int64_t(item->start) + delta));
    first->set_prev(nullptr);
    sentinel->prev()->next = nullptr;
    free_each(first);
    fresh->set_prev(before);
    if (before)
        before->next = fresh;
    else
        list->child = fresh;
    freshLast->next = sentinel;
    sentinel->set_prev(freshLast);
    list->child->set_tail(last_of(list->child));
    list->len = token_offset(uint64_t(int64_t(list->len) + delta));

    // The list goes back into the map in its place; the blocks after it move.
    const uint64_t listStart = list->start;
    const uint64_t listOldEnd = uint64_t(int64_t(block_end(list)) - delta);
    token* chainLast = token_chain_last(map);
    token* rest = map == list ? list->next : map;
    if (list->prev()) list->prev()->next = list->next;
    if (list->next) list->next->set_prev(list->prev());
    if (rest) rest->set_tail(chainLast == list ? list->prev() : chainLast);
    if (mapHint_ == list) mapHint_ = list->prev() ? list->prev() : rest;
    (void)previousMap_.release();
    previousMap_.reset(rest);
    list->set_prev(nullptr);
    list->next = nullptr;
    list->set_tail(list);
    spliceMap(list, listStart, block_end(list), listOldEnd, delta);
    return true;
}
