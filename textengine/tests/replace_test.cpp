// SPDX-License-Identifier: MIT
#include "textengine/glyphwork.h"
#include "textengine/replace_batch.h"
#include "textengine/shadow.h"
#include "textengine/stats.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

constexpr range NF = RANGE_NOT_FOUND;

TEST(Replace, TypingIntoAnEmptyText) {
    GwPtr gw = make_gw("", GLYPH_COUNTS);
    EXPECT_FALSE(gw_is_dirty(gw.get()));
    EXPECT_TRUE(same_range(gw->selection, {0, 0}));
    EXPECT_TRUE(same_range(gw_replace(gw.get(), 0, 0, "a", UINT64_MAX), {1, 0}));
    EXPECT_TRUE(same_range(gw_last_modification_range(gw.get()), {0, 0}));
    EXPECT_TRUE(same_range(gw_last_modification_result_range(gw.get()), {0, 1}));
    EXPECT_EQ(gw->last_char, 'a');
    EXPECT_TRUE(gw_is_dirty(gw.get()));
    gw_replace(gw.get(), 1, 0, "b", 1);
    EXPECT_EQ(gw->last_char, 'b');
    gw_replace(gw.get(), 2, 0, "cd", 2); // a paste
    EXPECT_EQ(gw->last_char, 0);
    EXPECT_EQ(gw_text(gw.get()), "abcd");
    gw_set_clean(gw.get());
    EXPECT_FALSE(gw_is_dirty(gw.get()));
}

TEST(Replace, CreationAndRelease) {
    _Glyphwork* empty = gw_new(nullptr, UINT64_MAX, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(gw_length(empty), 0u);
    EXPECT_TRUE(same_range(empty->replaced_range, RANGE_NOT_FOUND));
    EXPECT_TRUE(same_range(empty->slot_selections->items[0], RANGE_NOT_FOUND));
    gw_free(empty, true);
    // Without the flag the text's buffer is left to the caller, who took it.
    _Glyphwork* gw = gw_new("keep me", 4, 0);
    char* taken = gw_dstring(gw)->text;
    gw_free(gw, false);
    EXPECT_STREQ(taken, "keep");
    free(taken);
    gw_free(nullptr, true);
}

TEST(Replace, RangeChecks) {
    GwPtr gw = make_gw("hello", 0);
    gw_replace(gw.get(), 5, 0, "!", 1); // at the end: appends
    EXPECT_EQ(gw_text(gw.get()), "hello!");
    gw_set_clean(gw.get());
    struct Case {
        uint64_t location, length;
    } refused[] = {{7, 0}, {2, 5}, {1, UINT64_MAX - 1}, {UINT64_MAX, 0}, {UINT64_MAX, 1}};
    for (const Case& c : refused) {
        EXPECT_TRUE(same_range(gw_replace(gw.get(), c.location, c.length, "x", 1), NF));
        EXPECT_EQ(gw_text(gw.get()), "hello!");
        EXPECT_FALSE(gw_is_dirty(gw.get()));
        EXPECT_EQ(gw->last_char, '!');
        EXPECT_TRUE(same_range(gw->inserted_range, {5, 1}));
    }
    EXPECT_TRUE(same_range(gw_replace(gw.get(), 2, UINT64_MAX, "LP", 2), {4, 0}));
    EXPECT_EQ(gw_text(gw.get()), "heLP");
    EXPECT_TRUE(same_range(gw->replaced_range, {2, 4}));
    EXPECT_TRUE(same_range(gw_replace(nullptr, 0, 0, "x", 1), NF));
    EXPECT_TRUE(same_range(gw_replace(gw.get(), 0, 0, nullptr, 1), NF));
}

TEST(Replace, ConvenienceForms) {
    GwPtr gw = make_gw("mid", 0);
    gw_prepend(gw.get(), "<", 1);
    gw_append(gw.get(), ">", UINT64_MAX);
    gw_insert(gw.get(), 2, "\xC3\xA9", 2);
    EXPECT_EQ(gw_text(gw.get()), "<m\xC3\xA9id>");
    gw_delete(gw.get(), 2, 2);
    EXPECT_EQ(gw_text(gw.get()), "<mid>");
    // Text holding NUL bytes is taken by its length.
    gw_replace(gw.get(), 0, 0, "a\0b", 3);
    EXPECT_EQ(gw_length(gw.get()), 8u);
    EXPECT_EQ(gw_char_length(gw.get()), 8u);
}

TEST(Replace, Access) {
    GwPtr gw = make_gw("abcdef", 0);
    const char* p = nullptr;
    uint64_t n = 0;
    gw_peek_text(gw.get(), 4, 10, &p, &n);
    EXPECT_EQ(std::string(p, n), "ef");
    gw_peek_text(gw.get(), 7, 1, &p, &n);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, UINT64_MAX);
    char* copy = nullptr;
    gw_retrieve_text(gw.get(), 1, 3, &copy, &n);
    EXPECT_STREQ(copy, "bcd");
    free(copy);
    gw_retrieve_text(gw.get(), 2, UINT64_MAX, &copy, &n);
    EXPECT_STREQ(copy, "cdef");
    EXPECT_EQ(n, 4u);
    free(copy);
    testing::internal::CaptureStderr();
    gw_retrieve_text(gw.get(), 4, 5, &copy, &n);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(gw_peek_char(gw.get(), 1), 'b');
    EXPECT_EQ(gw_peek_char(gw.get(), 100), 0);
    range r{3, UINT64_MAX};
    EXPECT_TRUE(gw_validate_range(gw.get(), &r));
    EXPECT_TRUE(same_range(r, {3, 3}));
    r = {7, 0};
    EXPECT_FALSE(gw_validate_range(gw.get(), &r));
    EXPECT_EQ(gw_length(nullptr), UINT64_MAX);
    EXPECT_TRUE(same_range(gw_flag_action_halted(gw.get()), NF));
    EXPECT_TRUE(same_range(gw->selection, NF));
}

