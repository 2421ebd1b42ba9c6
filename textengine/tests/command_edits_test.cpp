// SPDX-License-Identifier: MIT
// Editing commands against the typing hooks and change tracking: a command's edit is never
// taken for a keystroke, a command that changes nothing records nothing, and the
// selection a command leaves under tracking lies on whole characters of the tracked text.
#include "textengine/block_commands.h"
#include "textengine/case_commands.h"
#include "textengine/cleanup.h"
#include "textengine/critic_tracking.h"
#include "textengine/shift_commands.h"
#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The options the editor runs with by default: every smart-typing hook on.
constexpr uint64_t kEditorOptions =
    GLYPH_COUNTS | GLYPH_PAIRS | GLYPH_PERIOD | GLYPH_TABS | GLYPH_ENTER | GLYPH_ENTER_LIST |
    GLYPH_ENTER_BLOCKQUOTE | GLYPH_ENTER_INDENT | GLYPH_PLACEHOLDERS | GLYPH_UNDO |
    GLYPH_UTF16_SHADOW | GLYPH_COMMANDS;

using Command = std::function<void(_Glyphwork*)>;

void at_selection(_Glyphwork* gw, void (*command)(_Glyphwork*, uint64_t, uint64_t, range*)) {
    range s = gw->selection;
    command(gw, s.location, s.length, &s);
}

const Command kUpper = gw_upper_case_selections;
const Command kLower = gw_lower_case_selections;
const Command kTitle = gw_title_case_selections;
const Command kSentence = gw_sentence_case_selections;
const Command kShiftRight = gw_shift_selected_text_right;
const Command kPlainText = [](_Glyphwork* gw) {
    orv_convert_range_to_plain_text(gw, gw->selection.location, gw->selection.length);
};
const Command kTypography = [](_Glyphwork* gw) { at_selection(gw, orv_cleanup_typography_in_range); };
const Command kFullCleanup = [](_Glyphwork* gw) { at_selection(gw, orv_cleanup_full_in_range); };
const Command kParagraphs = [](_Glyphwork* gw) { at_selection(gw, orv_cleanup_paragraphs_in_range); };

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

TEST(CommandEdits, NeverRunTheTypingHooks) {
    struct Case {
        const char* name;
        Command command;
        const char* before;
        const char* after;
    } cases[] = {
        {"upper case of a bracket", kUpper, "a «(» b", "a (‸ b"},
        {"lower case of an asterisk", kLower, "«*»", "*‸"},
        {"plain text of a quoted bracket", kPlainText, "«> (»", "(‸"},
        {"typography after a line end", kTypography, "a\n«“»", "a\n«\"»"},
        {"sentence case of the line end after a bare marker", kSentence, "- «\n»", "- \n‸"},
        {"sentence case of the line end after an item", kSentence, "- a«\n»", "- a\n‸"},
        {"title case of a tab", kTitle, "a«\t»b", "a\t‸b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_marked_gw(c.before, kEditorOptions);
        c.command(gw.get());
        EXPECT_EQ(marked_state(gw.get()), c.after);
        EXPECT_EQ(gw->options, kEditorOptions) << "the options are as they were";
    }
    // Typing itself still runs them.
    GwPtr gw = make_gw("a ", kEditorOptions);
    gw_replace(gw.get(), 2, 0, "(", 1);
    EXPECT_EQ(gw_text(gw.get()), "a ()");
}

// Under change tracking: a command that leaves the text as it was records nothing, marks
// nothing dirty and leaves no markup; one that changes it leaves the selection on whole
// characters, outside the markup's own text.
TEST(CommandEdits, UnderChangeTracking) {
    struct Case {
        const char* name;
        Command command;
        const char* before;
        const char* after;
    } cases[] = {
        {"full cleanup with nothing to clean", kFullCleanup, "‸hello\n", "‸hello\n"},
        {"paragraph cleanup with nothing to clean", kParagraphs, "«one\n»", "«one\n»"},
        {"title case of an emoji", kTitle, "a «😀»", "a 😀‸"},
        {"upper case of upper case", kUpper, "«AB» c", "AB‸ c"},
        {"title case of a word", kTitle, "«word» 😀", "{~~word~>Word‸~~} 😀"},
        {"shift right of two lines", kShiftRight, "«a\nb»", "«{~~a\nb~>\ta\n\tb~~}»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_marked_gw(c.before, kEditorOptions | GLYPH_TRACK_CHANGES);
        gw_set_critic_comment_template(gw.get(), nullptr);
        const std::string text = gw_text(gw.get());
        c.command(gw.get());
        EXPECT_EQ(marked_state(gw.get()), c.after);
        const std::string after = gw_text(gw.get());
        const range s = gw->selection;
        ASSERT_FALSE(range_is_not_found(s));
        ASSERT_LE(range_max(s), after.size());
        EXPECT_FALSE(is_continuation(after[s.location]) && s.location < after.size());
        EXPECT_FALSE(range_max(s) < after.size() && is_continuation(after[range_max(s)]));
        if (after == text) {
            EXPECT_FALSE(gw_is_dirty(gw.get()));
            EXPECT_FALSE(gw_can_undo(gw.get(), 0)) << "nothing recorded";
        } else {
            ASSERT_TRUE(gw_undo(gw.get()));
            EXPECT_EQ(gw_text(gw.get()), text);
        }
    }
}
