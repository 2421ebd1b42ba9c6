// SPDX-License-Identifier: MIT
// Paces the searches a pass runs while it indexes, so that results appear as the pass
// goes without the pass searching the whole index after every few files (which would
// make a pass quadratic in the number of notes).
#pragma once

#include <chrono>

namespace zephnote::search {

class SearchThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    explicit SearchThrottle(Clock::duration interval) : interval_(interval) {}

    // True at the first call and then once the interval has passed since the last true.
    bool due() {
        const Clock::time_point now = Clock::now();
        if (started_ && now - last_ < interval_) return false;
        started_ = true;
        last_ = now;
        return true;
    }

  private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool started_ = false;
};

} // namespace zephnote::search