TEST(Replace, Options) {
    GwPtr gw = make_gw("one two", GLYPH_UNDO | GLYPH_PAIRS);
    EXPECT_TRUE(gw_options_are_enabled(gw.get(), GLYPH_UTF16_SHADOW)); // always on
    EXPECT_EQ(gw_count_word(gw.get()), -1);                            // counting off
    gw_set_options(gw.get(), GLYPH_COUNTS | GLYPH_UTF16_SHADOW);
    EXPECT_TRUE(gw_options_are_enabled(gw.get(), GLYPH_UNDO)); // never changed here
    EXPECT_FALSE(gw_options_are_enabled(gw.get(), GLYPH_PAIRS));
    EXPECT_EQ(gw_count_word(gw.get()), 2); // switched on: counted
    gw_set_options(gw.get(), GLYPH_UTF16_SHADOW);
    EXPECT_FALSE(gw_options_are_enabled(gw.get(), GLYPH_UNDO | GLYPH_COUNTS));
    EXPECT_TRUE(gw_options_are_enabled(gw.get(), GLYPH_UNDO));
    EXPECT_EQ(gw_count_word(gw.get()), 0);
    gw_toggle_options(gw.get(), GLYPH_TABS | GLYPH_ENTER);
    EXPECT_TRUE(gw_options_are_enabled(gw.get(), GLYPH_TABS | GLYPH_ENTER));
    gw_disable_options(gw.get(), GLYPH_TABS);
    EXPECT_FALSE(gw_options_are_enabled(gw.get(), GLYPH_TABS | GLYPH_ENTER));
    EXPECT_EQ(gw_get_options(nullptr), 0u);
    EXPECT_FALSE(gw_options_are_enabled(nullptr, 0));
}

