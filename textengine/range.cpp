// SPDX-License-Identifier: MIT
#include "textengine/range.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr uint64_t kDefaultCapacity = 16;

// Writes slot 0 even though no range is in use, so code that reads items[0] without checking the
// count finds the not-found range. Needs the one slot range_stack_new always allocates.
void range_stack_clear(range_stack* stack) {
    stack->count = 0;
    stack->items[0] = RANGE_NOT_FOUND;
}
} // namespace

range range_make(uint64_t location, uint64_t length) {
    return range{location, length};
}

uint64_t range_max(range a) {
    if (a.length > UINT64_MAX - a.location) return UINT64_MAX;
    return a.location + a.length;
}

// Both fields must be all ones; a range with only one of them so still counts as a range.
bool range_is_not_found(range a) {
    return a.location == RANGE_NOT_FOUND_VALUE && a.length == RANGE_NOT_FOUND_VALUE;
}

bool ranges_equal(range a, range b) {
    return a.location == b.location && a.length == b.length;
}

// Ends are exclusive, so ranges that only touch, {0,3} and {3,2}, do not intersect. An empty range
// does when strictly inside the other: {2,0} with {0,5}, but not {0,0}.
bool ranges_intersect(range a, range b) {
    return b.location < range_max(a) && a.location < range_max(b);
}

bool range_inside_range(range a, range b) {
    // An empty range at the very end is outside: {5,0} is not in {0,5}, though {4,1} is.
    if (a.length == 0) return b.location <= a.location && a.location < range_max(b);
    return a.location >= b.location && range_max(a) <= range_max(b);
}

bool position_inside_range(uint64_t p, range b) {
    // The end counts here, unlike above: a caret just after the last byte is still inside.
    return b.location <= p && p <= range_max(b);
}

range ranges_intersection(range a, range b) {
    if (a.location >= range_max(b) || b.location >= range_max(a)) return RANGE_NOT_FOUND;
    uint64_t start = std::max(a.location, b.location);
    return range{start, std::min(range_max(a), range_max(b)) - start};
}

// Covers any gap between the two: {0,2} and {5,1} give {0,6}. A not-found operand stretches the
// result to the top offset.
range ranges_union(range a, range b) {
    uint64_t start = std::min(a.location, b.location);
    return range{start, std::max(range_max(a), range_max(b)) - start};
}

range_stack* range_stack_new(int capacity) {
    // Never zero, as clearing writes slot 0 and growth doubles the capacity.
    uint64_t slots = capacity <= 0 ? kDefaultCapacity : static_cast<uint64_t>(capacity);
    auto* stack = static_cast<range_stack*>(malloc(sizeof(range_stack)));
    if (!stack) return nullptr;
    stack->items = static_cast<range*>(malloc(slots * sizeof(range)));
    if (!stack->items) {
        free(stack);
        return nullptr;
    }
    stack->capacity = slots;
    range_stack_clear(stack);
    return stack;
}

void range_stack_free(range_stack* stack) {
    if (!stack) return;
    free(stack->items);
    free(stack);
}

// May move the array, so pointers into items do not outlive a push.
void range_stack_push(range_stack* stack, uint64_t location, uint64_t length) {
    if (!stack) return;
    if (stack->count == stack->capacity) {
        uint64_t slots = stack->capacity * 2;
        auto* grown = static_cast<range*>(realloc(stack->items, slots * sizeof(range)));
        if (!grown) {
            fprintf(stderr, "Error reallocating memory for range stack. Current capacity %lu.\n",
                    static_cast<unsigned long>(stack->capacity));
            exit(1);
        }
        stack->items = grown;
        stack->capacity = slots;
    }
    stack->items[stack->count++] = range{location, length};
}

range range_stack_peek(const range_stack* stack) {
    if (!stack || stack->count == 0) return RANGE_NOT_FOUND;
    return stack->items[stack->count - 1];
}

range range_stack_pop(range_stack* stack) {
    if (!stack || stack->count == 0) return RANGE_NOT_FOUND;
    return stack->items[--stack->count];
}

range range_stack_peek_index(const range_stack* stack, uint64_t i) {
    if (!stack || i >= stack->count) return RANGE_NOT_FOUND;
    return stack->items[i];
}

void range_stack_sort(range_stack* stack) {
    if (!stack || stack->count < 2) return;
    const auto before = [](const range& a, const range& b) { return a.location < b.location; };
    // Selections mostly come in order already: a look costs a thousandth of a merge sort's
    // buffer and passes over a thousand ranges, and a command validates its ranges twice.
    if (std::is_sorted(stack->items, stack->items + stack->count, before)) return;
    // Stable, so ranges at the same location keep their relative order.
    std::stable_sort(stack->items, stack->items + stack->count, before);
}

bool range_stack_validate(range_stack* stack, uint64_t text_length) {
    if (!stack) return false;
    if (stack->count == 0) {
        if (text_length != RANGE_NOT_FOUND_VALUE) stack->items[0] = RANGE_NOT_FOUND;
        return false;
    }
    // A range fits when it ends within the text; written so it cannot wrap.
    auto fits = [text_length](range r) {
        // The location test must come first, or the subtraction could wrap. A caret at the end
        // fits: {10,0} in 10 bytes.
        return r.location <= text_length && r.length <= text_length - r.location;
    };
    // Rejects a bad first range before paying for a sort; for a lone range this is the whole
    // check.
    bool valid = fits(stack->items[0]);
    if (valid && stack->count > 1) {
        range_stack_sort(stack);
        for (uint64_t i = 0; valid && i < stack->count; ++i) {
            range r = stack->items[i];
            // Running fits first keeps the sum below from wrapping, and the last range has no
            // successor to read. Touching ranges pass, {0,3} then {3,2}; overlapping ones, {0,4}
            // then {3,2}, fail.
            valid = fits(r) && (i + 1 == stack->count ||
                                r.location + r.length <= stack->items[i + 1].location);
        }
    }
    if (!valid) range_stack_clear(stack);
    return valid;
}
