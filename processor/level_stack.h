// SPDX-License-Identifier: MIT
// What a walk over the token tree keeps of each level above the one it is in, so that
// it can go down without a native frame per level: a note may nest a thousand levels
// deep, and a frame of a walk's many rules would touch a few hundred bytes of stack
// for each, where its record here takes a few words.
#pragma once

#include <cstddef>
#include <vector>

// A stack of `Level` records, deepest last. The first `kInPlace` lie in the stack itself,
// so that walking a block of ordinary depth allocates nothing.
template <typename Level, size_t kInPlace = 16> class level_stack {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    void push(const Level& l) {
        if (size_ < kInPlace)
            near_[size_] = l;
        else
            far_.push_back(l);
        ++size_;
    }
    // The deepest level, taken off.
    Level pop() {
        --size_;
        if (size_ < kInPlace) return near_[size_];
        const Level l = far_.back();
        far_.pop_back();
        return l;
    }

  private:
    Level near_[kInPlace];
    std::vector<Level> far_;
    size_t size_ = 0;
};

// Calls `visit` on each token of the chain from `first` on and below it, a token before
// its children, and goes down into the children of a token it returns true for while
// fewer than `deepest` levels lie above it.
template <typename Token, typename Visit>
void walk_down(Token* first, size_t deepest, Visit visit) {
    level_stack<Token*> above;
    for (Token* t = first;;) {
        if (!t) {
            if (above.empty()) return;
            t = above.pop()->next;
            continue;
        }
        if (visit(t) && t->child && above.size() < deepest) {
            above.push(t);
            t = t->child;
            continue;
        }
        t = t->next;
    }
}
