// SPDX-License-Identifier: MIT
// The paged query cache over a 100,000-row notes table: counting the rows, fetching
// the first page, and paging again after one row changes (the update hook marks the
// cache stale; the next read counts and fetches anew).
#include "appcore/sqlite_cached_query.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kRows = 100000;

sqlite3* notes_db() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open_v2(":memory:", &d,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr);
        std::string fill =
            "CREATE TABLE notes (key TEXT, title TEXT, modified INTEGER);"
            "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < " +
            std::to_string(kRows) +
            ") INSERT INTO notes SELECT 'note-' || i || '.md', 'Title of note ' || i, "
            "(i * 7919) % 100003 FROM c;";
        sqlite3_exec(d, fill.c_str(), nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

// Order 0: by rowid; 1: by the unindexed modification time (a sort per fetch).
const char* order_for(int64_t arg) {
    return arg ? "ORDER BY modified DESC" : "ORDER BY rowid";
}

CachedQueryPtr make_cache(int64_t order, const char* where = nullptr) {
    return CachedQueryPtr(sqlite_cached_query_new(notes_db(), "rowid, key, title, modified",
                                                  "notes", where, order_for(order)));
}

void BM_Count(benchmark::State& state) {
    CachedQueryPtr c = make_cache(0, state.range(0) ? "WHERE title LIKE '%99%'" : nullptr);
    for (auto _ : state) {
        sqlite_cached_query_reset(c.get(), 0); // drops the page and counts again
        benchmark::DoNotOptimize(c->row_count);
    }
    state.SetLabel(state.range(0) ? "filtered" : "all rows");
}
BENCHMARK(BM_Count)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FirstPage(benchmark::State& state) {
    CachedQueryPtr c = make_cache(state.range(0));
    for (auto _ : state) {
        reset_helper(c.get());
        sqlite_cell* row = sqlite_cached_retrieval_copy(c.get(), 0);
        benchmark::DoNotOptimize(row);
        sqlite_value_array_data_free(row, 4);
        free(row);
    }
    state.SetLabel(order_for(state.range(0)));
}
BENCHMARK(BM_FirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RepageAfterOneChange(benchmark::State& state) {
    CachedQueryPtr c = make_cache(state.range(0));
    int calls = 0;
    sqlite_cached_query_set_callback(
        c.get(), [](void* n) { ++*static_cast<int*>(n); }, &calls);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(notes_db(), "UPDATE notes SET title = title WHERE rowid = ?1", -1, &update,
                       nullptr);
    int64_t rowid = 1;
    for (auto _ : state) {
        sqlite3_bind_int64(update, 1, rowid++ % kRows + 1);
        sqlite3_step(update);
        sqlite3_reset(update);
        sqlite_cell* row = sqlite_cached_retrieval_copy(c.get(), 100);
        benchmark::DoNotOptimize(row);
        sqlite_value_array_data_free(row, 4);
        free(row);
    }
    sqlite3_finalize(update);
    state.counters["callbacks_per_change"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations());
    state.SetLabel(order_for(state.range(0)));
}
BENCHMARK(BM_RepageAfterOneChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A transaction that changes 1,000 rows, then one read: the cost of the hook per row
// and of the single coalesced invalidation.
void BM_ThousandRowTransaction(benchmark::State& state) {
    CachedQueryPtr c = make_cache(0);
    int calls = 0;
    sqlite_cached_query_set_callback(
        c.get(), [](void* n) { ++*static_cast<int*>(n); }, &calls);
    for (auto _ : state) {
        sqlite3_exec(notes_db(), "UPDATE notes SET title = title WHERE rowid <= 1000;", nullptr,
                     nullptr, nullptr);
        sqlite_cell* row = sqlite_cached_retrieval_copy(c.get(), 0);
        benchmark::DoNotOptimize(row);
        sqlite_value_array_data_free(row, 4);
        free(row);
    }
    state.counters["callbacks_per_transaction"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThousandRowTransaction)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
