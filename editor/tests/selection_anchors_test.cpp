// SPDX-License-Identifier: MIT
#include "editor/selection_anchors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SelectionAnchors, SuffixesAreAtMost25Units) {
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
    const SelectionAnchors a = saveRange(text, range_make(2, 3));
    EXPECT_EQ(a.startOffset, 2u);
    EXPECT_EQ(a.stopOffset, 5u);
    EXPECT_EQ(a.startSuffix, text.substr(2, 25));
    EXPECT_EQ(a.stopSuffix, text.substr(5, 25));

    const SelectionAnchors caret = saveRange(text, range_make(30, 0));
    EXPECT_EQ(caret.startSuffix, "456789");
    EXPECT_EQ(caret.stopSuffix, caret.startSuffix);

    // 24 ASCII units and then a character of two units: it is not cut in half.
    const std::string wide = std::string(24, 'a') + "\xF0\x9F\x98\x80" + "b";
    EXPECT_EQ(saveRange(wide, range_make(0, 0)).startSuffix, std::string(24, 'a'));
    // A range past the end is cut at the end.
    const SelectionAnchors past = saveRange("short", range_make(3, 99));
    EXPECT_EQ(past.stopOffset, 5u);
    EXPECT_EQ(past.stopSuffix, "");
}

struct AnchorCase {
    const char* name;
    std::string before;
    range selection; // UTF-16
    std::string after;
    range expected; // UTF-16
};

TEST(SelectionAnchors, RestoreTable) {
    const std::string para = "The quick brown fox jumps over the lazy dog near the river bank.\n";
    const AnchorCase cases[] = {
        {"unchanged text", para, range_make(4, 5), para, range_make(4, 5)},
        {"word moved down by an insert above", para, range_make(10, 5), "New line.\n" + para,
         range_make(20, 5)},
        {"caret inside a word that moved down", para, range_make(12, 0), "Intro.\n\n" + para,
         range_make(20, 0)},
        {"caret at the end stays at the end", para, range_make(para.size(), 0), para + "more\n",
         range_make(para.size() + 5, 0)},
        {"empty text", "", range_make(0, 0), "", range_make(0, 0)},
        // Text appended by another program is not the user's selection: the next
        // keystroke would replace it.
        {"everything selected, text appended after it", "abc", range_make(0, 3), "abcdef",
         range_make(0, 3)},
        {"selection ending near the end, a paragraph appended", para, range_make(53, 5),
         para + "\nA paragraph another program appended.\n", range_make(53, 5)},
        {"selection to the very end, a line appended", para, range_make(59, para.size() - 59),
         para + "appended\n", range_make(59, para.size() - 59)},
        {"characters of two UTF-16 units before the selection",
         "\xF0\x9F\x98\x80 smile and the word here", range_make(8, 3),
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 smile and the word here", range_make(10, 3)},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SelectionAnchors anchors = saveRange(c.before, c.selection);
        const range r = restoreRange(c.after, anchors);
        EXPECT_EQ(r.location, c.expected.location);
        EXPECT_EQ(r.length, c.expected.length);
    }
}

// The text around the selection was rewritten beyond recognition: the offsets serve
// and the range stays inside the text.
TEST(SelectionAnchors, UnfoundTextFallsBackToOffsets) {
    const std::string before = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const SelectionAnchors anchors = saveRange(before, range_make(10, 5));
    const std::string after = "zzzzzzzzzzzz";
    const range r = restoreRange(after, anchors);
    EXPECT_LE(r.location + r.length, after.size());
}

} // namespace
