// SPDX-License-Identifier: MIT
#include "search/bloom.h"
#include "search/bloom_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks a Bloom filter from hashing through storage to comparison, against literal positions,
// sizes and bytes. A filter comes from bloom_new, takes strings through bloom_add and answers
// through bloom_check; the blob and file tests send it through bytes and back and check the
// answers again. Some tests write bits_set or bits directly to reach an exact fill. set_positions
// lists the set bits, counting from the low bit of each byte, and header builds blob headers for
// the refusal cases.
std::set<uint64_t> set_positions(const bloom_filter* f) {
    std::set<uint64_t> out;
    for (uint64_t i = 0; i < f->m; i++)
        if (f->bits[i / 8] & (1u << (i % 8))) out.insert(i);
    return out;
}

TEST(BloomHash, KnownPositionsOfAbc) {
    const bloom_hashes h = bloom_hash("abc", 3, 42, 1000);
    EXPECT_EQ(h.h1, 0x4E4F1E68u);
    EXPECT_EQ(h.h2, 0x6BEF73F7u);

    // Position i is h1 + i * h2 wrapped to 32 bits, then taken modulo m. For m = 9728, h1 gives
    // 2664 and h2 gives 7159, so i = 1 lands on 9823 - 9728 = 95. At i = 2 the sum passes 2^32,
    // which is 6656 modulo 9728, so the result is 95 + 7159 - 6656 = 598. With m = 2048 the wrap
    // leaves no trace, because 2048 divides 2^32.
    struct Case {
        uint64_t m, k;
        std::set<uint64_t> positions;
    } cases[] = {
        {9728,
         17,
         {2664, 95, 598, 7757, 5188, 5691, 3122, 3625, 1056, 1559, 8718, 6149, 6652, 4083, 4586,
          2017, 2520}},
        {2048, 5, {1640, 607, 1622, 589, 1604}},
    };
    for (const Case& c : cases) {
        BloomPtr f(bloom_new(c.m, c.k, true, 42, 1000));
        ASSERT_TRUE(f);
        bloom_add(f.get(), "abc", -1);
        EXPECT_EQ(set_positions(f.get()), c.positions) << c.m;
        EXPECT_EQ(f->bits_set, c.positions.size());
        EXPECT_EQ(bloom_check(f.get(), "abc", 3), 1);
        EXPECT_EQ(bloom_check(f.get(), "abd", 3), 0);
    }
}

TEST(Bloom, EmptyStringsAndNoHashes) {
    BloomPtr f(bloom_new(64, 3, true, 1, 2));
    bloom_add(f.get(), "", -1);
    bloom_add(f.get(), "abc", 0);
    EXPECT_EQ(f->bits_set, 0u);
    // An empty string sets no bits when added, yet a check for it succeeds even on an empty
    // filter.
    EXPECT_EQ(bloom_check(f.get(), "", -1), 1);
    BloomPtr none(bloom_new(64, 0, true, 1, 2));
    // With k = 0 there is no position to test, so nothing can rule a string out.
    EXPECT_EQ(bloom_check(none.get(), "anything", -1), 1);
}

TEST(Bloom, RefusesEqualSeedsAndNoBits) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(bloom_new(64, 3, true, 7, 7), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot create bloom filter with identical seeds.\n");
    EXPECT_EQ(bloom_new(0, 3, true, 1, 2), nullptr);
}

TEST(Bloom, ErrorRateFollowsTheFillRatio) {
    // 0.0002 to the power 1/17 is about 60.59 %: 5894 of 9728 bits stay below the bound,
    // 5895 go above it.
    const double bound = static_cast<double>(0.0002f);
    BloomPtr f(bloom_new(9728, 17, true, 42, 1000));
    // The bit array stays empty here: the estimate follows the bits_set counter, not the bits
    // themselves.
    f->bits_set = 5894;
    EXPECT_LE(static_cast<double>(bloom_error_rate(f.get())), bound);
    f->bits_set = 5895;
    EXPECT_GT(static_cast<double>(bloom_error_rate(f.get())), bound);
    f->bits_set = 4864;
    EXPECT_FLOAT_EQ(bloom_fill_ratio(f.get()), 0.5f);
}

