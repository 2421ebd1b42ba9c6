// SPDX-License-Identifier: MIT
// A paged cache over one SQLite query: the table model behind every SQLite-backed
// list. It knows the query's row count and column metadata and holds one page of at
// most 200 consecutive rows as typed cells; a row outside the page fetches a new page
// starting at that row. In outline mode the WHERE text is a sub-query template with
// one "%s" for the parent clause.
//
// Changes to the database reach the cache through SQLite's update hook, shared by all
// caches of a connection in a chain. The writing thread only marks the cache stale and,
// once per change episode, queues one invalidation for a background worker and calls
// the owner back once: a transaction of thousands of rows costs one invalidation and
// one reload per cache, however many rows change. A stale cache never serves its old
// page: every read revalidates first, so a reload after the callback sees the change.
//
// Threads: operations take the process-wide cache lock. A pointer returned by
// sqlite_cached_retrieval points into the page, which the worker may free: use it
// only while holding the lock (CachedQueryLock), or use the copying reads.
// The change callback runs on the writing thread inside SQLite; it must only schedule
// work (a reload), never call back into a cache.
#pragma once

#include "appcore/sqlite_util.h"

#include <pthread.h>
#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct cache_invalidation;

struct sqlite_cached_query {
    sqlite3* db;          // not owned
    int64_t window_start; // first row held
    int16_t page_size;    // rows per page: 200
    int64_t row_count;    // -1: not counted
    int64_t window_rows;  // rows held in `cells`
    char* select_list;
    char* table;
    char* where_clause;  // flat: "WHERE ..."; outline: sub-query template with one "%s"
    char* order_clause;  // "ORDER BY ..." or empty
    char* parent_clause; // outline: replaces "%s"; absent means "parent is NULL"
    int32_t outline;
    int32_t column_count; // -1: metadata not read
    char** column_names;
    sqlite_column_kind* column_types;
    char** column_decltypes;
    sqlite_cell* cells; // the page, row after row
    int64_t cell_count;
    int32_t page_columns; // cells per row of the held page
    void (*change_callback)(void*);
    void* change_data;
    sqlite_cached_query* next; // next cache in the connection's update-hook chain

    bool in_chain;
    bool columns_stale;               // outline mode: metadata to read again before use
    std::atomic<bool> stale;          // a change happened since the last read
    std::atomic<bool> reload_pending; // the owner was called back and has not read since
    std::shared_ptr<cache_invalidation> invalidation;
};

// Creation and release.
sqlite_cached_query* sqlite_cached_query_new(sqlite3* db, const char* select_list,
                                             const char* table, const char* where,
                                             const char* order);
// Leaves the hook chain, cancels a queued invalidation and releases everything.
void sqlite_cached_query_free(sqlite_cached_query* cache);

// Reading the query.
sqlite3* sqlite_cached_query_db(sqlite_cached_query* cache);
const char* sqlite_cached_query_from(sqlite_cached_query* cache);
// The paged SELECT (free with sqlite3_free).
char* sqlite_cached_query_query(sqlite_cached_query* cache);
int64_t sqlite_cached_query_row_count(sqlite_cached_query* cache);
int32_t sqlite_cached_query_column_count(sqlite_cached_query* cache);
// New copies of the names (caller frees each and the array).
char** sqlite_cached_query_column_names(sqlite_cached_query* cache, int32_t* count);
// The cache's own arrays, valid until the cache's next operation.
sqlite_column_kind* sqlite_cached_query_column_types(sqlite_cached_query* cache);
char** sqlite_cached_query_column_decltypes(sqlite_cached_query* cache);
int sqlite_cached_query_load_columns(sqlite_cached_query* cache);
void sqlite_cached_query_clean_columns(sqlite_cached_query* cache);
// The cells of row `row` inside the page: hold CachedQueryLock while using them.
sqlite_cell* sqlite_cached_retrieval(sqlite_cached_query* cache, int64_t row);
// A deep copy of row `row` (column count cells): release with
// sqlite_value_array_data_free and free.
sqlite_cell* sqlite_cached_retrieval_copy(sqlite_cached_query* cache, int64_t row);
// A new cell array for the row with this rowid; the cache's page is untouched.
sqlite_cell* sqlite_cached_retrieve_pk(sqlite_cached_query* cache, uint64_t rowid);
int64_t sqlite_cached_query_row_number(sqlite_cached_query* cache, int64_t rowid);
int64_t sqlite_cached_query_child_rank(sqlite_cached_query* cache, int64_t rowid,
                                       const char* where);

