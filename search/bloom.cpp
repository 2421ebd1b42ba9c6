// SPDX-License-Identifier: MIT
#include "search/bloom.h"

#include "search/bloom_view.h"
#include "search/murmur_hash.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// (m + 7) / 8 without overflowing for m near 2^64.
inline uint64_t bytes_for_bits(uint64_t m) {
    // Whole bytes, plus one for any bits left over: 16 bits take 2 + 0 = 2 bytes, 17 bits take 2 +
    // 1 = 3.
    return m / 8 + (m % 8 != 0);
}

// A negative length means NUL-terminated text. NULL counts as empty whatever length is given.
size_t length_of(const char* bytes, long length) {
    if (!bytes) return 0;
    return length < 0 ? strlen(bytes) : static_cast<size_t>(length);
}

// Counts eight bytes at a time and the rest singly: 13 bytes are one word and five single bytes.
// memcpy allows a start at any alignment, and the byte order of the machine does not affect the
// number of set bits.
uint64_t count_set_bits(const unsigned char* bits, uint64_t nbytes) {
    uint64_t n = 0;
    uint64_t i = 0;
    for (; i + 8 <= nbytes; i += 8) {
        uint64_t w;
        memcpy(&w, bits + i, 8);
        n += std::popcount(w);
    }
    for (; i < nbytes; i++)
        n += std::popcount(static_cast<unsigned>(bits[i]));
    return n;
}

// A filter that keeps a running count answers at once; otherwise the whole bit array is scanned.
uint64_t set_bits_of(const bloom_filter* f, bool say_hand) {
    if (f->count_bits) return f->bits_set;
    if (say_hand) fputs("Hand calculate\n", stderr);
    return count_set_bits(f->bits, bytes_for_bits(f->m));
}

// The lowest byte goes first on every machine, so a stored filter can be moved between them:
// 0x0102 in four bytes becomes 02 01 00 00.
void put_le(unsigned char* out, uint64_t v, int size) {
    for (int i = 0; i < size; i++)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The inverse of put_le: starts at the highest byte and shifts it up as lower ones follow.
uint64_t get_le(const unsigned char* in, int size) {
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; i--)
        v = (v << 8) | in[i];
    return v;
}

using BitOp = unsigned char (*)(unsigned char, unsigned char);

unsigned char* combine(const unsigned char* a, uint64_t bits_a, const unsigned char* b,
                       uint64_t bits_b, BitOp op) {
    // The sizes are compared in bits, not bytes: 9 and 16 bits both take two bytes but are refused
    // as a pair.
    if (!a || !b || bits_a != bits_b) return nullptr;
    const uint64_t n = bytes_for_bits(bits_a);
    // malloc(0) may return NULL, which would look like a failure, so at least one byte is asked
    // for. The caller frees the result.
    auto* out = static_cast<unsigned char*>(malloc(n ? n : 1));
    if (!out) return nullptr;
    for (uint64_t i = 0; i < n; i++)
        out[i] = op(a[i], b[i]);
    return out;
}

// Bits set in both filters, or -1 when they cannot be compared.
long common_bits(const bloom_filter* a, const bloom_filter* b) {
    // Filters of different sizes put the same item at different positions, so their bits cannot be
    // compared.
    if (!a || !b || a->m != b->m) return -1;
    const uint64_t n = bytes_for_bits(a->m);
    uint64_t c = 0;
    for (uint64_t i = 0; i < n; i++)
        c += std::popcount(static_cast<unsigned>(a->bits[i] & b->bits[i]));
    return static_cast<long>(c);
}

} // namespace

// Hashes the item twice, once with each seed. bloom_position derives all k positions from this
// pair, so an item is hashed twice however large k is.
bloom_hashes bloom_hash(const char* bytes, size_t length, int32_t seed1, int32_t seed2) {
    bloom_hashes h;
    const int len = static_cast<int>(length);
    MurmurHash3_x86_32(bytes, len, static_cast<uint32_t>(seed1), &h.h1);
    MurmurHash3_x86_32(bytes, len, static_cast<uint32_t>(seed2), &h.h2);
    return h;
}

