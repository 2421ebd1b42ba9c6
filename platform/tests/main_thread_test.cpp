// SPDX-License-Identifier: MIT
#include "platform/main_thread.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::MainThread;
using platform::SerialQueue;

namespace {

// Runs the main event loop until `done` is set by work that ran on it.
void processEventsUntil(const bool& done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// Both calls run their work before returning when made on the main thread. Had runAsync queued its
// work, the 2 would be missing from the list when it is compared, as no event loop runs here.
TEST(MainThread, InlineWhenAlreadyOnTheMainThread) {
    ASSERT_TRUE(MainThread::isMainThread());
    std::vector<int> order;
    MainThread::runSync([&] { order.push_back(1); });
    MainThread::runAsync([&] { order.push_back(2); });
    order.push_back(3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThread, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
    std::vector<int> order; // touched only on the main thread
    bool done = false;
    bool syncReturnedAfterRunning = false;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isMainThread());
        MainThread::runAsync([&] { order.push_back(1); });
        bool ran = false;
        MainThread::runSync([&] {
            EXPECT_TRUE(MainThread::isMainThread());
            order.push_back(2);
            ran = true;
        });
        // ran is set by the work on the main thread, so copying it straight after runSync shows
        // whether the call waited for that work.
        syncReturnedAfterRunning = ran;
        MainThread::runAsync([&] {
            order.push_back(3);
            // Set in the last piece of work, so the loop below ends after the other two have run.
            // A plain bool is enough, as it is written and read on the main thread.
            done = true;
        });
    });
    // The loop has to run before the join: the worker blocks in runSync until the main thread
    // handles its work, so joining first would leave the two waiting for each other.
    processEventsUntil(done);
    worker.join();
    EXPECT_TRUE(syncReturnedAfterRunning);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThread, DrainFromTheMainThreadDoesNotDeadlockOnWorkThatNeedsIt) {
    SerialQueue fileQueue("file Q");
    std::atomic<int> onMain{0};
    for (int i = 0; i < 3; ++i) {
        fileQueue.async([&] {
            // A save that takes a snapshot on the main thread, as the file manager does.
            MainThread::runSync([&] {
                // Counts a run only if it happened on the main thread, so the 3 expected below
                // checks both the number of runs and where they took place.
                if (MainThread::isMainThread()) ++onMain;
            });
        });
    }
    MainThread::drain(fileQueue); // the plain queue.drain() would wait forever here
    EXPECT_EQ(onMain, 3);
}

TEST(MainThread, SyncPassesOnAnException) {
    bool done = false;
    bool caught = false;
    std::thread worker([&] {
        try {
            // Thrown on the main thread but caught on the worker that made the call, so the
            // exception must be carried across and not escape into the event loop.
            MainThread::runSync([] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        // Posted after the try block, so the main loop is released whether or not the exception
        // arrived, and a failure shows in the check and not as a hang.
        MainThread::runAsync([&] { done = true; });
    });
    processEventsUntil(done);
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(MainThread, SyncOnAQueueFromTheMainThreadDoesNotDeadlockOnWorkThatNeedsIt) {
    SerialQueue engine("engine Q");
    int result = 0;
    // The work runs on the queue's worker while the main thread waits, and that wait must still
    // serve runSync calls coming back to it. syncOn returns after the work, so result can be read
    // without a lock.
    MainThread::syncOn(engine, [&] {
        EXPECT_TRUE(engine.isCurrent());
        MainThread::runSync([&] { result = 42; }); // back to the waiting main thread
    });
    EXPECT_EQ(result, 42);
    EXPECT_THROW(MainThread::syncOn(engine, [] { throw std::runtime_error("x"); }), std::runtime_error);
}
