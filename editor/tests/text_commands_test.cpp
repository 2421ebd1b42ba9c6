// SPDX-License-Identifier: MIT
// The command bridge: each command on a small note with characters of one, two and four
// UTF-8 bytes before the ranges, so that a wrong conversion shows as a wrong text or
// selection; one undo gives back the note.
#include "editor/tests/storage_fixture.h"
#include "textengine/glyphwork.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>

namespace {

class TextCommandsTest : public ::testing::Test, public StorageFixture {};

struct CommandCase {
    const char* name;
    QString text;
    std::function<void(GWTextStorage&)> run;
    QString expected;
    CharRange selected; // lastSelectedRange after the command
};

TEST_F(TextCommandsTest, EachCommandEditsConvertsRangesAndUndoesInOneStep) {
    const QString e = QStringLiteral("\u00e9");         // two UTF-8 bytes, one UTF-16 unit
    const QString smile = QStringLiteral("\U0001F600"); // four bytes, two units
    const std::vector<CommandCase> cases = {
        {"upper case, several ranges", e + " ab cd ef", [](GWTextStorage& s) { s.upperCase({{2, 2}, {8, 2}}); },
         e + " AB cd EF", {4, 0}},
        {"lower case", smile + " AB CD", [](GWTextStorage& s) { s.lowerCase({{3, 5}}); }, smile + " ab cd", {8, 0}},
        {"title case", e + " the end", [](GWTextStorage& s) { s.titleCase({{2, 7}}); }, e + " The End", {9, 0}},
        {"strong", smile + " word", [](GWTextStorage& s) { s.addStrong({{3, 4}}); }, smile + " **word**", {5, 4}},
        {"emphasis at two ranges", e + " a b", [](GWTextStorage& s) { s.addEmphasis({{2, 1}, {4, 1}}); },
         e + " *a* *b*", {3, 1}},
        {"shift right", e + "\n- a\n- b", [](GWTextStorage& s) { s.shiftRight({{8, 1}}); }, e + "\n- a\n\t- b", {9, 1}},
        {"plain text to a bulleted list", smile + "\n\none\ntwo",
         [](GWTextStorage& s) { s.convertRangeToBulletedList({4, 7}); }, smile + "\n\n* one\n* two", {15, 0}},
        {"block quote", e + "\n\nsome text", [](GWTextStorage& s) { s.convertRangeToBlockquote({3, 9}); },
         e + "\n\n> some text", {14, 0}},
        {"heading level up", e + "\n\n# Title", [](GWTextStorage& s) { s.increaseATXLevel({3, 7}); },
         e + "\n\n## Title", {3, 8}},
        {"paste as a bulleted list", smile + " ", [](GWTextStorage& s) { s.pasteStringAsBulletedList("x\ny", {3, 0}); },
         smile + " * x\n* y", {10, 0}},
        {"typography cleanup", e + " \u201cquoted\u201d", [](GWTextStorage& s) { s.cleanupSmartTypography({0, 10}); },
         e + " \"quoted\"", {0, 10}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        load(c.text);
        c.run(*storage);
        EXPECT_EQ(storage->string(), c.expected);
        EXPECT_EQ(shown(), c.expected);
        const CharRange sel = storage->lastSelectedRange();
        EXPECT_EQ(sel.location, c.selected.location);
        EXPECT_EQ(sel.length, c.selected.length);
        ASSERT_TRUE(storage->undo());
        EXPECT_EQ(shown(), c.text);
        EXPECT_FALSE(storage->undo()); // the command was one step
    }
}

TEST_F(TextCommandsTest, SelectionsLeftAfterSeveralRangesAreReadBackInUnits) {
    create();
    load(QStringLiteral("\U0001F600 one two three"));
    storage->upperCase({{3, 3}, {11, 5}});
    const std::vector<CharRange> ranges = storage->lastSelectedRanges();
    ASSERT_EQ(ranges.size(), 2u);
    // Each range leaves a caret at its end, counted in UTF-16 units after the emoji.
    EXPECT_EQ(ranges[0].location, 6u);
    EXPECT_EQ(ranges[1].location, 16u);
    EXPECT_EQ(ranges[1].length, 0u);
    EXPECT_EQ(storage->string(), QStringLiteral("\U0001F600 ONE two THREE"));
}

TEST_F(TextCommandsTest, RefusedAndSelectionOnlyCommandsLeaveTheTextAlone) {
    create();
    const QString note = QStringLiteral("\u00e9 plain {++added++} text");
    load(note);
    QSignalSpy reports(storage.get(), &GWTextStorage::changeCountUpdated);
    QSignalSpy changes(storage->document(), &QTextDocument::contentsChange);
    storage->acceptCriticMarkupChange({0, 5}); // no change there
    storage->selectNextCriticMarkupChange({0, 0});
    EXPECT_EQ(storage->string(), note);
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    const CharRange found = storage->lastSelectedRange();
    EXPECT_EQ(found.location, 8u);
    EXPECT_EQ(found.length, 11u);

    storage->acceptCriticMarkupChange({8, 11});
    EXPECT_EQ(storage->string(), QStringLiteral("\u00e9 plain added text"));
    EXPECT_EQ(reports.count(), 1);
}

TEST_F(TextCommandsTest, KeyBindingsTriggersAndCompletions) {
    defaults.setBool("GLYPH_EXTERNAL_COMPLETE", true);
    create();
    load(QStringLiteral("\u00e9 x"));
    storage->loadExpansionFromString(
        R"({"expansions": [{"binding": "d", "control": true, "modifiers": "Cmd", "expansion": "done"}]})");
    KeyInput bound{u'd', QStringLiteral("d"), kControlKeyMask | kCommandKeyMask};
    EXPECT_TRUE(storage->handleKeyBinding(bound, {2, 1}));
    EXPECT_EQ(shown(), QStringLiteral("\u00e9 done"));
    KeyInput unbound{u'd', QStringLiteral("d"), kCommandKeyMask};
    EXPECT_FALSE(storage->handleKeyBinding(unbound, {0, 0}));
    EXPECT_FALSE(storage->handleKeyBinding(KeyInput{}, {0, 0})); // no characters
    EXPECT_EQ(shown(), QStringLiteral("\u00e9 done"));

    EXPECT_TRUE(storage->addTrigger("btw", "by the way"));
    EXPECT_FALSE(storage->addTrigger("btw", "refused"));

    storage->addCompletionWordList("apple\napricot\nbanana\n");
    QStringList found = storage->fuzzyCompletionsForString("ap", false);
    EXPECT_TRUE(found.contains("apple"));
    EXPECT_TRUE(found.contains("apricot"));
    EXPECT_FALSE(found.contains("banana"));
    EXPECT_EQ(found.removeDuplicates(), 0);
    EXPECT_TRUE(storage->fuzzyCompletionsForString("", false).isEmpty());
    storage->addCustomCompletionWord("Zephyr notes");
    EXPECT_TRUE(storage->fuzzyCustomCompletionsForString("zeph", false).contains("Zephyr notes"));
}

} // namespace
