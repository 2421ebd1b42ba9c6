// SPDX-License-Identifier: MIT
#include "processor/d_string.h"
#include "processor/label.h"
#include "processor/meta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::string take(char* s) {
    CStringPtr owned(s);
    return owned ? std::string(owned.get()) : std::string("(null)");
}

TEST(Label, FromString) {
    struct Case {
        const char* text;
        const char* label;
    } cases[] = {
        {"My Header: Part 2!", "myheader:part2"},
        {"\xC3\x9C"
         "ber Gr\xC3\xB6\xC3\x9F"
         "e",
         "\xC3\x9C"
         "bergr\xC3\xB6\xC3\x9F"
         "e"},
        {"A-b_c.d:e f", "a-b_c.d:ef"},
        {"#", ""},
        {"", ""},
        {"Base Header Level", "baseheaderlevel"},
        {"BaseHeaderLevel", "baseheaderlevel"},
        {"a\tb\nc,d;e/f(g)", "abcdefg"},
        // A lone byte from 0x80 up is dropped; one followed by continuations is kept.
        {"x\xC3y\xE2\x82\xAC", "xy\xE2\x82\xAC"},
        {"\x80\x80z", "\x80\x80z"},
        {"A\xCC\x81", "a\xCC\x81"},
        // A byte followed by a continuation byte is copied as it is.
        {"A\x81"
         "B",
         "A\x81"
         "b"},
        // Long ASCII runs, with multi-byte characters at and around each 8-byte step.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789!", "abcdefghijklmnopqrstuvwxyz0123456789"},
        {"ABCDEFGH\x81", "abcdefgH\x81"},
        {"ABCDEFG\xC3\x84XYZ", "abcdefg\xC3\x84xyz"},
        {"ABCDEFGH\xC3\x84XYZ", "abcdefgh\xC3\x84xyz"},
        {"A B C D E F G H I J K L M N O P\x81Q", "abcdefghijklmnoP\x81q"},
    };
    for (auto c : cases)
        EXPECT_EQ(take(label_from_string(c.text)), c.label) << c.text;
    EXPECT_EQ(label_from_string(nullptr), nullptr);
}

TEST(Label, CleanString) {
    struct Case {
        const char* text;
        bool lowercase, unescape;
        const char* clean;
    } cases[] = {
        {"  Tom &amp;  Jerry ", true, true, "tom & jerry"},
        {"  Tom &amp;  Jerry ", false, false, "Tom &amp; Jerry"},
        {"  Tom &amp;  Jerry ", true, false, "tom &amp; jerry"},
        {"a & b", false, true, "a & b"},
        {"a\t\r\n  b\n", false, false, "a b"},
        {"\n\n x", false, false, "x"},
        {"x\\\n", false, false, "x"},
        {"a\\\n  b", false, false, "a\nb"},
        {"a \\\nb", false, false, "a\nb"},
        {"a\\\r\nb", false, false, "a\nb"},
        {"a\\*b \\ c", false, false, "a\\*b \\ c"},
        {"a\\*b \\ c", false, true, "a*b c"},
        {"a\\\nb", false, true, "a b"},
        {"\xC3\x84"
         "Bc",
         true, false,
         "\xC3\x84"
         "bc"},
        {"", false, false, ""},
        {" \t\n", true, true, ""},
    };
    for (auto c : cases)
        EXPECT_EQ(take(clean_string(c.text, c.lowercase, c.unescape)), c.clean)
            << c.text << " " << c.lowercase << c.unescape;
    EXPECT_EQ(clean_string(nullptr, true, true), nullptr);
}

