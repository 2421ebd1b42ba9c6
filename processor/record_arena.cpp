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
        if (current_) full_.push_back(std::move(current_));
        current_ = std::move(block);
        next_ = current_.get();
        end_ = next_ + kBlockBytes;
    }
    void* record = next_;
    next_ += bytes;
    return record;
}

void record_arena::clear() {
    own_.clear();
    full_.clear();
    if (current_) next_ = current_.get();
}
