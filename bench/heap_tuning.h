// SPDX-License-Identifier: MIT
// The application's malloc tuning (tuneProcess in app/main.cpp), for the benchmark
// programs, so that they measure what the application pays: its main() makes it before
// anything runs, and so does theirs. No library makes it (it is the process's policy).
#pragma once

#include <malloc.h>

namespace zephnote::bench {

// The application's values. Blocks below 32 MB come from the heap instead of a fresh
// mapping each (so a converter's or a filter's large blocks are reused without faulting
// their pages in again), and up to 256 MB freed at the heap's top stays there instead of
// going back to the system at every free.
inline constexpr int kAppMmapThreshold = 32 << 20;  // bytes
inline constexpr int kAppTrimThreshold = 256 << 20; // bytes

// False when the C library refuses a value; one made before the refusal stays made.
inline bool tune_heap_as_the_application_does() {
    return mallopt(M_MMAP_THRESHOLD, kAppMmapThreshold) == 1 &&
           mallopt(M_TRIM_THRESHOLD, kAppTrimThreshold) == 1;
}

} // namespace zephnote::bench
