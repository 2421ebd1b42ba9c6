// SPDX-License-Identifier: MIT
// Spans of text offsets and the growable arrays that hold the selections.
#pragma once

#include <cstdint>

// Byte offsets into UTF-8 text unless an operation says UTF-16 code units.
struct range {
    uint64_t location;
    uint64_t length;
};

// All ones in both fields: the answer of every operation that has none.
inline constexpr uint64_t RANGE_NOT_FOUND_VALUE = UINT64_MAX;
inline constexpr range RANGE_NOT_FOUND = {RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE};

range range_make(uint64_t location, uint64_t length);
// First offset after the range; saturates at all ones instead of wrapping (the
// not-found range and "to the end" lengths stay at the top).
uint64_t range_max(range a);
bool range_is_not_found(range a);
bool ranges_equal(range a, range b);
bool ranges_intersect(range a, range b);
bool range_inside_range(range a, range b);
bool position_inside_range(uint64_t p, range b);
range ranges_intersection(range a, range b);
range ranges_union(range a, range b);

struct range_stack {
    uint64_t count;    // ranges in use
    uint64_t capacity; // slots allocated; slot 0 always exists
    range* items;
};

range_stack* range_stack_new(int capacity);
void range_stack_free(range_stack* stack);
void range_stack_push(range_stack* stack, uint64_t location, uint64_t length);
range range_stack_peek(const range_stack* stack);
range range_stack_pop(range_stack* stack);
range range_stack_peek_index(const range_stack* stack, uint64_t i);
void range_stack_sort(range_stack* stack);
// Keeps the ranges in use (sorted) when they can all serve as selections of a text of
// `text_length` bytes, else empties the array. Returns whether any range remains.
bool range_stack_validate(range_stack* stack, uint64_t text_length);
