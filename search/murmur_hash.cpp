// SPDX-License-Identifier: MIT
#include "search/murmur_hash.h"

#include <cstring>

namespace {

// The count r must stay between 1 and 31: at 0 the right shift would be by 32, which is undefined
// for a 32-bit value. The callers here pass constants from 13 to 19.
inline uint32_t rotl32(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}
// The same rotation for 64 bits, with r between 1 and 63.
inline uint64_t rotl64(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Blocks are read little-endian whatever the alignment of the key.
inline uint32_t get32(const unsigned char* p) {
    uint32_t v;
    // Copying the bytes avoids dereferencing a misaligned uint32_t pointer, which is undefined
    // behaviour.
    memcpy(&v, p, 4);
    return v;
}
inline uint64_t get64(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Final mixing, so that the high bits also affect the low ones. Each step can be undone (a xor
// with its own shift, a multiplication by an odd constant), so two different inputs never give the
// same result; 0 stays 0.
inline uint32_t fmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

// The 64-bit counterpart of fmix32, reversible in the same way; each shift by 33 folds the top 31
// bits into the low ones.
inline uint64_t fmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// A negative length hashes nothing, as an unsigned count of zero blocks would.
inline size_t usable(int len) {
    return len > 0 ? static_cast<size_t>(len) : 0;
}

} // namespace

// Writes 4 bytes to out, which needs no alignment. Whole 4-byte blocks go through the loop, the
// remaining 0 to 3 bytes through the switch: 10 bytes make two blocks and a tail of two. With a
// length of zero or less the key is never read, and a zero length with seed 0 gives 0.
void MurmurHash3_x86_32(const void* key, int len, uint32_t seed, void* out) {
    const auto* data = static_cast<const unsigned char*>(key);
    const size_t n = usable(len);
    const size_t nblocks = n / 4;
    uint32_t h1 = seed;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;

    for (size_t i = 0; i < nblocks; i++) {
        uint32_t k1 = get32(data + i * 4);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl32(h1, 13);
        // Unsigned arithmetic wraps modulo 2^32, and the hash relies on it.
        h1 = h1 * 5 + 0xe6546b64;
    }

    const unsigned char* tail = data + nblocks * 4;
    uint32_t k1 = 0;
    // Each case adds its byte and falls through to the lower ones, so no byte past the key is
    // read; case 1 scrambles the gathered word once.
    switch (n & 3) {
    case 3:
        k1 ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // The length separates keys whose tails gather to the same word: "a" and "a" followed by a
    // zero byte both leave k1 at 0x61, but differ here by 1 against 2.
    h1 ^= static_cast<uint32_t>(len);
    h1 = fmix32(h1);
    memcpy(out, &h1, 4);
}

// Writes 16 bytes to out. Four 32-bit lanes each take one word of a 16-byte block and then add a
// neighbouring lane.
void MurmurHash3_x86_128(const void* key, int len, uint32_t seed, void* out) {
    const auto* data = static_cast<const unsigned char*>(key);
    const size_t n = usable(len);
    const size_t nblocks = n / 16;
    uint32_t h1 = seed, h2 = seed, h3 = seed, h4 = seed;
    const uint32_t c1 = 0x239b961b, c2 = 0xab0e9789, c3 = 0x38b34ae5, c4 = 0xa1e38b93;

    for (size_t i = 0; i < nblocks; i++) {
        const unsigned char* b = data + i * 16;
        uint32_t k1 = get32(b), k2 = get32(b + 4), k3 = get32(b + 8), k4 = get32(b + 12);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl32(h1, 19);
        h1 += h2;
        h1 = h1 * 5 + 0x561ccd1b;
        k2 *= c2;
        k2 = rotl32(k2, 16);
        k2 *= c3;
        h2 ^= k2;
        h2 = rotl32(h2, 17);
        h2 += h3;
        h2 = h2 * 5 + 0x0bcaa747;
        k3 *= c3;
        k3 = rotl32(k3, 17);
        k3 *= c4;
        h3 ^= k3;
        h3 = rotl32(h3, 15);
        h3 += h4;
        h3 = h3 * 5 + 0x96cd1c35;
        k4 *= c4;
        k4 = rotl32(k4, 18);
        k4 *= c1;
        h4 ^= k4;
        h4 = rotl32(h4, 13);
        // h1 already holds this block's value here, while h1 itself added h2 from before the
        // block; reordering the lanes would change every hash of 16 bytes or more.
        h4 += h1;
        h4 = h4 * 5 + 0x32ac3b17;
    }

    const unsigned char* tail = data + nblocks * 16;
    uint32_t k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    // With 22 bytes, six are left: cases 6 and 5 build k2, cases 4 to 1 build k1, and k3 and k4
    // are not mixed in.
    switch (n & 15) {
    case 15:
        k4 ^= uint32_t(tail[14]) << 16;
        [[fallthrough]];
    case 14:
        k4 ^= uint32_t(tail[13]) << 8;
        [[fallthrough]];
    case 13:
        k4 ^= uint32_t(tail[12]);
        // The lowest byte of each word scrambles it, since every longer tail falls through this
        // case.
        k4 *= c4;
        k4 = rotl32(k4, 18);
        k4 *= c1;
        h4 ^= k4;
        [[fallthrough]];
    case 12:
        // Without the cast the byte would be promoted to a signed int, and a shift by 24 could
        // reach its sign bit.
        k3 ^= uint32_t(tail[11]) << 24;
        [[fallthrough]];
    case 11:
        k3 ^= uint32_t(tail[10]) << 16;
        [[fallthrough]];
    case 10:
        k3 ^= uint32_t(tail[9]) << 8;
        [[fallthrough]];
    case 9:
        k3 ^= uint32_t(tail[8]);
        k3 *= c3;
        k3 = rotl32(k3, 17);
        k3 *= c4;
        h3 ^= k3;
        [[fallthrough]];
    case 8:
        k2 ^= uint32_t(tail[7]) << 24;
        [[fallthrough]];
    case 7:
        k2 ^= uint32_t(tail[6]) << 16;
        [[fallthrough]];
    case 6:
        k2 ^= uint32_t(tail[5]) << 8;
        [[fallthrough]];
    case 5:
        k2 ^= uint32_t(tail[4]);
        k2 *= c2;
        k2 = rotl32(k2, 16);
        k2 *= c3;
        h2 ^= k2;
        [[fallthrough]];
    case 4:
        k1 ^= uint32_t(tail[3]) << 24;
        [[fallthrough]];
    case 3:
        k1 ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= uint32_t(tail[0]);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    const auto l = static_cast<uint32_t>(len);
    h1 ^= l;
    h2 ^= l;
    h3 ^= l;
    h4 ^= l;
    // h1 becomes the sum of all lanes and the others add that sum: 1, 2, 3, 4 become 10, 12, 13,
    // 14. Repeated after fmix32, this makes each output word depend on all four lanes.
    h1 += h2;
    h1 += h3;
    h1 += h4;
    h2 += h1;
    h3 += h1;
    h4 += h1;
    h1 = fmix32(h1);
    h2 = fmix32(h2);
    h3 = fmix32(h3);
    h4 = fmix32(h4);
    h1 += h2;
    h1 += h3;
    h1 += h4;
    h2 += h1;
    h3 += h1;
    h4 += h1;
    const uint32_t result[4] = {h1, h2, h3, h4};
    memcpy(out, result, sizeof result);
}

// Writes 16 bytes to out from two 64-bit lanes. Its results differ from the x86 128-bit variant's,
// so hashes from the two cannot be compared.
void MurmurHash3_x64_128(const void* key, int len, uint32_t seed, void* out) {
    const auto* data = static_cast<const unsigned char*>(key);
    const size_t n = usable(len);
    const size_t nblocks = n / 16;
    uint64_t h1 = seed, h2 = seed;
    const uint64_t c1 = 0x87c37b91114253d5ULL, c2 = 0x4cf5ad432745937fULL;

    for (size_t i = 0; i < nblocks; i++) {
        uint64_t k1 = get64(data + i * 16), k2 = get64(data + i * 16 + 8);
        k1 *= c1;
        k1 = rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl64(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotl64(h2, 31);
        // Adds the h1 just updated by this block, so the two halves cannot be swapped.
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }

    const unsigned char* tail = data + nblocks * 16;
    uint64_t k1 = 0, k2 = 0;
    // With 27 bytes, 11 are left: cases 11 to 9 gather three into k2, cases 8 to 1 gather eight
    // into k1.
    switch (n & 15) {
    case 15:
        k2 ^= uint64_t(tail[14]) << 48;
        [[fallthrough]];
    case 14:
        k2 ^= uint64_t(tail[13]) << 40;
        [[fallthrough]];
    case 13:
        k2 ^= uint64_t(tail[12]) << 32;
        [[fallthrough]];
    case 12:
        k2 ^= uint64_t(tail[11]) << 24;
        [[fallthrough]];
    case 11:
        k2 ^= uint64_t(tail[10]) << 16;
        [[fallthrough]];
    case 10:
        k2 ^= uint64_t(tail[9]) << 8;
        [[fallthrough]];
    case 9:
        k2 ^= uint64_t(tail[8]);
        k2 *= c2;
        k2 = rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        [[fallthrough]];
    case 8:
        k1 ^= uint64_t(tail[7]) << 56;
        [[fallthrough]];
    case 7:
        k1 ^= uint64_t(tail[6]) << 48;
        [[fallthrough]];
    case 6:
        k1 ^= uint64_t(tail[5]) << 40;
        [[fallthrough]];
    case 5:
        k1 ^= uint64_t(tail[4]) << 32;
        [[fallthrough]];
    case 4:
        k1 ^= uint64_t(tail[3]) << 24;
        [[fallthrough]];
    case 3:
        k1 ^= uint64_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= uint64_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= uint64_t(tail[0]);
        k1 *= c1;
        k1 = rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
    }

    // Going through int64_t extends the sign, so a length of -1 sets all 64 bits.
    const auto l = static_cast<uint64_t>(static_cast<int64_t>(len));
    h1 ^= l;
    h2 ^= l;
    h1 += h2;
    h2 += h1;
    h1 = fmix64(h1);
    h2 = fmix64(h2);
    h1 += h2;
    h2 += h1;
    const uint64_t result[2] = {h1, h2};
    memcpy(out, result, sizeof result);
}
