// SPDX-License-Identifier: MIT
// The cached blocks of a note in their order (the engine's map, then the blocks detached
// after it), kept in one array beside the chain. Following the chain from block to block
// waits, at each step, for a block the cache lost since the last command (a 1 MB note
// holds some 50,000 blocks, a few hundred bytes apart); read from the array, the blocks
// between a command's ranges load side by side instead.
//
// The array is a guess, never trusted: whoever follows it checks each entry against the
// block before it (`at(i)->next == at(i + 1)`) before touching it, and falls back to the
// chain where they differ. So an entry left behind by a change the array did not follow
// costs speed, not correctness, and no entry is read through before it is checked.
//
// It has a gap where it was last changed: changes made front to back, as the runs of a
// command and the slices of a settle are, move each entry once.
#pragma once

#include "processor/token.h"

#include <algorithm>
#include <cstddef>
#include <vector>

class BlockOrder {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    bool valid() const { return valid_; }
    // Forgets the order; it is invalid until assigned again.
    void clear();
    // The chain from `head` on (the map, then `more`, the detached blocks), by following it.
    void assign(token* head, token* more);
    size_t size() const { return slots_.size() - (gapEnd_ - gapStart_); }
    token* at(size_t i) const { return slots_[i < gapStart_ ? i : i + (gapEnd_ - gapStart_)]; }
    // Where the last walk or change ended: the next look-up, or change, is most likely
    // near. A command's runs go forward a few dozen blocks at a time, and each run looks
    // up the blocks its walk just reached; from where the last change ended instead, each
    // look-up went over every entry between the two runs, and as far back again.
    size_t near() const { return std::min(near_, size()); }
    // The position of `t`, looked for outward from `near`, by address only; npos if absent.
    size_t find(const token* t, size_t near) const;
    // Entries [from, to) become the blocks of `chain` (none when null), in its order.
    void replace(size_t from, size_t to, token* chain);

    // Visits the chain from `head` (a live block) on, as following `next` would, until
    // `visit` returns false or the chain ends; returns the last block visited. The blocks'
    // addresses come from the array, checked a stretch ahead, while it agrees with the
    // chain; where it does not, the array is forgotten and the chain followed.
    template <class Visit>
    token* follow(token* head, Visit&& visit);

private:
    // How far ahead the array is checked against the chain: that many blocks' loads are
    // in flight at once, about as many misses as a core keeps waiting for.
    static constexpr size_t kCheckAhead = 32;
    // How many entries from `i` on (at most `count`, at least 1) the chain follows.
    size_t agreeing(size_t i, size_t count) const;
    void moveGap(size_t to);
    void grow(size_t atLeast);

    std::vector<token*> slots_;
    size_t gapStart_ = 0;
    size_t gapEnd_ = 0;
    size_t near_ = 0;
    bool valid_ = false;
};

template <class Visit>
token* BlockOrder::follow(token* head, Visit&& visit) {
    size_t i = valid_ ? find(head, near()) : npos;
    if (valid_ && i == npos) clear(); // it does not know the block: it missed a change
    size_t checked = i;               // entries from i up to here are the chain
    token* t = head;
    for (;;) {
        if (!visit(t) || !t->next) {
            if (i != npos) near_ = i;
            return t;
        }
        if (i != npos) {
            if (i == checked) checked = i + agreeing(i, kCheckAhead) - 1;
            if (i < checked) {
                t = at(++i);
                continue;
            }
            clear();
            i = npos;
        }
        t = t->next;
    }
}
