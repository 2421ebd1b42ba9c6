// SPDX-License-Identifier: MIT
#include "textengine/record_pool.h"

#include "textengine/diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PoolFree {
    void operator()(record_pool* pool) const { record_pool_free(pool); }
};
using PoolPtr = std::unique_ptr<record_pool, PoolFree>;

struct Piece {
    unsigned char* at;
    size_t size;
    unsigned char mark;
};

// Takes pieces of the given sizes, each filled with a mark of its own.
void take(record_pool* pool, const std::vector<size_t>& sizes, std::vector<Piece>& pieces) {
    for (size_t size : sizes) {
        auto* at = static_cast<unsigned char*>(record_pool_take(pool, size));
        ASSERT_NE(at, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % alignof(std::max_align_t), 0u) << size;
        const auto mark = static_cast<unsigned char>(pieces.size() * 37 + 1);
        memset(at, mark, size);
        pieces.push_back({at, size, mark});
    }
}

// No piece was written over by another, and every piece is still readable (a block lost or
// freed too early is a use after free under the address sanitizer; one never freed a leak).
void expect_intact(const std::vector<Piece>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t k = 0; k < pieces[i].size; ++k)
            if (pieces[i].at[k] != pieces[i].mark) {
                ADD_FAILURE() << "piece " << i << " of " << pieces[i].size << " bytes changed at " << k;
                break;
            }
}

TEST(RecordPool, PiecesKeepTheirBytesThroughAdoptionUntilThePoolGoes) {
    struct Case {
        const char* name;
        std::vector<size_t> first, second; // pieces taken from the pool and from the one it adopts
    };
    const Case cases[] = {
        {"records of one keystroke", {48, 40, 40}, {}},
        {"a command's records, blocks growing to the cap",
         std::vector<size_t>(3000, 56), std::vector<size_t>(20, 40)},
        {"sizes at block edges", {1, 255, 256, 257, 4095, 4096, 65535, 65536, 65537}, {0, 1, 16}},
        // A long text has a block of its own; the block it passed keeps being filled.
        {"a long text between small records", {40, 40, 200000, 40, 40, 300000, 40}, {200000, 40}},
        {"adopting into an empty pool", {}, {56, 40, 70000, 40}},
        {"adopting an empty pool", {56, 40}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolPtr pool(record_pool_new());
        PoolPtr other(record_pool_new());
        ASSERT_TRUE(pool && other);
        std::vector<Piece> pieces;
        ASSERT_NO_FATAL_FAILURE(take(pool.get(), c.first, pieces));
        ASSERT_NO_FATAL_FAILURE(take(other.get(), c.second, pieces));
        expect_intact(pieces);
        uint64_t taken = 0;
        for (const Piece& p : pieces)
            taken += p.size;
        const uint64_t held = record_pool_size(pool.get()) + record_pool_size(other.get());
        EXPECT_GE(held, taken);
        record_pool_adopt(pool.get(), other.release());
        EXPECT_EQ(record_pool_size(pool.get()), held);
        // Taking on after the adoption neither reuses the adopted blocks' bytes nor loses them.
        ASSERT_NO_FATAL_FAILURE(take(pool.get(), {40, 100000, 40}, pieces));
        expect_intact(pieces);
    }
}

// A diff made in a pool is freed as a list's member without freeing what the pool holds, and
// its text, once edited, is its own to free.
TEST(RecordPool, DiffsInAPoolAreEditedAndFreedLikeAnyOther) {
    PoolPtr pool(record_pool_new());
    ASSERT_TRUE(pool);
    struct Case {
        const char* name;
        void (*edit)(diff*);
        const char* text;
    };
    const Case cases[] = {
        {"left alone", [](diff*) {}, "word"},
        {"bytes added in front", [](diff* d) { diff_prepend_bytes(d, "**", 2); }, "**word"},
        {"bytes added behind, twice", [](diff* d) { diff_append_bytes(d, "**", 2); diff_append_bytes(d, "!", 1); },
         "word**!"},
        {"trimmed at both ends", [](diff* d) { diff_trim_leading_bytes(d, 1); diff_trim_trailing_bytes(d, 1); }, "or"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diff* inserted = diff_new_in(pool.get(), DIFF_INSERT, "word", 4);
        diff* deleted = diff_new_in(pool.get(), DIFF_DELETE, "WORD", 4);
        diff* heap = diff_new(DIFF_EQUAL, " ", 1);
        ASSERT_TRUE(inserted && deleted && heap);
        deleted->next = inserted;
        inserted->next = heap;
        c.edit(inserted);
        EXPECT_EQ(std::string(inserted->text, inserted->length), c.text);
        EXPECT_EQ(inserted->text[inserted->length], '\0');
        patch* p = patch_new_in(pool.get(), deleted, 0, 0, 5, 5);
        ASSERT_NE(p, nullptr);
        patch_free(p); // the heap diff and an edited text go; the pooled records stay for the pool
    }
    // Records taken from no pool come from the heap.
    diff* plain = diff_new_in(nullptr, DIFF_INSERT, "x", 1);
    patch* p = patch_new_in(nullptr, plain, 0, 0, 0, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->in_pool, 0);
    EXPECT_EQ(plain->in_pool, 0);
    patch_free(p);
}

} // namespace
