// SPDX-License-Identifier: MIT
#include "platform/main_thread.h"

#include "platform/serial_queue.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Work handed to the main thread, in the order it was handed over. A posted event asks
// the main loop to run it; a draining main thread runs it directly.
class MainThreadWork {
public:
    static MainThreadWork& shared() {
        static MainThreadWork work; // the main thread is one per process, so is its inbox
        return work;
    }

    void add(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        arrived_.notify_all();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { runPending(); }, Qt::QueuedConnection);
    }

    void runPending() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    // Runs handed-over work until `done` is set (by the queue's last item).
    void serviceUntil(const std::shared_ptr<bool>& done) {
        std::unique_lock lock(mutex_);
        for (;;) {
            arrived_.wait(lock, [&] { return *done || !jobs_.empty(); });
            if (jobs_.empty()) return; // done, and nothing waits for us
            lock.unlock();
            runPending();
            lock.lock();
        }
    }

    void signal(const std::shared_ptr<bool>& done) {
        {
            std::lock_guard lock(mutex_);
            *done = true;
        }
        arrived_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> jobs_;
};

} // namespace

bool MainThread::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void MainThread::runSync(const std::function<void()>& work) {
    if (isMainThread()) {
        work();
        return;
    }
    std::packaged_task<void()> task(work);
    auto done = task.get_future();
    MainThreadWork::shared().add([&task] { task(); });
    done.get(); // rethrows what the work threw
}

void MainThread::runAsync(std::function<void()> work) {
    if (isMainThread()) {
        work();
        return;
    }
    MainThreadWork::shared().add(std::move(work));
}

void MainThread::drain(SerialQueue& queue) {
    if (!isMainThread() || !QCoreApplication::instance()) {
        queue.drain();
        return;
    }
    auto& inbox = MainThreadWork::shared();
    auto done = std::make_shared<bool>(false);
    queue.async([&inbox, done] { inbox.signal(done); });
    inbox.serviceUntil(done);
}

void MainThread::syncOn(SerialQueue& queue, const std::function<void()>& work) {
    if (!isMainThread() || !QCoreApplication::instance() || queue.isCurrent()) {
        queue.sync(work);
        return;
    }
    // As drain: wait for the queue while running what other threads hand over.
    auto& inbox = MainThreadWork::shared();
    auto done = std::make_shared<bool>(false);
    std::exception_ptr failure;
    queue.async([&inbox, done, &work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        inbox.signal(done);
    });
    inbox.serviceUntil(done);
    if (failure) std::rethrow_exception(failure);
}

} // namespace platform
