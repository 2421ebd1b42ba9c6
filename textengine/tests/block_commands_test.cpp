// SPDX-License-Identifier: MIT
#include "textengine/block_commands.h"
#include "textengine/cleanup.h"

#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the block commands on small marked texts, where « » bound a selection and ‸ is a caret, and
// compares the text and selection they leave. The Convert, AtxLevels and Critic tables go through
// run, which also checks that one undo brings the old text back. The paste and export tests call
// their functions directly and hold the DStrings passed in or handed back. A refusal shows in the
// gw itself: the text stays and the selection reads as not-found. The last test needs no gw.
constexpr uint64_t kOptions = GLYPH_COMMANDS | GLYPH_UNDO;

using Command = void (*)(_Glyphwork*, uint64_t, uint64_t);

struct Case {
    Command command;
    const char* before;
    const char* after; // the text, and the selection the command leaves
    uint64_t extra_options = 0;
};

// The state is taken before the undo, which would put the old text back, and returned for the
// caller to compare. A table row therefore fails both when the command leaves the wrong state and
// when one undo does not take the edit back.
std::string run(Command command, const char* before, uint64_t options) {
    GwPtr gw = make_marked_gw(before, options);
    const std::string text = gw_text(gw.get());
    const range s = gw->selection;
    command(gw.get(), s.location, s.length);
    std::string after = marked_state(gw.get());
    // A row whose text comes out unchanged, such as raising a level 6 header, has no edit to take
    // back.
    if (gw_text(gw.get()) != text) {
        EXPECT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), text);
    }
    return after;
}

