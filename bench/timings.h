// SPDX-License-Identifier: MIT
// Per-repetition times of one benchmark case, in milliseconds, and the two figures the
// editor-side benchmarks print for each: the median and the worst case.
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
