// SPDX-License-Identifier: MIT
#include "processor/d_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

std::string text(const DStringPtr& d) {
    return std::string(d_string_view(d.get()));
}

TEST(DString, NewAllocatesSmallestPowerOfTwoFrom1024) {
    struct Case {
        size_t length;
        size_t size;
    } cases[] = {{0, 1024}, {1023, 1024}, {1024, 2048}, {2047, 2048}, {2048, 4096}};
    for (const auto& c : cases) {
        DStringPtr d = make_d_string(std::string(c.length, 'x').c_str());
        EXPECT_EQ(d->length, c.length);
        EXPECT_EQ(d->size, c.size) << "length " << c.length;
        EXPECT_EQ(d->text[d->length], '\0');
    }
    EXPECT_EQ(make_d_string(nullptr)->length, 0u);
}

TEST(DString, AppendGrowsWhenTheNulNeedsTheLastByte) {
    DStringPtr d = make_d_string(std::string(1022, 'x').c_str());
    d_string_append_c(d.get(), 'y'); // length 1023 fits in 1024 with its NUL
    EXPECT_EQ(d->size, 1024u);
    d_string_append_c(d.get(), 'z'); // length 1024 does not
    EXPECT_EQ(d->size, 2048u);
    EXPECT_EQ(d->length, 1024u);
    EXPECT_EQ(d->text[1024], '\0');

    DStringPtr big = make_d_string();
    d_string_append_c_array(big.get(), std::string(5000, 'a').data(), 5000);
    EXPECT_EQ(big->size, 8192u);
}

TEST(DString, AppendForms) {
    DStringPtr d = make_d_string("ab");
    d_string_append(d.get(), "cd");
    d_string_append(d.get(), "");
    d_string_append(d.get(), nullptr);
    d_string_append_c(d.get(), '\0');
    EXPECT_EQ(text(d), "abcd");

    d_string_append_c_array(d.get(), "x\0y", 3); // NULs inside the range are kept
    EXPECT_EQ(d->length, 7u);
    EXPECT_EQ(text(d), std::string("abcdx\0y", 7));
    d_string_append_c_array(d.get(), "zz", D_STRING_TO_END);
    EXPECT_EQ(d->length, 9u);

    DStringPtr f = make_d_string();
    d_string_append_printf(f.get(), "%d-%s", 42, "x");
    d_string_append_printf(f.get(), "%s", ""); // empty result appends nothing
    EXPECT_EQ(text(f), "42-x");
}

TEST(DString, PrintfResultsOfAnyLengthAreWhole) {
    // Short results are formatted on the stack, longer ones in a block of their own.
    for (size_t n : {1u, 254u, 255u, 256u, 257u, 5000u}) {
        DStringPtr d = make_d_string("<");
        d_string_append_printf(d.get(), "%s>", std::string(n, 'q').c_str());
        EXPECT_EQ(text(d), "<" + std::string(n, 'q') + ">") << n;
    }
}

TEST(DString, AppendBytesFollowsTheGrowthRule) {
    DStringPtr d = make_d_string(std::string(1022, 'x').c_str());
    d_string_append_bytes(d.get(), "y", 1);
    EXPECT_EQ(d->size, 1024u);
    d_string_append_bytes(d.get(), "z", 1);
    EXPECT_EQ(d->size, 2048u);
    d_string_append_bytes(d.get(), "", 0);
    d_string_append_bytes(d.get(), "a\0b", 3);
    EXPECT_EQ(text(d), std::string(1022, 'x') + "yz" + std::string("a\0b", 3));
    EXPECT_EQ(d->text[d->length], '\0');
}

