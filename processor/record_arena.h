// SPDX-License-Identifier: MIT
// Blocks of the heap from which an engine cuts the records that live exactly as long as
// its parse: the links of its headers, definitions and captioned tables. A note makes
// hundreds of them, each a block of its own before, and every block cost a call into
// the allocator to make and another to free, often on a path a fresh process had not
// run yet; here a record costs a bump of a pointer, and all of them go at once when the
// engine's parse does.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class record_arena {
  public:
    record_arena() = default;
    record_arena(const record_arena&) = delete;
    record_arena& operator=(const record_arena&) = delete;

    // Room for `bytes`, aligned as malloc aligns; NULL when memory ran out. Under
    // AddressSanitizer every record is a block of its own (see the .cpp).
    void* alloc(size_t bytes);
    // Whether a record of `alloc` is let go by `clear` (true) or is a heap block of its
    // own for the caller to free.
    static bool holds_records();
    // Lets every record go; one block is kept for the next parse.
    void clear();

  private:
    // Bytes a block: about a hundred links. A record larger than a block's quarter
    // takes a block of its own.
    static constexpr size_t kBlockBytes = size_t{16} << 10;
    static constexpr size_t kAlign = alignof(std::max_align_t);
    // The block records are cut from, and the full ones before it: most notes' links fit
    // in one block, which then costs no list.
    std::unique_ptr<std::byte[]> current_;
    std::vector<std::unique_ptr<std::byte[]>> full_;
    std::vector<std::unique_ptr<std::byte[]>> own_; // each a large record's own
    std::byte* next_ = nullptr; // [next_, end_): the free part of the current block
    std::byte* end_ = nullptr;
};
