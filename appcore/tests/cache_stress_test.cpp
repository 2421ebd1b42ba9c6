// SPDX-License-Identifier: MIT
// Writers, readers and short-lived caches on one connection at once. Run under
// AddressSanitizer with the other tests, and under ThreadSanitizer by scripts/test.
#include "appcore/sqlite_cached_query.h"
#include "cache_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Every row keeps key == "k" || n; a row read whole must show a matching pair.
bool row_is_whole(const sqlite_cell* row) {
    if (row[0].type != SQLITE_TEXT || row[1].type != SQLITE_INTEGER) return false;
    return std::string(row[0].value.text) == "k" + std::to_string(row[1].value.integer);
}

TEST(QueryCacheStress, WritesReadsAndFreesOnSeveralThreads) {
    sqlite3* db = open_memory_db();
    ASSERT_NE(db, nullptr);
    fill_notes(db, 2000);
    std::atomic<int> callbacks{0};
    CachedQueryPtr shared(
        sqlite_cached_query_new(db, "key, n", "notes", nullptr, "ORDER BY rowid"));
    sqlite_cached_query_set_callback(
        shared.get(), [](void* data) { ++*static_cast<std::atomic<int>*>(data); }, &callbacks);

    std::atomic<bool> done{false};
    std::atomic<int> broken_rows{0};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            std::string id = std::to_string((i * 7) % 2000 + 1);
            exec_sql(db, "UPDATE notes SET n = n + 1, key = 'k' || (n + 1) WHERE rowid = " + id);
            if (i % 40 == 0) {
                exec_sql(db, "BEGIN; UPDATE notes SET n = n + 1, key = 'k' || (n + 1) WHERE "
                             "rowid % 10 = 0; COMMIT;");
            }
            if (i % 25 == 0) {
                exec_sql(db, "INSERT INTO notes VALUES ('k-1', -1);");
                exec_sql(db, "DELETE FROM notes WHERE rowid = (SELECT max(rowid) FROM notes);");
            }
        }
        done = true;
    });
    std::thread reader([&] {
        int64_t step = 0;
        while (!done) {
            int64_t count = sqlite_cached_query_row_count(shared.get());
            if (count <= 0) continue;
            int64_t row = (step++ * 373) % count;
            if (sqlite_cell* copy = sqlite_cached_retrieval_copy(shared.get(), row)) {
                if (!row_is_whole(copy)) ++broken_rows;
                sqlite_value_array_data_free(copy, 2);
                free(copy);
            }
            CachedQueryLock lock; // the page may only be read under the cache lock
            if (sqlite_cell* cells = sqlite_cached_retrieval(shared.get(), (row + 1) % count)) {
                if (!row_is_whole(cells)) ++broken_rows;
            }
        }
    });
    std::thread churn([&] {
        // Caches freed while their invalidations may still be queued.
        while (!done) {
            CachedQueryPtr c(
                sqlite_cached_query_new(db, "key, n", "notes", "WHERE n % 3 = 0", "ORDER BY n"));
            sqlite_cached_query_set_callback(
                c.get(), [](void*) {}, nullptr);
            sqlite_cell* copy = sqlite_cached_retrieval_copy(c.get(), 5);
            if (copy) {
                if (!row_is_whole(copy)) ++broken_rows;
                sqlite_value_array_data_free(copy, 2);
                free(copy);
            }
            sqlite_cached_query_reset(c.get(), 1);
        }
    });
    writer.join();
    reader.join();
    churn.join();

    EXPECT_EQ(broken_rows, 0);
    EXPECT_GT(callbacks, 0);
    // After the last write, a read sees the final state.
    int64_t count = sqlite_cached_query_row_count(shared.get());
    EXPECT_EQ(count, 2000);
    shared.reset();
    sqlite3_close(db);
}

} // namespace