// Short pieces are copied in line by overlapping moves chosen by length: every
// length across the boundaries of those moves lands intact, and nothing past it
// changes (the bytes come from a block of exactly that size, so that a read past
// the piece would show under AddressSanitizer).
TEST(DString, AppendBytesCopiesEveryShortLengthExactly) {
    for (size_t n = 0; n <= 40; ++n) {
        std::string piece;
        for (size_t i = 0; i < n; ++i)
            piece += static_cast<char>('A' + i % 26 + (i / 26) * 6);
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        memcpy(exact.get(), piece.data(), n);
        DStringPtr d = make_d_string("<");
        d_string_append_bytes(d.get(), exact.get(), n);
        d_string_append_bytes(d.get(), ">", 1);
        EXPECT_EQ(text(d), "<" + piece + ">") << "length " << n;
        EXPECT_EQ(d->text[d->length], '\0');
    }
}

TEST(DString, ReserveGrowsAheadByTheRuleAndKeepsTheText) {
    DStringPtr d = make_d_string("abc");
    d_string_reserve(d.get(), 100); // fits already
    EXPECT_EQ(d->size, 1024u);
    d_string_reserve(d.get(), 5000);
    EXPECT_EQ(d->size, 8192u);
    EXPECT_EQ(text(d), "abc");
    d_string_append_c_array(d.get(), std::string(5000, 'a').data(), 5000);
    EXPECT_EQ(d->size, 8192u); // no further growth for what was reserved

    d_string_reserve(d.get(), SIZE_MAX); // no such buffer: left as it is
    EXPECT_EQ(d->size, 8192u);
    EXPECT_EQ(d->length, 5003u);
    d_string_reserve(nullptr, 10);
}

// A buffer that reaches 32 MiB is mapped afresh by the allocator at every use; one
// that fits below it stops short of it instead of doubling onto it.
TEST(DString, GrowthStopsShortOfThirtyTwoMebibytesWhenTheTextFitsThere) {
    constexpr size_t MiB = size_t{1} << 20;
    constexpr size_t below = 32 * MiB - 64 * 1024;
    struct Case {
        size_t reserved;
        size_t size;
    } cases[] = {
        {15 * MiB, 16 * MiB},     // doubling as before
        {16 * MiB, below},        // the NUL does not fit in 16 MiB
        {20 * MiB, below},        // 18 MB of HTML from a 1 MB wide table
        {below - 4, below},       // the last bytes that fit, with the NUL
        {below, 32 * MiB},        // past it: doubling again
        {40 * MiB, 64 * MiB},
    };
    for (const auto& c : cases) {
        DStringPtr d = make_d_string("abc");
        d_string_reserve(d.get(), c.reserved);
        EXPECT_EQ(d->size, c.size) << "reserved " << c.reserved;
        EXPECT_EQ(text(d), "abc");
    }
    // Growing from the stopped size doubles it.
    DStringPtr d = make_d_string("abc");
    d_string_reserve(d.get(), 20 * MiB);
    d_string_reserve(d.get(), below);
    EXPECT_EQ(d->size, 2 * below);
}

TEST(DString, InsertClampsThePosition) {
    DStringPtr d = make_d_string("ace");
    d_string_insert(d.get(), 1, "b");
    d_string_insert_c(d.get(), 3, 'd');
    d_string_insert(d.get(), 99, "f");
    d_string_insert_c(d.get(), 99, 'g');
    d_string_prepend(d.get(), "_");
    d_string_insert_c(d.get(), 0, '\0');
    EXPECT_EQ(text(d), "_abcdefg");

    d_string_insert_c_array(d.get(), 1, "12345", 2);
    d_string_insert_printf(d.get(), 1000, "%03d", 7);
    EXPECT_EQ(text(d), "_12abcdefg007");
}

TEST(DString, EraseAtAndPastTheEnd) {
    struct Case {
        const char* start;
        size_t pos, len;
        const char* expected;
    } cases[] = {
        {"abcdef", 1, 2, "adef"},
        {"abcdef", 2, D_STRING_TO_END, "ab"},
        {"abcdef", 4, 2, "abcd"},            // reaches the end exactly
        {"abcdef", 4, 100, "abcd"},          // passes the end
        {"abcdef", 4, SIZE_MAX - 1, "abcd"}, // pos + len would wrap
        {"abcdef", 6, 3, "abcdef"},          // at the end: only the NUL is rewritten
        {"abcdef", 7, 1, "abcdef"},          // past the end: nothing
        {"abcdef", 0, 0, "abcdef"},
    };
    for (const auto& c : cases) {
        DStringPtr d = make_d_string(c.start);
        d_string_erase(d.get(), c.pos, c.len);
        EXPECT_EQ(text(d), c.expected) << c.pos << "," << c.len;
        EXPECT_EQ(d->text[d->length], '\0');
    }
}

