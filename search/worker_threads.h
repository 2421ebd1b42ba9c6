// SPDX-License-Identifier: MIT
// Threads kept from one search to the next. A phrase search reads notes' files on every
// core; starting its threads for each keystroke and letting them go again took about a
// millisecond of the keystroke's own thread at 10,000 notes (each start and each stack
// given back costs a call into the kernel, the latter a flush on every core).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zephnote::search {

class WorkerThreads {
  public:
    // No thread starts before the first run() that asks for one.
    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Calls work(1) … work(helpers) on kept threads (started when fewer are kept) and
    // work(0) on the calling thread, and returns when every call has returned. One run
    // at a time: the caller serialises runs.
    void run(size_t helpers, const std::function<void(size_t)>& work);
    // The same for work the calls take from one pool until it is empty: work(0) on the
    // calling thread, and work(i) on each helper that wakes before work(0) has returned;
    // returns when every call made has returned. A helper that wakes later would find the
    // pool empty and is not waited for: on a machine with no processor free, a woken
    // thread may wait milliseconds for one, and a phrase search waited that long for
    // threads that had nothing left to do.
    void share(size_t helpers, const std::function<void(size_t)>& work);

  private:
    // Wakes the helpers for a run of this work; `all`: every helper must take part.
    void start(size_t helpers, const std::function<void(size_t)>& work, bool all);
    void serve(size_t index);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(size_t)>* work_ = nullptr;
    size_t helpers_ = 0;        // threads 1 … helpers_ take part in this run
    size_t waited_for_ = 0;     // helpers of this run that must take part and have not begun
    size_t running_ = 0;        // helpers of this run inside their work
    bool joining_ = false;      // helpers waking now take part in this run
    uint64_t generation_ = 0;   // one more for each run
    bool stopping_ = false;
};

} // namespace zephnote::search
