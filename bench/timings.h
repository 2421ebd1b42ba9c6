// SPDX-License-Identifier: MIT
// Per-repetition times in milliseconds, with the two figures the benchmarks print for
// each case: median and worst.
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
};
