// SPDX-License-Identifier: MIT
#include "search/filter_slices.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

namespace zephnote::search {

namespace {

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

// Bits p .. p + 63 of a filter folded down to m bits (a multiple of 64 where the filter is
// larger): every bit at p plus a multiple of m, ORed.
uint64_t folded_bits_from(const bloom_view& f, uint64_t m, uint64_t p) {
    uint64_t w = bits_from(f, p);
    for (uint64_t q = p + m; q < f.m; q += m)
        w |= bits_from(f, q);
    return w;
}

// 64 x 64 bit blocks a thread is worth starting for when lanes are written: about half
// a millisecond of work. Building the copy of 10,000 notes is about 85,000 blocks.
constexpr uint64_t kBlocksPerThread = 1024;

// Lanes written together, position after position: their filters' current cache lines
// (16 x 64 lines) stay in the core's cache from one 64 positions to the next.
constexpr size_t kLanesPerGroup = 16;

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
        mark_stale(c, slot.at);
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
    mark_stale(c, at);
    slot = {cls, at};
}

void FilterSlices::release(Slot& slot) {
    if (slot.cls < 0) return;
    Class& c = classes_[static_cast<size_t>(slot.cls)];
    c.rowids[slot.at] = kFree;
    uint64_t& stale = c.stale[slot.at / 64];
    const uint64_t bit = uint64_t{1} << (slot.at % 64);
    if (stale & bit) c.stale_count--;
    stale &= ~bit;
    c.free.push_back(slot.at);
    if (c.used() == 0) { // the class is empty: give its room back
        c.rowids.clear();
        c.free.clear();
        c.stale.clear();
        c.stale_count = 0;
        c.words.reset();
        c.stride = 0;
        c.built = false;
    }
    slot.cls = -1;
}

void FilterSlices::mark_stale(Class& c, size_t slot) {
    uint64_t& stale = c.stale[slot / 64];
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (!(stale & bit)) c.stale_count++;
    stale |= bit;
}

bool FilterSlices::current(const Slot& slot) const {
    if (slot.cls < 0) return false;
    const Class& c = classes_[static_cast<size_t>(slot.cls)];
    return c.built && !(c.stale[slot.at / 64] >> (slot.at % 64) & 1);
}

void FilterSlices::clear() {
    classes_.clear();
}

void FilterSlices::write_lanes(Class& c, const std::vector<size_t>& lanes, const FilterOf& filter_of,
                               bool fresh) {
    std::vector<bloom_view> filters(lanes.size() * 64, bloom_view{}); // null bits: no filter
    for (size_t i = 0; i < lanes.size(); i++)
        for (size_t j = 0; j < 64; j++) {
            const size_t slot = lanes[i] * 64 + j;
            if (slot >= c.rowids.size() || c.rowids[slot] == kFree) continue;
            if (const std::optional<bloom_view> f = filter_of(c.rowids[slot]))
                filters[i * 64 + j] = *f;
        }
    // Threads take ranges of positions: they write rows of their own. Within its range a
    // thread takes the lanes a group at a time, and each group's positions in order: the
    // group's filters are read in order, a cache line of each serving 8 blocks, where
    // going through every lane for each 64 positions would fetch a line per block.
    const uint64_t chunks = (c.m + 63) / 64;
    auto write_chunks = [&](uint64_t from, uint64_t to) {
        if (fresh) // the words were just allocated: clear the rows, lanes not written too
            std::fill(c.words.get() + from * 64 * c.stride,
                      c.words.get() + std::min(to * 64, c.m) * c.stride, uint64_t{0});
        uint64_t block[64];
        for (size_t group = 0; group < lanes.size(); group += kLanesPerGroup) {
            const size_t group_end = std::min(lanes.size(), group + kLanesPerGroup);
            for (uint64_t chunk = from; chunk < to; chunk++) {
                const uint64_t p = chunk * 64;
                const uint64_t n = std::min<uint64_t>(64, c.m - p);
                uint64_t* out = c.words.get() + p * c.stride;
                for (size_t i = group; i < group_end; i++) {
                    const bloom_view* f = filters.data() + i * 64;
                    for (size_t j = 0; j < 64; j++)
                        block[j] = f[j].bits ? folded_bits_from(f[j], c.m, p) : 0;
                    transpose_64(block);
                    for (uint64_t r = 0; r < n; r++)
                        out[r * c.stride + lanes[i]] = block[r];
                }
            }
        }
    };
    const uint64_t blocks = chunks * lanes.size();
    const auto threads = static_cast<uint64_t>(std::min<size_t>(
        std::max(1u, std::thread::hardware_concurrency()), blocks / kBlocksPerThread + 1));
    {
        std::vector<std::jthread> helpers;
        for (uint64_t t = 1; t < threads; t++)
            helpers.emplace_back(write_chunks, chunks * t / threads, chunks * (t + 1) / threads);
        write_chunks(0, chunks / threads);
    }
    for (const size_t lane : lanes) {
        c.stale_count -= static_cast<size_t>(std::popcount(c.stale[lane]));
        c.stale[lane] = 0;
    }
}

void FilterSlices::refresh(const FilterOf& filter_of) {
    for (Class& c : classes_) {
        if (c.used() < kFewestNotes) {
            if (c.built) {
                c.words.reset();
                c.stride = 0;
                c.built = false;
            }
            continue;
        }
        std::vector<size_t> lanes;
        const bool fresh = !c.built || c.lanes() > c.stride;
        if (fresh) {
            // Room for some more lanes, so that a few new notes do not rebuild the class.
            c.stride = c.lanes() + c.lanes() / 8;
            // Left uninitialised: the threads writing the lanes clear their own rows first,
            // so that the pages are first touched on every core.
            c.words.reset(new uint64_t[c.m * c.stride]);
            c.built = true;
            for (size_t lane = 0; lane < c.lanes(); lane++)
                lanes.push_back(lane);
        } else if (c.stale_count * kStaleShare > c.used()) {
            for (size_t lane = 0; lane < c.stale.size(); lane++)
                if (c.stale[lane]) lanes.push_back(lane);
        }
        if (!lanes.empty()) write_lanes(c, lanes, filter_of, fresh);
    }
}

bloom_sliced_view FilterSlices::view(int32_t cls) const {
    const Class& c = classes_[static_cast<size_t>(cls)];
    return {c.m, c.k, c.seed1, c.seed2, c.words.get(), c.stride, c.lanes()};
}

size_t FilterSlices::bytes() const {
    size_t n = 0;
    for (const Class& c : classes_)
        if (c.words) n += c.m * c.stride * sizeof(uint64_t);
    return n;
}

} // namespace zephnote::search
