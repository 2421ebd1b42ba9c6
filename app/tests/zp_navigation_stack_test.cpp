// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/zp_navigation_stack.h"

namespace {

// Exercises a back and forward history through its public calls: stepping moves the current entry
// and returns it, adding discards whatever lay ahead of it, and the oldest entries fall off when
// the stack is full.
TEST(ZPNavigationStack, BackThenNewEntryDropsTheForwardHistory) {
  ZPNavigationStack stack;
  EXPECT_FALSE(stack.currentURL());
  EXPECT_FALSE(stack.canNavigateBackwards());
  EXPECT_FALSE(stack.canNavigateForwards());
  for (const char* note : {"/n/one.md", "/n/two.md", "/n/two.md", "/n/three.md"}) stack.addURLToStack(note);
  EXPECT_EQ(stack.count(), 3u);  // the same note twice in a row is stored once
  EXPECT_EQ(stack.navigateBackwards(), "/n/two.md");
  EXPECT_EQ(stack.navigateBackwards(), "/n/one.md");
  // A refused step returns nothing and stays on one.md, so the next add keeps that entry and
  // replaces two.md and three.md.
  EXPECT_FALSE(stack.navigateBackwards());
  EXPECT_TRUE(stack.canNavigateForwards());
  stack.addURLToStack("/n/four.md");
  EXPECT_EQ(stack.count(), 2u);
  EXPECT_EQ(stack.URLAtIndex(0), "/n/one.md");
  EXPECT_EQ(stack.topURL(), "/n/four.md");
  EXPECT_FALSE(stack.canNavigateForwards());
  EXPECT_FALSE(stack.navigateForwards());
  EXPECT_EQ(stack.navigateBackwards(), "/n/one.md");
  EXPECT_EQ(stack.navigateForwards(), "/n/four.md");
  // An empty URL is not stored.
  stack.addURLToStack("");
  EXPECT_EQ(stack.count(), 2u);
}

TEST(ZPNavigationStack, KeepsOnlyTheNewestEntries) {
  ZPNavigationStack stack;
  for (int i = 0; i < 250; ++i) stack.addURLToStack("/n/" + std::to_string(i));
  EXPECT_EQ(stack.count(), ZPNavigationStack::kStackSize);
  // Entries 0 to 149 were dropped, leaving 150 to 249 at positions 0 to 99.
  EXPECT_EQ(stack.URLAtIndex(0), "/n/150");
  EXPECT_EQ(stack.currentURL(), "/n/249");
  EXPECT_EQ(stack.position(), 99);
}

}  // namespace