// Converting to a header steps the level and wraps: none gives 1, 2 gives 3, and 6 goes back to 1.
// Plain text takes a list marker off only when it is outermost, so "> - a" becomes "- a", and it
// leaves header hashes alone. A blank line between items gets no bullet, but it does get the quote
// marker.
TEST(BlockCommands, Convert) {
    const Case cases[] = {
        {orv_convert_range_to_bulleted_list, "«a\n\nb»", "* a\n\n* b‸"},
        {orv_convert_range_to_bulleted_list, "«1. a\n2. b»\n", "* a\n* b‸\n"},
        {orv_convert_range_to_bulleted_list, "«a»", "*\ta‸", GLYPH_ORV_TAB_LIST},
        {orv_convert_range_to_bulleted_list, "«a»", "- a‸", GLYPH_ORV_MINUS_BULLET},
        {orv_convert_range_to_enumerated_list, "«x\ny\nz»", "1. x\n2. y\n3. z‸"},
        {orv_convert_range_to_plain_text, "«> a\n> b»", "a\nb‸"},
        {orv_convert_range_to_plain_text, "‸- a", "a‸"},
        {orv_convert_range_to_plain_text, "‸> - a", "- a‸"},
        {orv_convert_range_to_plain_text, "‸*bold* text", "bold* text‸"},
        {orv_convert_range_to_plain_text, "‸# Head", "# Head‸"},
        {orv_convert_range_to_blockquote, "«  a\n\nb»", "  > a\n> \n> b‸"},
        {orv_convert_range_to_fenced_block, "‸x", "```\nx\n```\n\n‸"},
        {orv_convert_range_to_atx, "‸Title", "# Title‸"},
        {orv_convert_range_to_atx, "‸## Title", "### Title‸"},
        {orv_convert_range_to_atx, "‸###### Title", "# Title‸"},
        {orv_convert_range_to_atx, "«Title\n\nNext»", "# Title #\n\n# Next #‸",
         GLYPH_ENTER_HEADER_HASH},
        // The last line's line end stays; a range ending inside a line takes all of it.
        {orv_convert_range_to_bulleted_list, "‸a\nb\n", "* a‸\nb\n"},
        {orv_convert_range_to_blockquote, "a«b\nc»d\ne\n", "> ab\n> cd‸\ne\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(run(c.command, c.before, kOptions | c.extra_options), c.after);
    }
}

// Unlike the header conversion, these stop at the ends: 6 raised stays 6 and 1 lowered stays 1. A
// closing run of hashes changes along with the opening one. The selection left spans whole lines,
// line end included.
TEST(BlockCommands, AtxLevels) {
    const Case cases[] = {
        {orv_increase_atx_lines_in_range, "‸###### x\n", "«###### x\n»"},
        {orv_decrease_atx_lines_in_range, "‸# x\n", "«# x\n»"},
        {orv_increase_atx_lines_in_range, "‸## x ##\n", "«### x ###\n»"},
        {orv_decrease_atx_lines_in_range, "«### x ###\n## y»\n", "«## x ##\n# y\n»"},
        {orv_increase_atx_lines_in_range, "‸ # x\n", "« # x\n»"},
        // A header whose title is a lone '#': that '#' counts as its closing run.
        {orv_increase_atx_lines_in_range, "‸# #\n", "«## ##\n»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(run(c.command, c.before, kOptions | c.extra_options), c.after);
    }
}

// When a row holds a tab, the cells split there and a comma stays in its cell, so "a,1", tab, "b"
// gives two cells. The table form makes the first row a header and adds a separator with as many
// dashes as the cell has letters, 4 for name and 3 for age; the rows form adds none. Empty input
// still leaves the opening marker.
TEST(BlockCommands, Paste) {
    struct PasteCase {
        void (*paste)(_Glyphwork*, uint64_t, uint64_t, const DString*);
        const char* pasted;
        const char* result;
    };
    const PasteCase cases[] = {
        {orv_replace_as_table, "name,age\nAda,36",
         "| name\t| age\t|  \n| ----\t| ---\t|  \n| Ada\t| 36\t|  \n"},
        {orv_replace_as_table_rows, "a,b\nc,d", "| a\t| b\t|  \n| c\t| d\t|  \n"},
        {orv_replace_as_table_rows, "a,1\tb", "| a,1\t| b\t|  \n"},
        {orv_replace_as_table_rows, "", "| "},
        {orv_replace_as_bulleted_list, "", "* "},
        {orv_replace_as_enumerated_list, "", "1. "},
        {orv_replace_as_bulleted_list, "x\ny", "* x\n* y"},
        {orv_replace_as_enumerated_list, "x\r\ny", "1. x\r\n2. y"},
        {orv_replace_as_blockquote, "x\n\ny", "> x\n> \n> y"},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.pasted);
        // Paste does not need GLYPH_COMMANDS.
        GwPtr gw = make_gw("", GLYPH_UNDO);
        DStringPtr pasted = make_d_string(c.pasted);
        c.paste(gw.get(), 0, 0, pasted.get());
        EXPECT_EQ(gw_text(gw.get()), c.result);
    }
}

TEST(BlockCommands, Critic) {
    const Case cases[] = {
        {gw_accept_critic_changes_in_range, "a {++n‸ew++} b", "a new‸ b"},
        {gw_reject_critic_changes_in_range, "a {++n‸ew++} b", "a ‸ b"},
        {gw_accept_critic_changes_in_range, "a {~~old~>n‸ew~~} b", "a new‸ b"},
        {gw_reject_critic_changes_in_range, "a {~~old~>n‸ew~~} b", "a old‸ b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(run(c.command, c.before, kOptions | c.extra_options), c.after);
    }
    // Outside every change: refused.
    GwPtr gw = make_marked_gw("a‸ {++x++}", kOptions);
    // Location 1 lies just after "a" and the change starts at 2, so the empty range touches no
    // change. The caret set by the mark gives way to a not-found selection, which tells a refusal
    // from a command that ran but changed nothing.
    gw_accept_critic_changes_in_range(gw.get(), 1, 0);
    EXPECT_EQ(gw_text(gw.get()), "a {++x++}");
    EXPECT_TRUE(range_is_not_found(gw->selection));
    EXPECT_TRUE(range_is_not_found(gw->replaced_range));

    GwPtr steps = make_gw("{++a++} b {--c--}", kOptions);
    // The changes cover 0 to 7 and 10 to 17. Going on from the first finds the second, going on
    // from the second wraps to the first, and going back from 0 wraps to the last.
    gw_select_next_critic_change_from_range(steps.get(), 0, 7);
    EXPECT_EQ(marked_state(steps.get()), "{++a++} b «{--c--}»");
    gw_select_next_critic_change_from_range(steps.get(), 10, 7);
    EXPECT_EQ(marked_state(steps.get()), "«{++a++}» b {--c--}");
    gw_select_previous_critic_change_from_range(steps.get(), 0);
    EXPECT_EQ(marked_state(steps.get()), "{++a++} b «{--c--}»");
}

TEST(BlockCommands, Export) {
    GwPtr gw = make_gw("*a* b\n", kOptions);
    // An empty range at 0 exports the whole text. The caller owns the returned string, so
    // DStringPtr takes it.
    DStringPtr whole(orv_export_range_to_html_data(gw.get(), 0, 0));
    ASSERT_TRUE(whole);
    EXPECT_NE(d_string_view(whole.get()).find("<em>a</em> b"), std::string_view::npos);
    // Offset 4, length 2 is "b" and its line end, so the emphasis before it must not appear.
    DStringPtr part(orv_export_range_to_html_data(gw.get(), 4, 2));
    ASSERT_TRUE(part);
    EXPECT_EQ(d_string_view(part.get()).find("<em>"), std::string_view::npos);
    EXPECT_NE(d_string_view(part.get()).find("b"), std::string_view::npos);
    EXPECT_EQ(orv_export_range_to_html_data(gw.get(), 40, 1), nullptr);

    GwPtr off = make_gw("a\n", GLYPH_UNDO);
    EXPECT_EQ(orv_export_range_to_html_data(off.get(), 0, 0), nullptr);
    EXPECT_TRUE(range_is_not_found(off->selection));
}

// A list item holding only a bar, inside another list, is a list item: no table, and no
// writer meets a token it has no rule for.
TEST(BlockCommands, ItemOfABarAloneIsNoTable) {
    for (const char* text : {"1. x\n   + |\n", "1. x\n    + |\n", "1. x\n   + |", "- x\n  + |\n\n"}) {
        SCOPED_TRACE(text);
        GwPtr gw = make_gw(text, GLYPH_COMMANDS | GLYPH_UNDO);
        const uint64_t bar = std::string_view(text).find('+');
        for (uint64_t extensions : {uint64_t{0}, uint64_t{EXT_SMART | EXT_NOTES | EXT_CRITIC}})
        for (auto exported : {orv_export_range_to_html_data, orv_export_range_to_latex_data}) {
            gw->orv_extensions = extensions;
            // The empty range exports the whole text, the other only the item with the bar: in the
            // first text the plus is at 8 of 12, which gives {8, 4}.
            for (range r : {range{0, 0}, range{bar, gw_length(gw.get()) - bar}}) {
                testing::internal::CaptureStderr();
                DStringPtr out(exported(gw.get(), r.location, r.length));
                // Collected before the ASSERT, which leaves the test on failure and would keep
                // stderr captured.
                const std::string errors = testing::internal::GetCapturedStderr();
                ASSERT_NE(out, nullptr);
                const std::string_view html = d_string_view(out.get());
                EXPECT_EQ(html.find("<table"), std::string_view::npos) << html;
                EXPECT_EQ(html.find("tabular"), std::string_view::npos) << html;
                EXPECT_EQ(errors.find("Unknown token type"), std::string::npos) << errors;
            }
        }
        range selection{0, 0};
        testing::internal::CaptureStderr();
        orv_cleanup_full_in_range(gw.get(), 0, gw_length(gw.get()), &selection);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(BlockCommands, Refused) {
    for (Command command : {orv_convert_range_to_plain_text, orv_increase_atx_lines_in_range,
                            gw_accept_critic_changes_in_range}) {
        GwPtr gw = make_gw("- a\n", GLYPH_UNDO);
        command(gw.get(), 0, 1);
        EXPECT_EQ(gw_text(gw.get()), "- a\n");
        EXPECT_TRUE(range_is_not_found(gw->selection));
        EXPECT_TRUE(range_is_not_found(gw->inserted_range));
    }
    GwPtr gw = make_gw("a", kOptions);
    // The option is on here, so it is the location, 5 in a text of length 1, that gets the command
    // refused.
    orv_convert_range_to_atx(gw.get(), 5, 0); // past the end
    EXPECT_EQ(gw_text(gw.get()), "a");
    EXPECT_TRUE(range_is_not_found(gw->selection));
}

TEST(BlockCommands, Builders) {
    DStringPtr d = make_d_string("a\r\nb\rc\n");
    // A CR LF pair becomes one LF, not two, and a lone CR becomes one as well, so three lines stay
    // three.
    fix_line_endings(d.get());
    EXPECT_EQ(d_string_view(d.get()), "a\nb\nc\n");
    DStringPtr fix = make_d_string("x\n### t #\n");
    // The 2 is the offset where the header line starts. Its closing run grows from one hash to
    // three to match the opening run.
    orv_fix_atx_line_in_dstring(nullptr, fix.get(), 2);
    EXPECT_EQ(d_string_view(fix.get()), "x\n### t ###\n");
    DStringPtr strip = make_d_string("> - a\n>> b\n");
    // Nested quote marks go together, as in ">> b", but a list marker behind a quote mark stays.
    orv_strip_markers_from_dstring(strip.get(), CONVERT_PLAIN);
    EXPECT_EQ(d_string_view(strip.get()), "- a\nb\n");
    EXPECT_EQ(orv_list_bullet(nullptr), '*');
}

} // namespace