// Changing the query; each change resets the cache.
void sqlite_cached_query_set_where(sqlite_cached_query* cache, const char* where, int outline);
void sqlite_cached_query_set_parent(sqlite_cached_query* cache, const char* parent);
void sqlite_cached_query_update_sorting(sqlite_cached_query* cache, const char* order);
void sqlite_cached_query_set_from(sqlite_cached_query* cache, const char* table);
void sqlite_cached_query_set_db(sqlite_cached_query* cache, sqlite3* db);
// Synchronous: drops the page and counts again. Asynchronous: marks the cache stale
// and queues one invalidation on the worker.
void sqlite_cached_query_reset(sqlite_cached_query* cache, int asynchronous);
// The invalidation step: drops the page and the count (outline: also the metadata).
void reset_helper(sqlite_cached_query* cache);
// The worker's invalidation of a cache, under the cache lock.
void defered_reset_helper(sqlite_cached_query* cache);
// New texts (free with free()), or null.
char* combined_where_parent(const char* where_template, const char* parent);
char* insert_parent_in_where(const char* text, const char* where_template);

// Outline children.
int64_t sqlite_cached_children_count(sqlite_cached_query* cache, const char* parent);
sqlite_cell* sqlite_cached_children_retrieval(sqlite_cached_query* cache, int64_t row,
                                              const char* parent);
sqlite_cell* sqlite_cached_children_retrieval_copy(sqlite_cached_query* cache, int64_t row,
                                                   const char* parent);

// Search over the cache's columns (results freed with free()).
char* query_to_where(sqlite_cached_query* cache, const char* text, size_t length, bool force_text);
char* query_to_recursive_where(sqlite_cached_query* cache, const char* text, size_t length,
                               const char* tree_table, const char* parent_column,
                               const char* key_column, const char* expanded_column,
                               bool force_text);

// Change tracking.
void sqlite_cached_query_set_callback(sqlite_cached_query* cache, void (*function)(void*),
                                      void* data);
void sqlite_cached_query_remove_callback(sqlite_cached_query* cache);
void sqlite_cached_query_disable_callback(sqlite_cached_query* cache);
void sqlite_cached_query_restore_callback(sqlite_cached_query* cache);
// A change the update hook cannot see (values the query reads through an SQL function,
// such as the search index's unwritten matches): the cache is told as the hook would
// tell it, stale at once and its owner called back once.
void sqlite_cached_query_note_change(sqlite_cached_query* cache);
// Runs `sql` without this cache noticing; the connection's other caches do.
void sqlite_cached_query_exec_without_callback(sqlite_cached_query* cache, const char* sql);
// The function registered with SQLite's update hook.
void callback(void* cache, int operation, const char* database, const char* table,
              sqlite3_int64 rowid);
// The cache lock (recursive, process-wide).
pthread_mutex_t* event_log_global_mutex();
void test_function();

// Holds the cache lock for a scope.
class CachedQueryLock {
  public:
    CachedQueryLock() { pthread_mutex_lock(event_log_global_mutex()); }
    ~CachedQueryLock() { pthread_mutex_unlock(event_log_global_mutex()); }
    CachedQueryLock(const CachedQueryLock&) = delete;
    CachedQueryLock& operator=(const CachedQueryLock&) = delete;
};

struct CachedQueryDeleter {
    void operator()(sqlite_cached_query* c) const { sqlite_cached_query_free(c); }
};
using CachedQueryPtr = std::unique_ptr<sqlite_cached_query, CachedQueryDeleter>;
