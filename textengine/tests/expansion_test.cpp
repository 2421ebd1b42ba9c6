// SPDX-License-Identifier: MIT
#include "textengine/expansion.h"

#include "textengine/tests/gw_fixture.h"
#include "textengine/tst.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Checks text expansion from the typed trigger to the finished text: matching, delimiters,
// placeholders, scripts, key bindings and loading from JSON. Typed tests register triggers and
// then feed characters through gw_replace at gw->selection, which the engine moves after each
// edit, so the order of calls matters. Placeholder tests skip the typing and hand a text straight
// to expand_tokens. Triggers and key bindings are kept in two separate search trees on the editor,
// and the loading tests look into these directly.
constexpr range NF = RANGE_NOT_FOUND;

// Types one byte at the caret, as the editor does.
range type(_Glyphwork* gw, const char* character) {
    // The selection is read anew for each call, so a run of keys relies on gw_replace having moved
    // it. A selection that is not empty gets replaced by the typed text.
    const range caret = gw->selection;
    return gw_replace(gw, caret.location, caret.length, character, strlen(character));
}

// Sends one byte per call, because a longer insertion counts as a paste and starts the trigger run
// afresh.
void type_all(_Glyphwork* gw, const char* text) {
    for (const char* p = text; *p; ++p) {
        const char one[2] = {*p, 0};
        type(gw, one);
    }
}

// The expansion must be heap memory, since the editor takes it over when registration succeeds. A
// failed assertion here leaves only this helper, and the calling test goes on.
void add(_Glyphwork* gw, const char* trigger, const char* expansion) {
    ASSERT_TRUE(gw_add_trigger_expansion(gw, trigger, strdup(expansion))) << trigger;
}

// Formats the local date as the expected value for date placeholders. strftime returns the number
// of bytes written, which sets the string's length.
std::string today(const char* format) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char out[64];
    return std::string(out, strftime(out, sizeof out, format, &local));
}

// Expands placeholders in place in a temporary string, without any trigger or edit in the
// document.
std::string expand(_Glyphwork* gw, const char* text) {
    DStringPtr d = make_d_string(text);
    expand_tokens(gw, d.get());
    return std::string(d_string_view(d.get()));
}

// Hands out a heap copy with its length, the terminator not counted.
bool clipboard_text(char** text, uint64_t* length) {
    *text = strdup("CLIP");
    *length = 4;
    return true;
}

// Reports failure without touching the outputs, so a caller must not read them after false.
bool no_clipboard(char**, uint64_t*) {
    return false;
}

TEST(Expansion, TypedTriggers) {
    GwPtr gw = make_gw("", GLYPH_EXPANSION);
    add(gw.get(), "teh", "the");
    add(gw.get(), "btw", "by the way");
    type_all(gw.get(), "say teh");
    EXPECT_EQ(gw_text(gw.get()), "say the");
    EXPECT_TRUE(same_range(gw->selection, {7, 0}));
    // The final h completes the trigger before it gets into the text. Only "te" at offset 4 is
    // there to be replaced, which is why the range is 2 bytes long and not 3.
    EXPECT_TRUE(same_range(gw_last_modification_range(gw.get()), {4, 2}));
    type_all(gw.get(), " btw");
    EXPECT_EQ(gw_text(gw.get()), "say the by the way");

    // After a reset (a paste) only characters typed from then on form a trigger.
    GwPtr reset = make_gw("", GLYPH_EXPANSION);
    add(reset.get(), "teh", "the");
    // Two bytes in one call act as the paste, so the run afterwards holds just the h.
    type(reset.get(), "te");
    type(reset.get(), "h");
    EXPECT_EQ(gw_text(reset.get()), "teh");
    // Typing away from the selection starts a new run there.
    GwPtr away = make_gw("te", GLYPH_EXPANSION);
    add(away.get(), "teh", "the");
    gw_replace(away.get(), 2, 0, "h", 1); // the selection is still at 0
    EXPECT_EQ(gw_text(away.get()), "teh");
    // A backspace keeps the run: retyping the last character still expands.
    GwPtr back = make_gw("", GLYPH_EXPANSION);
    add(back.get(), "teh", "the");
    type_all(back.get(), "tex");
    // Removes the x at offset 2 and leaves "te" as the run, with the caret behind it for the h.
    gw_replace(back.get(), 2, 1, "", 0);
    type(back.get(), "h");
    EXPECT_EQ(gw_text(back.get()), "the");
}

