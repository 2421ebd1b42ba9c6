// SPDX-License-Identifier: MIT
#include "appcore/views/klb_split_view_controller.h"

#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Animates a split view's sizes through one property, 0 to 1, so QPropertyAnimation
// can drive any number of sizes at once.
class SizesAnimator : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    // The splitter is the QObject parent, so an animator that is still running dies with the split
    // view it writes to.
    SizesAnimator(QSplitter* split, QList<int> from, QList<int> to)
        : QObject(split), split_(split), from_(std::move(from)), to_(std::move(to)) {}
    double progress() const { return progress_; }
    // Each size moves in a straight line from its start to its target and is rounded to a whole
    // pixel: from {200, 300} to {0, 501}, progress 0.5 gives {100, 401}. An entry missing from the
    // start list counts as 0.
    void setProgress(double p) {
        progress_ = p;
        QList<int> sizes;
        for (int i = 0; i < to_.size(); ++i) {
            const double start = i < from_.size() ? from_[i] : 0;
            sizes << static_cast<int>(std::lround(start + (to_[i] - start) * p));
        }
        split_->setSizes(sizes);
    }

private:
    QSplitter* split_;
    QList<int> from_, to_;
    double progress_ = 0;
};

// Text for the error messages: class name with the object name in brackets, or "(null)" for a null
// pointer.
QString describe(const QWidget* view) {
    if (!view) return QStringLiteral("(null)");
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(view->metaObject()->className()), view->objectName());
}

} // namespace

KLBSplitViewController::KLBSplitViewController(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    toggleProportions_.reserve(3);
    setChildrenCollapsible(false); // only items marked collapsible may collapse
    setStyleSheet(QStringLiteral("QSplitter::handle { background: gray; }"));
    setHandleWidth(1);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        // A collapsible item dragged shut counts as collapsed, as on the platform.
        const QList<int> now = sizes();
        // Items and splitter widgets are matched by index. Dragging the item open again clears the
        // flag. An item hidden by a collapse has size 0 in sizes(), so it stays marked as
        // collapsed while other dividers are dragged.
        for (size_t i = 0; i < items_.size() && static_cast<int>(i) < now.size(); ++i)
            if (items_[i].canCollapse) items_[i].collapsed = now[static_cast<int>(i)] == 0;
    });
}

// The scroll area takes ownership of the view and resizes it with itself. The result has no parent
// yet, so the caller has to place it, for example by adding it as an item.
QScrollArea* KLBSplitViewController::scrollViewforView(QWidget* view) {
    auto* scroll = new QScrollArea;
    scroll->setWidget(view);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return scroll;
}

// QTextEdit scrolls its own content, so the same widget comes back configured, not wrapped. Lines
// wrap at the widget's width, which is why no horizontal bar is needed.
QTextEdit* KLBSplitViewController::scrollViewForTextView(QTextEdit* textView) {
    textView->setLineWrapMode(QTextEdit::WidgetWidth);
    textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return textView;
}

// Each item must sit at the same index in items_ as its view does in the splitter, because the
// methods here use one index for both. The stretch factor comes last since it needs the widget to
// be in the splitter already.
void KLBSplitViewController::addSplitViewItemForView(QWidget* view) {
    Item item;
    item.view = view;
    items_.push_back(std::move(item));
    addWidget(view);
    setStretchFactor(static_cast<int>(items_.size() - 1), 1);
}

void KLBSplitViewController::addFixedSplitViewItemForView(QWidget* view) {
    addSplitViewItemForView(view);
    fixSubViewAtIndex(items_.size() - 1);
}

void KLBSplitViewController::addCollapsibleSplitViewItemForView(QWidget* view) {
    addSplitViewItemForView(view);
    setSubViewAtIndexCanCollapse(items_.size() - 1, true);
}

