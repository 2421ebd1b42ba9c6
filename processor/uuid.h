// SPDX-License-Identifier: MIT
// Random identifiers for packages and assets, and the seeding of the generator
// that they draw from.
#pragma once

#include <cstdint>

class orv_random;

// New heap string (caller frees) of a random version-4 UUID in lower-case hex,
// its 16 bytes drawn in order from the generator (as from rand()). Does not seed it.
char* uuid_new(orv_random& random);

// New heap string of the same 8-4-4-4-12 form from 16 given bytes, unchanged.
char* uuid_string_from_bits(const unsigned char* bits);

// Seeds the generator from the clock and the time of day.
void custom_seed_rand(orv_random& random);

// Bob Jenkins' 96-bit mix of three words, on 64-bit words; returns the mixed c.
uint64_t mix(uint64_t a, uint64_t b, uint64_t c);