TEST(DString, CopySubstring) {
    DStringPtr d = make_d_string("hello");
    CStringPtr whole(d_string_copy_substring(d.get(), 1, D_STRING_TO_END));
    EXPECT_STREQ(whole.get(), "ello");
    CStringPtr empty(d_string_copy_substring(d.get(), 5, D_STRING_TO_END));
    EXPECT_STREQ(empty.get(), "");
    CStringPtr part(d_string_copy_substring(d.get(), 1, 3));
    EXPECT_STREQ(part.get(), "ell");

    struct Bad {
        size_t start, len;
        const char* message;
    } bad[] = {
        {2, 4, "start: 2  len: 4  string: 5\n"},
        {6, 0, "start: 6  len: 0  string: 5\n"},
        {1, SIZE_MAX - 1, "start: 1  len: 18446744073709551614  string: 5\n"},
    };
    for (const auto& b : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(d_string_copy_substring(d.get(), b.start, b.len), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("d_string: Asked to copy invalid substring range.\n") + b.message);
    }
    EXPECT_EQ(d_string_copy_substring(nullptr, 0, 1), nullptr);
}

TEST(DString, ReplaceTextInRange) {
    struct Case {
        const char* start;
        size_t pos, len;
        const char* original;
        const char* replacement;
        const char* expected;
        long change;
    } cases[] = {
        {"aaa", 0, D_STRING_TO_END, "a", "aa", "aaaaaa", 3}, // inserted text is not searched
        {"aaa", 0, 1, "a", "aa", "aaaa", 1},
        {"aaa", 0, 100, "a", "b", "bbb", 0},             // end past the buffer: to the end
        {"a-b-c-d", 2, 3, "-", "+", "a-b+c-d", 0},       // only hits starting in [2, 5)
        {"xaax", 0, 2, "aa", "", "xx", -2},              // range ends inside the hit
        {"aaaa", 0, 1, "aa", "", "aa", -2},              // ...and shrinks past it
        {"abc", 0, D_STRING_TO_END, "z", "y", "abc", 0}, // no occurrence
        {"abc", 4, D_STRING_TO_END, "a", "y", "abc", 0}, // start past the end
        {"abc", 0, D_STRING_TO_END, "", "y", "abc", 0},  // empty old text changes nothing
    };
    for (const auto& c : cases) {
        DStringPtr d = make_d_string(c.start);
        EXPECT_EQ(d_string_replace_text_in_range(d.get(), c.pos, c.len, c.original, c.replacement),
                  c.change)
            << c.start << " " << c.original;
        EXPECT_EQ(text(d), c.expected) << c.start << " " << c.original;
    }
    DStringPtr d = make_d_string("abc");
    EXPECT_EQ(d_string_replace_text_in_range(d.get(), 0, 3, nullptr, "x"), 0);
    EXPECT_EQ(d_string_replace_text_in_range(d.get(), 0, 3, "a", nullptr), 0);
}

TEST(DString, NullBufferIsIgnored) {
    d_string_append(nullptr, "x");
    d_string_append_c(nullptr, 'x');
    d_string_insert(nullptr, 0, "x");
    d_string_erase(nullptr, 0, 1);
    d_string_append_printf(nullptr, "%d", 1);
    EXPECT_EQ(d_string_free(nullptr, true), nullptr);
}

TEST(DString, FreeCanHandTheTextOver) {
    DString* d = d_string_new("keep");
    CStringPtr kept(d_string_free(d, false));
    EXPECT_STREQ(kept.get(), "keep");
}

} // namespace
