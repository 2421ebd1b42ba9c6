// SPDX-License-Identifier: MIT
// The one way to run work on the main (interface) thread. Work runs inline when the
// caller already is the main thread, so there is never a blocking hop from the main
// thread to itself; from other threads it is queued to the main event loop, and
// `runSync` waits for it. Without a QCoreApplication (command-line tools) work runs
// inline.
//
// `drain` is the main thread's safe wait for a serial queue (at window close and quit):
// while it waits it keeps running the work other threads hand to the main thread, so a
// queued save that needs the main thread for a moment cannot deadlock the wait;
// `syncOn` is the same safe wait for one piece of work run on a queue.
#pragma once

#include <functional>

namespace platform {

class SerialQueue;

class MainThread {
public:
    static bool isMainThread();
    static void runSync(const std::function<void()>& work);
    static void runAsync(std::function<void()> work);
    static void drain(SerialQueue& queue);
    // `queue.sync(work)`, safe from the main thread in the same way as drain.
    static void syncOn(SerialQueue& queue, const std::function<void()>& work);
};

} // namespace platform
