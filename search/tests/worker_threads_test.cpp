// SPDX-License-Identifier: MIT
// Kept threads run each part of a run exactly once, the caller's part on the caller, and a
// run returns only when every part has: from one run to the next the threads are reused,
// more started when a run wants more.
#include "search/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

using zephnote::search::WorkerThreads;

TEST(WorkerThreads, EachPartRunsOnceAndTheRunWaitsForAll) {
    WorkerThreads workers;
    const size_t runs[] = {0, 3, 1, 5, 5, 2, 0};
    for (const size_t helpers : runs) {
        std::vector<std::atomic<int>> calls(8);
        std::atomic<int> finished{0};
        std::mutex seen_mutex;
        std::set<std::thread::id> seen;
        const std::thread::id caller = std::this_thread::get_id();
        workers.run(helpers, [&](size_t i) {
            ASSERT_LT(i, calls.size());
            calls[i]++;
            EXPECT_EQ(i == 0, std::this_thread::get_id() == caller) << i;
            {
                std::lock_guard hold(seen_mutex);
                seen.insert(std::this_thread::get_id());
            }
            // The helpers end after the caller's part: the run must still wait for them.
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            finished++;
        });
        EXPECT_EQ(finished.load(), static_cast<int>(helpers + 1)) << helpers;
        EXPECT_EQ(seen.size(), helpers + 1) << helpers;
        for (size_t i = 0; i < calls.size(); i++)
            EXPECT_EQ(calls[i].load(), i <= helpers ? 1 : 0) << helpers << " " << i;
    }
}

// A shared pool is emptied once, by the caller and the helpers that woke in time; share()
// returns only once every call that began has returned, and a helper that wakes after the
// caller's part has ended never calls that run's work (whose captures are gone by then).
TEST(WorkerThreads, ShareWaitsForTheHelpersThatTookPartAndNoOthers) {
    WorkerThreads workers;
    constexpr size_t kRuns = 100;
    struct Seen {
        std::atomic<bool> returned{false};
        std::atomic<int> late{0}, inside{0}, helpers{0};
    };
    std::vector<Seen> seen(kRuns);
    size_t runs_with_helpers = 0;
    for (size_t r = 0; r < kRuns; r++) {
        Seen& run = seen[r];
        const int pool = r % 4 == 3 ? 0 : 256; // an empty pool: the caller is done at once
        std::vector<std::atomic<int>> taken(static_cast<size_t>(pool));
        std::atomic<int> next{0};
        workers.share(4, [&](size_t i) {
            if (run.returned) run.late++;
            run.inside++;
            if (i > 0) run.helpers++;
            // The caller waits a little for a helper to join, so that most runs have one
            // still inside when the caller's part ends.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (i == 0 && pool > 0 && run.helpers == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            for (int item; (item = next++) < pool;)
                taken[static_cast<size_t>(item)]++;
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            run.inside--;
        });
        EXPECT_EQ(run.inside.load(), 0) << r;
        run.returned = true;
        runs_with_helpers += run.helpers > 0;
        for (const std::atomic<int>& t : taken)
            EXPECT_EQ(t.load(), 1) << r;
    }
    // A run that waits for every helper: each has seen every earlier run by its end.
    workers.run(4, [](size_t) {});
    for (size_t r = 0; r < kRuns; r++)
        EXPECT_EQ(seen[r].late.load(), 0) << r;
    EXPECT_GT(runs_with_helpers, 0u);
}
