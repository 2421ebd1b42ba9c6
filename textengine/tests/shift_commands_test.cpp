// SPDX-License-Identifier: MIT
#include "textengine/shift_commands.h"

#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Both bits matter here: the Refused test shows a shift command leaving the text alone without
// GLYPH_COMMANDS, and the Table test calls gw_undo after each row whose text changed.
constexpr uint64_t kOptions = GLYPH_COMMANDS | GLYPH_UNDO;

struct Case {
    void (*command)(_Glyphwork*);
    // Both strings carry their ranges as marks: ‸ is a caret, « and » enclose a selection. The
    // marks are not part of the text, so "\ta‸" stands for two bytes with the caret after them.
    const char* before;
    const char* after;
};

TEST(ShiftCommands, Table) {
    // One step left takes a tab or up to four spaces: six spaces leave two, and two spaces before
    // a tab go while the tab stays. Moving the first line up or the last line down has no line to
    // swap with, so a line ending is added instead: "‸a\nb" becomes "‸a\n\nb".
    const Case cases[] = {
        {gw_shift_selected_text_right, "«a\n\nb»", "\t«a\n\t\n\tb»"},
        {gw_shift_selected_text_right, "a\n‸\nb", "a\n\t‸\nb"},
        {gw_shift_selected_text_left, "\t\ta‸", "\ta‸"},
        {gw_shift_selected_text_left, "      a‸", "  a‸"},
        {gw_shift_selected_text_left, "  \ta‸", "\ta‸"},
        {gw_shift_selected_text_left, "a‸", "a‸"},
        // A caret at the start of an indented line stays there, first line or not.
        {gw_shift_selected_text_left, "‸\ta\n", "‸a\n"},
        {gw_shift_selected_text_left, "x\n‸    a\n", "x\n‸a\n"},
        {gw_shift_selected_text_left, "«\ta\n\tb»\n", "«a\nb»\n"},
        {gw_shift_selected_text_up, "a\n‸b\nc", "‸b\na\nc"},
        {gw_shift_selected_text_down, "a\n‸b\nc", "a\nc\n‸b\n"},
        {gw_shift_selected_text_up, "‸a\nb", "‸a\n\nb"},
        {gw_shift_selected_text_down, "a\n‸b", "a\n\n‸b"},
        {gw_shift_selected_text_up, "a\r\nb‸\r\n", "b‸\r\na\r\n"},
        // A moved item renumbers its list.
        {gw_shift_selected_text_up, "1. a\n2. ‸b\n", "1. ‸b\n2. a\n"},
        {gw_shift_selected_text_down, "1. ‸a\n2. b\n3. c\n", "1. b\n2. ‸a\n3. c\n"},
        // Two carets on two lines: both shift, the later one moved by the earlier change.
        {gw_shift_selected_text_right, "‸a\n‸b\n", "\t‸a\n\t‸b\n"},
        {gw_shift_selected_text_left, "\t‸a\n\t‸b\n", "‸a\n‸b\n"},
        // Ranges on one line shift it once, each keeping its place in the line.
        {gw_shift_selected_text_right, "a‸b‸c\n", "\ta‸b‸c\n"},
        {gw_shift_selected_text_left, "\ta‸b‸c\n", "a‸b‸c\n"},
        {gw_shift_selected_text_left, "‸\ta‸b\n", "‸a‸b\n"},
        {gw_shift_selected_text_right, "«a\nb»c‸\nd‸\n", "\t«a\n\tb»c‸\n\td‸\n"},
        {gw_shift_selected_text_up, "a\nb‸c‸\n", "b‸c‸\na\n"},
        {gw_shift_selected_text_down, "‸a‸b\nc\n", "c\n‸a‸b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        GwPtr gw = make_marked_gw(c.before, kOptions);
        // Taken from the object because c.before still holds the marks and would not match the
        // text after the undo.
        const std::string before = gw_text(gw.get());
        c.command(gw.get());
        EXPECT_EQ(marked_state(gw.get()), c.after);
        // The whole command, renumbering included, is one undo step.
        if (gw_text(gw.get()) != before) {
            // A single undo has to restore everything. If renumbering were a step of its own, the
            // row that moves "2. b" above "1. a" would come back only in part.
            EXPECT_TRUE(gw_undo(gw.get()));
            EXPECT_EQ(gw_text(gw.get()), before);
        }
    }
}

TEST(ShiftCommands, Strings) {
    struct StringCase {
        char* (*shift)(const char*);
        const char* text;
        const char* result;
    };
    // The string forms work without an object. Shifting an empty string right still gives one tab,
    // while shifting it left leaves it empty.
    const StringCase cases[] = {
        {shift_string_right, "a\nb\n", "\ta\n\tb\n"},
        {shift_string_right, "", "\t"},
        {shift_string_left, "\ta\n    b\n  c", "a\nb\nc"},
        {shift_string_left, "", ""},
    };
    for (const StringCase& c : cases) {
        CStringPtr s(c.shift(c.text));
        EXPECT_STREQ(s.get(), c.result);
    }
    uint64_t location = 0, length = 0;
    // Only the swapped lines come back, not the whole text. Location and length name the source
    // bytes they replace: here bytes 0 to 3, "a\nb\n".
    CStringPtr up(shift_string_range_up("a\nb\nc", 2, 0, &location, &length));
    EXPECT_STREQ(up.get(), "b\na\n");
    EXPECT_EQ(location, 0u);
    EXPECT_EQ(length, 4u);
    // The result can be longer than the range it replaces: "b\nc" is 3 bytes, but "c\nb\n" is 4,
    // since c needs a line ending once it is no longer last.
    CStringPtr down(shift_string_range_down("a\nb\nc", 2, 0, &location, &length));
    EXPECT_STREQ(down.get(), "c\nb\n");
    EXPECT_EQ(location, 2u);
    EXPECT_EQ(length, 3u);
    // Out-of-range input is clamped to the text.
    CStringPtr far(shift_string_range_left("ab", 10, 5));
    EXPECT_STREQ(far.get(), "");
}

TEST(ShiftCommands, Refused) {
    GwPtr gw = make_marked_gw("‸a", GLYPH_UNDO);
    gw_shift_selected_text_right(gw.get());
    EXPECT_EQ(gw_text(gw.get()), "a");
    // A refused command leaves all three ranges at not found, so a caller cannot take an old range
    // for the result of this call.
    EXPECT_TRUE(range_is_not_found(gw->selection));
    EXPECT_TRUE(range_is_not_found(gw->replaced_range));
    EXPECT_TRUE(range_is_not_found(gw->inserted_range));
}

} // namespace
