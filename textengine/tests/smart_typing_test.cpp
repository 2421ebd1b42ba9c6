// SPDX-License-Identifier: MIT
#include "gw_fixture.h"
#include "textengine/smart_typing.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One keystroke at the object's selection, as the editor sends it; "\b" is Backspace.
range key(_Glyphwork* gw, const std::string& k) {
    range sel = gw->selection;
    if (k == "\b") {
        if (sel.length) return gw_replace(gw, sel.location, sel.length, "", 0);
        // Deletes one byte, not one character, and needs a caret at 1 or later, because location -
        // 1 has no valid value at 0.
        return gw_replace(gw, sel.location - 1, 1, "", 0);
    }
    // No byte count is given, only RANGE_NOT_FOUND_VALUE, so a key must be a NUL-terminated string
    // without a NUL inside it.
    return gw_replace(gw, sel.location, sel.length, k.c_str(), RANGE_NOT_FOUND_VALUE);
}

constexpr uint64_t kPairs = GLYPH_PAIRS;
// The rows below join this bit with at least one GLYPH_ENTER_ bit that picks the kind of line to
// continue.
constexpr uint64_t kEnter = GLYPH_ENTER;

struct TypingRow {
    const char* what;
    uint64_t options;
    std::string text;
    range selection;
    // Sent one by one, each at the selection the previous key left, so a later key can depend on a
    // pair or list marker an earlier one made.
    std::vector<std::string> keys;
    std::string want_text;
    range want_selection;
};

