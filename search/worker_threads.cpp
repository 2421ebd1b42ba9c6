// SPDX-License-Identifier: MIT
#include "search/worker_threads.h"

namespace zephnote::search {

WorkerThreads::~WorkerThreads() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerThreads::run(size_t helpers, const std::function<void(size_t)>& work) {
    {
        std::lock_guard hold(mutex_);
        while (threads_.size() < helpers) {
            const size_t index = threads_.size() + 1;
            threads_.emplace_back([this, index] { serve(index); });
        }
        work_ = &work;
        helpers_ = helpers;
        running_ = helpers;
        generation_++;
    }
    if (helpers) wake_.notify_all();
    work(0);
    std::unique_lock hold(mutex_);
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
        if (index > helpers_) continue; // not wanted this run
        const std::function<void(size_t)>& work = *work_;
        hold.unlock();
        work(index);
        hold.lock();
        if (--running_ == 0) done_.notify_one();
    }
}

} // namespace zephnote::search
