// SPDX-License-Identifier: MIT
// The command bridge: each command on a small note with characters of one, two and four
// UTF-8 bytes before the ranges, so that a wrong conversion shows as a wrong text or
// selection; one undo gives back the note.
#include "editor/tests/storage_fixture.h"
#include "textengine/command_parse.h"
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

// With typing joined into one step (the editor's default), a command over several
// ranges right after a letter typed where its last range begins is still a step of its
// own: one undo gives back the text as typed and the last range selected, one redo the
// whole command, and the letter goes with the undo after.
TEST_F(TextCommandsTest, ACommandRightAfterTypingIsAStepOfItsOwn) {
    const QString e = QStringLiteral("\u00e9");
    struct Case {
        const char* name;
        std::vector<CharRange> ranges;
        std::function<void(GWTextStorage&, const std::vector<CharRange>&)> run;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"typing at carets, the last right after the letter", {{2, 0}, {11, 0}},
         [](GWTextStorage& s, const std::vector<CharRange>& r) { s.replaceCharactersInRanges(r, "x"); },
         e + " xab cd efgx"},
        {"typing over words", {{2, 2}, {8, 3}},
         [](GWTextStorage& s, const std::vector<CharRange>& r) { s.replaceCharactersInRanges(r, "x"); },
         e + " x cd x"},
        {"upper case", {{2, 2}, {8, 3}}, [](GWTextStorage& s, const std::vector<CharRange>& r) { s.upperCase(r); },
         e + " AB cd EFG"},
        {"strong", {{2, 2}, {8, 3}}, [](GWTextStorage& s, const std::vector<CharRange>& r) { s.addStrong(r); },
         e + " **ab** cd **efg**"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        storage->setUndoCoalesceLevel(1);
        load(e + " ab cd ef");
        type(10, QStringLiteral("g"));
        const QString typed = storage->string();
        c.run(*storage, c.ranges);
        EXPECT_EQ(shown(), c.expected);
        ASSERT_TRUE(storage->undo());
        EXPECT_EQ(shown(), typed);
        const CharRange selected = storage->lastSelectedRange();
        EXPECT_EQ(selected.location, c.ranges.back().location);
        EXPECT_EQ(selected.length, c.ranges.back().length);
        ASSERT_TRUE(storage->redo());
        EXPECT_EQ(shown(), c.expected);
        ASSERT_TRUE(storage->undo());
        ASSERT_TRUE(storage->undo());
        EXPECT_EQ(shown(), e + " ab cd ef");
        EXPECT_FALSE(storage->undo());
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

// A note large enough to be parsed ahead as it loads: numbered paragraphs, a fenced block
// in the middle. Each paragraph says "has"; the block says "code".
struct LargeNote {
    QString text;
    std::vector<CharRange> has; // "has" in a few paragraphs
    CharRange code;             // "code" in the block
    qsizetype paragraph(int n) const {
        return text.indexOf(QStringLiteral("Paragraph %1 ").arg(n));
    }
};

LargeNote largeNote() {
    LargeNote note;
    for (int n = 0; n < 2100; ++n) {
        if (n == 1000) note.text += QStringLiteral("```\ncode words\n```\n\n");
        note.text += QStringLiteral("Paragraph %1 has a few words.\n\n").arg(n);
    }
    for (int n : {10, 999, 1500, 1990}) {
        const qsizetype at = note.paragraph(n);
        note.has.push_back({uint64_t(note.text.indexOf(QStringLiteral("has"), at)), 3});
    }
    note.code = {uint64_t(note.text.indexOf(QStringLiteral("code words"))), 4};
    return note;
}

// The text with "has" made upper case at the ranges that are prose.
QString upperAt(QString text, const std::vector<CharRange>& ranges) {
    for (const CharRange& r : ranges)
        text.replace(qsizetype(r.location), qsizetype(r.length),
                     text.mid(qsizetype(r.location), qsizetype(r.length)).toUpper());
    return text;
}

// A large note's parse for the commands is made as it loads: the first command reads it
// without parsing, a command after typing reads it brought up to the typed text, and a
// fence typed before the ranges makes the command parse again, and leave the code alone.
TEST_F(TextCommandsTest, ParseMadeAsALargeNoteLoadsServesItsCommands) {
    using S = KeptCommandParse::Served;
    const LargeNote note = largeNote();
    ASSERT_GE(note.text.size(), 64 * 1024);
    std::vector<CharRange> ranges = note.has;
    ranges.insert(ranges.begin() + 2, note.code);
    create();
    load(note.text);
    storage->upperCase(ranges);
    KeptCommandParse* kept = storage->glyphwork()->kept_parse;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->lastServed(), S::Kept);
    EXPECT_EQ(storage->string(), upperAt(note.text, note.has));
    ASSERT_TRUE(storage->undo());

    // A word typed after the block: the ranges after it move.
    const uint64_t typedAt = uint64_t(note.paragraph(1200));
    type(typedAt, QStringLiteral("Typed. "));
    const QString typed = storage->string();
    std::vector<CharRange> moved = ranges;
    for (CharRange& r : moved)
        if (r.location > typedAt) r.location += 7;
    storage->upperCase(moved);
    EXPECT_EQ(kept->lastServed(), S::Patched);
    std::vector<CharRange> movedHas = moved;
    movedHas.erase(movedHas.begin() + 2);
    EXPECT_EQ(storage->string(), upperAt(typed, movedHas));
    ASSERT_TRUE(storage->undo());

    // A fence opened before the last ranges: what follows it is code up to the block's
    // opening fence, which now closes it, and the block's closing fence opens one that
    // runs to the end.
    const uint64_t fenceAt = uint64_t(note.paragraph(500));
    type(fenceAt, QStringLiteral("```\n"));
    const QString fenced = storage->string();
    for (CharRange& r : moved)
        if (r.location > fenceAt) r.location += 4;
    storage->upperCase(moved);
    EXPECT_EQ(kept->lastServed(), S::Parsed);
    // Paragraph 10 is before the new fence and the block's "code" is prose now.
    EXPECT_EQ(storage->string(), upperAt(fenced, {moved[0], moved[2]}));
}

} // namespace