TEST(Replace, ShadowAndCountsComeBackUpToDateWhenSwitchedOn) {
    GwPtr gw = make_gw("ab", GLYPH_COUNTS);
    gw_disable_options(gw.get(), GLYPH_UTF16_SHADOW | GLYPH_COUNTS);
    EXPECT_EQ(gw_char_length(gw.get()), UINT64_MAX);
    gw_append(gw.get(), " \xF0\x9F\x98\x80", UINT64_MAX);
    gw_enable_options(gw.get(), GLYPH_UTF16_SHADOW | GLYPH_COUNTS);
    EXPECT_EQ(std::string(d_string_view(gw_nstring(gw.get()))), "ab xx");
    EXPECT_EQ(gw_count_character(gw.get()), 5);
    EXPECT_EQ(gw_count_word(gw.get()), 2);
}

TEST(Replace, KeepSelection) {
    struct Case {
        range selection, edit;
        const char* text;
        range expected;
    } cases[] = {
        {{6, 2}, {1, 2}, "XYZW", {8, 2}}, // edit before it: moved by the change
        {{1, 2}, {6, 1}, "", {1, 2}},     // edit after it: left
        {{4, 0}, {4, 0}, "ab", {4, 0}},   // caret where text is inserted stays in front
        {{5, 0}, {3, 4}, "Q", {4, 0}},    // edit around the caret: to the end of the insert
        {{2, 5}, {3, 2}, "", {2, 5}},     // ends after the replaced range: stays
        {{0, 10}, {5, 5}, "", {0, 5}},    // ran to the old end: cut back to the new one
        {{8, 2}, {0, 10}, "ab", {2, 0}},  // the whole text replaced: at its end
    };
    for (const Case& c : cases) {
        GwPtr gw = make_gw("0123456789", GLYPH_KEEP_SELECTION);
        gw->selection = c.selection;
        range s = gw_replace(gw.get(), c.edit.location, c.edit.length, c.text, UINT64_MAX);
        EXPECT_TRUE(same_range(gw->selection, c.expected))
            << c.selection.location << " " << gw->selection.location << "," << gw->selection.length;
        EXPECT_TRUE(same_range(s, {c.edit.location + strlen(c.text), 0}));
    }
    GwPtr gw = make_gw("0123456789", 0);
    gw->selection = {6, 2};
    gw_replace(gw.get(), 1, 2, "XYZW", 4);
    EXPECT_TRUE(same_range(gw->selection, {5, 0})); // without the option: after the insert
    EXPECT_TRUE(same_range(gw->slot_selections->items[0], {5, 0}));
}

TEST(Replace, AtEverySelection) {
    GwPtr gw = make_gw("abcdefg", 0);
    range ranges[] = {{5, 0}, {2, 0}};
    gw_set_selections(gw.get(), ranges, 2);
    ASSERT_EQ(gw->selections->count, 2u); // sorted by validation
    range inserted = gw_replace_at_selections(gw.get(), "X", UINT64_MAX);
    EXPECT_EQ(gw_text(gw.get()), "abXcdeXfg");
    EXPECT_TRUE(same_range(gw->selections->items[0], {3, 0}));
    EXPECT_TRUE(same_range(gw->selections->items[1], {7, 0}));
    EXPECT_TRUE(same_range(gw->slot_selections->items[1], {7, 0}));
    EXPECT_TRUE(same_range(gw->slot_replaced->items[1], {5, 0})); // old coordinates
    EXPECT_TRUE(same_range(inserted, {2, 5}));
    EXPECT_TRUE(same_range(gw->replaced_range, {2, 3}));

    // Replacing selected text, and falling back to the selection when none is valid.
    range words[] = {{0, 2}, {7, 2}};
    gw_set_selections(gw.get(), words, 2);
    gw_replace_at_selections(gw.get(), "-", 1);
    EXPECT_EQ(gw_text(gw.get()), "-XcdeX-");
    range bad[] = {{1, 3}, {2, 1}};
    gw_set_selections(gw.get(), bad, 2);
    EXPECT_EQ(gw->selections->count, 0u);
    gw->selection = {0, 1};
    gw_replace_at_selections(gw.get(), "+", 1);
    EXPECT_EQ(gw_text(gw.get()), "+XcdeX-");
}