bool bloom_view_check(const bloom_view& view, bloom_hashes h) {
    for (uint64_t i = 0; i < view.k; i++) {
        const uint32_t p = bloom_position(h, i, view.m);
        // The upper bits of the position choose the byte and the low three the bit: position 13 is
        // byte 1, mask 1 << 5. One clear bit proves that the item was not added, so the rest need
        // no look.
        if (!(view.bits[p >> 3] & (1u << (p & 7)))) return false;
    }
    return true;
}

bloom_filter* bloom_new(uint64_t m, uint64_t k, bool count_bits, int32_t seed1, int32_t seed2) {
    // With equal seeds both hashes of an item would be the same, leaving one hash to derive its
    // positions from.
    if (seed1 == seed2) {
        fputs("Cannot create bloom filter with identical seeds.\n", stderr);
        return nullptr;
    }
    // A filter of no bits has no position to reduce a hash to.
    if (m == 0 || bytes_for_bits(m) > SIZE_MAX) return nullptr;
    auto* f = static_cast<bloom_filter*>(malloc(sizeof(bloom_filter)));
    if (!f) return nullptr;
    // Zeroed memory is an empty filter and agrees with the `bits_set` of 0 below.
    f->bits = static_cast<unsigned char*>(calloc(bytes_for_bits(m), 1));
    if (!f->bits) {
        free(f);
        return nullptr;
    }
    f->m = m;
    f->k = k;
    f->count_bits = count_bits;
    f->bits_set = 0;
    f->seed1 = seed1;
    f->seed2 = seed2;
    return f;
}

void bloom_free(bloom_filter* filter) {
    if (!filter) return;
    free(filter->bits);
    free(filter);
}

size_t bloom_data_size_bytes(const bloom_filter* filter) {
    return filter ? bytes_for_bits(filter->m) : 0;
}

void bloom_add(bloom_filter* filter, const char* bytes, long length) {
    const size_t n = length_of(bytes, length);
    // Empty items are not recorded; bloom_check has its own answer for them.
    if (!filter || n == 0) return;
    const bloom_hashes h = bloom_hash(bytes, n, filter->seed1, filter->seed2);
    for (uint64_t i = 0; i < filter->k; i++) {
        const uint32_t p = bloom_position(h, i, filter->m);
        unsigned char& byte = filter->bits[p >> 3];
        const unsigned char bit = static_cast<unsigned char>(1u << (p & 7));
        // Only a bit that was clear is counted, so adding an item twice, or two positions that
        // coincide, does not raise `bits_set` above the real number of set bits.
        if (!(byte & bit)) {
            byte |= bit;
            if (filter->count_bits) filter->bits_set++;
        }
    }
}

int bloom_check(const bloom_filter* filter, const char* bytes, long length) {
    const size_t n = length_of(bytes, length);
    if (!filter) return 0;
    // An empty item, or a filter with no positions to test, has nothing that could rule it out, so
    // the answer is 1. A NULL filter gives 0.
    if (n == 0 || filter->k == 0) return 1;
    return bloom_view_check(bloom_view_of(*filter),
                            bloom_hash(bytes, n, filter->seed1, filter->seed2));
}

float bloom_error_rate(const bloom_filter* filter) {
    const float ratio =
        static_cast<float>(set_bits_of(filter, true)) / static_cast<float>(filter->m);
    // An item that was not added passes if all k positions happen to be set, each with a chance
    // equal to the filled share: 500 of 1000 bits and k = 3 give 0.5 cubed, 0.125.
    return static_cast<float>(pow(static_cast<double>(ratio), static_cast<double>(filter->k)));
}

float bloom_fill_ratio(const bloom_filter* filter) {
    return static_cast<float>(set_bits_of(filter, true)) / static_cast<float>(filter->m);
}

void bloom_describe(const bloom_filter* filter, bool list_bits) {
    fputs("bloom Filter:\n", stderr);
    if (list_bits)
        for (uint64_t i = 0; i < filter->m; i++)
            if (filter->bits[i >> 3] & (1u << (i & 7)))
                fprintf(stderr, "%d is on\n", static_cast<int>(i));
    // Without a running count, this call and bloom_error_rate below each scan the bits again and
    // each print the hand-count line.
    const double percent = 100.0 * bloom_fill_ratio(filter);
    fprintf(stderr, "%lu bits on of %lu (%.3f%%)\n", static_cast<unsigned long>(filter->bits_set),
            static_cast<unsigned long>(filter->m), percent);
    fprintf(stderr, "Probability of false positive is approximately %f\n",
            static_cast<double>(bloom_error_rate(filter)));
}

