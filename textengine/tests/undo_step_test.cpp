// SPDX-License-Identifier: MIT
// A command over several ranges is one step of the history: one undo gives back the text
// it found and the selection it began at, one redo makes the whole change again, and the
// listing shows the step as one entry, its edits in the order they were made and joined
// where they touch. A range whose edit changes nothing or is refused leaves the others
// one step all the same.
#include "textengine/case_commands.h"
#include "textengine/critic_tracking.h"
#include "textengine/inline_commands.h"
#include "textengine/shift_commands.h"
#include "textengine/tests/command_table.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

size_t entries(const _Glyphwork* gw) {
    size_t n = 0;
    for (const patch_group* e = gw->undo_head; e; e = e->next)
        ++n;
    return n;
}

std::string with_selection(_Glyphwork* gw) {
    return render_marked(gw_text(gw), {gw->selection});
}

std::string shown(const patch_group* entry) {
    char* form = critic_markup_from_patch_group(entry);
    std::string s = form ? form : "";
    free(form);
    return s;
}

struct StepCase {
    const char* name;
    void (*command)(_Glyphwork*);
    uint64_t options;
    const char* before;  // the text with the command's ranges
    const char* after;   // the text with every range the command left
    const char* shown;   // the step's entry in CriticMarkup, as the history lists it
    const char* undone;  // the text with the selection one undo leaves
    const char* redone;  // the text with the selection one redo leaves
};

void upper(_Glyphwork* gw) {
    gw_upper_case_selections(gw);
}
void title(_Glyphwork* gw) {
    gw_title_case_selections(gw);
}
void strong(_Glyphwork* gw) {
    orv_add_strong_to_selections(gw);
}
void link(_Glyphwork* gw) {
    orv_make_link_from_selections(gw);
}
void type_x(_Glyphwork* gw) {
    gw_replace_at_selections(gw, "x", 1);
}
void backspace(_Glyphwork* gw) {
    gw_delete_backwards(gw);
}
void shift_right(_Glyphwork* gw) {
    gw_shift_selected_text_right(gw);
}
void critic_addition(_Glyphwork* gw) {
    gw_apply_critic_addition_to_selections(gw);
}

constexpr uint64_t kOptions = GLYPH_COMMANDS | GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COUNTS;

TEST(UndoStep, ACommandOverSeveralRangesIsOneStepBackAndForth) {
    const StepCase cases[] = {
        {"upper case, the first range already upper", upper, kOptions, "«AB» cd «ef» gh «ij»",
         // The first range changes nothing and records nothing: redo leaves the caret of
         // the last change recorded.
         "AB‸ cd EF‸ gh IJ‸", "{~~ij~>IJ~~}{~~ef~>EF~~}", "AB cd ef gh «ij»", "AB cd EF‸ gh IJ"},
        {"title case", title, kOptions, "«a tale» of «two cities»", "A Tale‸ of Two Cities‸",
         "{~~two c~>Two C~~}{~~a t~>A T~~}", "a tale of «two cities»", "A Tale‸ of Two Cities"},
        {"strong", strong, kOptions, "«one» two «three» four «five»",
         "**«one»** two **«three»** four **«five»**",
         "{~~five~>**five**~~}{~~three~>**three**~~}{~~one~>**one**~~}",
         "one two three four «five»", "**one**‸ two **three** four **five**"},
        {"links", link, kOptions, "«one» two ‸", "[one](‸) two [‸]()", "{++[]()++}{~~one~>[one]()~~}",
         "one two ‸", "[one]()‸ two []()"},
        {"typing at carets", type_x, kOptions, "‸ab ‸cd ‸", "x‸ab x‸cd x‸", "{++x++}{++x++}{++x++}",
         "ab cd ‸", "x‸ab xcd x"},
        // The edits at touching carets are one deletion, shown as one.
        {"backspace at touching carets", backspace, kOptions, "a‸b‸c", "‸‸c", "{--ab--}", "a«b»c", "‸c"},
        // The caret at the text's start ends the pass: the edits before it are the step.
        {"backspace, the last caret at the start", backspace, kOptions, "‸ab c‸d e‸f", "‸ab ‸d ‸f",
         "{--e--}{--c--}", "ab cd «e»f", "ab ‸d f"},
        {"shift right with renumbering", shift_right, kOptions, "1. a\n2. «b»\n3. c\n4. «d»\n",
         "1. a\n\t1. «b»\n2. c\n\t1. «d»\n", "{~~4~>\t1~~}{~~2. b\n3~>\t1. b\n2~~}",
         "1. a\n2. b\n3. c\n«4. d\n»", "1. a\n\t1. b\n2. c\n\t1. d\n‸"},
        // The caret inside a deletion is refused; the ranges around it are marked all the same.
        {"critic addition, one range refused", critic_addition, kOptions | GLYPH_TRACK_CHANGES,
         "«a» {--b‸c--} «d»", "{++a‸++} {--b‸c--} {++d‸++}", "{~~d~>{++d++}~~}{~~a~>{++a++}~~}",
         "a {--bc--} «d»", "{++a++}‸ {--bc--} {++d++}"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_marked_gw(c.before, c.options);
        gw_set_critic_comment_template(gw.get(), nullptr); // no stamp: the texts stay the same
        const std::string text = parse_marked(c.before).text;
        const size_t before = entries(gw.get());
        c.command(gw.get());
        EXPECT_EQ(marked_state(gw.get()), c.after);
        const std::string changed = gw_text(gw.get());
        ASSERT_NE(changed, text);
        EXPECT_EQ(entries(gw.get()), before + 1) << "the command is one entry";
        EXPECT_EQ(shown(gw->undo_current), c.shown);

        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), text);
        EXPECT_EQ(with_selection(gw.get()), c.undone);
        EXPECT_FALSE(gw_can_undo(gw.get(), 0)) << "the whole command went in one undo";
        ASSERT_TRUE(gw_redo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), changed);
        EXPECT_EQ(with_selection(gw.get()), c.redone);
        EXPECT_FALSE(gw_can_redo(gw.get(), 0));
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), text);
    }
}

