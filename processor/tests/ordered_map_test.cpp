// SPDX-License-Identifier: MIT
#include "processor/ordered_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Store {
    const char* key;
    int value;
    bool added;
};

struct Case {
    const char* name;
    std::vector<Store> stores;
    std::string order; // "key=value" in iteration order, space-separated
};

std::string dump(const OrderedMap<int>& m) {
    std::string out;
    for (const auto& e : m) {
        if (!out.empty()) out += ' ';
        out += e.key + "=" + std::to_string(e.value);
    }
    return out;
}

TEST(OrderedMap, FirstStoreWinsAndInsertionOrderHolds) {
    const std::vector<Case> cases = {
        {"distinct keys keep their order",
         {{"c", 1, true}, {"a", 2, true}, {"b", 3, true}},
         "c=1 a=2 b=3"},
        {"a repeated key keeps the first value and place",
         {{"x", 1, true}, {"y", 2, true}, {"x", 3, false}},
         "x=1 y=2"},
        {"NULL and empty keys are never stored",
         {{nullptr, 1, false}, {"", 2, false}, {"k", 3, true}},
         "k=3"},
        {"keys differing in case are different",
         {{"Key", 1, true}, {"key", 2, true}},
         "Key=1 key=2"},
    };
    for (const auto& c : cases) {
        OrderedMap<int> m;
        for (const auto& s : c.stores)
            EXPECT_EQ(m.insert(s.key, s.value), s.added)
                << c.name << ": " << (s.key ? s.key : "NULL");
        EXPECT_EQ(dump(m), c.order) << c.name;
    }
}

TEST(OrderedMap, LookupFindsEntriesAfterTheVectorGrows) {
    OrderedMap<int> m;
    for (int i = 0; i < 1000; ++i)
        m.insert("key" + std::to_string(i), i);
    ASSERT_EQ(m.size(), 1000u);
    for (int i = 0; i < 1000; i += 97) {
        const int* v = m.find("key" + std::to_string(i));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, i);
    }
    EXPECT_EQ(m.find("key1000"), nullptr);
    EXPECT_EQ(m.find(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(m.at_index(999).key, "key999");
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.find("key1"), nullptr);
}

// Every key stays findable, with its first value, through index growth from any
// starting room, after a clear and when stored again; absent keys, including
// prefixes and extensions of stored ones, are never found.
TEST(OrderedMap, IndexKeepsEveryKeyThroughGrowthAndClear) {
    for (size_t reserved : {0u, 3u, 5000u}) {
        OrderedMap<int> m;
        m.reserve(reserved);
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 5000; ++i)
                ASSERT_TRUE(m.insert("k" + std::to_string(i), i + round));
            for (int i = 0; i < 5000; ++i)
                ASSERT_FALSE(m.insert("k" + std::to_string(i), -1));
            ASSERT_EQ(m.size(), 5000u);
            for (int i = 0; i < 5000; ++i) {
                const int* v = m.find("k" + std::to_string(i));
                ASSERT_NE(v, nullptr) << i;
                EXPECT_EQ(*v, i + round);
            }
            for (const char* absent : {"k", "k5000", "k10", "x1", "k1 "})
                EXPECT_EQ(m.contains(absent), std::string(absent) == "k10") << absent;
            EXPECT_EQ(m.at_index(4999).key, "k4999");
            m.clear();
            EXPECT_EQ(m.find("k1"), nullptr);
        }
    }
}

// A value found stays where it is while many more are stored after it, and iteration
// walks every entry in the order stored.
TEST(OrderedMap, EntriesStayInPlaceAsTheMapGrows) {
    OrderedMap<int> m;
    EXPECT_EQ(m.begin(), m.end());
    m.insert("first", 0);
    const int* first = m.find("first");
    for (int i = 1; i < 1000; ++i)
        m.insert("k" + std::to_string(i), i);
    EXPECT_EQ(m.find("first"), first);
    int expected = 0;
    for (const auto& entry : m)
        EXPECT_EQ(entry.value, expected++);
    EXPECT_EQ(expected, 1000);
}

// A borrowed key is found and wins like a copied one, but the table keeps no copy:
// it reads the caller's bytes, and iteration shows the key as empty.
TEST(OrderedMap, BorrowedKeysAreFoundWithoutACopy) {
    std::string owner = "shared key";
    OrderedMap<int> m;
    EXPECT_TRUE(m.insert_borrowed(owner, 1));
    EXPECT_FALSE(m.insert("shared key", 2)); // the first store wins either way
    EXPECT_TRUE(m.insert("own", 3));
    EXPECT_FALSE(m.insert_borrowed("own", 4));
    EXPECT_FALSE(m.insert_borrowed("", 5));
    ASSERT_NE(m.find("shared key"), nullptr);
    EXPECT_EQ(*m.find("shared key"), 1);
    EXPECT_EQ(dump(m), "=1 own=3");
    owner[0] = 'S'; // the table reads the borrowed bytes as they are now
    EXPECT_EQ(m.find("shared key"), nullptr);
    for (int i = 0; i < 100; ++i) // growth keeps both kinds
        m.insert("k" + std::to_string(i), i);
    EXPECT_EQ(*m.find("own"), 3);
    EXPECT_NE(m.find("k99"), nullptr);
}

} // namespace
