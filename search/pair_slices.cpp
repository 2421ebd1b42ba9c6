// SPDX-License-Identifier: MIT
#include "search/pair_slices.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace zephnote::search {

namespace {

// The pairs as a filter the slices read: bit p in byte p / 8, as the pairs' 64-bit words
// lay them out only on a little-endian machine. Elsewhere none, and every note is tested
// on its own pairs, as before.
std::optional<bloom_view> as_filter(const PhrasePairs::View& pairs) {
    if (!pairs.bits || std::endian::native != std::endian::little) return std::nullopt;
    return bloom_view{pairs.mask + 1, 0, 0, 0, reinterpret_cast<const unsigned char*>(pairs.bits)};
}

} // namespace

void PairSlices::place(Slot& slot, int64_t rowid, const PhrasePairs::View& pairs) {
    std::optional<bloom_view> sliced = as_filter(pairs);
    if (sliced) sliced->m = std::min(sliced->m, kMostBits); // the rest is folded onto it
    slices_.place(slot, rowid, sliced);
}

void PairSlices::refresh(const PairsOf& pairs_of) {
    slices_.refresh([&](int64_t rowid) { return as_filter(pairs_of(rowid)); });
}

PairSlices::Verdicts PairSlices::verdicts(size_t phrases, const Test& test) const {
    Verdicts v;
    v.slices_ = this;
    v.phrases_ = std::min<size_t>(phrases, 64);
    v.may_.resize(slices_.class_count());
    if (v.phrases_ == 0) return v;
    for (size_t c = 0; c < v.may_.size(); c++) {
        const auto cls = static_cast<int32_t>(c);
        if (!slices_.sliced(cls)) continue;
        const bloom_sliced_view view = slices_.view(cls);
        v.may_[c].resize(v.phrases_ * view.lanes);
        test(view, v.may_[c].data());
    }
    return v;
}

bool PairSlices::Verdicts::answers(const Slot& slot) const {
    return phrases_ != 0 && slot.cls >= 0 && !may_[static_cast<size_t>(slot.cls)].empty() &&
           slices_->slices_.current(slot);
}

bool PairSlices::Verdicts::settles(const Slot& slot, const PhrasePairs::View& pairs) const {
    return answers(slot) && pairs.mask + 1 <= kMostBits; // not folded: its very bits
}

uint64_t PairSlices::Verdicts::ruled_out(const Slot& slot, const PhrasePairs::View& pairs,
                                         bool& settled) const {
    settled = false;
    if (!answers(slot)) return 0;
    const std::vector<uint64_t>& may = may_[static_cast<size_t>(slot.cls)];
    const size_t lanes = may.size() / phrases_;
    const size_t lane = slot.at / 64;
    const unsigned bit = slot.at % 64;
    uint64_t out = 0;
    for (size_t p = 0; p < phrases_; p++)
        if (!(may[p * lanes + lane] >> bit & 1)) out |= uint64_t{1} << p;
    settled = pairs.mask + 1 <= kMostBits;
    return out;
}

} // namespace zephnote::search