// Both settings are applied by index and rely on the new item being the last one.
void KLBSplitViewController::addFixedCollapsibleSplitViewItemForView(QWidget* view) {
    addSplitViewItemForView(view);
    fixSubViewAtIndex(items_.size() - 1);
    setSubViewAtIndexCanCollapse(items_.size() - 1, true);
}

uint64_t KLBSplitViewController::indexForSubView(const QWidget* view) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].view == view) return i;
    return kNotFound;
}

double KLBSplitViewController::holdingPriorityAtIndex(uint64_t index) const { return items_[index].holdingPriority; }

// Only exactly kHeldPriority stops an item from stretching; every other value gives stretch factor
// 1, whatever its size.
void KLBSplitViewController::setHoldingPriority(double priority, uint64_t index) {
    if (!inRange(index)) return;
    items_[index].holdingPriority = priority;
    // A held item keeps its length when the split view grows or shrinks.
    setStretchFactor(static_cast<int>(index), priority == kHeldPriority ? 0 : 1);
}

void KLBSplitViewController::fixSubViewAtIndex(uint64_t index) { setHoldingPriority(kHeldPriority, index); }

void KLBSplitViewController::fixSubView(QWidget* view) {
    if (uint64_t i = indexForSubView(view); i != kNotFound) fixSubViewAtIndex(i);
}

// All limits ever set stay in force together: the largest minimum and the smallest maximum win.
// Both are rounded inwards, so minimums 100 and 150.5 give 151, and maximums 400 and 300.7 give
// 300. With no limit recorded the view gets 0 and Qt's own maximum.
void KLBSplitViewController::applyLimits(const Item& item) {
    const int minimum = item.minimums.empty() ? 0 : static_cast<int>(std::ceil(*std::max_element(item.minimums.begin(), item.minimums.end())));
    const int maximum = item.maximums.empty() ? QWIDGETSIZE_MAX
                                              : static_cast<int>(*std::min_element(item.maximums.begin(), item.maximums.end()));
    if (isVertical()) {
        item.view->setMinimumWidth(minimum);
        item.view->setMaximumWidth(maximum);
    } else {
        item.view->setMinimumHeight(minimum);
        item.view->setMaximumHeight(maximum);
    }
}

void KLBSplitViewController::setMinimumLength(double length, uint64_t index) {
    if (!inRange(index)) return;
    // Adds to the earlier minimums and replaces none, so a later, smaller value changes nothing.
    items_[index].minimums.push_back(length);
    applyLimits(items_[index]);
}

void KLBSplitViewController::setMinimumLength(double length, QWidget* view) {
    if (uint64_t i = indexForSubView(view); i != kNotFound) setMinimumLength(length, i);
}

void KLBSplitViewController::setMaximumLength(double length, uint64_t index) {
    if (!inRange(index)) return;
    items_[index].maximums.push_back(length);
    applyLimits(items_[index]);
}

void KLBSplitViewController::setMaximumLength(double length, QWidget* view) {
    if (uint64_t i = indexForSubView(view); i != kNotFound) setMaximumLength(length, i);
}

double KLBSplitViewController::splitLength() const { return isVertical() ? width() : height(); }

double KLBSplitViewController::lengthOfSubViewAtIndex(uint64_t index) const {
    const QWidget* view = items_[index].view;
    // A hidden widget keeps its last geometry, so its width or height would still report the old
    // length.
    if (view->isHidden()) return 0;
    return isVertical() ? view->width() : view->height();
}

double KLBSplitViewController::lengthOfSubView(const QWidget* view) const {
    const uint64_t i = indexForSubView(view);
    return i == kNotFound ? 0 : lengthOfSubViewAtIndex(i);
}

