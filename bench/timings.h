// SPDX-License-Identifier: MIT
// Per-repetition times in milliseconds, with the figures the benchmarks print for each
// case: median and worst, and where a case has enough rounds for it, the 90th percentile
// (the time nine rounds in ten stay within: one slow round does not move it) or the 99th.
#pragma once

#include <algorithm>
#include <vector>

struct Timings {
    std::vector<double> ms;
    double median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    // The smallest time that at least 90% of the rounds do not exceed.
    double p90() {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[(ms.size() * 9 + 9) / 10 - 1];
    }
    // The smallest time that at least 99% of the rounds do not exceed.
    double p99() {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[(ms.size() * 99 + 99) / 100 - 1];
    }
};
