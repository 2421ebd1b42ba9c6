// SPDX-License-Identifier: MIT
#include "search/filter_slices.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zephnote::search {

namespace {

// A lane with at least this many stale slots is rewritten whole, by transposing 64 x 64
// blocks; fewer are rewritten a slot at a time, one bit of each of the class's m words.
constexpr int kWholeLane = 8;

// Bits p .. p + 63 of a filter of m bits, bit p lowest.
uint64_t bits_from(const bloom_view& f, uint64_t p) {
    const uint64_t bytes = f.m / 8 + (f.m % 8 != 0);
    const uint64_t at = p / 8;
    uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (bytes - at >= 8) {
            std::memcpy(&w, f.bits + at, 8);
            return w;
        }
    }
    const uint64_t n = std::min<uint64_t>(8, bytes - at);
    for (uint64_t i = 0; i < n; i++)
        w |= static_cast<uint64_t>(f.bits[at + i]) << (8 * i);
    return w;
}

} // namespace

void transpose_64(uint64_t block[64]) {
    // Swaps ever smaller squares across the diagonal: 32 x 32 blocks, then 16 x 16 ...
    uint64_t mask = 0x00000000FFFFFFFFull;
    for (unsigned j = 32; j != 0; j >>= 1, mask ^= mask << j) {
        for (unsigned r = 0; r < 64; r = ((r | j) + 1) & ~j) {
            const uint64_t t = ((block[r] >> j) ^ block[r | j]) & mask;
            block[r] ^= t << j;
            block[r | j] ^= t;
        }
    }
}

int32_t FilterSlices::class_of(const bloom_view& f) {
    for (size_t i = 0; i < classes_.size(); i++) {
        const Class& c = classes_[i];
        if (c.m == f.m && c.k == f.k && c.seed1 == f.seed1 && c.seed2 == f.seed2)
            return static_cast<int32_t>(i);
    }
    Class& c = classes_.emplace_back();
    c.m = f.m;
    c.k = f.k;
    c.seed1 = f.seed1;
    c.seed2 = f.seed2;
    return static_cast<int32_t>(classes_.size() - 1);
}

void FilterSlices::place(Slot& slot, int64_t rowid, const std::optional<bloom_view>& filter) {
    if (!filter) {
        release(slot);
        return;
    }
    const int32_t cls = class_of(*filter);
    Class& c = classes_[static_cast<size_t>(cls)];
    if (slot.cls == cls) {
        c.stale[slot.at / 64] |= uint64_t{1} << (slot.at % 64);
        return;
    }
    release(slot);
    uint32_t at;
    if (!c.free.empty()) {
        at = c.free.back();
        c.free.pop_back();
    } else {
        at = static_cast<uint32_t>(c.rowids.size());
        c.rowids.push_back(kFree);
        c.stale.resize(c.lanes());
    }
    c.rowids[at] = rowid;
    c.used++;
    c.stale[at / 64] |= uint64_t{1} << (at % 64);
    slot = {cls, at};
}

void FilterSlices::release(Slot& slot) {
    if (slot.cls < 0) return;
    Class& c = classes_[static_cast<size_t>(slot.cls)];
    c.rowids[slot.at] = kFree;
    c.stale[slot.at / 64] &= ~(uint64_t{1} << (slot.at % 64));
    c.free.push_back(slot.at);
    if (--c.used == 0) { // the class is empty: give its room back
        c.rowids.clear();
        c.free.clear();
        c.stale.clear();
        c.words = {};
        c.stride = 0;
        c.built = false;
    }
    slot.cls = -1;
}

void FilterSlices::clear() {
    classes_.clear();
}