TEST(Expansion, Delimiters) {
    for (bool preserve : {false, true}) {
        GwPtr gw = make_gw("", GLYPH_EXPANSION | REQUIRE_DELIMITER |
                                   (preserve ? uint64_t{PRESERVE_DELIMITER} : 0));
        add(gw.get(), "teh", "the");
        type_all(gw.get(), "teh");
        EXPECT_EQ(gw_text(gw.get()), "teh");
        // The delimiter is what sets off the expansion. It is swallowed unless PRESERVE_DELIMITER
        // is set, so without that flag the next word follows directly, as in "thexthe".
        type(gw.get(), " ");
        EXPECT_EQ(gw_text(gw.get()), preserve ? "the " : "the");
        type_all(gw.get(), "xteh.");
        // A trigger needs no delimiter before it: "xteh" ends with one.
        EXPECT_EQ(gw_text(gw.get()), preserve ? "the xthe." : "thexthe");
    }
}

TEST(Expansion, TriggerTableBits) {
    GwPtr gw = make_gw("", 0);
    add(gw.get(), "a", "1");
    add(gw.get(), "bc", "2");
    add(gw.get(), "defgh", "3");
    // Each byte's entry tells at which distances from a trigger's end it occurs. At distance k,
    // bit 2k marks a byte with more of the trigger before it and bit 2k+1 the trigger's first
    // byte. So the b of "bc", at distance 1 and first, sets bit 3, and the f of "defgh", at
    // distance 2, sets bit 4. Eight bits cover distances 0 to 3, which leaves the d, at distance
    // 4, with no bit.
    const unsigned char* t = gw->trigger_table;
    EXPECT_EQ(t['a'], 1 << 1);
    EXPECT_EQ(t['c'], 1 << 0);
    EXPECT_EQ(t['b'], 1 << 3);
    EXPECT_EQ(t['h'], 1 << 0);
    EXPECT_EQ(t['g'], 1 << 2);
    EXPECT_EQ(t['f'], 1 << 4);
    EXPECT_EQ(t['e'], 1 << 6);
    EXPECT_EQ(t['d'], 0);
    GwPtr delimited = make_gw("", REQUIRE_DELIMITER);
    add(delimited.get(), "xy", "1");
    // A required delimiter takes distance 0 and pushes the trigger's own bytes one further back: y
    // moves to distance 1, bit 2, and x, the first byte, to distance 2, bit 5.
    EXPECT_EQ(delimited->trigger_table[' '], 1);
    EXPECT_EQ(delimited->trigger_table['.'], 1);
    EXPECT_EQ(delimited->trigger_table['y'], 1 << 2);
    EXPECT_EQ(delimited->trigger_table['x'], 1 << 5);
    // A trigger registered twice is refused; the caller keeps its copy.
    char* copy = strdup("other");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gw_add_trigger_expansion(gw.get(), "bc", copy));
    testing::internal::GetCapturedStderr();
    free(copy);
    EXPECT_FALSE(gw_add_trigger_expansion(nullptr, "x", copy));
}

TEST(Expansion, Placeholders) {
    GwPtr gw = make_gw("", GLYPH_EXPANSION);
    add(gw.get(), "sig", "-- me");
    add(gw.get(), "self", "[%snippet:self%]");
    add(gw.get(), "ping", "p%snippet:pong%");
    add(gw.get(), "pong", "q%snippet:ping%");
    // Set by hand, because no edit in this test replaces a selection that %replaced could refer
    // to.
    gw->replaced_text = strdup("word");
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"Date: %Y-%m-%d", "Date: " + today("%Y-%m-%d")},
        {"a\\%Y", "a\\%Y"},
        {"%k stays", "%k stays"},
        {"100%% sure", "100% sure"},
        {"%snippet:sig%!", "-- me!"},
        {"%snippet:xsig%", "-- me"}, // the longest trigger that ends the name
        {"%snippet:none%x", "x"},
        {"%Y %snippet:unclosed", today("%Y") + " %snippet:unclosed"}, // stops there
        {"(%replaced)", "(word)"},
        {"%clipboard", "%clipboard"}, // no callback: left as it is
        {"Dear %|,", "Dear %|,"},
    };
    // These cases run before a clipboard callback is assigned, which the %clipboard row needs.
    for (const Case& c : cases)
        EXPECT_EQ(expand(gw.get(), c.text), c.expected) << c.text;
    gw_assign_get_clipboard(gw.get(), clipboard_text);
    // Two placeholders side by side are both filled in, with no separator between them.
    EXPECT_EQ(expand(gw.get(), "<%clipboard%clipboard>"), "<CLIPCLIP>");
    gw_assign_get_clipboard(gw.get(), no_clipboard);
    // A callback that returns false has the same effect as none: the placeholder stays as text.
    EXPECT_EQ(expand(gw.get(), "%clipboard"), "%clipboard");

    // Snippets that name themselves, directly or in a cycle, stop at the budget.
    const std::string self = expand(gw.get(), "%snippet:self%");
    // Every round wraps the name in one more pair of brackets, so the text would grow without end.
    // The leading "[[[" proves that several rounds ran, and the name still found inside proves
    // that expansion stopped with a snippet left over.
    EXPECT_LT(self.size(), 1000u);
    EXPECT_NE(self.find("%snippet:self%"), std::string::npos);
    EXPECT_EQ(self.substr(0, 3), "[[[");
    const std::string cycle = expand(gw.get(), "%snippet:ping% and %snippet:ping%");
    EXPECT_LT(cycle.size(), 1000u);
}

