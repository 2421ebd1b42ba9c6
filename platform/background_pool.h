// SPDX-License-Identifier: MIT
// The background pool: a fixed set of worker threads for independent work with no
// order between items (the search-result waits, thumbnail and export jobs). The
// application owns one and hands it to whoever needs it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class BackgroundPool {
public:
    // threads 0: one per processor core.
    explicit BackgroundPool(unsigned threads = 0);
    ~BackgroundPool(); // runs what is queued, then stops
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    void async(std::function<void()> work);
    // Waits until the work queued before the call has finished (not from pool work).
    void drain();
    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    uint64_t unfinished_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace platform
