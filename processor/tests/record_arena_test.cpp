// SPDX-License-Identifier: MIT
#include "processor/record_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Records of mixed sizes, small ones past a block's end and large ones of their own:
// each is aligned, keeps what was written into it while the others are made, and the
// arena makes records again after letting them all go.
TEST(RecordArena, RecordsStayApartThroughBlocksAndClears) {
    const size_t sizes[] = {1, 16, 57, 200, 4095, 4096, 4097, 20000, 3, 100000, 64};
    record_arena arena;
    for (int round = 0; round < 3; ++round) {
        struct made {
            unsigned char* at;
            size_t size;
            unsigned char fill;
        };
        std::vector<made> records;
        for (int i = 0; i < 400; ++i) {
            const size_t size = sizes[i % std::size(sizes)];
            auto* at = static_cast<unsigned char*>(arena.alloc(size));
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % alignof(std::max_align_t), 0u);
            const auto fill = static_cast<unsigned char>(i * 7 + round);
            memset(at, fill, size);
            records.push_back({at, size, fill});
        }
        for (const made& r : records)
            for (size_t k = 0; k < r.size; ++k)
                ASSERT_EQ(r.at[k], r.fill) << r.size << " bytes, byte " << k;
        if (!record_arena::holds_records())
            for (const made& r : records)
                free(r.at);
        arena.clear();
    }
}

} // namespace
