// SPDX-License-Identifier: MIT
// A last-in-first-out stack that holds its first few items in itself and only the rest on
// the heap: the walks of a range's tokens keep one such stack for the chains they have
// still to finish, which is rarely more than a few deep, and a heap block for each walk
// cost a command over a thousand ranges as much as the walks.
#pragma once

#include <cstddef>
#include <vector>

template <typename T, size_t N> class SmallStack {
  public:
    bool empty() const { return size_ == 0 && spilled_.empty(); }
    void push(const T& item) {
        if (size_ < N) // the heap holds items only while these are all taken
            held_[size_++] = item;
        else
            spilled_.push_back(item);
    }
    T& top() { return spilled_.empty() ? held_[size_ - 1] : spilled_.back(); }
    void pop() {
        if (spilled_.empty())
            --size_;
        else
            spilled_.pop_back();
    }

  private:
    T held_[N];
    size_t size_ = 0;
    std::vector<T> spilled_; // the items past the first N, in order
};
