// SPDX-License-Identifier: MIT
#include "gw_fixture.h"
#include "textengine/critic_tracking.h"
#include "textengine/expansion.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

// Checks how edits become CriticMarkup while change tracking is on, and which edits are refused
// because they would break markup already in the text. An editor is built from a literal text and
// given a comment template, then gw_replace or one of the markup commands runs, and the whole
// resulting text is compared along with the caret or selection where it matters. The template must
// be set before the edit, because the stamp is written into the text together with the markup.
// Later tests query the change finders directly, then cover very deep nesting and the change list
// after an undo.
bool clipboard_author(char** text, uint64_t* length) {
    *text = strdup("me");
    *length = 2;
    return true;
}

// Undo is on as well, so that a tracked edit can be taken back in the undo test.
constexpr uint64_t kTrack = GLYPH_TRACK_CHANGES | GLYPH_UNDO;

// The fixed default stamp keeps expected texts independent of the clock. A null stamp leaves the
// comment out, so typing x in "ab" gives "a{++x++}b" with nothing after the closer.
GwPtr tracked(const std::string& text, const char* stamp = "stamp") {
    auto gw = make_gw(text, kTrack);
    gw_set_critic_comment_template(gw.get(), stamp);
    return gw;
}

// One edit and its outcome: length bytes at location are replaced by typed, so a length of 0 is an
// insertion and an empty typed is a deletion. Offsets count bytes, markers included.
struct EditRow {
    const char* what;
    const char* text;
    uint64_t location, length;
    const char* typed;
    const char* want_text;
    uint64_t want_caret;
};

// Carets are offsets in the marked-up text. In the first row the opener takes bytes 1 to 3 and x
// is byte 4, so the caret is 5, still inside the addition, and the next key extends it. The two
// joining rows differ in the caret: a backspace leaves it before the deletion, at 1, while a
// forward delete leaves it after the closer, at 9, so that repeating either key meets fresh text.
const EditRow kTracked[] = {
    {"typing wraps an addition", "ab", 1, 0, "x", "a{++x++}{>>stamp<<}b", 5},
    {"typing inside an addition is not tracked again", "a{++x++}b", 5, 0, "y", "a{++xy++}b", 6},
    {"a deleted word becomes a deletion", "one two three", 4, 3, "", "one {--two--}{>>stamp<<} three", 4},
    {"backspace joins the deletion after it", "ab{--cd--}", 1, 1, "", "a{--bcd--}", 1},
    {"forward delete joins the deletion before it", "{--cd--}ef", 8, 1, "", "{--cde--}f", 9},
    {"backspace joins a substitution's old side", "ab{~~c~>d~~}", 1, 1, "", "a{~~bc~>d~~}", 1},
    {"replacing a word gives a substitution", "one two", 4, 3, "x", "one {~~two~>x~~}{>>stamp<<}", 13},
    {"typing on a substitution's new side", "{~~old~>new~~}", 9, 0, "X", "{~~old~>nXew~~}", 10},
    {"typing inside a comment", "{>>note<<}", 5, 0, "x", "{>>noxte<<}", 6},
    {"an escaped marker is plain text", "\\{++x", 5, 0, "y", "\\{++x{++y++}{>>stamp<<}", 9},
};

TEST(CriticTracking, TrackedEdits) {
    for (const auto& row : kTracked) {
        auto gw = tracked(row.text);
        // RANGE_NOT_FOUND_VALUE takes the place of a byte count here, as the rows hold
        // zero-terminated strings; other tests pass the count itself.
        range caret = gw_replace(gw.get(), row.location, row.length, row.typed, RANGE_NOT_FOUND_VALUE);
        EXPECT_EQ(gw_text(gw.get()), row.want_text) << row.what;
        EXPECT_TRUE(same_range(caret, range{row.want_caret, 0})) << row.what << ": " << caret.location;
    }
}

