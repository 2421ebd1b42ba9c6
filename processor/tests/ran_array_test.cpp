// SPDX-License-Identifier: MIT
#include "processor/d_string.h"
#include "processor/random.h"
#include "processor/ran_array.h"
#include "processor/uuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string take(char* s) {
    CStringPtr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

TEST(RanArray, PublishedCheckValue) {
    // The check published with the generator: both ways of drawing agree on it.
    std::vector<long> a(2009);
    ran_state s;
    ran_start(s, 310952L);
    for (int m = 0; m <= 2009; m++)
        ran_array(s, a.data(), 1009);
    EXPECT_EQ(a[0], 995235265L);
    ran_start(s, 310952L);
    for (int m = 0; m <= 1009; m++)
        ran_array(s, a.data(), 2009);
    EXPECT_EQ(a[0], 995235265L);
}

TEST(RanArray, NextNumbersRepeatForASeedAndStayIn30Bits) {
    ran_state s;
    ran_start(s, 42);
    std::vector<long> first;
    for (int i = 0; i < 2500; ++i)
        first.push_back(ran_num_next(s)); // crosses refills
    ran_start(s, 42);
    for (int i = 0; i < 2500; ++i) {
        const long n = ran_num_next(s);
        ASSERT_EQ(n, first[i]) << i;
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 1L << 30);
    }
    // A refill hands out the first number of a fresh buffer, then the rest in order.
    ran_start(s, 42);
    const long cycled = ran_arr_cycle(s);
    EXPECT_EQ(cycled, first[0]);
    EXPECT_EQ(ran_num_next(s), first[1]);
}

TEST(RanArray, AFreshStateStartsFromTheDefaultSeedAndStatesAreIndependent) {
    ran_state seeded;
    ran_start(seeded, 314159L);
    ran_state fresh;
    ran_state other;
    ran_start(other, 1);
    for (int i = 0; i < 300; ++i) {
        ran_num_next(other); // draws from another state change nothing here
        ASSERT_EQ(ran_num_next(fresh), ran_num_next(seeded)) << i;
    }
}

TEST(RanArray, ShortArraysAreLeftAlone) {
    ran_state s;
    long small[10] = {};
    ran_array(s, small, 10); // would write 100 numbers into 10 slots
    for (long v : small)
        EXPECT_EQ(v, 0);
    ran_array(s, nullptr, 200);
}

TEST(Uuid, FromBits) {
    unsigned char ones[16];
    for (auto& b : ones)
        b = 0xFF;
    EXPECT_EQ(take(uuid_string_from_bits(ones)), "ffffffff-ffff-ffff-ffff-ffffffffffff");
    unsigned char counting[16];
    for (int i = 0; i < 16; ++i)
        counting[i] = static_cast<unsigned char>(i * 17);
    EXPECT_EQ(take(uuid_string_from_bits(counting)), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(uuid_string_from_bits(nullptr), nullptr);
}

TEST(Uuid, VersionFourFromTheSeededGenerator) {
    orv_random random;
    for (unsigned seed : {1u, 7u, 123456u}) {
        random.seed(seed);
        const std::string id = take(uuid_new(random));
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[13], '-');
        EXPECT_EQ(id[18], '-');
        EXPECT_EQ(id[23], '-');
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;

        // The same bytes, drawn in order from rand() with the same seed, give the same id.
        srand(seed);
        unsigned char bits[16];
        for (auto& b : bits)
            b = static_cast<unsigned char>(rand() & 0xFF);
        bits[6] = static_cast<unsigned char>((bits[6] & 0x0F) | 0x40);
        bits[8] = static_cast<unsigned char>((bits[8] & 0x3F) | 0x80);
        EXPECT_EQ(take(uuid_string_from_bits(bits)), id);
    }
}

TEST(Random, GivesRandsNumbersForEverySeedFromItsOwnState) {
    orv_random a;
    orv_random b;
    srand(1);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(a.next(), rand()) << "unseeded, as a fresh process " << i;
    for (unsigned seed : {0u, 7u, 4000000000u}) {
        a.seed(seed);
        b.seed(seed + 1);
        srand(seed);
        for (int i = 0; i < 50; ++i) {
            b.next(); // another generator's draws do not move this one
            ASSERT_EQ(a.next(), rand()) << seed << " " << i;
        }
    }
}

TEST(Uuid, MixIsAPureFunctionOfItsWords) {
    EXPECT_EQ(mix(1, 2, 3), mix(1, 2, 3));
    EXPECT_NE(mix(1, 2, 3), mix(1, 2, 4));
    EXPECT_NE(mix(1, 2, 3), mix(2, 2, 3));
    orv_random random;
    custom_seed_rand(random); // seeds; nothing to observe but that it runs
}

} // namespace
