// SPDX-License-Identifier: MIT
// Internals shared by the query cache's files.
#pragma once

#include "appcore/sqlite_cached_query.h"

#include <atomic>

// What a queued invalidation refers to. Freeing the cache clears `cache` under the
// cache lock, which cancels an invalidation still waiting in the queue.
struct cache_invalidation {
    sqlite_cached_query* cache = nullptr;
    std::atomic<bool> queued{false};
};

// Queues one invalidation of the cache for the worker (nothing when one is queued).
void cache_post_invalidation(sqlite_cached_query* cache);
// Registers the cache as head of its connection's hook chain, or takes it out.
void cache_link(sqlite_cached_query* cache);
void cache_unlink(sqlite_cached_query* cache);
// Drops the held page and the count (the worker's share of an invalidation).
void cache_drop_page(sqlite_cached_query* cache);

class CacheLockGuard {
  public:
    CacheLockGuard() { pthread_mutex_lock(event_log_global_mutex()); }
    ~CacheLockGuard() { pthread_mutex_unlock(event_log_global_mutex()); }
    CacheLockGuard(const CacheLockGuard&) = delete;
    CacheLockGuard& operator=(const CacheLockGuard&) = delete;
};
