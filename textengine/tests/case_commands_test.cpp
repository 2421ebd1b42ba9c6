// SPDX-License-Identifier: MIT
#include "textengine/case_commands.h"

#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the case commands on marked texts, where « » bound a selection and ‸ is a caret, and
// compares the state they leave. The commands take no range: they work on the selections the marks
// set in the gw, two at once in some rows. A selected range ends as a caret after its new text,
// and one undo must restore the whole.
constexpr uint64_t kOptions = GLYPH_COMMANDS | GLYPH_UNDO;

struct Case {
    void (*command)(_Glyphwork*);
    const char* before;
    const char* after;
};

TEST(CaseCommands, Table) {
    const Case cases[] = {
        {gw_lower_case_selections, "«ÉCOLE»", "École‸"}, // ASCII letters only
        {gw_upper_case_selections, "«école»", "éCOLE‸"},
        {gw_title_case_selections, "«a tale of two cities»", "A Tale of Two Cities‸"},
        {gw_sentence_case_selections, "«THE END OF IT»", "The end of it‸"},
        // Only prose: markers, code and metadata keep their bytes.
        {gw_upper_case_selections, "«- item *em*»\n", "- ITEM *EM*‸\n"},
        {gw_upper_case_selections, "«para\n\n```\ncode\n```»\n", "PARA\n\n```\ncode\n```‸\n"},
        {gw_upper_case_selections, "«```\ncode\n```»\n", "```\ncode\n```‸\n"},
        {gw_lower_case_selections, "«Title: My Note»\n\nBody\n", "Title: My Note‸\n\nBody\n"},
        {gw_upper_case_selections, "«# head #»\n", "# HEAD #‸\n"},
        // Two ranges in one paragraph: each a caret at the end of its new text.
        {gw_title_case_selections, "«one two» and «three four»", "One Two‸ and Three Four‸"},
        {gw_upper_case_selections, "x‸y", "x‸y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        GwPtr gw = make_marked_gw(c.before, kOptions);
        const std::string before = gw_text(gw.get());
        c.command(gw.get());
        EXPECT_EQ(marked_state(gw.get()), c.after);
        // The whole command is one undo step.
        if (gw_text(gw.get()) != before) {
            EXPECT_TRUE(gw_undo(gw.get()));
            EXPECT_EQ(gw_text(gw.get()), before);
        }
    }
}

TEST(CaseCommands, RefusedWithoutCommandsOption) {
    // Undo is on but GLYPH_COMMANDS is not, and that alone gets the command refused, though the
    // selection is a valid one.
    GwPtr gw = make_marked_gw("«text»", GLYPH_UNDO);
    gw_upper_case_selections(gw.get());
    EXPECT_EQ(gw_text(gw.get()), "text");
    EXPECT_TRUE(range_is_not_found(gw->selection));
    EXPECT_TRUE(range_is_not_found(gw->replaced_range));
}

TEST(CaseCommands, MergedRanges) {
    GwPtr gw = make_marked_gw("«ab» cd «ef»", kOptions);
    gw_upper_case_selections(gw.get());
    EXPECT_EQ(gw_text(gw.get()), "AB cd EF");
    // Both ranges are reported as one that also spans the untouched text between them: 0 to 2 and
    // 6 to 8 become location 0, length 8.
    EXPECT_TRUE(same_range(gw->replaced_range, range{0, 8}));
    EXPECT_TRUE(same_range(gw->inserted_range, range{0, 8}));
}

} // namespace
