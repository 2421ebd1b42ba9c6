// SPDX-License-Identifier: MIT
#include "gw_fixture.h"
#include "textengine/selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Finder = range (*)(const char*, uint64_t, uint64_t);

// One row holds a finder, its input range and the range it must return. Locations and lengths
// count bytes, so an accented letter in UTF-8 counts as two. A finder gets no text length, only
// the pointer, so the end of a row's text is its terminating NUL.
struct FinderRow {
    Finder finder;
    const char* name;
    const char* text;
    uint64_t location, length;
    uint64_t want_location, want_length;
};

// Fills two members at once, finder and name, so a failing row can print which function it called.
// The order of the two must match the order in FinderRow.
#define F(f) f, #f
// In "one\ntwo\n\nthree\n" the first paragraph is bytes 0 to 7, its own line ending included but
// not the blank line's at 8. An input range of 1(10) ends at 11, inside "three", so the result
// spans both paragraphs and the blank line, 15 bytes.
const FinderRow kFinders[] = {
    // Words: a caret inside or right after a word gives it; after a space, the next one.
    {F(word_range_for_range), "one two-three four", 5, 0, 4, 9},
    {F(word_range_for_range), "one two", 3, 0, 0, 3},
    {F(word_range_for_range), "one two", 4, 0, 4, 3},
    {F(word_range_for_range), "one two  ", 0, 9, 0, 7}, // trailing blanks dropped
    {F(word_range_for_range), "caf\xC3\xA9 au", 2, 0, 0, 5},
    // Lines with LF, CR LF and CR alone.
    {F(line_range_for_range), "ab\ncd\nef", 4, 0, 3, 3},
    {F(line_range_for_range), "ab\r\ncd", 1, 0, 0, 4},
    {F(line_range_for_range), "ab\rcd\ref", 4, 0, 3, 3},
    {F(line_range_for_range), "ab\rcd", 0, 3, 0, 3}, // ends after a line ending: not the next line
    {F(line_range_for_range), "ab\ncd", 4, 0, 3, 2}, // the NUL is not taken
    // Paragraphs.
    {F(para_range_for_range), "one\ntwo\n\nthree\n", 1, 0, 0, 8},
    {F(para_range_for_range), "one\ntwo\n\nthree\n", 10, 0, 9, 6},
    {F(para_range_for_range), "one\ntwo\n\nthree\n", 1, 10, 0, 15},
    {F(para_range_for_range), "one\rtwo\r\rthree", 5, 0, 0, 8},
    {F(para_range_for_range), "one\r\n\r\ntwo", 8, 0, 7, 3},
};

TEST(SelectionFinders, Table) {
    for (const auto& row : kFinders) {
        range r = row.finder(row.text, row.location, row.length);
        EXPECT_TRUE(same_range(r, range{row.want_location, row.want_length}))
            << row.name << " on '" << row.text << "' at " << row.location << "(" << row.length
            << ") gave " << r.location << "(" << r.length << ")";
    }
}

TEST(SelectionFinders, LinesAndMarkers) {
    // A line begins just after the ending before it (CR at 2, so 3) and ends in front of its own
    // ending, or at the NUL when it has none.
    EXPECT_EQ(find_begin_line("ab\rcd", 4), 3u);
    EXPECT_EQ(find_end_line("ab\rcd", 0), 2u);
    EXPECT_EQ(find_end_line("ab", 1), 2u);
    EXPECT_TRUE(same_range(para_marker_after_offset("a\n\nb", 0), range{1, 2}));
    // The marker covers both line endings whole, so with CR LF it is four bytes long rather than
    // two.
    EXPECT_TRUE(same_range(para_marker_after_offset("a\r\n\r\nb", 0), range{1, 4}));
    EXPECT_TRUE(same_range(para_marker_after_offset("a\nb\n", 0), range{3, 1})); // final one
    // Without a marker the answer is an empty range at the end of the text, not a not-found range.
    EXPECT_TRUE(same_range(para_marker_after_offset("ab", 0), range{2, 0}));
    // An indented line after the blank line continues the paragraph.
    const char* indented = "a\n\n    code\n\nb";
    // The blank line at 1 is passed over because four spaces follow it; the marker found is the
    // one after "code", at 11.
    EXPECT_TRUE(same_range(nonindent_para_marker_after_offset(indented, 0), range{11, 2}));
    EXPECT_TRUE(same_range(para_start_before_offset("a\n\nb", 4), range{3, 0}));
    // Line endings that open the text separate nothing, so the start is 0 and not 2, where the
    // letter stands.
    EXPECT_TRUE(same_range(para_start_before_offset("\n\nb", 3), range{0, 0}));
    EXPECT_TRUE(same_range(para_start_before_offset("a\r\n\r\nb", 6), range{5, 0}));
}

