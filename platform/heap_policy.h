// SPDX-License-Identifier: MIT
// The application's malloc policy, named once for the programs that set it: the
// application's main() and the benchmark programs, which measure what the application
// pays. Only a main() applies it, before anything runs: it is the process's policy, and
// no library sets it.
#pragma once

#include <malloc.h>

namespace platform {

// Blocks below 32 MB come from the heap instead of a fresh mapping each (so a
// converter's or a filter's large blocks are reused without faulting their pages in
// again), and up to 256 MB freed at the heap's top stays there instead of going back to
// the system at every free.
inline constexpr int kHeapMmapThreshold = 32 << 20;  // bytes
inline constexpr int kHeapTrimThreshold = 256 << 20; // bytes

// False when the C library refuses a value; one made before the refusal stays made.
inline bool apply_heap_policy() {
    return mallopt(M_MMAP_THRESHOLD, kHeapMmapThreshold) == 1 &&
           mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold) == 1;
}

} // namespace platform
