// SPDX-License-Identifier: MIT
// An edit inside a long list re-styles the items around it, as the text engine settles
// them (gw_settle_list_items); the list then goes back into the cached blocks.
#include "editor/gw_text_storage.h"

#include "processor/token.h"
#include "textengine/list_item_settle.h"

namespace {

uint64_t block_end(const token* t) {
    return uint64_t(t->start) + t->len;
}

} // namespace

bool GWTextStorage::restyleListItems(const Edit& edit, int64_t delta) {
    token* map = previousMap_.get();
    if (!map) return false;
    ListItemSettle settle;
    if (!gw_settle_list_items(gw_, engine_.get(), mapHint_ ? mapHint_ : map, edit.old.location, edit.old.length,
                              delta, &settle))
        return false;
    // Styled as the list's own walk would style them: up to the item after them, whose
    // styles stay, as the list's span reaches past them.
    styleTree(settle.items(), settle.from, settle.styledEnd - settle.from);
    token* list = settle.list;
    gw_splice_list_items(settle);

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