long bloom_overlap(const bloom_filter* a, const bloom_filter* b) {
    return common_bits(a, b);
}

double bloom_overlap_normalized(const bloom_filter* a, const bloom_filter* b) {
    const long c = common_bits(a, b);
    // -1 passes on that the filters are missing or differ in size; it cannot be mistaken for a
    // result, as those are 0 or more.
    if (c < 0) return -1.0;
    const uint64_t n = bytes_for_bits(a->m);
    const uint64_t total = count_set_bits(a->bits, n) + count_set_bits(b->bits, n);
    // Two empty filters share nothing: 0, not 0 / 0.
    if (total == 0) return 0.0;
    // Shared bits count twice because each is in both totals: 30 shared between filters of 40 and
    // 60 give 60 / 100 = 0.6, and two equal filters give 1.
    return (2.0 * static_cast<double>(c)) / static_cast<double>(total);
}

double bloom_overlap_cosine(const bloom_filter* a, const bloom_filter* b) {
    const long c = common_bits(a, b);
    if (c < 0) return -1.0;
    const uint64_t n = bytes_for_bits(a->m);
    // Bits set in at least one filter, each counted once even where both have it.
    uint64_t either = 0;
    for (uint64_t i = 0; i < n; i++)
        either += std::popcount(static_cast<unsigned>(a->bits[i] | b->bits[i]));
    if (either == 0) return 0.0;
    return static_cast<double>(c) / sqrt(static_cast<double>(either));
}

DString* bloom_to_data(const bloom_filter* filter) {
    if (!filter) return nullptr;
    DString* out = d_string_new(nullptr);
    if (!out) return nullptr;
    // Starts as zeros, so the bytes no field covers, 17 to 23, are the same in each blob. The
    // offsets must match those in bloom_blob_read_header.
    unsigned char header[BLOOM_BLOB_HEADER] = {};
    put_le(header, filter->m, 8);
    put_le(header + 8, filter->k, 8);
    header[16] = filter->count_bits ? 1 : 0;
    put_le(header + 24, filter->bits_set, 8);
    // The cast keeps the bit pattern of a negative seed; the reader casts back the same way.
    put_le(header + 32, static_cast<uint32_t>(filter->seed1), 4);
    put_le(header + 36, static_cast<uint32_t>(filter->seed2), 4);
    d_string_append_c_array(out, reinterpret_cast<const char*>(header), sizeof header);
    d_string_append_c_array(out, reinterpret_cast<const char*>(filter->bits),
                            bytes_for_bits(filter->m));
    return out;
}

std::optional<bloom_blob_header> bloom_blob_read_header(const void* bytes, size_t length) {
    if (!bytes || length < BLOOM_BLOB_HEADER) return std::nullopt;
    const auto* b = static_cast<const unsigned char*>(bytes);
    bloom_blob_header h;
    h.m = get_le(b, 8);
    h.k = get_le(b + 8, 8);
    h.count_bits = b[16] != 0;
    h.bits_set = get_le(b + 24, 8);
    h.seed1 = static_cast<int32_t>(static_cast<uint32_t>(get_le(b + 32, 4)));
    h.seed2 = static_cast<int32_t>(static_cast<uint32_t>(get_le(b + 36, 4)));
    // These values come from the blob. No bits would leave no position to reduce a hash to, no
    // positions would let every check succeed, and the cap on k bounds the work of one check.
    if (h.m == 0 || h.k == 0 || h.k > BLOOM_MAX_STORED_K) return std::nullopt;
    // The length check above keeps the subtraction from wrapping. Extra bytes after the bits are
    // accepted and ignored.
    if (bytes_for_bits(h.m) > length - BLOOM_BLOB_HEADER) return std::nullopt;
    return h;
}

