// SPDX-License-Identifier: MIT
#include "platform/serial_queue.h"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <future>

namespace platform {

namespace {
// Linux limits a thread name to 15 bytes and a terminating NUL.
constexpr size_t kThreadNameMax = 15;
} // namespace

SerialQueue::SerialQueue(std::string name, QueuePriority priority)
    : name_(std::move(name)), priority_(priority), thread_([this] { run(); }) {
    pthread_setname_np(thread_.native_handle(), name_.substr(0, kThreadNameMax).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join(); // the worker empties the queue before it stops
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(work));
        ++queued_;
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::packaged_task<void()> task(work);
    auto done = task.get_future();
    async([&task] { task(); });
    done.get(); // rethrows what the work threw
}

void SerialQueue::drain() {
    if (isCurrent()) return;
    std::unique_lock lock(mutex_);
    const uint64_t target = queued_;
    progress_.wait(lock, [&] { return finished_ >= target; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

uint64_t SerialQueue::unfinished() const {
    std::lock_guard lock(mutex_);
    return queued_ - finished_;
}

void SerialQueue::run() {
    if (priority_ == QueuePriority::Background) {
        // Only this thread's policy changes; where it is refused the worker runs as a
        // Normal one would, which is slower to hand the processor back but no less right.
        sched_param param{};
        (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return; // stopping, and nothing left
        auto work = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        work();
        work = nullptr; // release captures before reporting progress
        lock.lock();
        ++finished_;
        progress_.notify_all();
    }
}

} // namespace platform
