// SPDX-License-Identifier: MIT
// MurmurHash3 (public-domain algorithm): the 32-bit x86 variant hashes every bloom
// filter string; the two 128-bit variants are kept for tools.
#pragma once

#include <cstdint>

void MurmurHash3_x86_32(const void* key, int len, uint32_t seed, void* out);
void MurmurHash3_x86_128(const void* key, int len, uint32_t seed, void* out);
void MurmurHash3_x64_128(const void* key, int len, uint32_t seed, void* out);
