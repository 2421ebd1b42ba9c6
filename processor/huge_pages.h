// SPDX-License-Identifier: MIT
// Fresh memory aligned to a huge page, for large blocks read at scattered places: the
// system can back an aligned block with huge pages, and a pass over it then waits far
// less on walks of the table of pages.
#pragma once

#include <cstddef>

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// `bytes` (a multiple of kHugePageBytes) of fresh zeroed memory aligned to a huge page,
// given back with munmap(block, bytes); NULL when none can be mapped. Each page is taken
// as it is first touched.
void* map_huge_aligned(size_t bytes);