// The range forms read only their bytes (up to a NUL among them): the same result as
// the string forms on a copy of the range.
TEST(Label, RangesReadNoByteAfterTheirEnd) {
    struct Case {
        std::string text;
        size_t n;
    } cases[] = {
        {"Ab\xC3\x84", 2},      // the continuation after the range does not count
        {"x\\\nyz", 2},         // nor does the line end after an escaping backslash
        {"Tom &amp; Jerry", 7}, // a cut entity is not unescaped
        {"Tom &amp; Jerry", 9}, {std::string("ab\0cd", 5), 5}, // a NUL ends the text
        {"  A  B  ", 8},        {"", 0},
    };
    for (const auto& c : cases) {
        const std::string copy(c.text.c_str(), strnlen(c.text.c_str(), c.n));
        EXPECT_EQ(take(label_from_bytes(c.text.data(), c.n)), take(label_from_string(copy.c_str())))
            << copy;
        for (bool lowercase : {false, true})
            for (bool unescape : {false, true})
                EXPECT_EQ(take(clean_bytes(c.text.data(), c.n, lowercase, unescape)),
                          take(clean_string(copy.c_str(), lowercase, unescape)))
                    << copy << " " << lowercase << unescape;
    }
    EXPECT_EQ(take(label_from_bytes("Ab\xC3\x84", 2)), "ab");
    EXPECT_EQ(take(clean_bytes("Tom &amp; Jerry", 7, false, true)), "Tom &am");
    EXPECT_EQ(label_from_bytes(nullptr, 3), nullptr);
    EXPECT_EQ(clean_bytes(nullptr, 3, false, false), nullptr);
}

// Words of every length between runs of blanks, at every offset from an aligned start:
// each word is kept whole (lower-cased when asked, "&amp;" and backslashes as the flags
// say), the runs become one space and none is left at either end.
TEST(Label, CleanTextOfWordsOfEveryLengthAtEveryOffset) {
    std::mt19937 random(36);
    const std::string letters = "AbCdEfGhIjKlMnOpQrStUvWxYzZ0123456789-_.:!?*#()[]{}<>@\xC3\x84";
    const std::string blanks = " \t\r\n";
    const auto lower = [](std::string w) {
        for (char& c : w)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return w;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 17, 'x'); // moves the words against 16-byte steps
        const size_t offset = text.size();
        std::string expected[2][2]; // [lowercase][unescape]
        const int words = 1 + static_cast<int>(random() % 4);
        for (int w = 0; w < words; ++w) {
            const size_t blanks_before = (w > 0 || random() % 2) ? 1 + random() % 3 : 0;
            for (size_t b = 0; b < blanks_before; ++b)
                text += blanks[random() % blanks.size()];
            std::string word(1 + random() % 40, ' ');
            for (char& c : word)
                c = letters[random() % letters.size()];
            // An entity or an escape somewhere in some words.
            std::string plain = word;
            std::string unescaped = word;
            const size_t at = random() % (word.size() + 1);
            if (random() % 4 == 0) {
                plain.insert(at, "&amp;");
                unescaped.insert(at, "&");
            } else if (random() % 4 == 0) {
                plain.insert(at, "\\*");
                unescaped.insert(at, "*");
            }
            text += plain;
            for (bool lowercase : {false, true}) {
                for (bool unescape : {false, true}) {
                    std::string& e = expected[lowercase][unescape];
                    if (!e.empty()) e += ' ';
                    const std::string& kept = unescape ? unescaped : plain;
                    e += lowercase ? lower(kept) : kept;
                }
            }
        }
        for (size_t b = random() % 3; b > 0; --b)
            text += blanks[random() % blanks.size()];
        for (bool lowercase : {false, true})
            for (bool unescape : {false, true})
                EXPECT_EQ(take(clean_bytes(text.data() + offset, text.size() - offset, lowercase,
                                           unescape)),
                          expected[lowercase][unescape])
                    << text.substr(offset) << " " << lowercase << unescape;
    }
}

TEST(Meta, KeyFromSourceAndCleanValue) {
    const char* source = "Base Header Level: 2\nTitle: A";
    MetaPtr m(meta_new(source, 0, 17));
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->key, "baseheaderlevel");
    EXPECT_EQ(m->value, nullptr);
    EXPECT_EQ(m->start, 0u);

    meta_set_value(m.get(), "first part\n   second  part\n");
    EXPECT_STREQ(m->value, "first part second part");
    meta_set_value(m.get(), nullptr);
    EXPECT_STREQ(m->value, "first part second part");
    meta_set_value(m.get(), "  \\&amp; ");
    EXPECT_STREQ(m->value, "\\&amp;");

    MetaPtr title(meta_new(source, 21, 5));
    EXPECT_STREQ(title->key, "title");
    EXPECT_EQ(title->start, 21u);

    // The key stops at the text's end even when the length reaches beyond it.
    MetaPtr past(meta_new(source, 21, 1000));
    EXPECT_STREQ(past->key, "title:a");
    EXPECT_EQ(meta_new(nullptr, 0, 1), nullptr);
    meta_free(nullptr);
}

} // namespace