// With sizes {200, 300, 100}, setting item 1 to 350 takes 50 from item 2 and gives {200, 350, 50};
// setting item 2 to 150 takes 50 from item 1 instead. A lone item has no neighbour, and only its
// own entry changes.
void KLBSplitViewController::setLength(double length, uint64_t index) {
    QList<int> now = sizes();
    const int i = static_cast<int>(index);
    if (i >= now.size()) return;
    const int wanted = static_cast<int>(std::lround(length));
    // The neighbour after it (before it, for the last item) gives or takes the difference.
    const int neighbour = i + 1 < now.size() ? i + 1 : i - 1;
    // Must run before now[i] is overwritten, since the difference is measured from the old length.
    // The neighbour stops at 0.
    if (neighbour >= 0) now[neighbour] = std::max(0, now[neighbour] - (wanted - now[i]));
    now[i] = wanted;
    setSizes(now);
}

void KLBSplitViewController::setLength(double length, QWidget* view) {
    if (uint64_t i = indexForSubView(view); i != kNotFound) setLength(length, i);
}

// The item's flag decides whether collapseSubViewAtIndex accepts it, and the splitter's own flag
// whether dragging can shut it, so both are set together.
void KLBSplitViewController::setSubViewAtIndexCanCollapse(uint64_t index, bool canCollapse) {
    if (!inRange(index)) return;
    items_[index].canCollapse = canCollapse;
    setCollapsible(static_cast<int>(index), canCollapse);
}

void KLBSplitViewController::setSubViewCanCollapse(QWidget* view, bool canCollapse) {
    if (uint64_t i = indexForSubView(view); i != kNotFound) setSubViewAtIndexCanCollapse(i, canCollapse);
}

bool KLBSplitViewController::subViewAtIndexIsCollapsed(uint64_t index) const { return items_[index].collapsed; }

bool KLBSplitViewController::subViewIsCollapsed(const QWidget* view) const {
    const uint64_t i = indexForSubView(view);
    return i != kNotFound && subViewAtIndexIsCollapsed(i);
}

// Stores the item's share of the whole split length, handle included: 200 of 800 is kept as 0.25.
// Slots added to reach the index start at 0, which the readers take as "nothing remembered".
void KLBSplitViewController::rememberProportionForSubViewAtIndex(uint64_t index) {
    if (toggleProportions_.size() < index + 1) toggleProportions_.resize(index + 1, 0.0f);
    const double length = splitLength();
    toggleProportions_[index] = static_cast<float>(length > 0 ? lengthOfSubViewAtIndex(index) / length : 0);
}

double KLBSplitViewController::proportionForSubViewAtIndex(uint64_t index) const {
    return index < toggleProportions_.size() ? toggleProportions_[index] : 0;
}

// Sizes for exactly two items, with the handle taken off first. At length 801 and handle width 1,
// position 200.25 gives {200, 600}, and position 900 is clamped to {800, 0}.
QList<int> KLBSplitViewController::sizesWithDivider0At(double position) const {
    const int total = static_cast<int>(splitLength()) - handleWidth();
    const int first = std::clamp(static_cast<int>(std::lround(position)), 0, std::max(0, total));
    return {first, total - first};
}

// Places the single divider of a two-item split from a remembered share; with any other number of
// items it does nothing. At length 800, a share of 0.25 puts the divider at 200 for item 0 and at
// 600 for item 1.
void KLBSplitViewController::setLengthFromProportionForSubViewAtIndex(uint64_t index) {
    if (items_.size() != 2) return;
    const double s = proportionForSubViewAtIndex(index);
    double p = s;
    if (s == 0) {
        // With no share of its own, the item takes what the other one leaves. If that gives 0 or
        // 1, as when neither has a share, both get half.
        if (index <= 1) p = 1 - proportionForSubViewAtIndex(1 - index);
        if (p == 0 || p == 1) p = 1.0 / static_cast<double>(items_.size());
    }
    const double length = splitLength();
    double position = index == 0 ? p * length : (1 - p) * length;
    // Here the share was derived from the other item, or is the even split. With item 0 at 0.25 of
    // 800 and a handle of 1, the divider lands at 199.
    if (index != 0 && s == 0) position -= handleWidth();
    setSizes(sizesWithDivider0At(position));
}

