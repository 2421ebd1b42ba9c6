// SPDX-License-Identifier: MIT
#include "textengine/range.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr range NF = RANGE_NOT_FOUND;

bool same(range a, range b) {
    return ranges_equal(a, b);
}

TEST(Range, Predicates) {
    // A range ends before location + length, so {3, 4} covers 3 to 6 and ends at 7. Empty ranges
    // are where the two predicates part: at the start one counts as inside without intersecting,
    // and at the end it is neither.
    struct Case {
        range a, b;
        bool intersect, inside;
    } cases[] = {
        {{5, 0}, {3, 4}, true, true},   // empty range strictly inside
        {{5, 0}, {5, 0}, false, false}, // two empty ranges never intersect
        {{7, 0}, {3, 4}, false, false}, // empty range at the very end is not inside
        {{3, 0}, {3, 4}, false, true},  // at the start: inside, but no intersection
        {{3, 4}, {3, 4}, true, true},   {{2, 4}, {3, 4}, true, false},
        {{7, 2}, {3, 4}, false, false}, // touching
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.location << "," << c.a.length);
        EXPECT_EQ(ranges_intersect(c.a, c.b), c.intersect);
        EXPECT_EQ(range_inside_range(c.a, c.b), c.inside);
    }
    // For a single position the end counts as inside, so 7 belongs to {3, 4} although the empty
    // range {7, 0} does not.
    EXPECT_TRUE(position_inside_range(7, {3, 4}));
    EXPECT_TRUE(position_inside_range(3, {3, 4}));
    EXPECT_FALSE(position_inside_range(8, {3, 4}));
}

// {2, 5} ends at 7 and {4, 10} begins at 4, which leaves {4, 3} in common. Touching ranges share
// nothing and give the not-found value. A union also covers the gap between its parts: from 2 to 7
// is {2, 5}.
TEST(Range, IntersectionAndUnion) {
    EXPECT_TRUE(same(ranges_intersection({2, 5}, {4, 10}), {4, 3}));
    EXPECT_TRUE(same(ranges_intersection({2, 2}, {4, 10}), NF));
    EXPECT_TRUE(same(ranges_union({2, 2}, {6, 1}), {2, 5}));
}

TEST(Range, NotFoundNeverWraps) {
    EXPECT_EQ(range_max(NF), UINT64_MAX);
    // The sum stops at the maximum. Wrapped around it would be 9, and the range would seem to end
    // before it starts.
    EXPECT_EQ(range_max({10, UINT64_MAX}), UINT64_MAX);
    EXPECT_FALSE(ranges_intersect(NF, {0, 10}));
    EXPECT_FALSE(ranges_intersect({0, 10}, NF));
    EXPECT_FALSE(range_inside_range(NF, {0, 10}));
    EXPECT_FALSE(position_inside_range(UINT64_MAX, {0, 10}));
    EXPECT_TRUE(same(ranges_intersection(NF, {0, 10}), NF));
}

TEST(RangeStack, GrowsAndPops) {
    range_stack* s = range_stack_new(2);
    ASSERT_NE(s, nullptr);
    // An empty stack answers peek and pop with the not-found range, so callers need no separate
    // check of the count.
    EXPECT_TRUE(same(range_stack_peek(s), NF));
    EXPECT_TRUE(same(range_stack_pop(s), NF));
    for (uint64_t i = 0; i < 5; ++i)
        range_stack_push(s, i, 1);
    // The capacity doubles when the stack is full: five pushes take it from 2 to 4 and then to 8.
    EXPECT_EQ(s->capacity, 8u);
    EXPECT_TRUE(same(range_stack_peek_index(s, 4), {4, 1}));
    EXPECT_TRUE(same(range_stack_peek_index(s, 5), NF));
    EXPECT_TRUE(same(range_stack_pop(s), {4, 1}));
    EXPECT_EQ(s->count, 4u);
    range_stack_free(s);
    // Asking for a capacity of 0 gives the default of 16.
    range_stack* d = range_stack_new(0);
    EXPECT_EQ(d->capacity, 16u);
    EXPECT_EQ(d->count, 0u);
    range_stack_free(d);
    range_stack_free(nullptr);
}

// Validation sorts the stack in place and accepts or drops it as a whole: {1, 1} is fine by itself
// but goes with {19, 2}, which ends at 21 in a text of 20. Since no case starts with an empty
// stack, an empty expected list can stand for "dropped".
TEST(RangeStack, Validate) {
    struct Case {
        std::vector<range> in;
        uint64_t text_length;
        std::vector<range> out; // empty: dropped
    } cases[] = {
        {{{10, 0}, {2, 3}}, 20, {{2, 3}, {10, 0}}}, // sorted
        {{{2, 5}, {4, 1}}, 20, {}},                 // overlapping
        {{{3, 0}, {3, 0}}, 20, {{3, 0}, {3, 0}}},   // empty ranges at one place
        {{{2, 3}, {5, 1}}, 20, {{2, 3}, {5, 1}}},   // touching
        {{{18, 3}}, 20, {}},                        // runs past the end
        {{{20, 0}}, 20, {{20, 0}}},
        {{{1, 1}, {19, 2}}, 20, {}},
        {{{5, UINT64_MAX}}, 20, {}}, // would wrap
        {{NF}, 20, {}},
    };
    for (const Case& c : cases) {
        range_stack* s = range_stack_new(0);
        for (range r : c.in)
            range_stack_push(s, r.location, r.length);
        EXPECT_EQ(range_stack_validate(s, c.text_length), !c.out.empty());
        ASSERT_EQ(s->count, c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_TRUE(same(s->items[i], c.out[i]));
        // A dropped stack has count 0, yet its first slot is set to the not-found range, so code
        // that reads the first item without looking at the count does not find a stale range.
        if (c.out.empty()) {
            EXPECT_TRUE(same(s->items[0], NF));
        }
        range_stack_free(s);
    }
}

} // namespace
