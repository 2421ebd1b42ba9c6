// SPDX-License-Identifier: MIT
// Selection state of a text object and the per-selection bookkeeping of commands that
// edit every selected range from the last to the first.
#include "textengine/glyphwork.h"

namespace {

// Per-selection arrays keep their first entry: the state the last edit left at the
// primary selection.
void cut_back_to_first(range_stack* stack) {
    stack->count = 1;
}

void set_entry(range_stack* stack, uint64_t i, range r) {
    while (stack->count <= i)
        range_stack_push(stack, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
    stack->items[i] = r;
}

// An edit that took away more than lies before the entry (one at an earlier range that
// reached into this one) leaves it at the start of the text, never below it.
void move_entry(range_stack* stack, uint64_t i, int64_t delta) {
    if (i >= stack->count || range_is_not_found(stack->items[i])) return;
    range& r = stack->items[i];
    if (delta < 0 && static_cast<uint64_t>(-(delta + 1)) >= r.location)
        r.location = 0;
    else
        r.location += static_cast<uint64_t>(delta);
}

} // namespace

void gw_set_selection(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw) return;
    gw->selections->count = 0;
    range_stack_push(gw->selections, location, length);
    cut_back_to_first(gw->slot_replaced);
    cut_back_to_first(gw->slot_inserted);
    cut_back_to_first(gw->slot_selections);
    cut_back_to_first(gw->slot_replaced_units);
    if (!range_stack_validate(gw->selections, gw_length(gw))) gw->selection = RANGE_NOT_FOUND;
}

void gw_set_selections(_Glyphwork* gw, const range* ranges, uint64_t count) {
    if (!gw || !ranges) return;
    gw->selections->count = 0;
    cut_back_to_first(gw->slot_replaced);
    cut_back_to_first(gw->slot_inserted);
    cut_back_to_first(gw->slot_selections);
    cut_back_to_first(gw->slot_replaced_units);
    // The grow and shrink commands read entry i of the remembered ranges for selected
    // range i: one entry per selected range is all that is kept. An entry that exists
    // goes on remembering where a run of increases started; a new index remembers its
    // own range.
    if (gw->previous_selections->count > count) gw->previous_selections->count = count;
    for (uint64_t i = 0; i < count; ++i) {
        range_stack_push(gw->selections, ranges[i].location, ranges[i].length);
        if (i >= gw->previous_selections->count)
            range_stack_push(gw->previous_selections, ranges[i].location, ranges[i].length);
        range_stack_push(gw->slot_replaced, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
        range_stack_push(gw->slot_inserted, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
        range_stack_push(gw->slot_selections, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
        range_stack_push(gw->slot_replaced_units, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
    }
    range_stack_validate(gw->selections, gw_length(gw));
}

range gw_get_selection(const _Glyphwork* gw) {
    return gw ? gw->selection : RANGE_NOT_FOUND;
}

void gw_load_results_into_index(_Glyphwork* gw, uint64_t i) {
    if (!gw) return;
    set_entry(gw->selections, i, gw->selection);
    set_entry(gw->slot_selections, i, gw->selection);
    set_entry(gw->slot_replaced, i, gw->replaced_range);
    set_entry(gw->slot_inserted, i, gw->inserted_range);
    set_entry(gw->slot_replaced_units, i,
              ranges_equal(gw->replaced_units_of, gw->replaced_range) ? gw->replaced_units : RANGE_NOT_FOUND);
}

void gw_adjust_ranges_for_delta(_Glyphwork* gw, int64_t delta, uint64_t i, uint64_t count) {
    if (!gw) return;
    for (uint64_t j = i + 1; j < count; ++j) {
        move_entry(gw->selections, j, delta);
        move_entry(gw->slot_inserted, j, delta);
        move_entry(gw->slot_selections, j, delta);
    }
}

void gw_adjust_ranges_for_deltas(_Glyphwork* gw, const int64_t* deltas, uint64_t count) {
    if (!gw || !deltas) return;
    int64_t moved = 0;
    for (uint64_t j = 0; j < count; ++j) {
        if (moved) {
            move_entry(gw->selections, j, moved);
            move_entry(gw->slot_inserted, j, moved);
            move_entry(gw->slot_selections, j, moved);
        }
        moved += deltas[j];
    }
}

range gw_merge_modification_ranges(_Glyphwork* gw, uint64_t count) {
    if (!gw) return RANGE_NOT_FOUND;
    // A refused edit leaves its slot not-found; the merged span covers the edits made.
    auto span = [count](const range_stack* stack) {
        range merged = RANGE_NOT_FOUND;
        for (uint64_t j = 0; j < count && j < stack->count; ++j) {
            range r = stack->items[j];
            if (range_is_not_found(r)) continue;
            merged = range_is_not_found(merged) ? r : ranges_union(merged, r);
        }
        return merged;
    };
    gw->replaced_range = span(gw->slot_replaced);
    gw->inserted_range = span(gw->slot_inserted);
    return gw->inserted_range;
}
