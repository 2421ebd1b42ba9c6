// SPDX-License-Identifier: MIT
// Change tracking of the query caches: the update-hook chain of each connection, the
// dispatch of a change, and the one background worker that drops stale pages.
#include "cache_private.h"

#include "appcore/event_log.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

pthread_mutex_t cache_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
pthread_mutex_t hook_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// One thread for every cache of the process. Each cache has at most one entry in
// the queue, so a burst of changes costs one invalidation per cache.
class InvalidationWorker {
  public:
    // Never destroyed: the thread may still wait when the process exits.
    static InvalidationWorker& shared() {
        static InvalidationWorker* worker = new InvalidationWorker();
        return *worker;
    }

    // False when no thread could be started; the stale flag then does the work at
    // the cache's next read.
    bool post(std::shared_ptr<cache_invalidation> item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            try {
                std::thread(&InvalidationWorker::run, this).detach();
                started_ = true;
            } catch (const std::system_error&) {
                return false;
            }
        }
        queue_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }

  private:
    void run() {
        for (;;) {
            std::shared_ptr<cache_invalidation> item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            item->queued = false;
            pthread_mutex_lock(&cache_mutex);
            if (item->cache) defered_reset_helper(item->cache);
            pthread_mutex_unlock(&cache_mutex);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<cache_invalidation>> queue_;
    bool started_ = false;
};

// Lock order everywhere: cache lock, then the connection's mutex, then the hook
// mutex. SQLite calls the hook with the connection's mutex held, so holding it here
// also keeps any dispatch away from the chain while it changes.
class ChainLock {
  public:
    explicit ChainLock(sqlite3* db) : db_mutex_(sqlite3_db_mutex(db)) {
        sqlite3_mutex_enter(db_mutex_);
        pthread_mutex_lock(&hook_mutex);
    }
    ~ChainLock() {
        pthread_mutex_unlock(&hook_mutex);
        sqlite3_mutex_leave(db_mutex_);
    }
    ChainLock(const ChainLock&) = delete;
    ChainLock& operator=(const ChainLock&) = delete;

  private:
    sqlite3_mutex* db_mutex_;
};

void unlink_locked(sqlite_cached_query* cache) {
    auto* head =
        static_cast<sqlite_cached_query*>(sqlite3_update_hook(cache->db, nullptr, nullptr));
    while (head == cache)
        head = cache->next;
    if (head) {
        for (sqlite_cached_query* p = head; p; p = p->next) {
            if (p->next == cache) p->next = cache->next;
        }
        sqlite3_update_hook(cache->db, callback, head);
    }
    cache->next = nullptr;
    cache->in_chain = false;
}

} // namespace

pthread_mutex_t* event_log_global_mutex() {
    return &cache_mutex;
}

void test_function() {}

void cache_post_invalidation(sqlite_cached_query* cache) {
    if (cache->invalidation->queued.exchange(true)) return;
    if (!InvalidationWorker::shared().post(cache->invalidation)) {
        cache->invalidation->queued = false;
    }
}

void cache_link(sqlite_cached_query* cache) {
    if (!cache->db) return;
    ChainLock lock(cache->db);
    if (cache->in_chain) unlink_locked(cache);
    cache->next =
        static_cast<sqlite_cached_query*>(sqlite3_update_hook(cache->db, callback, cache));
    cache->in_chain = true;
}

void cache_unlink(sqlite_cached_query* cache) {
    if (!cache->db || !cache->in_chain) return;
    ChainLock lock(cache->db);
    unlink_locked(cache);
}

void callback(void* arg, int, const char*, const char*, sqlite3_int64) {
    pthread_mutex_lock(&hook_mutex);
    // Newest registration first. Marking stale comes before the owner's callback, so
    // a reload that the callback schedules always reads the changed rows.
    for (auto* cache = static_cast<sqlite_cached_query*>(arg); cache; cache = cache->next) {
        if (!cache->stale.exchange(true)) cache_post_invalidation(cache);
        if (cache->change_callback && !cache->reload_pending.exchange(true)) {
            cache->change_callback(cache->change_data);
        }
    }
    pthread_mutex_unlock(&hook_mutex);
}

void sqlite_cached_query_note_change(sqlite_cached_query* cache) {
    if (!cache) return;
    pthread_mutex_lock(&hook_mutex);
    if (!cache->stale.exchange(true)) cache_post_invalidation(cache);
    if (cache->change_callback && !cache->reload_pending.exchange(true)) {
        cache->change_callback(cache->change_data);
    }
    pthread_mutex_unlock(&hook_mutex);
}

void sqlite_cached_query_set_callback(sqlite_cached_query* cache, void (*function)(void*),
                                      void* data) {
    if (!cache || !cache->db) return;
    ChainLock lock(cache->db);
    cache->change_callback = function;
    cache->change_data = data;
    cache_link(cache); // takes it out first when it is already in the chain
}

void sqlite_cached_query_remove_callback(sqlite_cached_query* cache) {
    if (!cache) return;
    CacheLockGuard guard;
    cache_unlink(cache);
    cache->change_callback = nullptr;
    cache->change_data = nullptr;
}

void sqlite_cached_query_disable_callback(sqlite_cached_query* cache) {
    if (!cache) return;
    CacheLockGuard guard;
    cache_unlink(cache);
}

void sqlite_cached_query_restore_callback(sqlite_cached_query* cache) {
    if (!cache) return;
    CacheLockGuard guard;
    cache_link(cache);
}

void sqlite_cached_query_exec_without_callback(sqlite_cached_query* cache, const char* sql) {
    if (!cache || !cache->db || !sql) return;
    CacheLockGuard guard;
    bool was_linked = cache->in_chain;
    cache_unlink(cache);
    char* message = nullptr;
    if (sqlite3_exec(cache->db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        event_log_add_error(EVENT_DOMAIN_SQLITE, message ? message : sqlite3_errmsg(cache->db),
                            nullptr);
    }
    sqlite3_free(message);
    if (was_linked) cache_link(cache);
}
