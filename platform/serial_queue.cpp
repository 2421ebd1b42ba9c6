// SPDX-License-Identifier: MIT
#include "platform/serial_queue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <future>

namespace platform {

namespace {
// Linux limits a thread name to 15 bytes and a terminating NUL.
constexpr size_t kThreadNameMax = 15;
// The nice value of a Background worker: the lowest. Its share of a processor that a
// Normal thread also wants is then about 1.5% (scheduler weight 15 against 1024).
constexpr int kBackgroundNice = 19;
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
        // The policy alone only spares the thread that woke the worker at the wake-up: on
        // a machine with no processor free the worker shares that thread's processor from
        // the scheduler's next tick on, at an equal weight, and a command that queued a
        // 10 ms parse near its end waited 10 ms more for it to finish. At the lowest
        // weight the worker runs where a processor is free, or takes little of one.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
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
