// SPDX-License-Identifier: MIT
#include "processor/uuid.h"

#include "processor/random.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr size_t uuid_bytes = 16;
// 32 hex digits and 4 hyphens; the closing NUL is not counted, so a buffer needs one byte more.
constexpr size_t uuid_length = 36;

} // namespace

char* uuid_string_from_bits(const unsigned char* b) {
    if (!b) return nullptr;
    auto* out = static_cast<char*>(malloc(uuid_length + 1));
    if (!out) return nullptr;
    snprintf(out, uuid_length + 1,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
             b[15]);
    return out;
}

char* uuid_new(orv_random& random) {
    unsigned char bits[uuid_bytes];
    for (unsigned char& byte : bits)
        byte = static_cast<unsigned char>(random.next() & 0xFF);
    // The low four bits stay random and the high four become 4: 0xAB turns into 0x0B + 0x40 =
    // 0x4B, so the third group starts with '4'.
    bits[6] = static_cast<unsigned char>((bits[6] & 0x0F) + 0x40); // version 4
    // The low six bits stay random under the top bits 10: 0xFF turns into 0x3F + 0x80 = 0xBF, so
    // the fourth group starts with 8, 9, a or b.
    bits[8] = static_cast<unsigned char>((bits[8] & 0x3F) + 0x80); // variant 10
    return uuid_string_from_bits(bits);
}

// The subtractions may wrap below zero, which is well defined for unsigned words.
uint64_t mix(uint64_t a, uint64_t b, uint64_t c) {
    // clang-format off
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    // clang-format on
    return c;
}

void custom_seed_rand(orv_random& random) {
    const uint64_t first = static_cast<uint64_t>(clock());
    const uint64_t now = static_cast<uint64_t>(time(nullptr));
    const uint64_t second = static_cast<uint64_t>(clock());
    random.seed(static_cast<unsigned>(mix(first, now, second) & 0xFFFFFFFFu));
}