// A full stop is judged by the byte after it: a space, the end of the text or a closing bracket
// makes it a break, a digit or letter does not. The character itself may take two bytes, as the
// inverted question mark does.
TEST(SelectionFinders, SentenceBreaks) {
    EXPECT_TRUE(char_is_sentence_break("!"));
    EXPECT_TRUE(char_is_sentence_break(". "));
    EXPECT_TRUE(char_is_sentence_break("."));
    EXPECT_TRUE(char_is_sentence_break(".)"));
    EXPECT_FALSE(char_is_sentence_break(".5"));
    EXPECT_FALSE(char_is_sentence_break(".x"));
    EXPECT_TRUE(char_is_sentence_break("\xC2\xBF"));
    EXPECT_FALSE(char_is_sentence_break(","));
}

constexpr uint64_t kCommands = GLYPH_COMMANDS;

// Reads the single selection, which is kept apart from the list that gw_get_selections copies out:
// the list can hold a range while this one is still not-found.
range selected(const _Glyphwork* gw) {
    return gw_get_selection(gw);
}

// The steps are the word 26(8), the sentence 19(21), the paragraph 8(33) with its line ending, and
// the whole text 0(47). The paragraph is a single line, so line and paragraph give the same range
// here.
TEST(SelectionCommands, GrowAndShrinkWalkTheSameSteps) {
    const std::string text = "Intro.\n\nFirst one. Second sentence here.\n\nLast.";
    auto gw = make_gw(text, kCommands);
    gw_set_selection(gw.get(), text.find("ntence"), 0);
    const uint64_t second = text.find("Second"), first = text.find("First");
    const range expected[] = {{text.find("sentence"), 8},
                              {second, 21},
                              {first, text.find("\n\nLast") + 1 - first},
                              {0, text.size()}};
    for (range want : expected) {
        gw_selections_increase(gw.get());
        EXPECT_TRUE(same_range(selected(gw.get()), want))
            << selected(gw.get()).location << "(" << selected(gw.get()).length << ") wanted "
            << want.location << "(" << want.length << ")";
    }
    // The selection is at expected[3] when the loop starts, so the first shrink must give
    // expected[2]. The index is signed because the loop ends by going below zero.
    for (int k = 2; k >= 0; --k) {
        gw_selections_decrease(gw.get());
        EXPECT_TRUE(same_range(selected(gw.get()), expected[k])) << "shrink step " << k;
    }
    // A line shorter than its sentence comes first.
    const std::string wrapped = "A sentence that\nwraps onto a second line.";
    auto other = make_gw(wrapped, kCommands);
    gw_set_selection(other.get(), 3, 0);
    gw_selections_increase(other.get());
    gw_selections_increase(other.get());
    // The first increase is left unchecked; the second gives the first line, 15 characters and its
    // LF, and the third the sentence running over both lines.
    EXPECT_TRUE(same_range(selected(other.get()), range{0, 16}));
    gw_selections_increase(other.get());
    EXPECT_TRUE(same_range(selected(other.get()), range{0, wrapped.size()}));
}

TEST(SelectionCommands, EmptyLineAndTwoParagraphs) {
    const std::string text = "One line.\n\nTwo line.\n";
    auto gw = make_gw(text, kCommands);
    gw_set_selection(gw.get(), 10, 0); // the empty line
    gw_selections_increase(gw.get());
    EXPECT_TRUE(same_range(selected(gw.get()), range{10, 0}));
    // Two whole paragraphs: no single block holds them; never not-found.
    gw_set_selection(gw.get(), 0, text.size());
    gw_selections_increase(gw.get());
    EXPECT_FALSE(range_is_not_found(selected(gw.get())));
    EXPECT_TRUE(same_range(selected(gw.get()), range{0, text.size()}));
}

TEST(SelectionCommands, SentencesInHeadersAndAfterDottedWords) {
    const std::string header = "Intro\n\n## The Title ##\n\nBody.";
    auto gw = make_gw(header, kCommands);
    // The hash marks and the spaces beside them are left out on both sides.
    EXPECT_TRUE(same_range(orv_sentence_range_for_range(gw.get(), header.find("Title"), 0),
                           range{header.find("The"), 9}));
    const std::string dotted = "See file.txt for it. Next one.";
    auto other = make_gw(dotted, kCommands);
    // The dot in "file.txt" has a letter after it and ends nothing, so the sentence runs from 0 to
    // 20, without the space behind it.
    EXPECT_TRUE(same_range(orv_sentence_range_for_range(other.get(), dotted.find("for"), 0),
                           range{0, dotted.find(" Next")}));
    EXPECT_TRUE(same_range(orv_sentence_range_for_range(other.get(), dotted.find("one"), 0),
                           range{dotted.find("Next"), 9}));
}

