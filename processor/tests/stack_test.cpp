// SPDX-License-Identifier: MIT
#include "processor/stack.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Turns a number into a pointer that is only compared, never dereferenced. The tests number items
// from 1, as item 0 would be a null pointer on common platforms and look like the answer of an
// empty stack.
void* item(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

TEST(Stack, DefaultCapacityDoublesAtItem65) {
    StackPtr s = make_stack(0);
    EXPECT_EQ(s->capacity, 64u);
    for (uintptr_t i = 1; i <= 64; ++i)
        stack_push(s.get(), item(i));
    EXPECT_EQ(s->capacity, 64u);
    stack_push(s.get(), item(65));
    EXPECT_EQ(s->capacity, 128u);
    EXPECT_EQ(s->size, 65u);
    for (uintptr_t i = 0; i < 65; ++i)
        EXPECT_EQ(stack_peek_index(s.get(), i), item(i + 1));
    // A negative capacity gets the default of 64 just as zero does, while a positive one is taken
    // as it is.
    EXPECT_EQ(make_stack(-3)->capacity, 64u);
    EXPECT_EQ(make_stack(5)->capacity, 5u);
}

TEST(Stack, PushPopPeek) {
    StackPtr s = make_stack(1);
    EXPECT_EQ(stack_pop(s.get()), nullptr);
    EXPECT_EQ(s->size, 0u);
    EXPECT_EQ(stack_peek(s.get()), nullptr);
    stack_push(s.get(), item(1));
    stack_push(s.get(), item(2)); // grows from 1 to 2
    EXPECT_EQ(stack_peek(s.get()), item(2));
    EXPECT_EQ(stack_peek_index(s.get(), 2), nullptr); // index == size
    EXPECT_EQ(stack_pop(s.get()), item(2));
    EXPECT_EQ(stack_pop(s.get()), item(1));
    EXPECT_EQ(stack_pop(s.get()), nullptr);
    EXPECT_EQ(s->size, 0u);
}

// The first slots lie with the record; growing moves them to a block of their own,
// which grows again from there.
TEST(Stack, KeepsItsItemsAsItGrowsAgainAndAgain) {
    StackPtr s = make_stack(1);
    for (uintptr_t i = 1; i <= 300; ++i)
        stack_push(s.get(), item(i));
    // Doubling from 1 gives 1, 2, 4 and so on to 256, which 300 items overrun, so the last growth
    // ends at 512.
    EXPECT_EQ(s->capacity, 512u);
    for (uintptr_t i = 0; i < 300; ++i)
        EXPECT_EQ(stack_peek_index(s.get(), i), item(i + 1));
    stack_sort(s.get(), [](const void* a, const void* b) {
        const auto x = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(a));
        const auto y = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b));
        // For 300 and 1 this gives 0 - 1 = -1, so 300 sorts first and item 1 ends in the last
        // slot, which is the one a peek reads.
        return (x < y) - (x > y); // descending
    });
    EXPECT_EQ(stack_peek(s.get()), item(1));
}

// Orders items upwards for stack_sort. Each argument points to a slot, not to the item, so it is
// read through once. Subtracting two comparisons gives -1, 0 or 1, where the difference of two
// uintptr_t values might not fit an int.
int compare_items(const void* a, const void* b) {
    uintptr_t x = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(a));
    uintptr_t y = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b));
    return (x > y) - (x < y);
}

TEST(Stack, SortReceivesPointersToSlots) {
    StackPtr s = make_stack(0);
    for (uintptr_t n : {5, 3, 9, 1})
        stack_push(s.get(), item(n));
    stack_sort(s.get(), compare_items);
    uintptr_t expected[] = {1, 3, 5, 9};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(stack_peek_index(s.get(), i), item(expected[i]));
}

} // namespace
