// SPDX-License-Identifier: MIT
#include "search/worker_threads.h"

namespace zephnote::search {

WorkerThreads::~WorkerThreads() {
    {
        // The flag is set under the lock so that a helper between testing its wait condition and
        // falling asleep can't miss the wake.
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerThreads::start(size_t helpers, const std::function<void(size_t)>& work, bool all) {
    {
        std::lock_guard hold(mutex_);
        while (threads_.size() < helpers) {
            // Slot 0 is the calling thread, so kept threads count from 1; a later run asking for
            // fewer leaves the rest asleep or skipping.
            const size_t index = threads_.size() + 1;
            threads_.emplace_back([this, index] { serve(index); });
        }
        work_ = &work;
        helpers_ = helpers;
        waited_for_ = all ? helpers : 0;
        running_ = 0;
        joining_ = true;
        // A new thread starts with seen at 0 and can't take the lock before this step, so it finds
        // a run waiting even if it misses the notify.
        generation_++;
    }
    if (helpers) wake_.notify_all();
}

void WorkerThreads::run(size_t helpers, const std::function<void(size_t)>& work) {
    start(helpers, work, true);
    work(0);
    std::unique_lock hold(mutex_);
    done_.wait(hold, [&] { return waited_for_ == 0 && running_ == 0; });
    joining_ = false;
    work_ = nullptr;
}

void WorkerThreads::share(size_t helpers, const std::function<void(size_t)>& work) {
    start(helpers, work, false);
    work(0);
    std::unique_lock hold(mutex_);
    joining_ = false; // the pool is empty: helpers that wake from now on skip this run
    done_.wait(hold, [&] { return running_ == 0; });
    work_ = nullptr;
}

void WorkerThreads::serve(size_t index) {
    uint64_t seen = 0;
    std::unique_lock hold(mutex_);
    while (true) {
        wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        // A helper that slept through several runs sees only the latest, since seen jumps straight
        // to the current number.
        if (index > helpers_ || !joining_) continue; // not wanted this run, or too late
        if (waited_for_ > 0) waited_for_--;
        running_++;
        // The reference outlives the unlock: running_ was raised under the lock, and the caller
        // can't return and drop the function until it falls to 0.
        const std::function<void(size_t)>& work = *work_;
        hold.unlock();
        work(index);
        hold.lock();
        // One notify is enough, as runs are serialised and only their caller waits on done_.
        if (--running_ == 0 && waited_for_ == 0) done_.notify_one();
    }
}

} // namespace zephnote::search
