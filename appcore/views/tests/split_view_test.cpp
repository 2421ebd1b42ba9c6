// SPDX-License-Identifier: MIT
#include "appcore/views/klb_split_view_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>

#include <cmath>

namespace {

// A 401-pixel split (400 for the items, 1 for the divider) with two or three panes.
struct Split {
    // Checks how a split view collapses, expands, swaps, moves and limits its panes. Collapsing
    // remembers the pane's share of the total length, and expanding uses that share to place a
    // divider, or one half when none is remembered. Both finish later on the event loop, even
    // without animation, so the tests call settle() before they look at sizes or visibility. The
    // split is shown and laid out first, because the expected lengths are real pixels.
    KLBSplitViewController split;
    // Created without a parent: adding a pane to the split hands it over, so the tests never
    // delete it.
    QLabel* a = new QLabel("a");
    QLabel* b = new QLabel("b");
    explicit Split(bool third = false) {
        split.addCollapsibleSplitViewItemForView(a);
        split.addCollapsibleSplitViewItemForView(b);
        if (third) split.addCollapsibleSplitViewItemForView(new QLabel("c"));
        split.resize(401, 100);
        // The sizes leave room for the dividers: 100 + 300 and one divider make 401, as do 100 +
        // 200 + 99 and two.
        split.setSizes(third ? QList<int>{100, 200, 99} : QList<int>{100, 300});
        split.show();
        QApplication::processEvents();
    }
    // Runs the main loop until every collapse and expansion has finished.
    void settle() {
        while (split.animationsInProgress() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

} // namespace

TEST(KLBSplitViewController, CollapseThenExpandRestoresTheShare) {
    Split s;
    ASSERT_EQ(s.split.lengthOfSubViewAtIndex(0), 100);
    bool completed = false;
    ASSERT_TRUE(s.split.collapseSubView(s.a, false, [&] { completed = true; }));
    // Counted as in progress although not animated; the completion has yet to run.
    EXPECT_EQ(s.split.animationsInProgress(), 1u);
    s.settle();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(s.split.subViewIsCollapsed(s.a));
    EXPECT_TRUE(s.a->isHidden());
    // The share is taken of the whole 401 pixels, divider included, not of the 400 left for the
    // panes.
    EXPECT_FLOAT_EQ(s.split.proportionForSubViewAtIndex(0), 100.0f / 401.0f);
    EXPECT_EQ(s.split.lengthOfSubView(s.a), 0);

    ASSERT_TRUE(s.split.toggleSubViewAtIndex(0, false));
    s.settle();
    EXPECT_FALSE(s.split.subViewAtIndexIsCollapsed(0));
    EXPECT_TRUE(s.a->isVisible());
    // Item 1 has no share of its own, so its call (the last) puts divider 0 at
    // (1 - (1 - p0)) of the length less the divider: item 0 comes back to its share.
    EXPECT_NEAR(s.split.sizes().at(0), 100 - s.split.handleWidth(), 1.0);
}

TEST(KLBSplitViewController, AnimatedCollapseEndsCollapsedAndCounts) {
    Split s;
    // Kept short so the test runs fast, yet the pane's state can still be seen before the end.
    s.split.animationDuration = 0.05;
    int completions = 0;
    ASSERT_TRUE(s.split.collapseSubViewAtIndex(1, true, [&] { ++completions; }));
    EXPECT_EQ(s.split.animationsInProgress(), 1u);
    EXPECT_FALSE(s.b->isHidden()); // hidden only once the animation ends collapsed
    s.settle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(s.b->isHidden());
    ASSERT_TRUE(s.split.expandSubViewAtIndex(1, true, [&] { ++completions; }));
    s.settle();
    // The count rises by one per operation, so each callback has run exactly once.
    EXPECT_EQ(completions, 2);
    // The tolerance takes up the divider's pixel and the rounding.
    EXPECT_NEAR(s.split.lengthOfSubViewAtIndex(1), 300, 1.0);
}

TEST(KLBSplitViewController, WithoutRememberedProportionsExpandingSplitsInHalf) {
    {
        Split s;
        // The pane isn't collapsed, but the call is accepted and moves the divider away from the
        // initial 100. The result is 401 * 0.5 - 1 = 199.5, rounded to 200.
        ASSERT_TRUE(s.split.expandSubViewAtIndex(0, false));
        s.settle();
        // Item 1's call decides: half the length less the divider for divider 0.
        EXPECT_EQ(s.split.sizes().at(0), std::lround(401 * 0.5 - s.split.handleWidth()));
    }
    {
        Split s;
        ASSERT_TRUE(s.split.expandSubViewAtIndex(1, false));
        s.settle();
        // Expanding the last pane takes no divider width off: 200.5 rounds to 201, one more than
        // above.
        EXPECT_EQ(s.split.sizes().at(0), std::lround(401 * 0.5));
    }
}

TEST(KLBSplitViewController, HeldAndNonCollapsibleItems) {
    Split s;
    s.split.setSubViewCanCollapse(s.b, false);
    // A refused collapse returns false and starts nothing, so there would be no completion to wait
    // for.
    EXPECT_FALSE(s.split.collapseSubViewAtIndex(1, false));
    EXPECT_EQ(s.split.animationsInProgress(), 0u);

    // Holding a pane raises its priority to kHeldPriority; it can still be collapsed, but no share
    // is stored for it.
    s.split.fixSubView(s.a);
    EXPECT_EQ(s.split.holdingPriorityAtIndex(0), KLBSplitViewController::kHeldPriority);
    ASSERT_TRUE(s.split.collapseSubViewAtIndex(0, false));
    s.settle();
    EXPECT_TRUE(s.split.toggleProportions().empty()); // a held item remembers nothing
    const QList<int> collapsed = s.split.sizes();
    ASSERT_TRUE(s.split.expandSubViewAtIndex(0, false));
    s.settle();
    EXPECT_TRUE(s.split.toggleProportions().empty());
    // An index past the end and, below, a widget that was never added are turned down with false.
    EXPECT_FALSE(s.split.collapseSubViewAtIndex(7, false));
    EXPECT_FALSE(s.split.expandSubViewAtIndex(7, false));
    QLabel stranger;
    EXPECT_FALSE(s.split.toggleSubView(&stranger, false));
    Q_UNUSED(collapsed);
}

TEST(KLBSplitViewController, ThreeItemsMoveNoDividerOnExpand) {
    Split s(true);
    const QList<int> before = s.split.sizes();
    // With three panes the call succeeds and finishes, but the sizes stay as they were, unlike the
    // two-pane case that falls back to one half.
    ASSERT_TRUE(s.split.expandSubViewAtIndex(1, false));
    s.settle();
    EXPECT_EQ(s.split.sizes(), before);
}

TEST(KLBSplitViewController, SwapMoveAndLimits) {
    Split s(true);
    // Swapping a pane with itself or with an index out of range is refused and leaves the order
    // alone, which the next swap relies on.
    EXPECT_FALSE(s.split.swapSubViewAtIndex(1, 1));
    EXPECT_FALSE(s.split.swapSubViewAtIndex(0, 5));
    // The order goes from a, b, c to b, a, c.
    ASSERT_TRUE(s.split.swapSubView(s.a, s.b));
    EXPECT_EQ(s.split.indexForSubView(s.a), 1u);
    EXPECT_EQ(s.split.widget(0), s.b);

    QLabel stranger("x");
    testing::internal::CaptureStderr();
    // The messages name the widget's class, so the label's text "x" doesn't appear in the expected
    // log.
    EXPECT_FALSE(s.split.swapSubView(&stranger, s.a));
    EXPECT_FALSE(s.split.moveSubView(&stranger, 0));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ERROR: Attempted to swap non-existent view: QLabel"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Attempted to move non-existent view: QLabel"), std::string::npos) << log;
    EXPECT_EQ(s.split.indexForSubView(&stranger), KLBSplitViewController::kNotFound);
    EXPECT_EQ(s.split.lengthOfSubView(&stranger), 0);

    // The index is the place after the move: b, a, c becomes a, c, b.
    ASSERT_TRUE(s.split.moveSubView(s.b, 2));
    EXPECT_EQ(s.split.widget(2), s.b);
    EXPECT_EQ(s.split.indexForSubView(s.a), 0u);

    s.split.setMinimumLength(50, s.a);
    s.split.setMinimumLength(30, s.a); // the earlier minimum stays in force
    EXPECT_EQ(s.a->minimumWidth(), 50);
    // The typed zero picks the overload that takes an index; a bare 0 could also convert to a null
    // widget pointer.
    s.split.setMaximumLength(250, uint64_t{0});
    EXPECT_EQ(s.a->maximumWidth(), 250);
    // 120 lies between the limits of 50 and 250 set above, so it is reached exactly.
    s.split.setLength(120, s.a);
    EXPECT_EQ(s.split.lengthOfSubView(s.a), 120);
}
