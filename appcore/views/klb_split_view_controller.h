// SPDX-License-Identifier: MIT
// A split view with a vocabulary of operations on its items, each by index and by the
// view an item shows: adding plain, fixed (held) and collapsible items, minimum and
// maximum lengths, reading and setting an item's length, collapsing, expanding and
// toggling with or without animation while remembering the share of the split an item
// had before it collapsed, swapping and moving items. An item whose holding priority is
// kHeldPriority keeps its length when the split resizes and takes part in no
// proportion bookkeeping. Main thread only.
//
// "Vertical" (items side by side) is Qt's horizontal orientation: lengths are widths;
// otherwise heights.
#pragma once

#include <QSplitter>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class QScrollArea;
class QTextEdit;

class KLBSplitViewController : public QSplitter {
    Q_OBJECT
public:
    static constexpr double kHeldPriority = 260;
    static constexpr double kDefaultPriority = 250;
    static constexpr uint64_t kNotFound = std::numeric_limits<uint64_t>::max();
    using Completion = std::function<void()>;

    explicit KLBSplitViewController(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    static QScrollArea* scrollViewforView(QWidget* view);
    // A text edit scrolls by itself: it is set to wrap at its width with a vertical
    // scroller and returned.
    static QTextEdit* scrollViewForTextView(QTextEdit* textView);

    void addSplitViewItemForView(QWidget* view);
    void addFixedSplitViewItemForView(QWidget* view);
    void addCollapsibleSplitViewItemForView(QWidget* view);
    void addFixedCollapsibleSplitViewItemForView(QWidget* view);

    uint64_t indexForSubView(const QWidget* view) const;
    double holdingPriorityAtIndex(uint64_t index) const;
    void setHoldingPriority(double priority, uint64_t index);
    void fixSubViewAtIndex(uint64_t index);
    void fixSubView(QWidget* view);
    void setMinimumLength(double length, uint64_t index);
    void setMinimumLength(double length, QWidget* view);
    void setMaximumLength(double length, uint64_t index);
    void setMaximumLength(double length, QWidget* view);
    double lengthOfSubViewAtIndex(uint64_t index) const;
    double lengthOfSubView(const QWidget* view) const;
    void setLength(double length, uint64_t index);
    void setLength(double length, QWidget* view);
    void setSubViewAtIndexCanCollapse(uint64_t index, bool canCollapse);
    void setSubViewCanCollapse(QWidget* view, bool canCollapse);
    bool subViewAtIndexIsCollapsed(uint64_t index) const;
    bool subViewIsCollapsed(const QWidget* view) const;

    void rememberProportionForSubViewAtIndex(uint64_t index);
    double proportionForSubViewAtIndex(uint64_t index) const;
    void setLengthFromProportionForSubViewAtIndex(uint64_t index);

    bool collapseSubViewAtIndex(uint64_t index, bool animate, Completion completion = {});
    bool collapseSubView(QWidget* view, bool animate, Completion completion = {});
    bool expandSubViewAtIndex(uint64_t index, bool animate, Completion completion = {});
    bool expandSubView(QWidget* view, bool animate, Completion completion = {});
    bool toggleSubViewAtIndex(uint64_t index, bool animate, Completion completion = {});
    bool toggleSubView(QWidget* view, bool animate, Completion completion = {});
    bool swapSubViewAtIndex(uint64_t a, uint64_t b);
    bool swapSubView(QWidget* a, QWidget* b);
    bool moveSubViewAtIndex(uint64_t index, uint64_t destination);
    bool moveSubView(QWidget* view, uint64_t destination);

    double animationDuration = 0.3f; // seconds (the single-precision 0.3, as stored)
    uint64_t animationsInProgress() const { return animationsInProgress_; }
    const std::vector<float>& toggleProportions() const { return toggleProportions_; }
    uint64_t itemCount() const { return items_.size(); }

private:
    struct Item {
        QWidget* view = nullptr;
        double holdingPriority = kDefaultPriority;
        bool canCollapse = false;
        bool collapsed = false;
        std::vector<double> minimums, maximums; // every limit ever set stays in force
    };
    bool isVertical() const { return orientation() == Qt::Horizontal; }
    double splitLength() const;
    bool inRange(uint64_t index) const { return index < items_.size(); }
    void applyLimits(const Item& item);
    void relayout(); // puts the widgets in item order
    // Runs `change` (which sets the final sizes) at once or animated from the current sizes.
    void animateSizes(const QList<int>& target, bool animate, std::function<void()> done);
    QList<int> sizesWithDivider0At(double position) const;

    std::vector<Item> items_;
    std::vector<float> toggleProportions_;
    uint64_t animationsInProgress_ = 0;
};