// Moves to the target sizes and then calls `done`, which must be callable. The duration is in
// seconds; zero or less means no animation. In both branches `done` runs after this method has
// returned, so callers can finish their own bookkeeping first.
void KLBSplitViewController::animateSizes(const QList<int>& target, bool animate, std::function<void()> done) {
    if (!animate || animationDuration <= 0) {
        setSizes(target);
        // The completion runs later on the main thread, as after an animation.
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    auto* animator = new SizesAnimator(this, sizes(), target);
    // The animation belongs to the animator, so deleting the animator removes both.
    auto* animation = new QPropertyAnimation(animator, "progress", animator);
    animation->setDuration(static_cast<int>(std::lround(animationDuration * 1000)));
    animation->setEasingCurve(QEasingCurve::InOutQuad); // ease in, ease out
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QPropertyAnimation::finished, this, [animator, done = std::move(done)] {
        done();
        // Deletion is deferred because the animation, a child of the animator, is still emitting
        // its signal at this point.
        animator->deleteLater();
    });
    animation->start();
}

// The flag changes at once, but the view is hidden only when the sizes have arrived, so it stays
// visible while it shrinks. The return value says whether a collapse was started, not that it has
// ended.
bool KLBSplitViewController::collapseSubViewAtIndex(uint64_t index, bool animate, Completion completion) {
    if (!inRange(index) || !items_[index].canCollapse) return false;
    ++animationsInProgress_;
    // Has to happen before the sizes change. Held items are left out because expanding them does
    // not use a proportion.
    if (items_[index].holdingPriority != kHeldPriority) rememberProportionForSubViewAtIndex(index);
    items_[index].collapsed = true;
    QList<int> target = sizes();
    const int i = static_cast<int>(index);
    // Its length goes to its neighbour.
    const int neighbour = i + 1 < target.size() ? i + 1 : i - 1;
    // The neighbour also gains the handle, which disappears with the hidden view: {200, 599} with
    // a handle of 1 becomes {0, 800}.
    if (neighbour >= 0) target[neighbour] += target[i] + handleWidth();
    target[i] = 0;
    QPointer<QWidget> view = items_[index].view;
    animateSizes(target, animate, [this, index, view, completion = std::move(completion)] {
        // The item may have been expanded, moved or deleted during the animation. Hiding goes
        // ahead only if the same view is still at this index and still marked as collapsed.
        if (view && index < items_.size() && items_[index].view == view && items_[index].collapsed) view->hide();
        if (completion) completion();
        // The count drops after the completion, so the completion still sees this animation as in
        // progress.
        --animationsInProgress_;
    });
    return true;
}

bool KLBSplitViewController::collapseSubView(QWidget* view, bool animate, Completion completion) {
    const uint64_t i = indexForSubView(view);
    return i != kNotFound && collapseSubViewAtIndex(i, animate, std::move(completion));
}

bool KLBSplitViewController::expandSubViewAtIndex(uint64_t index, bool animate, Completion completion) {
    if (!inRange(index)) return false;
    ++animationsInProgress_;
    const QList<int> before = sizes();
    // The view must be shown before sizes are read or set, because a hidden widget has size 0 in
    // the splitter.
    items_[index].view->show();
    items_[index].collapsed = false;
    QList<int> target = sizes();
    // Held items, and items in a split of more than two, take the sizes the splitter has after
    // showing the view. In a split of two the final layout is set here once just to read it back
    // as the target.
    if (items_[index].holdingPriority != kHeldPriority) {
        setLengthFromProportionForSubViewAtIndex(index);
        // This second call has the last word. If item 0 was remembered at 0.25 of 800 and item 1
        // has no share, the divider goes to 200 and then to 199; if item 1 has a share of 0.6, it
        // ends at 320.
        if (items_.size() == 2) setLengthFromProportionForSubViewAtIndex(1 - index); // decides divider 0
        target = sizes();
    }
    // animateSizes takes its starting point from the current sizes, which are already the final
    // ones by now.
    if (animate) setSizes(before); // start from where it was
    animateSizes(target, animate, [this, completion = std::move(completion)] {
        if (completion) completion();
        --animationsInProgress_;
    });
    return true;
}

