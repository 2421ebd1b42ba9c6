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
