// SPDX-License-Identifier: MIT
#include "processor/writer_driver.h"

#include <algorithm>

// Keeps the output ranges in the order they were opened and looks them up by token through an
// index of positions, which is built on the first search after a recording.
void output_ranges::clear() {
    ranges_.clear();
    by_token_.clear();
}

size_t output_ranges::open(const token* t, size_t start, bool hidden) {
    by_token_.clear();
    ranges_.push_back(output_range{t, token_offset(start), 0, hidden});
    return ranges_.size() - 1;
}

void output_ranges::close(size_t index, size_t end) {
    if (index >= ranges_.size()) return;
    // Only the length changes here, never the token, so an index already sorted stays valid. An
    // end before the start, say 35 against 40, gives length 0 instead of wrapping around.
    output_range& r = ranges_[index];
    r.len = token_offset(end >= r.start ? end - r.start : 0);
}

void output_ranges::record(const token* t, size_t start, size_t len) {
    close(open(t, start), start + len);
}

const output_range* output_ranges::find(const token* t) {
    if (by_token_.size() != ranges_.size()) {
        by_token_.resize(ranges_.size());
        for (size_t i = 0; i < ranges_.size(); ++i)
            by_token_[i] = static_cast<uint32_t>(i);
        // A token written twice (a rule wrote it again) is found at its last writing.
        std::stable_sort(by_token_.begin(), by_token_.end(), [this](uint32_t a, uint32_t b) {
            // std::less orders pointers into separate allocations too, which a plain < does not
            // guarantee.
            return std::less<const token*>()(ranges_[a].t, ranges_[b].t);
        });
    }
    // Finds the first entry past t, so the one before it is t's latest: recorded at positions 2
    // and 5, t yields 5.
    const auto after = std::upper_bound(by_token_.begin(), by_token_.end(), t,
                                        [this](const token* key, uint32_t i) {
                                            return std::less<const token*>()(key, ranges_[i].t);
                                        });
    if (after == by_token_.begin() || ranges_[*(after - 1)].t != t) return nullptr;
    return &ranges_[*(after - 1)];
}
