// SPDX-License-Identifier: MIT
#include "processor/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

// Maps one huge page more than asked, then unmaps what lies before the aligned start and after
// `bytes`. A 4 MiB request mapped at 5 MiB spans 5 to 11; 6 to 10 is kept.
void* map_huge_aligned(size_t bytes) {
    const size_t span = bytes + kHugePageBytes; // room to align the start
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t end = aligned + bytes;
    if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
    return reinterpret_cast<void*>(aligned);
}