// A change at several selected ranges (typing, replacing, deleting) is one undo step: one
// undo gives back the text before it, one redo the text after it, and the history before
// the change is untouched.
TEST(Replace, SeveralRangesAreOneUndoStep) {
    struct Case {
        const char* name;
        std::vector<range> selections;
        int op; // 0 replace with "XY", 1 delete backwards, 2 delete forwards
        const char* expected;
    } cases[] = {
        {"type at carets", {{1, 0}, {4, 0}, {8, 0}}, 0, "aXYbcdXYefghXY ij"},
        {"replace words", {{0, 2}, {5, 3}}, 0, "XYcdeXY ij"},
        {"delete backwards", {{2, 0}, {6, 0}, {11, 0}}, 1, "acdegh i"},
        {"delete forwards", {{0, 0}, {5, 0}, {9, 1}}, 2, "bcdegh j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw("abcdefgh ij", GLYPH_UNDO);
        gw_set_selections(gw.get(), c.selections.data(), c.selections.size());
        ASSERT_EQ(gw->selections->count, c.selections.size());
        switch (c.op) {
        case 0: gw_replace_at_selections(gw.get(), "XY", 2); break;
        case 1: gw_delete_backwards(gw.get()); break;
        default: gw_delete_forwards(gw.get()); break;
        }
        EXPECT_EQ(gw_text(gw.get()), c.expected);
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), "abcdefgh ij");
        EXPECT_FALSE(gw_undo(gw.get())); // the whole command was one step
        ASSERT_TRUE(gw_redo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), c.expected);
    }

    // An earlier edit keeps its own step.
    GwPtr gw = make_gw("one two", GLYPH_UNDO);
    gw_replace(gw.get(), 7, 0, "!", 1);
    range carets[] = {{0, 0}, {4, 0}};
    gw_set_selections(gw.get(), carets, 2);
    gw_replace_at_selections(gw.get(), "_", 1);
    EXPECT_EQ(gw_text(gw.get()), "_one _two!");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "one two!");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "one two");
}

// Many ranges whose edits change the length by different amounts (grown, kept, shrunk,
// a caret): every slot ends where the edits before it moved it, the shadow keeps up with
// the UTF-8 text, and one undo gives the text back.
TEST(Replace, EverySlotMovesByTheEditsBeforeIt) {
    std::string text;
    std::vector<range> ranges;
    for (int i = 0; i < 60; ++i) {
        text += "w\xC3\xA9rd" + std::string(size_t(i % 4), 'a') + " ";
        const uint64_t start = text.size() - 1 - uint64_t(i % 4) - 4;
        ranges.push_back({start, i % 5 == 0 ? 0 : 4 + uint64_t(i % 4)}); // some carets
    }
    GwPtr gw = make_gw(text, GLYPH_UNDO | GLYPH_UTF16_SHADOW);
    gw_set_selections(gw.get(), ranges.data(), ranges.size());
    ASSERT_EQ(gw->selections->count, ranges.size());
    gw_replace_at_selections(gw.get(), "\xE2\x80\x94XY", 5);

    std::string expected;
    uint64_t copied = 0;
    int64_t moved = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        const uint64_t at = uint64_t(int64_t(ranges[i].location) + moved);
        EXPECT_TRUE(same_range(gw->slot_inserted->items[i], {at, 5}));
        EXPECT_TRUE(same_range(gw->slot_selections->items[i], {at + 5, 0}));
        EXPECT_TRUE(same_range(gw->selections->items[i], {at + 5, 0}));
        EXPECT_TRUE(same_range(gw->slot_replaced->items[i], ranges[i])); // old coordinates
        expected += text.substr(copied, ranges[i].location - copied) + "\xE2\x80\x94XY";
        copied = range_max(ranges[i]);
        moved += 5 - int64_t(ranges[i].length);
    }
    expected += text.substr(copied);
    EXPECT_EQ(gw_text(gw.get()), expected);
    DStringPtr shadow = make_d_string("");
    append_shadow_form(shadow.get(), reinterpret_cast<const unsigned char*>(expected.data()), expected.size());
    EXPECT_EQ(d_string_view(gw_nstring(gw.get())), d_string_view(shadow.get()));
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), text);
    EXPECT_FALSE(gw_undo(gw.get()));
}