// Locations count bytes. In the first row "(" turns "a  b" into "a () b" with the caret at 3, and
// ")" then only moves it to 4. In "empty item ends the list" the first Enter adds "4. " and the
// second removes it again, leaving "3. x\n" with the caret at 5. Enter on a blank indented line
// likewise adds no line: six spaces shrink to two.
const TypingRow kRows[] = {
    {"pair inserted, closer steps over", kPairs, "a  b", {2, 0}, {"(", ")"}, "a () b", {4, 0}},
    {"backspace removes a fresh pair", kPairs, "a  b", {2, 0}, {"(", "\b"}, "a  b", {2, 0}},
    {"quote between letters alone", kPairs, "ab", {1, 0}, {"\""}, "a\"b", {2, 0}},
    {"quote between spaces doubled", kPairs, "a  b", {2, 0}, {"\""}, "a \"\" b", {3, 0}},
    {"apostrophe after a letter alone", kPairs, "dog ", {3, 0}, {"'"}, "dog' ", {4, 0}},
    {"opener before a letter alone", kPairs, "a b", {2, 0}, {"("}, "a (b", {3, 0}},
    {"brace wraps a selection", kPairs, "a word b", {2, 4}, {"{"}, "a {word} b", {8, 0}},
    {"space replaces the fresh partner", kPairs, "a  b", {2, 0}, {"(", " "}, "a (  b", {4, 0}},
    {"brackets are not paired", kPairs, "a ", {2, 0}, {"["}, "a [", {3, 0}},
    {"smart period steps over", kPairs | GLYPH_PERIOD, "end.", {3, 0}, {"."}, "end.", {4, 0}},
    {"placeholder after the caret", GLYPH_PLACEHOLDERS, "x %| y %|", {5, 0}, {"\t"}, "x %| y %|", {7, 2}},
    {"placeholder wraps to the start", GLYPH_PLACEHOLDERS, "x %| y", {6, 0}, {"\t"}, "x %| y", {2, 2}},
    {"no placeholder: a tab", GLYPH_PLACEHOLDERS, "x y", {1, 0}, {"\t"}, "x\t y", {2, 0}},
    {"tab after Enter indents the item twice", kEnter | GLYPH_ENTER_LIST | GLYPH_TABS, "- a", {3, 0},
     {"\n", "\t", "\t"}, "- a\n\t\t- ", {8, 0}},
    {"tab in a table row starts a cell", GLYPH_TABS, "| a ", {4, 0}, {"\t"}, "| a \t| ", {7, 0}},
    {"enumerated item continues", kEnter | GLYPH_ENTER_LIST, "3.  x", {5, 0}, {"\n"}, "3.  x\n4.  ", {10, 0}},
    {"empty item ends the list", kEnter | GLYPH_ENTER_LIST, "3. x", {4, 0}, {"\n", "\n"}, "3. x\n", {5, 0}},
    {"empty indented item outdents", kEnter | GLYPH_ENTER_LIST, "- a\n    - ", {10, 0}, {"\n"}, "- a\n- ", {6, 0}},
    {"item split at the caret", kEnter | GLYPH_ENTER_LIST, "* ab", {3, 0}, {"\n"}, "* a\n* b", {6, 0}},
    {"blank line between items", kEnter | GLYPH_ENTER_LIST | GLYPH_ENTER_LIST_2X, "- a", {3, 0},
     {"\n"}, "- a\n\n- ", {7, 0}},
    {"list spacing followed", kEnter | GLYPH_ENTER_LIST | GLYPH_ENTER_LIST_SAME, "- a\n\n- b", {8, 0},
     {"\n"}, "- a\n\n- b\n\n- ", {12, 0}},
    {"header gets closing hashes", kEnter | GLYPH_ENTER_HEADER | GLYPH_ENTER_HEADER_HASH, "## title", {8, 0},
     {"\n"}, "## title ##\n\n", {13, 0}},
    {"header title-cased outside brackets", kEnter | GLYPH_ENTER_HEADER | GLYPH_ENTER_HEADER_TC,
     "# the [link text] of it", {23, 0}, {"\n"}, "# The [link text] of It\n\n", {25, 0}},
    {"Enter between a header's hashes", kEnter | GLYPH_ENTER_HEADER, "x\n## t", {3, 0}, {"\n"},
     "x\n#\n# t", {4, 0}},
    {"empty header loses its marks", kEnter | GLYPH_ENTER_HEADER, "## ", {3, 0}, {"\n"}, "", {0, 0}},
    {"table header row gets a separator", kEnter | GLYPH_ENTER_TABLE, "| a | b |", {9, 0}, {"\n"},
     "| a | b |\n|--\t| -\t|\n| ", {22, 0}},
    {"table row continues", kEnter | GLYPH_ENTER_TABLE, "| a |\n|---|\n| b |", {17, 0}, {"\n"},
     "| a |\n|---|\n| b |\n| ", {20, 0}},
    {"empty table row removed", kEnter | GLYPH_ENTER_TABLE, "| a |\n|---|\n| ", {14, 0}, {"\n"},
     "| a |\n|---|\n", {12, 0}},
    {"Enter inside a row keeps the row whole", kEnter | GLYPH_ENTER_TABLE, "| a |\n|---|\n| b |", {14, 0},
     {"\n"}, "| a |\n|---|\n| b |\n| ", {20, 0}},
    {"quote continues", kEnter | GLYPH_ENTER_BLOCKQUOTE, "> > a", {5, 0}, {"\n"}, "> > a\n> > ", {10, 0}},
    {"empty quote line ends the quote", kEnter | GLYPH_ENTER_BLOCKQUOTE, "> a\n> ", {6, 0}, {"\n"},
     "> a\n", {4, 0}},
    {"empty nested quote loses one level", kEnter | GLYPH_ENTER_BLOCKQUOTE, "> a\n> > ", {8, 0}, {"\n"},
     "> a\n> ", {6, 0}},
    {"indentation kept", kEnter | GLYPH_ENTER_INDENT, "  code", {6, 0}, {"\n"}, "  code\n  ", {9, 0}},
    {"blank line outdents", kEnter | GLYPH_ENTER_INDENT, "  code\n      ", {13, 0}, {"\n"},
     "  code\n  ", {9, 0}},
    {"hard line break carried on", kEnter | GLYPH_ENTER_LINEBREAK, "ab  \ncd", {7, 0}, {"\n"},
     "ab  \ncd  \n", {10, 0}},
    {"Enter at a line start is plain", kEnter | GLYPH_ENTER_LIST, "- a\n", {4, 0}, {"\n"}, "- a\n\n", {5, 0}},
    {"CR LF continues a list", kEnter | GLYPH_ENTER_LIST, "- a", {3, 0}, {"\r\n"}, "- a\r\n- ", {7, 0}},
};

TEST(SmartTyping, Table) {
    for (const auto& row : kRows) {
        // A new object for each row keeps a fresh pair or other typing state from reaching the
        // next one.
        auto gw = make_gw(row.text, row.options);
        gw->selection = row.selection;
        for (const auto& k : row.keys)
            key(gw.get(), k);
        EXPECT_EQ(gw_text(gw.get()), row.want_text) << row.what;
        EXPECT_TRUE(same_range(gw->selection, row.want_selection))
            << row.what << ": caret " << gw->selection.location << "(" << gw->selection.length << ")";
    }
}

// The fresh pair is state beside the text: redo brings back the same bytes "a () b", yet the pair
// must no longer count as just typed.
TEST(SmartTyping, UndoAndRedoForgetTheFreshPair) {
    auto gw = make_gw("a  b", kPairs | GLYPH_UNDO);
    gw->selection = range{2, 0};
    key(gw.get(), "(");
    ASSERT_EQ(gw_text(gw.get()), "a () b");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_FALSE(gw->pair_inserted);
    ASSERT_TRUE(gw_redo(gw.get()));
    EXPECT_FALSE(gw->pair_inserted);
    // Backspace over the opener now takes only the opener.
    gw->selection = range{3, 0};
    // The caret stands between the parentheses, as it did right after typing. Were the pair still
    // fresh, both would go, as in the row "backspace removes a fresh pair".
    key(gw.get(), "\b");
    EXPECT_EQ(gw_text(gw.get()), "a ) b");
}

