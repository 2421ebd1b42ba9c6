// SPDX-License-Identifier: MIT
// A serial queue: one worker thread runs the queued work in order, one item at a time.
// Each subsystem that needs ordered background work owns one, named after its role
// (see queue_names.h), e.g. the folder indexer's "index Q" or a note's "file Q".
//
// `async` queues work and returns; `sync` runs work on the queue and waits for it (run
// inline when the caller already is the queue, so a queue never waits for itself);
// `drain` waits until everything queued before the call has run. The destructor drains
// and then stops the worker, so no queued save is ever dropped.
//
// Work must not throw out of `async` (an escaping exception ends the process, as any
// exception on a thread does); an exception thrown by `sync` work reaches the caller.
//
// A queue made for work the main thread hands off in the middle of a frame (the editor's
// parses and frees) runs as Background: woken by that work, its worker does not take the
// processor from the thread that queued it, and at the lowest weight it runs where a
// processor is free, or takes little of the one it shares. A Normal worker, just woken,
// would often run first on a busy machine, and the frame the main thread was building
// would wait for it; one of equal weight would take half the processor from the next
// tick on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

enum class QueuePriority { Normal, Background };

class SerialQueue {
public:
    explicit SerialQueue(std::string name, QueuePriority priority = QueuePriority::Normal);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }

    void async(std::function<void()> work);
    void sync(const std::function<void()>& work);
    // Waits for the work queued before this call. From the queue's own work it returns
    // at once: everything before the running item has already run.
    void drain();
    // True when called from work running on this queue.
    bool isCurrent() const;
    // Items queued and not yet finished (the running one included), at the moment of the
    // call: for reports on what the queue was doing, not for deciding anything.
    uint64_t unfinished() const;

private:
    void run();

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progress_;
    std::deque<std::function<void()>> jobs_;
    uint64_t queued_ = 0;   // items ever queued
    uint64_t finished_ = 0; // items ever finished
    bool stopping_ = false;
    QueuePriority priority_;
    std::thread thread_; // last: started once the rest is ready
};

} // namespace platform