// A change at many ranges goes into the text in one pass: text, shadow and counts must be
// those of the edits made one at a time, also where counting reads across blank lines and
// spaces up to the next range, and smart pairs must still see the byte after each caret.
TEST(Replace, ManyRangesKeepTextShadowAndCountsInStep) {
    std::string note;
    for (int i = 0; i < 8; ++i)
        note += "one  two\n\n  thr\xC3\xA9" "e (four)\r\n\r\nfive \xF0\x9F\x98\x80 six.\n\n\n   ";
    auto boundary = [&](uint64_t p) { return p >= note.size() || (static_cast<unsigned char>(note[p]) & 0xC0) != 0x80; };
    struct Case {
        const char* name;
        const char* typed;
        uint64_t step, length; // a range every `step` bytes, `length` bytes long
        uint64_t options;
    } cases[] = {
        {"a letter at carets", "x", 7, 0, 0},
        {"deleting short ranges", "", 11, 3, 0},
        {"longer text over ranges", "ab\xE2\x80\x94", 13, 2, 0},
        {"carets in every blank run", "y", 3, 0, 0},
        {"an opener with smart pairs", "(", 5, 0, GLYPH_PAIRS},
        {"an opener around ranges", "(", 9, 2, GLYPH_PAIRS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<range> ranges;
        for (uint64_t p = 1; p + c.length < note.size(); p += c.step)
            if (boundary(p) && boundary(p + c.length) && (ranges.empty() || p > range_max(ranges.back())))
                ranges.push_back({p, c.length});
        ASSERT_GE(ranges.size(), 8u);
        GwPtr gw = make_gw(note, GLYPH_UNDO | GLYPH_COUNTS | GLYPH_EXPANSION | c.options);
        gw_set_selections(gw.get(), ranges.data(), ranges.size());
        ASSERT_EQ(gw->selections->count, ranges.size());
        gw_replace_at_selections(gw.get(), c.typed, UINT64_MAX);

        std::string expected;
        uint64_t copied = 0;
        for (const range& r : ranges) {
            expected += note.substr(copied, r.location - copied);
            std::string typed = c.typed;
            if (c.options & GLYPH_PAIRS) {
                const auto after = static_cast<unsigned char>(note[r.location]);
                if (r.length)
                    typed += note.substr(r.location, r.length) + ")"; // wrapped
                else if (after < 0x80 && (std::isspace(after) || std::ispunct(after)))
                    typed += ")"; // closed before a delimiter

            }
            expected += typed;
            copied = range_max(r);
        }
        expected += note.substr(copied);
        EXPECT_EQ(gw_text(gw.get()), expected);
        GwPtr fresh = make_gw(expected, GLYPH_COUNTS);
        EXPECT_EQ(d_string_view(gw_nstring(gw.get())), d_string_view(gw_nstring(fresh.get())));
        EXPECT_EQ(gw_count_character(gw.get()), gw_count_character(fresh.get()));
        EXPECT_EQ(gw_count_word(gw.get()), gw_count_word(fresh.get()));
        EXPECT_EQ(gw_count_line(gw.get()), gw_count_line(fresh.get()));
        EXPECT_EQ(gw_count_paragraph(gw.get()), gw_count_paragraph(fresh.get()));
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), note);
        GwPtr before = make_gw(note, GLYPH_COUNTS);
        EXPECT_EQ(d_string_view(gw_nstring(gw.get())), d_string_view(gw_nstring(before.get())));
        EXPECT_EQ(gw_count_word(gw.get()), gw_count_word(before.get()));
        EXPECT_EQ(gw_count_paragraph(gw.get()), gw_count_paragraph(before.get()));
    }
}

