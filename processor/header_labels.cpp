// SPDX-License-Identifier: MIT
#include "processor/header_labels.h"

#include "processor/token.h"

#include <algorithm>

void header_labels::add(const entry& e) {
    if (!e.header || !e.link_label) return;
    if (!entries_.empty() && entries_.back().header->start >= e.header->start)
        in_text_order_ = false;
    entries_.push_back(e);
}

const header_labels::entry* header_labels::find(const token* header) const {
    if (!header) return nullptr;
    if (next_ < entries_.size() && entries_[next_].header == header) return &entries_[next_++];
    // Out of turn (a table of contents, a header inside a note written at its end):
    // found by its start, which no two headers share.
    if (!in_text_order_) return nullptr;
    const auto at =
        std::lower_bound(entries_.begin(), entries_.end(), header->start,
                         [](const entry& e, uint32_t start) { return e.header->start < start; });
    if (at == entries_.end() || at->header != header) return nullptr;
    next_ = static_cast<size_t>(at - entries_.begin()) + 1;
    return &*at;
}