TEST(SelectionCommands, ParagraphSteps) {
    const std::string text = "One.\n\nTwo.";
    auto gw = make_gw(text, kCommands);
    gw_set_selection(gw.get(), 1, 0);
    // The empty line between the paragraphs is a stop of its own: 5 is that line, 6 the start of
    // "Two." and 10 the end of the text. Each step starts from where the last one left the caret.
    const uint64_t forward[] = {5, 6, 10};
    for (uint64_t want : forward) {
        gw_selections_next_paragraph(gw.get());
        EXPECT_TRUE(same_range(selected(gw.get()), range{want, 0})) << want;
    }
    gw_set_selection(gw.get(), 8, 0);
    const uint64_t backward[] = {6, 5, 0};
    for (uint64_t want : backward) {
        gw_selections_prev_paragraph(gw.get());
        EXPECT_TRUE(same_range(selected(gw.get()), range{want, 0})) << want;
    }
}

TEST(SelectionCommands, RefusedWithoutCommandsAndMultipleRanges) {
    auto gw = make_gw("alpha beta", 0);
    gw_set_selection(gw.get(), 1, 0);
    gw_selections_increase(gw.get());
    // The refused command leaves the single selection unset, and the listed caret must still be
    // where it was put.
    EXPECT_TRUE(range_is_not_found(selected(gw.get())));
    range* out = nullptr;
    uint64_t count = 0;
    gw_get_selections(gw.get(), &out, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(same_range(out[0], range{1, 0}));
    free(out);

    gw_enable_options(gw.get(), GLYPH_COMMANDS);
    const range two[] = {{1, 0}, {7, 0}};
    gw_set_selections(gw.get(), two, 2);
    // Each caret grows by itself, to "alpha" at 0(5) and "beta" at 6(4).
    gw_selections_increase(gw.get());
    gw_get_selections(gw.get(), &out, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(same_range(out[0], range{0, 5}));
    EXPECT_TRUE(same_range(out[1], range{6, 4}));
    free(out);
    gw_clear_selections(gw.get());
    gw_get_selections(gw.get(), &out, &count);
    EXPECT_EQ(count, 0u);
    free(out);
}

// A remembered range that the text has since become too short for is not used.
TEST(SelectionCommands, RememberedRangePastTheEndIsDropped) {
    for (auto command : {gw_selections_decrease, gw_selections_increase}) {
        auto gw = make_gw("0123456789", kCommands);
        gw_set_selection(gw.get(), 1, 9);
        gw_selections_increase(gw.get());
        // Four bytes are left, while the range set before the deletion reached to 10. Going back
        // to it would select past the end.
        gw_delete(gw.get(), 0, 6);
        gw_set_selection(gw.get(), 0, 4);
        command(gw.get());
        const range r = selected(gw.get());
        ASSERT_FALSE(range_is_not_found(r));
        EXPECT_LE(range_max(r), gw_length(gw.get())) << r.location << "," << r.length;
    }
}

TEST(SelectionCommands, RememberedRangesStayOnePerSelection) {
    auto gw = make_gw("some words here", kCommands);
    const range three[] = {{0, 0}, {5, 0}, {11, 0}};
    // Many rounds, so that a list which gained entries with each call would end far above three.
    for (int k = 0; k < 1000; ++k)
        gw_set_selections(gw.get(), three, 3);
    EXPECT_LE(gw->previous_selections->count, 3u);
    gw_set_selections(gw.get(), three, 1);
    EXPECT_LE(gw->previous_selections->count, 1u);
    // The remembered start of a run of increases survives a new setting of the selections.
    gw_set_selection(gw.get(), 6, 0);
    gw_selections_increase(gw.get());
    range grown = selected(gw.get());
    // Hands the grown range back, as a caller mirroring the selection would; shrinking must still
    // return to the caret at 6 inside "words".
    gw_set_selections(gw.get(), &grown, 1);
    gw_selections_decrease(gw.get());
    EXPECT_TRUE(same_range(selected(gw.get()), range{6, 0})) << selected(gw.get()).location;
}

} // namespace