TEST(CriticTracking, EditsThatWouldDamageMarkupAreRefused) {
    // The last two fields are fillers that the loop does not read, since a refused edit must leave
    // the row's own text. In the last row, bytes 4 to 7 are the closer and the space after it, so
    // the deletion would leave an opener without its partner.
    const EditRow refused[] = {
        {"inside a deletion", "{--del--} x", 4, 0, "y", "", 0},
        {"inside a highlight", "{==hi==}", 4, 0, "y", "", 0},
        {"old side of a substitution", "{~~old~>new~~}", 4, 0, "y", "", 0},
        {"deleting an opener's byte", "{++a++}", 0, 1, "", "", 0},
        {"inside a marker", "{++a++}", 1, 0, "y", "", 0},
        {"across a closer", "{++a++} b", 4, 4, "", "", 0},
    };
    for (const auto& row : refused) {
        auto gw = tracked(row.text);
        range caret = gw_replace(gw.get(), row.location, row.length, row.typed, RANGE_NOT_FOUND_VALUE);
        EXPECT_TRUE(range_is_not_found(caret)) << row.what;
        // Refusal has to happen before anything is touched: no modification range is recorded, the
        // text is the same and the document does not become dirty.
        EXPECT_TRUE(range_is_not_found(gw_last_modification_range(gw.get()))) << row.what;
        EXPECT_EQ(gw_text(gw.get()), row.text) << row.what;
        EXPECT_FALSE(gw_is_dirty(gw.get())) << row.what;
    }
}

TEST(CriticTracking, StampsAndWrapping) {
    auto plain = tracked("ab", nullptr);
    gw_replace(plain.get(), 1, 0, "x", 1);
    EXPECT_EQ(gw_text(plain.get()), "a{++x++}b");

    auto stamped = make_gw("ab", kTrack); // the default template: date and time
    gw_replace(stamped.get(), 1, 0, "x", 1);
    // The date and time change from run to run, so only their shape is matched. The pattern also
    // fixes the place of the comment, directly after the addition's closer.
    EXPECT_TRUE(std::regex_match(gw_text(stamped.get()),
                                 std::regex(R"(a\{\+\+x\+\+\}\{>>\d{4}-\d\d-\d\d \d\d:\d\d:\d\d<<\}b)")))
        << gw_text(stamped.get());

    // A stamp's placeholders are those of text expansions.
    auto author = tracked("ab", "by %clipboard");
    gw_assign_get_clipboard(author.get(), clipboard_author);
    gw_replace(author.get(), 2, 0, "x", 1);
    EXPECT_EQ(gw_text(author.get()), "ab{++x++}{>>by me<<}");

    // Tracking is off here: the markup commands work without it and still use the template.
    auto gw = make_gw("one two", 0);
    gw_set_critic_comment_template(gw.get(), "stamp");
    // A selection with text puts that text in front of the stamp, joined by " - ", while an empty
    // one gets the stamp alone. Both offsets refer to the text before the command, so markup added
    // for the first must not misplace the second.
    const range both[] = {{0, 3}, {7, 0}};
    gw_set_selections(gw.get(), both, 2);
    gw_apply_critic_comment_to_selections(gw.get());
    EXPECT_EQ(gw_text(gw.get()), "{>>one - stamp<<} two{>>stamp<<}");
    // The first selection shrinks to a caret after "one": three bytes of opener and three of text
    // give 6.
    EXPECT_TRUE(same_range(gw_get_selection(gw.get()), range{6, 0}));

    auto sub = make_gw("a word", 0);
    gw_set_critic_comment_template(sub.get(), nullptr);
    gw_set_selection(sub.get(), 2, 4);
    gw_apply_critic_substitution_to_selections(sub.get());
    // The new side is filled with the %| mark, which stays in the text as two plain bytes.
    EXPECT_EQ(gw_text(sub.get()), "a {~~word~>%|~~}");

    // With tracking on, a selection inside a deletion is left alone and the markup of
    // the others is not tracked.
    auto on = tracked("{--x--} y");
    // Offset 4 lies just after the deleted x, inside the deletion, and offset 8 is the y.
    const range two[] = {{4, 0}, {8, 1}};
    gw_set_selections(on.get(), two, 2);
    gw_apply_critic_highlight_to_selections(on.get());
    EXPECT_EQ(gw_text(on.get()), "{--x--} {==y==}{>>stamp<<}");
}

