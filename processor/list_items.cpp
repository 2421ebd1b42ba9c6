// SPDX-License-Identifier: MIT
#include "processor/list_items.h"

#include "processor/block_hooks.h"
#include "processor/engine_state.h"
#include "processor/tokenizer.h"

namespace {

bool is_list(const token* t) {
    return t->type >= BLOCK_LIST_BULLETED && t->type <= BLOCK_LIST_ENUMERATED_LOOSE;
}

// A list's type before is_list_loose judged it.
uint16_t unjudged(uint16_t list_type) {
    if (list_type == BLOCK_LIST_ENUMERATED_LOOSE) return BLOCK_LIST_ENUMERATED;
    if (list_type == BLOCK_LIST_BULLETED_LOOSE) return BLOCK_LIST_BULLETED;
    return list_type;
}

// Spans `parent` to the end of its last child, as appending that child did.
void reach_last_child(token* parent) {
    const token* last = token_chain_last(parent->child);
    const uint64_t end = uint64_t{last->start} + last->len;
    parent->len = end > parent->start ? token_offset(end - parent->start) : 0;
}

// The first line's marker, taken off it: a copy that goes to the item's first block
// once the item is parsed (give_marker). NULL when the line holds nothing.
token* take_marker(token* item) {
    token* first_line = item->child;
    if (!first_line->child) return nullptr;
    token* marker = token_copy(first_line->child);
    prune_first_child_from_line(first_line);
    if (!marker) return nullptr;
    marker->next = nullptr;
    marker->set_prev(nullptr);
    marker->set_tail(marker);
    marker->child = nullptr;
    marker->set_mate(nullptr);
    return marker;
}

void give_marker(token* item, token* marker) {
    if (!marker) return;
    token* first_block = item->child;
    if (!first_block) {
        token_free(marker);
        return;
    }
    token* old = first_block->child;
    marker->next = old;
    if (old) {
        marker->set_tail(old->tail());
        old->set_prev(marker); // it hands the chain's tail on to the marker
    }
    first_block->child = marker;
}

// Parses the item's lines; returns the item left waiting, the last of the list that
// ends them, or NULL. Its type and its list's are put back as made: the list judges
// its tightness again once the item is parsed (settle_waiting_item).
token* parse_item_lines(orv_engine* e, token* item) {
    orv_engine_state* state = e->state;
    ListItemWait wait{static_cast<unsigned short>(e->recurse_depth + 1)};
    ListItemWait* outer = state ? state->list_item_wait : nullptr;
    // A list that holds bracket pairs left in its texts gives them to its tree as it
    // ends (finish_block), which must find the item parsed.
    const bool may_wait = state && !state->marked.may_hold_pairs(item->start, item->len);
    if (may_wait) state->list_item_wait = &wait;
    orv_parse_token_chain(e, item);
    if (may_wait) state->list_item_wait = outer;
    if (!wait.item) return nullptr;
    // The grammar makes such an item the last of a list, the last block: anywhere else
    // (an emptied parse, say) it is no part of the tree.
    token* list = item->child ? token_chain_last(item->child) : nullptr;
    if (!list || !is_list(list) || !list->child || token_chain_last(list->child) != wait.item)
        return nullptr;
    wait.item->type = wait.type;
    list->type = unjudged(list->type);
    return wait.item;
}

// The item's last block is the list whose last item waited and is parsed now: the
// list and the item span what it became, and the list judges its tightness.
void settle_waiting_item(token* item) {
    token* list = token_chain_last(item->child);
    reach_last_child(list);
    is_list_loose(list);
    reach_last_child(item);
}

// The levels of a chain of items, each the waiting item of the one before, are kept in
// their markers, which wait unlinked until their level ends (give_marker): a marker's
// child is its level's item, its next the marker of the level above. A chain a
// thousand deep then holds nothing besides its tokens.
struct OpenLevels {
    token* innermost = nullptr; // the marker of the innermost level kept

    void push(token* item, token* marker) {
        marker->child = item;
        marker->next = innermost;
        innermost = marker;
    }
    // The innermost level's item, its marker as take_marker left it.
    token* pop(token** marker) {
        token* m = innermost;
        innermost = m->next;
        token* item = m->child;
        m->child = nullptr;
        m->next = nullptr;
        *marker = m;
        return item;
    }
};

} // namespace

const ListItemWait* list_item_wait_at_end(orv_engine* e, bool at_end) {
    ListItemWait* wait = e->state ? e->state->list_item_wait : nullptr;
    if (!wait || wait->depth != e->recurse_depth) return nullptr;
    wait->at_end = at_end;
    return wait;
}

token* new_list_item(orv_engine* e, token* marker_line, token* rest, unsigned short type) {
    token_chain_append(marker_line, rest);
    token* item = token_new_parent(marker_line, type);
    ListItemWait* wait = e->state ? e->state->list_item_wait : nullptr;
    if (item && wait && wait->at_end && !wait->item && wait->depth == e->recurse_depth) {
        wait->item = item;
        wait->type = type;
        return item;
    }
    recursive_parse_list_item(e, item);
    return item;
}

void recursive_parse_list_item(orv_engine* e, token* item) {
    if (!e || !item || !item->child) return;
    OpenLevels open;
    for (;;) {
        token* marker = take_marker(item);
        deindent_block(e, item);
        token* waiting = parse_item_lines(e, item);
        if (waiting && waiting->child) {
            ++e->recurse_depth;
            if (marker) {
                open.push(item, marker);
                item = waiting;
                continue;
            }
            // A level without a marker has nothing to be kept in: the waiting item is
            // parsed inside it, as every item was.
            recursive_parse_list_item(e, waiting);
            --e->recurse_depth;
        }
        if (waiting) settle_waiting_item(item);
        give_marker(item, marker);
        break;
    }
    while (open.innermost) {
        token* marker = nullptr;
        token* level = open.pop(&marker);
        --e->recurse_depth;
        settle_waiting_item(level);
        give_marker(level, marker);
    }
}

void is_list_loose(token* list) {
    if (!list || !list->child) return;
    bool loose = false;
    token* item = list->child;

    if (item->next) {
        for (; item->next; item = item->next) {
            if (item->type != BLOCK_LIST_ITEM) continue;
            if (item->child && item->child->type == BLOCK_PARA)
                loose = true;
            else
                item->type = BLOCK_LIST_ITEM_TIGHT;
        }
        size_t blocks = 0;
        for (const token* c = item->child; c; c = c->next)
            ++blocks;
        if (blocks >= 3) loose = true;
    } else if (item->type == BLOCK_LIST_ITEM) {
        if (!item->child || item->child->type != BLOCK_PARA) {
            item->type = BLOCK_LIST_ITEM_TIGHT;
        } else {
            for (token* b = item->child; b && b->next; b = b->next)
                if (b->type == BLOCK_EMPTY &&
                    (b->next->type == BLOCK_PARA || b->next->type == BLOCK_TABLE))
                    loose = true;
        }
    }

    if (loose)
        list->type = list->type == BLOCK_LIST_ENUMERATED ? BLOCK_LIST_ENUMERATED_LOOSE
                                                         : BLOCK_LIST_BULLETED_LOOSE;
}