// One command's edits may lengthen the text at some ranges and shorten it at others, so
// the text between them moves back in places and forward in others: each stretch must
// land whole, whichever way the edits before it moved it.
TEST(Replace, EditsThatLengthenAndShortenTheTextInOneCommand) {
    std::string note;
    for (int i = 0; i < 40; ++i)
        note += "qab cd\xC3\xA9"; // the ranges take from the five bytes after each q
    struct Case {
        const char* name;
        std::vector<uint64_t> lengths; // of the ranges replaced by "xy", one every 8 bytes
    } cases[] = {
        {"shortened first, then lengthened", {5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"lengthened first, then shortened", {0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0}},
        {"by turns", {0, 5, 0, 5, 2, 5, 0, 5, 0, 5, 2, 0, 5}},
        {"shortened only", {4, 5, 3, 5, 4, 5, 3, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<range> ranges;
        for (size_t i = 0; i < c.lengths.size(); ++i)
            ranges.push_back({1 + 8 * uint64_t(i), c.lengths[i]});
        GwPtr gw = make_gw(note, GLYPH_UNDO | GLYPH_COUNTS);
        gw_set_selections(gw.get(), ranges.data(), ranges.size());
        gw_replace_at_selections(gw.get(), "xy", UINT64_MAX);
        std::string expected;
        uint64_t copied = 0;
        for (const range& r : ranges) {
            expected += note.substr(copied, r.location - copied) + "xy";
            copied = range_max(r);
        }
        expected += note.substr(copied);
        EXPECT_EQ(gw_text(gw.get()), expected);
        GwPtr fresh = make_gw(expected, GLYPH_COUNTS);
        EXPECT_EQ(d_string_view(gw_nstring(gw.get())), d_string_view(gw_nstring(fresh.get())));
        EXPECT_EQ(gw_count_word(gw.get()), gw_count_word(fresh.get()));
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), note);
        GwPtr before = make_gw(note, GLYPH_COUNTS);
        EXPECT_EQ(d_string_view(gw_nstring(gw.get())), d_string_view(gw_nstring(before.get())));
        ASSERT_TRUE(gw_redo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), expected);
    }
}

