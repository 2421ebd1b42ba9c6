// SPDX-License-Identifier: MIT
#include "editor/block_order.h"

#include <algorithm>

namespace {

// Room the array makes when it grows: a command puts in a few new blocks per range.
constexpr size_t kGrowBy = 1024;

} // namespace

void BlockOrder::clear() {
    slots_.clear();
    gapStart_ = gapEnd_ = near_ = 0;
    valid_ = false;
}

void BlockOrder::assign(token* head, token* more) {
    slots_.clear();
    for (token* t = head; t; t = t->next)
        slots_.push_back(t);
    for (token* t = more; t; t = t->next)
        slots_.push_back(t);
    gapStart_ = gapEnd_ = slots_.size();
    near_ = 0;
    valid_ = true;
}

size_t BlockOrder::find(const token* t, size_t near) const {
    const size_t n = size();
    if (!t || n == 0) return npos;
    near = std::min(near, n - 1);
    // Outward from `near`, one step after and one before, so that a block a few entries
    // behind is not looked for past the whole rest of the array first.
    for (size_t k = 0;; ++k) {
        const bool after = near + k < n, before = k < near;
        if (!after && !before) return npos;
        if (after && at(near + k) == t) return near + k;
        if (before && at(near - k - 1) == t) return near - k - 1;
    }
}

size_t BlockOrder::agreeing(size_t i, size_t count) const {
    size_t m = 1;
    while (m < count && i + m < size() && at(i + m - 1)->next == at(i + m))
        ++m;
    return m;
}

void BlockOrder::moveGap(size_t to) {
    const size_t gap = gapEnd_ - gapStart_;
    if (to < gapStart_) {
        std::move_backward(slots_.begin() + ptrdiff_t(to), slots_.begin() + ptrdiff_t(gapStart_),
                           slots_.begin() + ptrdiff_t(gapEnd_));
    } else if (to > gapStart_) {
        std::move(slots_.begin() + ptrdiff_t(gapEnd_), slots_.begin() + ptrdiff_t(to + gap),
                  slots_.begin() + ptrdiff_t(gapStart_));
    }
    gapStart_ = to;
    gapEnd_ = to + gap;
}

void BlockOrder::grow(size_t atLeast) {
    const size_t after = slots_.size() - gapEnd_;
    const size_t gap = std::max(atLeast, std::max(kGrowBy, size() / 8));
    std::vector<token*> grown(gapStart_ + gap + after);
    std::copy(slots_.begin(), slots_.begin() + ptrdiff_t(gapStart_), grown.begin());
    std::copy(slots_.begin() + ptrdiff_t(gapEnd_), slots_.end(), grown.begin() + ptrdiff_t(gapStart_ + gap));
    slots_.swap(grown);
    gapEnd_ = gapStart_ + gap;
}

void BlockOrder::replace(size_t from, size_t to, token* chain) {
    if (!valid_) return;
    to = std::min(to, size());
    from = std::min(from, to);
    moveGap(from);
    gapEnd_ += to - from;
    for (token* t = chain; t; t = t->next) {
        if (gapStart_ == gapEnd_) grow(1);
        slots_[gapStart_++] = t;
    }
    near_ = gapStart_;
}
