// SPDX-License-Identifier: MIT
// Memory for the records of one history entry (its patches, their diffs and the diffs'
// texts), taken from blocks in order and given back all at once when the entry goes. A
// command over a thousand ranges records three thousand records and texts: one malloc
// each, and as many frees later, cost it more than the rest of its recording.
#pragma once

#include <cstddef>
#include <cstdint>

struct record_pool;

// An empty pool; NULL when out of memory.
record_pool* record_pool_new();
// Frees the pool and every block it holds; NULL is ignored.
void record_pool_free(record_pool* pool);
// `bytes` of memory, aligned for any record, living until the pool is freed; NULL when out
// of memory.
void* record_pool_take(record_pool* pool, size_t bytes);
// The blocks of `from` go to `into` and `from` is freed: what lived in either lives on
// until `into` is freed. With `into` NULL, nothing happens.
void record_pool_adopt(record_pool* into, record_pool* from);
// Bytes of the blocks the pool holds (for tests).
uint64_t record_pool_size(const record_pool* pool);
