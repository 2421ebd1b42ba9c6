// SPDX-License-Identifier: MIT
#include "textengine/small_stack.h"

#include <gtest/gtest.h>

namespace {

// Items come back last first, also across the point where they stop fitting in the stack
// itself, and pushes after pops go on top again: a walk resuming the wrong chain would
// skip or repeat a block.
TEST(SmallStack, LastInFirstOutOnBothSidesOfTheHeldItems) {
    for (int pushed : {0, 1, 3, 4, 5, 11}) {
        SmallStack<int, 4> stack;
        for (int i = 0; i < pushed; ++i)
            stack.push(i);
        if (pushed > 2) {
            // Two off and two new on, across the held items' end when there are enough.
            stack.pop();
            stack.pop();
            stack.push(100);
            stack.push(101);
        }
        std::vector<int> expected;
        for (int i = 0; i < pushed; ++i)
            expected.push_back(i);
        if (pushed > 2) {
            expected.resize(expected.size() - 2);
            expected.push_back(100);
            expected.push_back(101);
        }
        std::vector<int> popped;
        while (!stack.empty()) {
            popped.insert(popped.begin(), stack.top());
            stack.pop();
        }
        EXPECT_EQ(popped, expected) << pushed;
    }
}

} // namespace