std::optional<bloom_view> bloom_view_of_blob(const void* bytes, size_t length) {
    const auto h = bloom_blob_read_header(bytes, length);
    if (!h) return std::nullopt;
    // The view points into the caller's bytes without copying them, so they must stay in place and
    // unchanged while it is used.
    return bloom_view{h->m, h->k, h->seed1, h->seed2,
                      static_cast<const unsigned char*>(bytes) + BLOOM_BLOB_HEADER};
}

// Unlike bloom_view_of_blob this copies the bits, so the blob may be freed afterwards; the filter
// is released with bloom_free.
bloom_filter* bloom_from_data(const void* bytes, size_t length) {
    const auto h = bloom_blob_read_header(bytes, length);
    if (!h) return nullptr;
    auto* f = static_cast<bloom_filter*>(malloc(sizeof(bloom_filter)));
    if (!f) return nullptr;
    const uint64_t n = bytes_for_bits(h->m);
    f->bits = static_cast<unsigned char*>(malloc(n));
    if (!f->bits) {
        free(f);
        return nullptr;
    }
    // The header check has made sure that this many bytes follow the header.
    memcpy(f->bits, static_cast<const unsigned char*>(bytes) + BLOOM_BLOB_HEADER, n);
    f->m = h->m;
    f->k = h->k;
    f->count_bits = h->count_bits;
    f->bits_set = h->bits_set;
    f->seed1 = h->seed1;
    f->seed2 = h->seed2;
    return f;
}

bool bloom_write_to_file(const bloom_filter* filter, const char* path) {
    if (!filter || !path) return false;
    DStringPtr blob(bloom_to_data(filter));
    if (!blob) return false;
    FILE* file = fopen(path, "wb");
    if (!file) {
        perror(path);
        return false;
    }
    // A full disk shows at the write or only when the buffer is flushed at the close.
    const bool written = fwrite(blob->text, 1, blob->length, file) == blob->length;
    // The file is closed even after a short write, so the handle is not leaked.
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        perror(path);
        return false;
    }
    return true;
}

// For callers that do not need the result; a failure to open or write has already been printed by
// perror.
void bloom_save_to_file(const bloom_filter* filter, const char* path) {
    bloom_write_to_file(filter, path);
}

bloom_filter* bloom_load_from_file(const char* path) {
    if (!path) return nullptr;
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    // Read raw: a blob may begin with bytes that look like a byte-order mark.
    DStringPtr data = make_d_string();
    char block[4096];
    size_t got;
    // fread gives 0 at the end and on an error alike. A blob cut short is then refused by
    // bloom_from_data, as its bits are fewer than its header calls for.
    while (data && (got = fread(block, 1, sizeof block, file)) > 0)
        d_string_append_c_array(data.get(), block, got);
    fclose(file);
    if (!data || data->length == 0) return nullptr;
    return bloom_from_data(data->text, data->length);
}

// The three operations differ only in the lambda given to `combine`; it captures nothing and so
// converts to the plain function pointer. For the bytes 1100 and 1010, AND gives 1000, OR 1110 and
// XOR 0110.
unsigned char* bit_and(const unsigned char* a, uint64_t bits_a, const unsigned char* b,
                       uint64_t bits_b) {
    return combine(a, bits_a, b, bits_b, [](unsigned char x, unsigned char y) {
        return static_cast<unsigned char>(x & y);
    });
}

unsigned char* bit_or(const unsigned char* a, uint64_t bits_a, const unsigned char* b,
                      uint64_t bits_b) {
    return combine(a, bits_a, b, bits_b, [](unsigned char x, unsigned char y) {
        return static_cast<unsigned char>(x | y);
    });
}

// A set bit marks a position where the inputs differ, so hamming_weight of the result gives their
// distance in bits.
unsigned char* bit_xor(const unsigned char* a, uint64_t bits_a, const unsigned char* b,
                       uint64_t bits_b) {
    return combine(a, bits_a, b, bits_b, [](unsigned char x, unsigned char y) {
        return static_cast<unsigned char>(x ^ y);
    });
}

int hamming_64(uint64_t word) {
    return std::popcount(word);
}

long hamming_weight(const unsigned char* bytes, size_t count) {
    // -1 tells "no bytes to count" from a count of 0, which means that no bit is set.
    if (!bytes || count == 0) return -1;
    return static_cast<long>(count_set_bits(bytes, count));
}