bool KLBSplitViewController::expandSubView(QWidget* view, bool animate, Completion completion) {
    const uint64_t i = indexForSubView(view);
    return i != kNotFound && expandSubViewAtIndex(i, animate, std::move(completion));
}

// Follows the collapsed flag, which changes as soon as a collapse or expand starts. Toggling
// during an animation therefore reverses it.
bool KLBSplitViewController::toggleSubViewAtIndex(uint64_t index, bool animate, Completion completion) {
    if (!inRange(index)) return false;
    return items_[index].collapsed ? expandSubViewAtIndex(index, animate, std::move(completion))
                                   : collapseSubViewAtIndex(index, animate, std::move(completion));
}

bool KLBSplitViewController::toggleSubView(QWidget* view, bool animate, Completion completion) {
    const uint64_t i = indexForSubView(view);
    return i != kNotFound && toggleSubViewAtIndex(i, animate, std::move(completion));
}

// Brings the splitter into the order of items_. Lengths are read first, as moving widgets disturbs
// them, and a hidden view counts as 0. insertWidget moves a widget the splitter already has; going
// upwards, the positions before i are already final.
void KLBSplitViewController::relayout() {
    QList<int> lengths;
    for (const Item& item : items_) lengths << (isVertical() ? item.view->width() : item.view->height()) * !item.view->isHidden();
    for (size_t i = 0; i < items_.size(); ++i) {
        insertWidget(static_cast<int>(i), items_[i].view);
        setStretchFactor(static_cast<int>(i), items_[i].holdingPriority == kHeldPriority ? 0 : 1);
        setCollapsible(static_cast<int>(i), items_[i].canCollapse);
    }
    setSizes(lengths);
}

bool KLBSplitViewController::swapSubViewAtIndex(uint64_t a, uint64_t b) {
    if (a == b || !inRange(a) || !inRange(b)) return false;
    // The whole record moves, so limits, priority and collapse flags stay with their view.
    std::swap(items_[a], items_[b]);
    relayout();
    return true;
}

// Both views are checked before giving up, so two unknown views produce two messages.
bool KLBSplitViewController::swapSubView(QWidget* a, QWidget* b) {
    const uint64_t ia = indexForSubView(a), ib = indexForSubView(b);
    bool found = true;
    for (auto [index, view] : {std::pair{ia, a}, std::pair{ib, b}}) {
        if (index != kNotFound) continue;
        std::fprintf(stderr, "ERROR: Attempted to swap non-existent view: %s\n", describe(view).toUtf8().constData());
        found = false;
    }
    return found && swapSubViewAtIndex(ia, ib);
}

// The destination is the index the item has afterwards, counted once it has been taken out: moving
// 0 to 2 in A B C D gives B C A D. Moving an item to its own index succeeds, whereas swapping one
// with itself returns false.
bool KLBSplitViewController::moveSubViewAtIndex(uint64_t index, uint64_t destination) {
    if (!inRange(index) || destination >= items_.size()) return false;
    Item item = std::move(items_[index]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(destination), std::move(item));
    relayout();
    return true;
}

bool KLBSplitViewController::moveSubView(QWidget* view, uint64_t destination) {
    const uint64_t i = indexForSubView(view);
    if (i == kNotFound) {
        std::fprintf(stderr, "ERROR: Attempted to move non-existent view: %s\n", describe(view).toUtf8().constData());
        return false;
    }
    return moveSubViewAtIndex(i, destination);
}

#include "klb_split_view_controller.moc"