// Typing joins the typing before it, but a change at several carets is a step of its
// own even where its first edit goes on from the letter typed last.
TEST(UndoStep, AChangeAtSeveralCaretsJoinsNoEntryBeforeIt) {
    GwPtr gw = make_gw("ab cd", GLYPH_UNDO);
    gw_set_undo_coalesce_level(gw.get(), 1);
    gw_replace(gw.get(), 5, 0, "e", 1);
    gw_replace(gw.get(), 6, 0, "f", 1);
    const range carets[] = {{0, 0}, {3, 0}, {7, 0}};
    gw_set_selections(gw.get(), carets, 3);
    gw_replace_at_selections(gw.get(), "g", 1);
    ASSERT_EQ(gw_text(gw.get()), "gab gcdefg");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "ab cdef");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "ab cd");
    EXPECT_FALSE(gw_undo(gw.get()));
    // Typing after the step joins it no more than any typing after a command.
    ASSERT_TRUE(gw_redo(gw.get()));
    ASSERT_TRUE(gw_redo(gw.get()));
    gw_set_selection(gw.get(), 10, 0);
    gw_replace(gw.get(), 10, 0, "h", 1);
    ASSERT_EQ(gw_text(gw.get()), "gab gcdefgh");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "gab gcdefg");
}

// Steps nest: an outer step takes in what inner steps and single edits record, and a
// step that records nothing leaves no entry.
TEST(UndoStep, StepsNestAndAnEmptyStepRecordsNothing) {
    GwPtr gw = make_gw("one two", GLYPH_UNDO);
    const size_t before = entries(gw.get());
    { UndoStep empty(gw.get()); }
    EXPECT_EQ(entries(gw.get()), before);
    {
        UndoStep outer(gw.get());
        gw_replace(gw.get(), 0, 0, "<", 1);
        {
            UndoStep inner(gw.get());
            gw_replace(gw.get(), 8, 0, ">", 1);
        }
        gw_replace(gw.get(), 4, 1, "_", 1);
    }
    EXPECT_EQ(gw_text(gw.get()), "<one_two>");
    EXPECT_EQ(entries(gw.get()), before + 1);
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "one two");
    // An undo inside a step: what comes after it is recorded anew, not into the entry undone.
    {
        UndoStep step(gw.get());
        gw_replace(gw.get(), 0, 0, "a", 1);
        ASSERT_TRUE(gw_undo(gw.get()));
        gw_replace(gw.get(), 7, 0, "b", 1);
    }
    EXPECT_EQ(gw_text(gw.get()), "one twob");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "one two");
}

} // namespace
