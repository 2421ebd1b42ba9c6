// SPDX-License-Identifier: MIT
#include "textengine/stats.h"
#include "textengine/tests/gw_fixture.h"

#include <gtest/gtest.h>

namespace {

struct Totals {
    int64_t characters, words, lines, paragraphs;
    bool operator==(const Totals&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Totals& t) {
    return os << t.characters << "/" << t.words << "/" << t.lines << "/" << t.paragraphs;
}

Totals count(const std::string& text) {
    Totals t{};
    stats_from_string(text.c_str(), text.size(), &t.characters, &t.words, &t.lines, &t.paragraphs);
    return t;
}

Totals totals(const _Glyphwork* gw) {
    return {gw_count_character(gw), gw_count_word(gw), gw_count_line(gw), gw_count_paragraph(gw)};
}

TEST(Stats, Counting) {
    // Longer than one sum of the counting loop holds.
    std::string lines;
    for (int i = 0; i < 10000; ++i)
        lines += "word \n";
    struct Case {
        std::string text;
        Totals expected;
    } cases[] = {
        {"a\xC3\xA9\xF0\x9F\x98\x80\n", {5, 1, 1, 1}},
        {"one\n\ntwo\n", {9, 2, 3, 2}},
        {"one\r\rtwo", {8, 2, 3, 1}}, // CR CR does not separate paragraphs
        {"don't stop-gap", {14, 2, 1, 1}},
        {"", {0, 0, 0, 0}},
        {"end. ", {5, 1, 1, 1}},
        {"Hi!", {3, 1, 1, 1}},
        {"a\r\nb\r\n", {6, 2, 2, 1}},
        {lines, {60000, 10000, 10000, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count(c.text), c.expected) << c.text;
        GwPtr gw = make_gw(c.text, GLYPH_COUNTS);
        EXPECT_EQ(totals(gw.get()), c.expected) << c.text;
    }
    Totals t{1, 1, 1, 1};
    stats_from_string(nullptr, 5, &t.characters, &t.words, &t.lines, &t.paragraphs);
    EXPECT_EQ(t, (Totals{0, 0, 0, 0}));
    stats_from_string("ab\0cd", 5, &t.characters, &t.words, &t.lines, &t.paragraphs);
    EXPECT_EQ(t.characters, 2); // stops at the NUL
    EXPECT_EQ(totals(make_gw("ab", 0).get()), (Totals{-1, -1, -1, -1}));
    EXPECT_EQ(gw_count_word(nullptr), -1);
}

TEST(Stats, AdjustedOnEveryEdit) {
    struct Case {
        std::string text;
        uint64_t location, length;
        std::string inserted;
    } cases[] = {
        {"one two\n", 3, 0, "x"},                               // a letter typed into a word
        {"one two\n", 7, 0, "\n"},                              // a line ending at a line end
        {"one\n\ntwo\n", 4, 1, ""},                             // joins two paragraphs
        {"one\n\ntwo", 3, 0, "\n"},                             // splits off a blank line
        {"para\n" + std::string(40, ' ') + "\n\nb", 45, 1, ""}, // blank run before the edit
        {"a\r\nb", 1, 1, ""},                                   // leaves a lone LF
        {"a\rb", 2, 0, "\n"},                                   // turns CR into CR LF
        {"word", 4, 0, "s"},                                    // at the very end
        {"it's", 2, 1, "x"},                                    // the apostrophe goes
        {"a" + std::string(40000, ' ') + "b", 0, 1, ""},        // blanks after it for longer than one sum
        {"x\xF0\x9F\x98\x80y", 1, 4, "\xC3\xA9"},
        // As many bytes replaced: bytes the count tells apart, or not, pair by pair.
        {"one two\n", 0, 3, "ONE"},
        {"one two\n", 3, 1, "x"},        // a blank goes, two words become one
        {"one two\n", 2, 1, "'"},        // an apostrophe ends no word
        {"one two\n", 1, 1, ","},        // a comma does
        {"it's", 2, 1, "-"},
        {"it's", 2, 1, "."},
        {"one\ntwo\n\nx", 3, 1, "\r"},  // LF to CR
        {"one\r\ntwo", 3, 1, "\n"},     // a CR LF pair to two LFs
        {"a b c", 1, 1, "\t"},
        {"ab.", 2, 1, "!"},               // at the very end
        {"ab ", 2, 1, "c"},
        {"x\xC3\xA9y", 1, 2, "\xC3\x89"}, // a case change of a 2-byte letter
        {"x\xC3\xA9y", 1, 2, "ab"},       // two units for one
        {"x\xE4\xB8\xADy", 1, 3, "\xF0\x9F\x98"}, // the leader of a 4-byte character counts twice
    };
    for (const Case& c : cases) {
        GwPtr gw = make_gw(c.text, GLYPH_COUNTS);
        gw_replace(gw.get(), c.location, c.length, c.inserted.data(), c.inserted.size());
        EXPECT_EQ(totals(gw.get()), count(gw_text(gw.get()))) << c.text;
    }
}

} // namespace
