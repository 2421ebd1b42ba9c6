// SPDX-License-Identifier: MIT
// Bloom filter of a note's normalised words, its stored byte form and the bit-array
// helpers the similarity list uses.
#pragma once

#include "processor/d_string.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Settings of one index, passed by value to everything that builds or tests filters.
struct bloom_config {
    uint64_t m;       // bits of a new filter (a build may double it)
    uint64_t k;       // hash positions per string
    uint64_t max_len; // words are cut to this many bytes before normalisation
    double error;     // false-positive bound that makes a build grow; 0 = never grow
    bool stem;        // Porter-stem indexed words
    bool stop;        // drop English stop words
    bool partial;     // index every prefix of a word, and tags as plain words too
    bool tags;        // "#" starts a tag
    const char* dir;  // notebook folder; phrase tests read note files relative to it
};

struct bloom_filter {
    uint64_t m;
    uint64_t k;
    bool count_bits;   // bits_set follows every addition
    uint64_t bits_set; // valid only while count_bits is set
    int32_t seed1;
    int32_t seed2;
    unsigned char* bits; // (m + 7) / 8 bytes, bit i at byte i / 8, weight 1 << (i % 8)
};

// Size of the stored header that precedes the bit array.
inline constexpr size_t BLOOM_BLOB_HEADER = 40;
// Most hash positions a stored filter may claim. Useful filters use a few dozen at
// most; a damaged blob's k of billions would make every check of it loop that often,
// freezing a search over the index, so such a blob is refused like any damaged one.
inline constexpr uint64_t BLOOM_MAX_STORED_K = 1024;

bloom_filter* bloom_new(uint64_t m, uint64_t k, bool count_bits, int32_t seed1, int32_t seed2);
void bloom_free(bloom_filter* filter);
size_t bloom_data_size_bytes(const bloom_filter* filter);

// A length of -1 reads up to the NUL.
void bloom_add(bloom_filter* filter, const char* bytes, long length);
int bloom_check(const bloom_filter* filter, const char* bytes, long length);

float bloom_error_rate(const bloom_filter* filter);
float bloom_fill_ratio(const bloom_filter* filter);
void bloom_describe(const bloom_filter* filter, bool list_bits);

long bloom_overlap(const bloom_filter* a, const bloom_filter* b);
double bloom_overlap_normalized(const bloom_filter* a, const bloom_filter* b);
double bloom_overlap_cosine(const bloom_filter* a, const bloom_filter* b);

// Stored form (the `blob` column): 40-byte little-endian header, then the bit array.
DString* bloom_to_data(const bloom_filter* filter);
bloom_filter* bloom_from_data(const void* bytes, size_t length);
void bloom_save_to_file(const bloom_filter* filter, const char* path);
// bloom_save_to_file that tells: false (after perror with the path) when the file cannot
// be opened, written or closed, so a full disk does not leave a short file that looks
// saved.
bool bloom_write_to_file(const bloom_filter* filter, const char* path);
bloom_filter* bloom_load_from_file(const char* path);

// Bit arrays; lengths in bits, results newly allocated with malloc.
unsigned char* bit_and(const unsigned char* a, uint64_t bits_a, const unsigned char* b,
                       uint64_t bits_b);
unsigned char* bit_or(const unsigned char* a, uint64_t bits_a, const unsigned char* b,
                      uint64_t bits_b);
unsigned char* bit_xor(const unsigned char* a, uint64_t bits_a, const unsigned char* b,
                       uint64_t bits_b);
int hamming_64(uint64_t word);
long hamming_weight(const unsigned char* bytes, size_t count);

struct BloomDeleter {
    void operator()(bloom_filter* f) const { bloom_free(f); }
};
using BloomPtr = std::unique_ptr<bloom_filter, BloomDeleter>;
