// SPDX-License-Identifier: MIT
#include "textengine/record_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// The first block is small, as most entries hold one keystroke (a patch, two diffs and a
// few bytes, about 150 bytes); each next one is as large as the pool so far, so that a
// command's thousand changes take a handful of blocks, up to the cap.
constexpr size_t kFirstBlockBytes = 256;
// Larger blocks would save nothing worth their unused tail. A record larger than this (a
// long text) has a block of its own size.
constexpr size_t kLargestBlockBytes = 64 * 1024;

constexpr size_t kAlignment = alignof(std::max_align_t);

size_t aligned(size_t n) {
    return (n + kAlignment - 1) & ~(kAlignment - 1);
}

struct Block {
    Block* older;
    size_t size, used;
    // The memory given out follows the header.
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this) + aligned(sizeof(Block)); }
};

} // namespace

struct record_pool {
    Block* newest = nullptr; // the block memory is taken from; the others are full
    uint64_t total = 0;      // bytes of all blocks
};

record_pool* record_pool_new() {
    return new (std::nothrow) record_pool;
}

void record_pool_free(record_pool* pool) {
    if (!pool) return;
    for (Block* b = pool->newest; b;) {
        Block* older = b->older;
        free(b);
        b = older;
    }
    delete pool;
}

void* record_pool_take(record_pool* pool, size_t bytes) {
    if (!pool) return nullptr;
    bytes = aligned(bytes == 0 ? 1 : bytes);
    Block* b = pool->newest;
    if (!b || b->size - b->used < bytes) {
        const size_t grown = std::clamp<size_t>(pool->total, kFirstBlockBytes, kLargestBlockBytes);
        const size_t size = std::max(bytes, grown);
        auto* fresh = static_cast<Block*>(malloc(aligned(sizeof(Block)) + size));
        if (!fresh) return nullptr;
        fresh->size = size;
        fresh->used = 0;
        // A block with room left stays the one taken from; the fresh one goes behind it
        // when it is a single large record that fills it.
        if (b && size == bytes && b->size - b->used >= kFirstBlockBytes) {
            fresh->older = b->older;
            b->older = fresh;
            fresh->used = size;
            pool->total += size;
            return fresh->bytes();
        }
        fresh->older = b;
        pool->newest = b = fresh;
        pool->total += size;
    }
    void* out = b->bytes() + b->used;
    b->used += bytes;
    return out;
}

void record_pool_adopt(record_pool* into, record_pool* from) {
    if (!into || !from || into == from) return;
    if (Block* oldest = from->newest) {
        while (oldest->older)
            oldest = oldest->older;
        // The adopted blocks go behind the one memory is taken from: they are full, or
        // nearly, as far as this pool knows.
        if (into->newest) {
            oldest->older = into->newest->older;
            into->newest->older = from->newest;
        } else {
            into->newest = from->newest;
        }
        into->total += from->total;
    }
    from->newest = nullptr;
    delete from;
}

uint64_t record_pool_size(const record_pool* pool) {
    return pool ? pool->total : 0;
}