TEST(SmartTyping, StalePairNeverReachesPastTheText) {
    // The partner goes by an edit that is not typing; a Backspace at the end of the text
    // must then delete one byte and read nothing past the end.
    auto gw = make_gw("a ", kPairs);
    gw->selection = range{2, 0};
    key(gw.get(), "(");
    // The option is off while the partner is deleted, so that this edit is not handled as typing
    // next to a pair. It is turned on again before the Backspace, which must meet the pair
    // handling.
    gw_disable_options(gw.get(), GLYPH_PAIRS);
    gw_replace(gw.get(), 3, 1, "", 0);
    gw_enable_options(gw.get(), GLYPH_PAIRS);
    // The text is now "a (", 3 bytes long, with the caret at its end. Taking a partner too would
    // need a byte at offset 3, which is no longer there.
    gw->selection = range{3, 0};
    key(gw.get(), "\b");
    EXPECT_EQ(gw_text(gw.get()), "a ");
    EXPECT_TRUE(same_range(gw->selection, range{2, 0}));
}

TEST(SmartTyping, WhitespaceAwayFromTheFreshPairIsAPlainInsert) {
    // Typed before the pair it must not take the byte at its place for the partner: here
    // the first byte of a two-byte character, or the partner of an older pair.
    struct Row {
        const char* what;
        std::string text;
        uint64_t caret;
        uint64_t typed_at;
        std::string want;
    };
    // In the second row the text is "() ()" when the space arrives at 1. The byte there is ")",
    // the same as the fresh partner's, so the byte alone cannot tell the two pairs apart; the
    // position has to.
    const Row rows[] = {
        {"before a two-byte character", "\xC3\xA9.", 2, 0, " \xC3\xA9()."},
        {"inside an older pair", "() ", 3, 1, "( ) ()"},
    };
    for (const Row& row : rows) {
        auto gw = make_gw(row.text, kPairs);
        gw->selection = range{row.caret, 0};
        key(gw.get(), "(");
        // Called directly rather than through key, because the space goes to typed_at and not to
        // the caret inside the new pair.
        gw_replace(gw.get(), row.typed_at, 0, " ", 1);
        EXPECT_EQ(gw_text(gw.get()), row.want) << row.what;
    }
}

TEST(SmartTyping, Helpers) {
    // Takes ownership of a helper's result: it copies the bytes before freeing them, and turns
    // null into "(null)" because a std::string cannot be built from a null pointer.
    auto text = [](char* s) {
        std::string out = s ? s : "(null)";
        free(s);
        return out;
    };
    // The number gains a dot when there is room: "10." has one, while the nine-digit result below
    // has none.
    EXPECT_EQ(text(increment_enum("9")), "10.");
    EXPECT_EQ(text(increment_enum("123456789")), "123456790");
    // The input does not fit in 64 bits. The expected text is the first nine digits of
    // 18446744073709551615, the largest 64-bit value.
    EXPECT_EQ(text(increment_enum("99999999999999999999999")), "184467440");
    // Bars are copied and each cell's content becomes a tab, so the empty cell between the two
    // middle bars stays empty.
    EXPECT_EQ(text(separator_line("|a||b|", 6)), "|\t||\t|");
    // The closing hashes and the blanks around them are dropped and the words capitalised. With no
    // option bits, as in the next check, only the trailing blanks go.
    EXPECT_EQ(text(title_case_header("the end ## ", 11, GLYPH_ENTER_HEADER_HASH | GLYPH_ENTER_HEADER_TC)),
              "The End");
    EXPECT_EQ(text(title_case_header("the end  ", 9, 0)), "the end");

    // Offset 1 is in "- a" and offset 6 in "- b", the second item of the same list despite the
    // blank line. The paragraph "x" ends that list, so "- c" at offset 14 is a first item again.
    auto gw = make_gw("- a\n\n- b\n\nx\n\n- c", 0);
    EXPECT_TRUE(offset_in_first_list_item(gw.get(), 1));
    EXPECT_FALSE(offset_in_first_list_item(gw.get(), 6));
    EXPECT_TRUE(offset_in_first_list_item(gw.get(), 14));

    auto pairs = make_gw("", GLYPH_PAIRS);
    // The assigned pairs replace the default ones: "[" now gets its partner, giving "[]", and "("
    // typed inside it stays alone.
    gw_assign_glyph_pairs(pairs.get(), "[]");
    pairs->selection = range{0, 0};
    key(pairs.get(), "[");
    key(pairs.get(), "(");
    EXPECT_EQ(gw_text(pairs.get()), "[(]");
}

} // namespace