TEST(BloomBlob, RoundTripKeepsEveryFieldAndAnswer) {
    BloomPtr f(bloom_new(9728, 17, true, 42, 1000));
    for (int i = 0; i < 200; i++)
        bloom_add(f.get(), std::to_string(i * 7919).c_str(), -1);
    DStringPtr blob(bloom_to_data(f.get()));
    ASSERT_TRUE(blob);
    // A 40-byte header plus 9728 / 8 = 1216 bytes of bits.
    ASSERT_EQ(blob->length, 1256u);
    const auto* b = reinterpret_cast<const unsigned char*>(blob->text);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x26); // 9728 = 0x2600, little-endian
    EXPECT_EQ(b[8], 17);
    EXPECT_EQ(b[16], 1);
    // The bytes between the one-byte flag at 16 and the next eight-byte boundary must be written
    // as zeros, not left with whatever memory held.
    for (int i = 17; i < 24; i++)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[32], 42);
    EXPECT_EQ(b[36], 0xE8); // 1000 = 0x3E8
    EXPECT_EQ(b[37], 0x03);

    BloomPtr g(bloom_from_data(blob->text, blob->length));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->m, f->m);
    EXPECT_EQ(g->k, f->k);
    EXPECT_EQ(g->count_bits, f->count_bits);
    EXPECT_EQ(g->bits_set, f->bits_set);
    EXPECT_EQ(g->seed1, 42);
    EXPECT_EQ(g->seed2, 1000);
    // Of these strings just "0" was added, since the next common multiple of 13 and 7919 is 102947
    // and the loop ends at 25987. The comparison is therefore almost wholly about absent strings,
    // where false positives must agree too.
    for (int i = 0; i < 2000; i++) {
        const std::string s = std::to_string(i * 13);
        EXPECT_EQ(bloom_check(g.get(), s.c_str(), -1), bloom_check(f.get(), s.c_str(), -1));
    }
    EXPECT_EQ(bloom_overlap_normalized(f.get(), g.get()), 1.0);

    // The temporary BloomPtr lives until the end of the full expression, so the raw pointer stays
    // valid while the blob is made.
    DStringPtr small(bloom_to_data(BloomPtr(bloom_new(2048, 5, true, 42, 1000)).get()));
    EXPECT_EQ(small->length, 296u);
}

// Builds the 40 header bytes: m at 0 and k at 8, both little-endian, then seeds 42 and 1 at 32 and
// 36. The remaining bytes, the flag included, stay zero. The caller appends the bit array.
std::string header(uint64_t m, uint64_t k) {
    std::string h(40, '\0');
    for (int i = 0; i < 8; i++) {
        h[i] = static_cast<char>(m >> (8 * i));
        h[8 + i] = static_cast<char>(k >> (8 * i));
    }
    h[32] = 42;
    h[36] = 1;
    return h;
}

