// SPDX-License-Identifier: MIT
// Read-only look at a filter, either in memory or inside a stored blob, so that a
// search tests bits where SQLite keeps them instead of copying every row's filter.
#pragma once

#include "search/bloom.h"

#include <cstdint>
#include <optional>

struct bloom_view {
    uint64_t m;
    uint64_t k;
    int32_t seed1;
    int32_t seed2;
    const unsigned char* bits;
};

// The two hashes of a string; every position derives from them.
struct bloom_hashes {
    uint32_t h1;
    uint32_t h2;
};

bloom_hashes bloom_hash(const char* bytes, size_t length, int32_t seed1, int32_t seed2);
// Position i of a string in a filter of m bits: (h1 + i * h2) wrapping in 32 bits, then
// reduced by m.
inline uint32_t bloom_position(bloom_hashes h, uint64_t i, uint64_t m) {
    uint32_t p = h.h1 + static_cast<uint32_t>(i) * h.h2;
    if (p >= m) p %= static_cast<uint32_t>(m);
    return p;
}
bool bloom_view_check(const bloom_view& view, bloom_hashes h);

inline bloom_view bloom_view_of(const bloom_filter& f) {
    return {f.m, f.k, f.seed1, f.seed2, f.bits};
}

// The header of a stored blob, checked against the blob's length: nothing when the blob
// is shorter than its header or its bit array, or m or k is 0.
struct bloom_blob_header {
    uint64_t m;
    uint64_t k;
    bool count_bits;
    uint64_t bits_set;
    int32_t seed1;
    int32_t seed2;
};
std::optional<bloom_blob_header> bloom_blob_read_header(const void* bytes, size_t length);
std::optional<bloom_view> bloom_view_of_blob(const void* bytes, size_t length);