TEST(Expansion, ReplacedTextAndSelectionMark) {
    GwPtr gw = make_gw("a word here", GLYPH_EXPANSION);
    add(gw.get(), "(", "(%replaced)");
    add(gw.get(), "dear", "Dear %|,");
    gw_set_selection(gw.get(), 2, 4);
    // type reads this field, so it must cover "word" for the typed bracket to replace it. The
    // bracket is itself the trigger, and the word it replaces comes back through %replaced.
    gw->selection = range{2, 4};
    type(gw.get(), "(");
    EXPECT_EQ(gw_text(gw.get()), "a (word) here");
    EXPECT_STREQ(gw->replaced_text, "word"); // kept until the next reset

    GwPtr letter = make_gw("", GLYPH_EXPANSION);
    add(letter.get(), "dear", "Dear %|,");
    type_all(letter.get(), "dear");
    EXPECT_EQ(gw_text(letter.get()), "Dear %|,");
    // The mark stays in the text and is selected, 2 bytes after "Dear ", so the next key typed
    // takes its place.
    EXPECT_TRUE(same_range(letter->selection, {5, 2}));
}

TEST(Expansion, Scripts) {
    GwPtr gw = make_gw("", GLYPH_EXPANSION);
    add(gw.get(), "x1", "%script:return \"x\" .. 1");
    add(gw.get(), "own",
        "%script:return '<' .. gw_retrieve_text(_GW_REPLACE_OFFSET, _GW_REPLACE_LEN) .. '>'");
    // A script that returns nothing gives an empty expansion, so the trigger vanishes and only the
    // space before it remains.
    add(gw.get(), "gone", "%script:local a = 1");
    // gw_length is called with an argument it does not accept; the error message becomes the
    // expansion.
    add(gw.get(), "bad", "%script:return gw_length(1)");
    add(gw.get(), "loop", "%script:while true do pcall(function() while true do end end) end");
    type_all(gw.get(), "x1 ");
    EXPECT_EQ(gw_text(gw.get()), "x1 ");
    type_all(gw.get(), "own");
    EXPECT_EQ(gw_text(gw.get()), "x1 <ow>"); // the trigger's bytes as they stand
    type_all(gw.get(), " gone");
    EXPECT_EQ(gw_text(gw.get()), "x1 <ow> ");
    type_all(gw.get(), "bad");
    EXPECT_EQ(gw_text(gw.get()), "x1 <ow> Incorrect number of arguments to `gw_length`");
    // A runaway ends with its message as the expansion, within the deadline.
    GwPtr runaway = make_gw("keep ", GLYPH_EXPANSION | GLYPH_UNDO);
    // Puts the caret behind "keep ", whose bytes must survive the failed script.
    runaway->selection = range{5, 0};
    gw_set_selection(runaway.get(), 5, 0);
    // pcall catches an error raised in the inner loop and the outer loop then starts it again, so
    // one ordinary error is not enough to end this script.
    add(runaway.get(), "loop", "%script:while true do pcall(function() while true do end end) end");
    const auto start = std::chrono::steady_clock::now();
    type_all(runaway.get(), "loop");
    // The limit is well above the 1000 ms in the message, to allow for a slow machine. A steady
    // clock is not affected by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    const std::string text = gw_text(runaway.get());
    EXPECT_EQ(text.substr(0, 5), "keep ");
    EXPECT_NE(text.find("ran longer than 1000 ms"), std::string::npos) << text;
}