// A copy of the text taken while a command's edits are held must read as the text will
// once they are spliced in, wherever they lie and whichever way they change its length;
// so must the rest of a copy from any offset on (inside a held edit, between them, after),
// and any part of it that ends anywhere after that offset.
TEST(Replace, ACopyTakenWhileEditsAreHeldHasThemIn) {
    const std::string note = "ab\xC3\xA9 cd ef gh ij kl mn op";
    struct Edit {
        uint64_t location, length;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits; // from the last in the text to the first
    } cases[] = {
        {"longer and shorter by turns", {{23, 2, "P"}, {20, 0, "**"}, {14, 2, ""}, {8, 1, "\xE2\x80\x94x"}, {2, 2, "e"}}},
        {"at both ends", {{25, 0, "!"}, {11, 3, "123456"}, {0, 0, ">"}}},
        {"the whole text", {{0, 25, "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(note, GLYPH_UNDO);
        DStringPtr copy = make_d_string("stale");
        std::vector<std::string> rests;
        struct Part {
            uint64_t from, to;
            std::string bytes;
        };
        std::vector<Part> parts;
        {
            ReplaceBatch batch(gw.get(), 8);
            for (const Edit& e : c.edits)
                gw_replace(gw.get(), e.location, e.length, e.text, UINT64_MAX);
            ASSERT_EQ(gw_text(gw.get()), note) << "the edits were not held";
            copy->length = 0;
            gw_append_batched_text(gw.get(), copy.get());
            for (uint64_t from = 0; from <= copy->length + 1; ++from) {
                DStringPtr rest = make_d_string("");
                gw_append_batched_text_from(gw.get(), rest.get(), from);
                rests.emplace_back(d_string_view(rest.get()));
                for (uint64_t to = from; to <= copy->length + 1; ++to) {
                    DStringPtr part = make_d_string("");
                    gw_append_batched_text_from(gw.get(), part.get(), from, to);
                    parts.push_back({from, to, std::string(d_string_view(part.get()))});
                }
            }
        }
        const std::string text = gw_text(gw.get());
        EXPECT_EQ(std::string(d_string_view(copy.get())), text);
        for (uint64_t from = 0; from < rests.size(); ++from)
            EXPECT_EQ(rests[from], from < text.size() ? text.substr(from) : "") << from;
        for (const Part& p : parts)
            EXPECT_EQ(p.bytes, p.from < text.size() ? text.substr(p.from, p.to - p.from) : "") << p.from << "-" << p.to;
    }
}

TEST(Replace, SetSelection) {
    GwPtr gw = make_gw("abc", 0);
    gw->selection = {1, 0};
    gw_set_selection(gw.get(), 1, 2);
    EXPECT_EQ(gw->selections->count, 1u);
    EXPECT_TRUE(same_range(gw->selection, {1, 0})); // valid: left as it was
    gw_set_selection(gw.get(), 2, 5);
    EXPECT_EQ(gw->selections->count, 0u);
    EXPECT_TRUE(same_range(gw->selection, NF));
}

TEST(Replace, DeleteBackwardsAndForwards) {
    struct Case {
        const char* text;
        std::vector<range> selections;
        bool backwards;
        const char* expected;
        std::vector<range> after;
    } cases[] = {
        {"abcdef", {{2, 0}, {5, 0}}, true, "acdf", {{1, 0}, {3, 0}}},
        {"abcdef", {{2, 0}, {4, 0}}, false, "abdf", {{2, 0}, {3, 0}}},
        {"abcdef", {{1, 2}}, true, "adef", {{1, 0}}},
        // A character of several bytes goes as a whole, never half of it.
        {"a\xC3\xA9"
         "b",
         {{3, 0}},
         true,
         "ab",
         {{1, 0}}},
        {"a\xF0\x9F\x98\x80"
         "b",
         {{1, 0}},
         false,
         "ab",
         {{1, 0}}},
        // An empty range at the edge ends the whole operation, before the earlier ranges.
        {"abc", {{0, 0}, {2, 0}}, true, "ac", {{0, 0}, {1, 0}}},
        {"abc", {{1, 0}, {3, 0}}, false, "abc", {{1, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        GwPtr gw = make_gw(c.text, GLYPH_COUNTS);
        gw_set_selections(gw.get(), c.selections.data(), c.selections.size());
        if (c.backwards)
            gw_delete_backwards(gw.get());
        else
            gw_delete_forwards(gw.get());
        EXPECT_EQ(gw_text(gw.get()), c.expected) << c.text;
        ASSERT_EQ(gw->selections->count, c.after.size());
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_TRUE(same_range(gw->selections->items[i], c.after[i])) << c.text << " " << i;
    }
}

TEST(Replace, DebugDump) {
    testing::internal::CaptureStderr();
    GwPtr gw = make_gw("hi", GLYPH_DEBUG);
    gw_replace(gw.get(), 2, 0, "!?", 1); // only the bytes given are shown
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("gw_new\noptions: 67108864\n=======\nhi\n=======\n"), std::string::npos);
    EXPECT_NE(
        log.find("gw_replace\ngw length: 2\nrange: 2(0)\nnew text length: 1\n=======\n!\n==="),
        std::string::npos);
}

} // namespace
