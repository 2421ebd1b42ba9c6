// SPDX-License-Identifier: MIT
#include "platform/background_pool.h"
#include "platform/queue_names.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <thread>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

using platform::BackgroundPool;
using platform::SerialQueue;

TEST(SerialQueue, RunsWorkInOrderAndDrainWaitsForIt) {
    SerialQueue queue{std::string(platform::kIndexQueueName)};
    EXPECT_EQ(queue.name(), "index Q");
    std::vector<int> order; // touched only by the queue until drain returns
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    // The gate is captured by value as a shared_future, so the work holds its own reference to the
    // shared state.
    queue.async([opened] { opened.wait(); }); // hold the queue so the rest piles up
    // i is copied into each closure, because the loop has moved on by the time the work runs. With
    // the queue held, the 100 items have to wait in line, which is what gives their order a
    // meaning.
    for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
    gate.set_value();
    queue.drain();
    // An assertion and not an expectation, since the loop below would read past the end of a
    // shorter list. After drain returns, the list can be read here without a lock.
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, SyncRunsOnTheQueueAndReturnsAfterIt) {
    SerialQueue queue("file Q");
    std::thread::id ranOn;
    bool before = false;
    queue.async([&] { before = true; });
    queue.sync([&] {
        ranOn = std::this_thread::get_id();
        // The earlier async item must have finished by now, so sync takes its place in line and
        // does not overtake queued work. The plain bool needs no lock, as one worker handles both.
        EXPECT_TRUE(before);
        EXPECT_TRUE(queue.isCurrent());
    });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncFromOwnWorkRunsInlineAndDrainDoesNotWaitForItself) {
    SerialQueue queue("engine Q");
    std::vector<int> order;
    queue.sync([&] {
        order.push_back(1);
        queue.sync([&] { order.push_back(2); }); // would wait for itself if queued
        // The running item is itself part of what drain would wait for, so a drain from the
        // queue's own work has to return instead of blocking forever.
        queue.drain();
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, SyncFromAnotherQueuesWorker) {
    SerialQueue index("index Q"), file("file Q");
    std::atomic<int> result{0};
    // The index worker blocks until the file worker has run the inner item. This works because the
    // queues have separate workers; running inline is reserved for a queue's own work.
    index.async([&] { file.sync([&] { result = 42; }); });
    index.drain();
    EXPECT_EQ(result, 42);
}

TEST(SerialQueue, SyncPassesOnAnExceptionAndTheQueueGoesOn) {
    SerialQueue queue("preview Q");
    // The exception has to leave the worker and reach the caller of sync. If it escaped on the
    // worker itself, the process would end.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("broken"); }), std::runtime_error);
    int after = 0;
    queue.sync([&] { after = 1; });
    EXPECT_EQ(after, 1);
}

TEST(SerialQueue, DestructionRunsWhatIsQueued) {
    // Declared outside the block so that it outlives the queue, whose destructor may still be
    // running items that count it up.
    std::atomic<int> ran{0};
    {
        SerialQueue queue("QuickLook Q");
        for (int i = 0; i < 50; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 50);
}

TEST(SerialQueue, DrainFromManyThreadsAtOnce) {
    SerialQueue queue("file Q");
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
            // Each thread drains after adding its own 100 items, while others may still be adding
            // theirs, so several drains overlap with new work.
            queue.drain();
        });
    }
    for (auto& t : threads) t.join();
    queue.drain();
    EXPECT_EQ(ran, 400);
}

// A Background queue lowers its own worker only, in policy and in weight: set on the wrong
// thread, the main thread that made the queue would lose the processor to every other
// thread instead.
TEST(SerialQueue, OnlyABackgroundQueuesOwnWorkerGivesWayWhenWoken) {
    const int callerBefore = sched_getscheduler(0);
    // getpriority may return -1 as a valid nice value, so errno is cleared first and checked
    // afterwards to tell that from an error.
    errno = 0;
    // On Linux the nice value belongs to the single thread, and gettid names the calling one. The
    // same call inside the queue's work therefore reads the worker's value.
    const int callerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    struct Case {
        platform::QueuePriority priority;
        int workerPolicy;
        // A Normal worker keeps the caller's nice value, whatever the test was started with, while
        // a Background worker goes to 19, the weakest weight there is.
        int workerNice;
    } cases[] = {{platform::QueuePriority::Normal, SCHED_OTHER, callerNice},
                 {platform::QueuePriority::Background, SCHED_BATCH, 19}};
    for (const Case& c : cases) {
        SerialQueue queue("engine Q", c.priority);
        // Neither start value can pass for a real result: -1 is the error return of
        // sched_getscheduler, and nice values run from -20 to 19.
        int seen = -1, nice = -100;
        queue.sync([&] {
            seen = sched_getscheduler(0);
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        EXPECT_EQ(seen, c.workerPolicy);
        EXPECT_EQ(nice, c.workerNice);
        // Checked while the queue still exists, so a change made by mistake to the thread that
        // created it would be seen here.
        EXPECT_EQ(sched_getscheduler(0), callerBefore);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), callerNice);
    }
    EXPECT_EQ(callerBefore, SCHED_OTHER);
}

TEST(BackgroundPool, RunsEverythingInParallelAndDrains) {
    BackgroundPool pool(4);
    EXPECT_EQ(pool.threadCount(), 4u);
    // Four items that each wait for all four to start prove they run side by side.
    std::mutex mutex;
    std::condition_variable started;
    int running = 0;
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i) {
        pool.async([&] {
            std::unique_lock lock(mutex);
            ++running;
            started.notify_all();
            // Waiting releases the mutex, which lets the next item in to count itself. With fewer
            // than four workers running would never reach 4 and the test would hang.
            started.wait(lock, [&] { return running == 4; });
            ++finished;
        });
    }
    // Needed before the checks and also before the end of the scope: the items refer to the mutex
    // and counters by reference, and these are destroyed before the pool, which was declared
    // first.
    pool.drain();
    EXPECT_EQ(finished, 4);
}