TEST(Expansion, KeyBindings) {
    GwPtr gw = make_gw("one two", 0);
    ASSERT_TRUE(
        gw_add_key_binding_expansion(gw.get(), "b", GW_MODIFIER_COMMAND, strdup("**%replaced**")));
    ASSERT_TRUE(gw_add_key_binding_expansion(gw.get(), "l", 0, strdup("[%replaced](%|)")));
    // Bound again: the new expansion replaces the old one (no leak).
    ASSERT_TRUE(gw_add_key_binding_expansion(gw.get(), "l", 0, strdup("[%replaced](%|)")));
    // One copy serves all three refused calls, since a refusal leaves it with the caller. The keys
    // are a two-byte character, two characters and a lone lead byte: a binding takes a single
    // one-byte character.
    char* refused = strdup("x");
    EXPECT_FALSE(gw_add_key_binding_expansion(gw.get(), "\xC3\xA9", 0, refused));
    EXPECT_FALSE(gw_add_key_binding_expansion(gw.get(), "ab", 0, refused));
    EXPECT_FALSE(gw_add_key_binding_expansion(gw.get(), "\xC3", 0, refused));
    free(refused);

    // Modifiers are part of the key, so a plain b does not match the binding made with Command.
    EXPECT_FALSE(gw_handle_key_binding(gw.get(), 0, 3, "b", 0));
    EXPECT_TRUE(gw_handle_key_binding(gw.get(), 0, 3, "b", GW_MODIFIER_COMMAND));
    EXPECT_EQ(gw_text(gw.get()), "**one** two");
    // The first expansion added 4 bytes, which moves "two" from 4 to 8. The new text puts the mark
    // at 14, where it is selected.
    EXPECT_TRUE(gw_handle_key_binding(gw.get(), 8, 3, "l", 0));
    EXPECT_EQ(gw_text(gw.get()), "**one** [two](%|)");
    EXPECT_TRUE(same_range(gw->selection, {14, 2}));
    // Unlike after a typed trigger, the replaced text is dropped once the binding has been
    // handled.
    EXPECT_EQ(gw->replaced_text, nullptr);
    EXPECT_FALSE(gw_handle_key_binding(nullptr, 0, 0, "b", 0));
    EXPECT_FALSE(gw_handle_key_binding(gw.get(), 0, 0, "bb", 0));

    // The combined key is the character followed by one byte of modifier bits, or the character
    // alone when there are none. The caller frees it.
    char* key = combined_key("k", GW_MODIFIER_COMMAND | GW_MODIFIER_SHIFT);
    EXPECT_STREQ(key, "k\x03");
    free(key);
    key = combined_key("k", 0);
    EXPECT_STREQ(key, "k");
    free(key);
}

TEST(Expansion, LoadingFiles) {
    GwPtr gw = make_gw("", GLYPH_EXPANSION);
    // An entry may carry a trigger, a binding or both, with modifiers as one string or as separate
    // booleans. Entries that cannot be used are passed over and the rest still load; the second
    // "btw" does not displace the first.
    gw_load_expansions_from_string(gw.get(), R"({"expansions": [
        {"key": "btw", "expansion": "by the way"},
        {"key": "sig", "binding": "s", "modifiers": "Cmd+Shift", "expansion": "-- me"},
        {"binding": "e", "control": true, "option": true, "expansion": "E"},
        {"binding": "\u00e9", "expansion": "refused"},
        {"key": "none"},
        {"key": "btw", "expansion": "refused: registered already"},
        "not an object"
    ]})");
    EXPECT_STREQ(static_cast<const char*>(tst_reverse_search(gw->expansion_triggers, "btw")),
                 "by the way");
    EXPECT_STREQ(static_cast<const char*>(tst_reverse_search(gw->expansion_triggers, "sig")),
                 "-- me");
    EXPECT_EQ(tst_reverse_search(gw->expansion_triggers, "none"), nullptr);
    // Bindings are stored under the combined key: Command and Shift give 3, Control and Option
    // give 12.
    EXPECT_STREQ(static_cast<const char*>(tst_search(gw->key_bindings, "s\x03")), "-- me");
    EXPECT_STREQ(static_cast<const char*>(tst_search(gw->key_bindings, "e\x0C")), "E");
    EXPECT_EQ(tst_search(gw->key_bindings, "\xC3\xA9"), nullptr);

    testing::internal::CaptureStderr();
    gw_load_expansions_from_string(gw.get(), "{not json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid JSON...\n");
    // Valid JSON of the wrong shape, an object in place of the list or an array at the top, must
    // be tolerated, and so must a null editor.
    gw_load_expansions_from_string(gw.get(), R"({"expansions": {"key": "x"}})");
    gw_load_expansions_from_string(gw.get(), "[1, 2]");
    gw_load_expansions_from_string(nullptr, "{}");

    const auto path = std::filesystem::temp_directory_path() / "zephnote-expansions-test.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << R"({"expansions": [{"key": "ty", "expansion": "thank you"}]})";
    gw_load_expansions_from_file(gw.get(), path.c_str());
    // Removed ahead of the check, so the file is gone even if that fails; the loaded expansion no
    // longer depends on it.
    std::filesystem::remove(path);
    EXPECT_STREQ(static_cast<const char*>(tst_reverse_search(gw->expansion_triggers, "ty")),
                 "thank you");
    // Passes if a file that cannot be opened is survived.
    gw_load_expansions_from_file(gw.get(), "/nonexistent/expansions.json");
}

} // namespace