TEST(BloomBlob, RefusesShortOrSenselessBlobs) {
    // For 64 bits the array needs 8 bytes, so 47 bytes in total is one too few. With m = 2^64 - 1,
    // rounding up by adding 7 would wrap to 6 and ask for 0 bytes, so a size check must not depend
    // on that sum.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"shorter than the header", std::string(39, '\x01')},
        {"bit array one byte short", header(64, 3) + std::string(7, '\xff')},
        {"m of 0", header(0, 3)},
        {"k of 0", header(64, 0) + std::string(8, '\0')},
        {"m near 2^64", header(UINT64_MAX, 3) + std::string(64, '\0')},
        // Would make every check of the blob loop for hours.
        {"k of 2^62", header(64, uint64_t{1} << 62) + std::string(8, '\0')},
        {"k just past the limit", header(64, BLOOM_MAX_STORED_K + 1) + std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        // Exact-size heap copies let the address sanitizer catch a read past the end.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(bloom_from_data(exact.data(), exact.size()), nullptr) << c.what;
        // The view must refuse the same blobs as the copying loader.
        EXPECT_FALSE(bloom_view_of_blob(exact.data(), exact.size())) << c.what;
    }
    EXPECT_EQ(bloom_from_data(nullptr, 100), nullptr);
    const std::string ok = header(64, 3) + std::string(8, '\0');
    BloomPtr f(bloom_from_data(ok.data(), ok.size()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->m, 64u);
    // The limit itself is still accepted. With every bit set, any string matches wherever its
    // positions fall.
    const std::string most = header(64, BLOOM_MAX_STORED_K) + std::string(8, '\xff');
    BloomPtr g(bloom_from_data(most.data(), most.size()));
    ASSERT_TRUE(g);
    EXPECT_EQ(bloom_check(g.get(), "any", -1), 1);
}

TEST(BloomBlob, SaveAndLoadFiles) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("zephnote-bloom-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    BloomPtr f(bloom_new(2048, 5, true, 42, 1000));
    bloom_add(f.get(), "notes", -1);
    const std::string path = (dir / "f.bloom").string();
    bloom_save_to_file(f.get(), path.c_str());
    EXPECT_EQ(std::filesystem::file_size(path), 296u);
    BloomPtr g(bloom_load_from_file(path.c_str()));
    ASSERT_TRUE(g);
    EXPECT_EQ(bloom_check(g.get(), "notes", -1), 1);
    EXPECT_EQ(g->bits_set, f->bits_set);

    // One byte less than the 296 its header calls for.
    std::filesystem::resize_file(path, 295);
    EXPECT_EQ(bloom_load_from_file(path.c_str()), nullptr);
    // The unnamed stream creates the file and closes it at the end of the statement.
    std::ofstream(dir / "empty");
    EXPECT_EQ(bloom_load_from_file((dir / "empty").c_str()), nullptr);
    EXPECT_EQ(bloom_load_from_file((dir / "missing").c_str()), nullptr);

    testing::internal::CaptureStderr();
    bloom_save_to_file(f.get(), (dir / "no" / "such").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no/such"), std::string::npos);

    // Failures are told: a path that cannot be opened, and a full device.
    EXPECT_TRUE(bloom_write_to_file(f.get(), path.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bloom_write_to_file(f.get(), (dir / "no" / "such").c_str()));
    // On Linux /dev/full opens normally and fails on writing. A buffered write of 296 bytes may
    // not fail until it is flushed, so the result has to cover that step as well.
    EXPECT_FALSE(bloom_write_to_file(f.get(), "/dev/full"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/dev/full: No space left"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(BloomCompare, DiceSimilarity) {
    BloomPtr a(bloom_new(2048, 5, true, 42, 1000));
    BloomPtr b(bloom_new(2048, 5, true, 42, 1000));
    BloomPtr other(bloom_new(4096, 5, true, 42, 1000));
    EXPECT_EQ(bloom_overlap_normalized(a.get(), b.get()), 0.0); // both empty: no 0 / 0
    EXPECT_EQ(bloom_overlap_normalized(a.get(), other.get()), -1.0);
    EXPECT_EQ(bloom_overlap_normalized(a.get(), nullptr), -1.0);
    EXPECT_EQ(bloom_overlap(a.get(), other.get()), -1);

    // Writing the arrays directly leaves bits_set at 0, so the similarities below have to come
    // from counting the bits.
    a->bits[0] = 0x0F;
    b->bits[1] = 0xF0;
    EXPECT_EQ(bloom_overlap_normalized(a.get(), b.get()), 0.0);
    EXPECT_EQ(bloom_overlap_normalized(a.get(), a.get()), 1.0);
    b->bits[0] = 0x03; // 2 common, 4 + 6 set
    // Twice the common bits over the sum of both counts: 2 * 2 / (4 + 6) = 0.4.
    EXPECT_DOUBLE_EQ(bloom_overlap_normalized(a.get(), b.get()), 0.4);
    EXPECT_EQ(bloom_overlap(a.get(), b.get()), 2);
}

TEST(BitArrays, CombineAndCount) {
    // Lengths for the combining functions are in bits: 9 bits take two bytes. The results are
    // released with free.
    const unsigned char a[] = {0xF0, 0x01}, b[] = {0x3C, 0x01};
    std::unique_ptr<unsigned char, decltype(&free)> both(bit_and(a, 9, b, 9), free);
    ASSERT_TRUE(both);
    EXPECT_EQ(both.get()[0], 0x30);
    std::unique_ptr<unsigned char, decltype(&free)> either(bit_or(a, 9, b, 9), free);
    EXPECT_EQ(either.get()[0], 0xFC);
    std::unique_ptr<unsigned char, decltype(&free)> diff(bit_xor(a, 9, b, 9), free);
    EXPECT_EQ(diff.get()[1], 0x00);
    // 9 and 16 bits both fill two bytes, but the bit lengths must be equal.
    EXPECT_EQ(bit_and(a, 9, b, 16), nullptr);
    EXPECT_EQ(bit_or(nullptr, 9, b, 9), nullptr);

    // Here the length is in bytes: 4 bits from 0xF0 and 1 from 0x01. A length of 0 gives -1, which
    // keeps it apart from a real count of zero.
    EXPECT_EQ(hamming_weight(a, 2), 5);
    const unsigned char zeros[3] = {};
    EXPECT_EQ(hamming_weight(zeros, 3), 0);
    EXPECT_EQ(hamming_weight(nullptr, 3), -1);
    EXPECT_EQ(hamming_weight(a, 0), -1);
    EXPECT_EQ(hamming_64(0xFFFF0000FFFF0001ULL), 33);
}

} // namespace
