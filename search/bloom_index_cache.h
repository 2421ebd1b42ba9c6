// SPDX-License-Identifier: MIT
// An in-memory copy of an index's BINDEX rows (rowid, key, filter, match) kept by each
// connection, so that a keystroke's search tests and marks every note without reading
// every filter back out of SQLite.
//
// The copy follows every change to the table: temporary triggers of the connection tell
// it which rows its own statements inserted, deleted or changed (keys, filters, rowids),
// the connection's pre-update hook which rows they gave another match, and those rows
// are read again before the next search; a change of the schema
// (including a backup copied into the connection), a commit by another connection, or a
// rolled-back transaction that the copy had already followed makes it read the whole
// table again. It lives as long as the connection: closing the connection frees it.
#pragma once

#include "search/bloom_view.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>

struct bloom_index_cache;

struct bloom_index_cached_row {
    int64_t rowid;
    const char* key;                  // NULL when the row has none
    std::optional<bloom_view> filter; // nothing when the blob is no filter
    int64_t match;
};

// The connection's copy, brought up to date; made (and the whole table read) on first use.
// NULL when the connection cannot keep one (no BINDEX table, no temporary schema); the
// caller then reads the table itself. Call with the connection's mutex held
// (BloomIndexCacheLock), which also keeps other threads' statements out while the copy
// is used.
bloom_index_cache* bloom_index_cache_for(sqlite3* db);

// The rows in rowid order, as the table holds them: how many, and row i.
size_t bloom_index_cache_size(const bloom_index_cache* cache);
bloom_index_cached_row bloom_index_cache_row(const bloom_index_cache* cache, size_t i);

// Writes `match` of many rows, given in rowid order; the copy takes the values when
// SQLite stored them. The first failure, or SQLITE_DONE.
struct bloom_index_match_change {
    int64_t rowid;
    int64_t match;
};
int bloom_index_cache_set_matches(bloom_index_cache* cache, const bloom_index_match_change* changes,
                                  size_t count);

// Ends a use of the copy: remembers the transaction state it followed, so that rolling
// that back is noticed.
void bloom_index_cache_done(bloom_index_cache* cache);

// Holds the connection's mutex (recursive in SQLite) for the scope.
class BloomIndexCacheLock {
  public:
    explicit BloomIndexCacheLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) {
        sqlite3_mutex_enter(mutex_);
    }
    ~BloomIndexCacheLock() { sqlite3_mutex_leave(mutex_); }
    BloomIndexCacheLock(const BloomIndexCacheLock&) = delete;
    BloomIndexCacheLock& operator=(const BloomIndexCacheLock&) = delete;

  private:
    sqlite3_mutex* mutex_;
};