void FilterSlices::write_lane(Class& c, size_t lane, const FilterOf& filter_of) {
    const bloom_view* filters[64];
    for (size_t j = 0; j < 64; j++) {
        const size_t slot = lane * 64 + j;
        const bool used = slot < c.rowids.size() && c.rowids[slot] != kFree;
        filters[j] = used ? filter_of(c.rowids[slot]) : nullptr;
    }
    uint64_t block[64];
    for (uint64_t p = 0; p < c.m; p += 64) {
        for (size_t j = 0; j < 64; j++)
            block[j] = filters[j] ? bits_from(*filters[j], p) : 0;
        transpose_64(block);
        const uint64_t n = std::min<uint64_t>(64, c.m - p);
        uint64_t* out = c.words.data() + p * c.stride + lane;
        for (uint64_t i = 0; i < n; i++)
            out[i * c.stride] = block[i];
    }
    c.stale[lane] = 0;
}

void FilterSlices::write_slot(Class& c, size_t slot, const bloom_view* f) {
    const size_t lane = slot / 64;
    const uint64_t bit = uint64_t{1} << (slot % 64);
    uint64_t* out = c.words.data() + lane;
    for (uint64_t p = 0; p < c.m; p++) {
        const bool set = f && (f->bits[p >> 3] >> (p & 7) & 1);
        uint64_t& w = out[p * c.stride];
        w = set ? (w | bit) : (w & ~bit);
    }
}

void FilterSlices::build(Class& c, const FilterOf& filter_of) {
    const size_t lanes = c.lanes();
    // Room for some more lanes, so that a few new notes do not rebuild the class.
    c.stride = lanes + lanes / 8;
    c.words.assign(c.m * c.stride, 0);
    std::vector<const bloom_view*> filters(lanes * 64, nullptr);
    for (size_t slot = 0; slot < c.rowids.size(); slot++)
        if (c.rowids[slot] != kFree) filters[slot] = filter_of(c.rowids[slot]);
    // Every lane's next 64 positions before any lane's following ones: each filter is
    // read in order, and the words written fill 64 rows of the class in order.
    uint64_t block[64];
    for (uint64_t p = 0; p < c.m; p += 64) {
        const uint64_t n = std::min<uint64_t>(64, c.m - p);
        uint64_t* out = c.words.data() + p * c.stride;
        for (size_t lane = 0; lane < lanes; lane++) {
            const bloom_view* const* f = filters.data() + lane * 64;
            for (size_t j = 0; j < 64; j++)
                block[j] = f[j] ? bits_from(*f[j], p) : 0;
            transpose_64(block);
            for (uint64_t i = 0; i < n; i++)
                out[i * c.stride + lane] = block[i];
        }
    }
    std::fill(c.stale.begin(), c.stale.end(), 0);
    c.built = true;
}

void FilterSlices::refresh(const FilterOf& filter_of) {
    for (Class& c : classes_) {
        if (c.used < kFewestNotes) {
            if (c.built) {
                c.words = {};
                c.stride = 0;
                c.built = false;
            }
            continue;
        }
        if (!c.built || c.lanes() > c.stride) {
            build(c, filter_of);
            continue;
        }
        for (size_t lane = 0; lane < c.stale.size(); lane++) {
            uint64_t stale = c.stale[lane];
            if (!stale) continue;
            if (std::popcount(stale) >= kWholeLane) {
                write_lane(c, lane, filter_of);
                continue;
            }
            for (; stale; stale &= stale - 1) {
                const size_t slot = lane * 64 + static_cast<size_t>(std::countr_zero(stale));
                const int64_t rowid = c.rowids[slot];
                write_slot(c, slot, rowid == kFree ? nullptr : filter_of(rowid));
            }
            c.stale[lane] = 0;
        }
    }
}

bloom_sliced_view FilterSlices::view(int32_t cls) const {
    const Class& c = classes_[static_cast<size_t>(cls)];
    return {c.m, c.k, c.seed1, c.seed2, c.words.data(), c.stride, c.lanes()};
}

size_t FilterSlices::bytes() const {
    size_t n = 0;
    for (const Class& c : classes_)
        n += c.words.capacity() * sizeof(uint64_t);
    return n;
}

} // namespace zephnote::search