TEST(CriticTracking, Finders) {
    // The additions and deletions are 7 bytes long and start at 2 and 12. The comment opener at 22
    // has no closer, and the finders report it as a change of its own, covering just its 3 bytes.
    const std::string text = "a {++b++} c {--d--} e {>>x";
    auto gw = make_gw(text, 0);
    const range first{2, 7}, second{12, 7};
    const range unpaired{text.find("{>>"), 3};
    EXPECT_TRUE(same_range(critic_intersecting_change(gw.get(), 5, 0), first));
    // Bytes 5 to 14 reach from the first change into the second. Either the span around both, 2 up
    // to 19, or not found is accepted.
    EXPECT_TRUE(same_range(critic_intersecting_change(gw.get(), 5, 10), range{2, 17}) ||
                range_is_not_found(critic_intersecting_change(gw.get(), 5, 10)));
    EXPECT_TRUE(range_is_not_found(critic_intersecting_change(gw.get(), 0, 1)));
    range out = RANGE_NOT_FOUND;
    EXPECT_TRUE(same_range(critic_next_change_after_position(gw.get(), 0, &out), first));
    EXPECT_TRUE(same_range(out, first));
    // Position 5 is inside the first change, so the search moves on to the next one that starts
    // later. The out parameter may be null.
    EXPECT_TRUE(same_range(critic_next_change_after_position(gw.get(), 5, nullptr), second));
    EXPECT_TRUE(same_range(critic_next_change_after_position(gw.get(), 19, nullptr), unpaired));
    // Both searches wrap around: from the end of the text forward to the first change, and below
    // from position 1 back to the last.
    EXPECT_TRUE(same_range(critic_next_change_after_position(gw.get(), text.size(), nullptr), first));
    EXPECT_TRUE(same_range(critic_prev_change_before_position(gw.get(), 15, nullptr), first));
    EXPECT_TRUE(same_range(critic_prev_change_before_position(gw.get(), 1, nullptr), unpaired));

    // Nested changes: the innermost one around the caret.
    auto nested = make_gw("{++a{--b--}c++}", 0);
    EXPECT_TRUE(same_range(critic_intersecting_change(nested.get(), 8, 0), range{4, 7}));
    // Offset 13 is within the outer closer, past the inner deletion that ends at 11, so the outer
    // change is the answer.
    EXPECT_TRUE(same_range(critic_intersecting_change(nested.get(), 13, 0), range{0, 15}));
}

TEST(CriticTracking, DeepNestingIsWalkedWithoutRecursion) {
    // A walk that called itself for each level would need 100000 nested calls and could exhaust
    // the stack.
    constexpr int kDepth = 100000;
    std::string deep;
    for (int i = 0; i < kDepth; ++i)
        deep += "{++";
    deep += "x";
    for (int i = 0; i < kDepth; ++i)
        deep += "++}";
    auto gw = tracked(deep);
    // Each opener is 3 bytes, so the x is at 300000. The innermost change starts 3 bytes earlier
    // and is 7 long: opener, x and closer.
    const uint64_t middle = 3 * kDepth;
    EXPECT_TRUE(same_range(critic_intersecting_change(gw.get(), middle, 1), range{middle - 3, 7}));
    gw_replace(gw.get(), middle + 1, 0, "y", 1); // inside the innermost addition: untracked
    // Growth by exactly one byte shows that no markup was added around the y.
    EXPECT_EQ(gw_length(gw.get()), deep.size() + 1);
}

TEST(CriticTracking, UndoKeepsTheChangeListInStep) {
    auto gw = tracked("ab");
    gw_replace(gw.get(), 1, 0, "x", 1);
    // One undo takes away the typed character together with its markup and stamp.
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "ab");
    // The old change list would see an addition here and let the edit through untracked.
    gw_replace(gw.get(), 2, 0, "y", 1);
    EXPECT_EQ(gw_text(gw.get()), "ab{++y++}{>>stamp<<}");
    // Switching tracking on builds the list for the text as it is.
    auto late = make_gw("{--x--}", GLYPH_UNDO);
    // Offset 4 is inside the deletion, so the refusal below depends on a list built at this
    // moment, not at the next edit.
    gw_enable_options(late.get(), GLYPH_TRACK_CHANGES);
    EXPECT_TRUE(range_is_not_found(gw_replace(late.get(), 4, 0, "y", 1)));
}

} // namespace
