// SPDX-License-Identifier: MIT
#include "platform/background_pool.h"

namespace platform {

BackgroundPool::BackgroundPool(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

BackgroundPool::~BackgroundPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void BackgroundPool::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(work));
        ++unfinished_;
    }
    wake_.notify_one();
}

void BackgroundPool::drain() {
    // Items run in parallel, so "everything queued before" is only known once the pool
    // is idle: wait for that (later work delays the return, it is never skipped).
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return unfinished_ == 0; });
}

void BackgroundPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        auto work = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        if (--unfinished_ == 0) idle_.notify_all();
    }
}

} // namespace platform
