// SPDX-License-Identifier: MIT
#include "processor/record_arena.h"

#include <cstdlib>
#include <new>

bool record_arena::holds_records() {
#if defined(__SANITIZE_ADDRESS__)
    return false; // every record a heap block of its own, so that each one is checked
#else
    return true;
#endif
}

void* record_arena::alloc(size_t bytes) {
    if (!holds_records()) return malloc(bytes);
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (bytes > kBlockBytes / 4) {
        // A block of its own, so that the last block's free part stays.
        std::unique_ptr<std::byte[]> own(new (std::nothrow) std::byte[bytes]);
        if (!own) return nullptr;
        own_.push_back(std::move(own));
        return own_.back().get();
    }
    if (static_cast<size_t>(end_ - next_) < bytes) {
        std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[kBlockBytes]);
        if (!block) return nullptr;
        next_ = block.get();
        end_ = next_ + kBlockBytes;
        blocks_.push_back(std::move(block));
    }
    void* record = next_;
    next_ += bytes;
    return record;
}

void record_arena::clear() {
    own_.clear();
    if (blocks_.empty()) return;
    blocks_.erase(blocks_.begin(), blocks_.end() - 1);
    next_ = blocks_.back().get();
    end_ = next_ + kBlockBytes;
}
