// SPDX-License-Identifier: MIT
#include "textengine/cleanup.h"

#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint64_t kOptions = GLYPH_COMMANDS | GLYPH_UNDO;

using Command = void (*)(_Glyphwork*, uint64_t, uint64_t, range*);

struct Case {
    Command command;
    const char* before;
    const char* after;
    uint64_t extra_options = 0;
};

std::string run(Command command, const char* before, uint64_t options) {
    GwPtr gw = make_marked_gw(before, options);
    const std::string text = gw_text(gw.get());
    range selection = gw->selection;
    command(gw.get(), selection.location, selection.length, &selection);
    std::string after = marked_state(gw.get());
    // One edit: one undo gives the text back.
    if (gw_text(gw.get()) != text) {
        EXPECT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), text);
    }
    return after;
}

TEST(Cleanup, Lists) {
    const Case cases[] = {
        {orv_cleanup_lists_in_range, "«3. a\n7. b\n1. c»\n", "«1. a\n2. b\n3. c»\n"},
        // A nested list counts from 1 on its own.
        {orv_cleanup_lists_in_range, "«5. a\n    4. x\n    9. y\n6. b»\n",
         "«1. a\n    1. x\n    2. y\n2. b»\n"},
        // Growing a number moves a selection after it.
        {orv_cleanup_lists_in_range,
         "1. a\n1. b\n1. c\n1. d\n1. e\n1. f\n1. g\n1. h\n1. i\n1. j\n1. «k»\n",
         "1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j\n11. «k»\n"},
        {orv_cleanup_lists_in_range, "«* a\n- b\n+ c»\n", "«* a\n* b\n* c»\n"},
        {orv_toggle_list_type_in_range, "«- a\n- b»\n", "«1. a\n2. b»\n"},
        {orv_toggle_list_type_in_range, "«1. a\n2. b»\n", "«* a\n* b»\n"},
        {orv_toggle_list_type_in_range, "«1. a\n2. b»\n", "«- a\n- b»\n", GLYPH_ORV_MINUS_BULLET},
        {orv_toggle_list_type_in_range, "«1. a\n2. b»\n", "«+ a\n+ b»\n",
         GLYPH_ORV_MINUS_BULLET | GLYPH_ORV_PLUS_BULLET},
        // The innermost list that the range meets is the one toggled.
        {orv_toggle_list_type_in_range, "- a\n    - «x»\n    - y\n- b\n",
         "- a\n    1. «x»\n    2. y\n- b\n"},
        {orv_toggle_list_type_in_range, "«plain»\n", "«plain»\n"},
        {orv_convert_list_indent_to_tab_in_range, "«-   a\n-  b»\n", "«-\ta\n-\tb»\n"},
        {orv_convert_list_indent_to_space_in_range, "«1.\tb»\n", "«1. b»\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(run(c.command, c.before, kOptions | c.extra_options), c.after);
    }
}

// Toggling ten bullets makes ten "1." and the renumbering then grows the tenth: the
// text after the list is kept whole.
TEST(Cleanup, ToggleRenumberingKeepsFollowingText) {
    std::string before = "«";
    for (int i = 0; i < 10; ++i)
        before += "- x\n";
    before += "»\nafter\n";
    std::string expected = "«";
    for (int i = 1; i <= 10; ++i)
        expected += std::to_string(i) + ". x\n";
    expected += "»\nafter\n";
    EXPECT_EQ(run(orv_toggle_list_type_in_range, before.c_str(), kOptions), expected);
}

TEST(Cleanup, Paragraphs) {
    const Case cases[] = {
        {orv_cleanup_paragraphs_in_range, "‸one\ntwo\nthree\n", "‸one two three\n"},
        {orv_cleanup_paragraphs_in_range, "‸hard  \nbreak\n", "‸hard  \nbreak\n"},
        {orv_cleanup_paragraphs_in_range, "‸back\\\nslash\n", "‸back\\\nslash\n"},
        {orv_cleanup_paragraphs_in_range, "‸end.  Next\nline\n", "‸end.  Next line\n"},
        {orv_cleanup_paragraphs_in_range, "‸> a\n> b\n", "‸> a b\n"},
        {orv_cleanup_paragraphs_in_range, "‸- a\n", "‸- a\n"},
        // The selection follows the text: it ends where it did, before the last line end.
        {orv_cleanup_paragraphs_in_range, "«- a\n  b\n- c»\n", "«- a b\n- c»\n"},
        {orv_cleanup_paragraphs_in_range, "‸one\r\ntwo\r\n", "‸one two\r\n"},
        // A nested list under a one-line item keeps its own lines.
        {orv_cleanup_paragraphs_in_range, "‸- a\n    - b\n    - c\n", "‸- a\n    - b\n    - c\n"},
        // The note's own bytes are never taken for the cleaner's placeholders.
        {orv_cleanup_paragraphs_in_range, "‸ORV-MARKER x\n\xFF\x01y\n",
         "‸ORV-MARKER x \xFF\x01y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(run(c.command, c.before, kOptions | c.extra_options), c.after);
    }
}

TEST(Cleanup, MetadataTablesAndText) {
    const Case cases[] = {
        {orv_cleanup_metadata_in_range, "‸Title : My  Note\nAuthor:Me\n\nBody\n",
         "‸Title:\tMy Note  \nAuthor:\tMe  \n\nBody\n"},
        // A range that does not start in the metadata block changes nothing.
        {orv_cleanup_metadata_in_range, "Title: x\n\n‸Body\n", "Title: x\n\n‸Body\n"},
        {orv_cleanup_tables_in_range, "‸|a|b|\n|-|-|\n", "‸| a\t| b\t|  \n| -\t| -\t|  \n"},
        {orv_cleanup_tables_in_range, "‸|a||b|\n|-|-|-|\n",
         "‸| a\t\t|| b\t|  \n| -\t| -\t| -\t|  \n"},
        {orv_cleanup_tables_in_range, "‸|a\\|x|b|\n|-|-|\n", "‸| a\\|x\t| b\t|  \n| -\t| -\t|  \n"},
        {orv_cleanup_tables_in_range, "‸|ORV-ESCAPED-PIPE|b|\n|-|-|\n",
         "‸| ORV-ESCAPED-PIPE\t| b\t|  \n| -\t| -\t|  \n"},
        {orv_cleanup_html_in_range, "«&#8220;ok&#8221; &#8230;»\n", "«\"ok\" ...»\n"},
        // Entities outside the range stay.
        {orv_cleanup_html_in_range, "«&#8211;»\n&#8211;\n", "«--»\n&#8211;\n"},
        {orv_cleanup_typography_in_range, "«\u201Cq\u201D \u2018s\u2019 \u2013 \u2014 \u2026 é»",
         "«\"q\" 's' -- --- ... é»"},
        {orv_cleanup_typography_in_range, "\u201Cq\u201D «end»", "\"q\" «end»"},
        // Nothing to clean: no edit.
        {orv_cleanup_lists_in_range, "‸plain\n", "‸plain\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(run(c.command, c.before, kOptions | c.extra_options), c.after);
    }
}

// The block cleanups move the selection with the text they rewrite: it stays on the
// same character, never inside one.
TEST(Cleanup, SelectionFollowsTheBlockCleanups) {
    const Case cases[] = {
        {orv_cleanup_paragraphs_in_range, "> a\n> b ‸😀", "> a b ‸😀"},
        {orv_cleanup_paragraphs_in_range, "one\n«two»\nthree 😀\n", "one «two» three 😀\n"},
        {orv_cleanup_paragraphs_in_range, "a\nb\n\n‸😀 c\n", "a b\n\n‸😀 c\n"},
        {orv_cleanup_metadata_in_range, "Title :   😀‸x\nAuthor:Me\n\nBody\n",
         "Title:\t😀‸x  \nAuthor:\tMe  \n\nBody\n"},
        // The table's text up to the caret is no table by itself: the caret keeps its
        // offset, stepped back to the start of the character it fell into.
        {orv_cleanup_tables_in_range, "|a|   😀‸b|\n|-|-|\n", "| a\t|  ‸😀b\t|  \n| -\t| -\t|  \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        GwPtr gw = make_marked_gw(c.before, kOptions);
        // The command covers the whole text; the selection handed in is the marked one.
        range selection = gw->selection;
        c.command(gw.get(), 0, gw_length(gw.get()), &selection);
        EXPECT_EQ(marked_state(gw.get()), c.after);
    }
}

TEST(Cleanup, RangeWorkers) {
    DStringPtr d = make_d_string("x \u00ABg\u00BB \u201Aa\u2039b\u203A\u201E y");
    OrvEnginePtr e(orv_engine_create_with_dstring(d.get(), 0));
    uint64_t n = 0;
    orv_engine_cleanup_smart_typography(e.get(), 2, d->length - 4, &n);
    EXPECT_EQ(d_string_view(d.get()), "x \"g\" 'a'b'\" y");
    EXPECT_EQ(n, d->length - 4);
}

TEST(Cleanup, Full) {
    EXPECT_EQ(run(orv_cleanup_full_in_range,
                  "«3. one\ntwo\n1. b &#8220;x&#8221;\n\n|a|b|\n|-|-|\n»", kOptions),
              "«1. one two\n2. b \"x\"\n\n| a\t| b\t|  \n| -\t| -\t|  \n»");
}

TEST(Cleanup, Refused) {
    for (uint64_t options : {uint64_t{GLYPH_UNDO}, kOptions}) {
        GwPtr gw = make_gw("- a\n", options);
        range selection{0, 0};
        const uint64_t location = options == kOptions ? 10 : 0; // past the end, or no commands
        orv_cleanup_lists_in_range(gw.get(), location, 0, &selection);
        EXPECT_EQ(gw_text(gw.get()), "- a\n");
        EXPECT_TRUE(range_is_not_found(gw->selection));
        EXPECT_TRUE(range_is_not_found(gw->replaced_range));
        EXPECT_TRUE(range_is_not_found(gw->inserted_range));
    }
}

TEST(Cleanup, HostileText) {
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += std::string(static_cast<size_t>(i % 40), ' ') + "- > 1. x\n";
    std::string entities;
    for (int i = 0; i < 20000; ++i)
        entities += "&#8230;\xE2\x80\x9C";
    for (const std::string& text : {deep, entities}) {
        for (Command command : {orv_cleanup_full_in_range, orv_toggle_list_type_in_range,
                                orv_convert_list_indent_to_tab_in_range}) {
            GwPtr gw = make_gw(text, kOptions);
            range selection{0, text.size()};
            command(gw.get(), 0, text.size(), &selection);
            EXPECT_LE(range_max(gw->selection), gw_length(gw.get()));
        }
    }
}

} // namespace
