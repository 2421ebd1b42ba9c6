// SPDX-License-Identifier: MIT
#include "editor/tests/storage_fixture.h"
#include "textengine/glyphwork.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdio>
#include <functional>

namespace {

class TextStorageTest : public ::testing::Test, public StorageFixture {};

TEST_F(TextStorageTest, TypedParenthesisWithSmartPairsIsOneReplaceAndOneUndoStep) {
    defaults.setBool("GLYPH_PAIRS", true);
    create();
    load("a b");
    QSignalSpy changes(storage->document(), &QTextDocument::contentsChange);
    QSignalSpy reports(storage.get(), &GWTextStorage::changeCountUpdated);
    type(1, "(");
    EXPECT_EQ(storage->string(), "a() b");
    EXPECT_EQ(shown(), "a() b");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(1).toInt(), 0); // nothing removed
    EXPECT_EQ(changes.at(0).at(2).toInt(), 2); // both characters at once
    EXPECT_EQ(reports.count(), 1);
    EXPECT_TRUE(storage->isDirty());

    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(storage->string(), "a b");
    EXPECT_EQ(shown(), "a b");
    EXPECT_FALSE(storage->canUndo());
    EXPECT_TRUE(storage->redo());
    EXPECT_EQ(shown(), "a() b");
}

// A space typed away from a fresh pair is an insert there; before, it took the byte
// after it as the pair's partner, splitting the "é" between engine and document.
TEST_F(TextStorageTest, SpaceTypedAwayFromAFreshPairKeepsEngineAndDocumentInStep) {
    defaults.setBool("GLYPH_PAIRS", true);
    create();
    load("é.");
    type(1, "(");
    ASSERT_EQ(storage->string(), "é().");
    type(0, " ");
    EXPECT_EQ(storage->string(), " é().");
    EXPECT_EQ(shown(), " é().");
}

// An edit the engine refuses must leave the document as the engine's text: the last
// change it reports is the one before, which the document already has.
TEST_F(TextStorageTest, AnEditOutsideTheTextChangesNeitherTextNorDocument) {
    create();
    load("one two");
    type(3, "!");
    ASSERT_EQ(shown(), "one! two");
    QSignalSpy changes(storage->document(), &QTextDocument::contentsChange);
    const struct {
        uint64_t location, length;
    } outside[] = {{CharRange::kNotFound, 0}, {9, 0}, {100, 1}};
    for (const auto& c : outside) {
        type(c.location, "*", c.length);
        EXPECT_EQ(storage->string(), "one! two") << c.location << "+" << c.length;
        EXPECT_EQ(shown(), "one! two") << c.location << "+" << c.length;
    }
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(shown(), "one two");
    EXPECT_FALSE(storage->canUndo());
}

TEST_F(TextStorageTest, LoadingRunsNoTypingFeaturesAndKeepsTheSelection) {
    for (const char* key : {"GLYPH_PAIRS", "GLYPH_TABS", "GLYPH_ENTER_LIST", "GLYPH_PERIOD"})
        defaults.setBool(key, true);
    create();
    load("ab");
    type(1, "x"); // the caret is now after the x
    ASSERT_EQ(storage->lastSelectedRange(), (CharRange{2, 0}));
    const QString note = "* item\n(open\t\"quote";
    storage->replaceCharactersInRange({3, 0}, note);
    EXPECT_EQ(storage->string(), "axb" + note);
    EXPECT_EQ(shown(), "axb" + note);
    EXPECT_EQ(storage->lastSelectedRange(), (CharRange{2, 0}));
}

TEST_F(TextStorageTest, MarkedTextTypesWithoutSmartFeatures) {
    defaults.setBool("GLYPH_PAIRS", true);
    create();
    load("x");
    storage->setLimitFeatures(true);
    type(1, "(");
    EXPECT_EQ(storage->string(), "x(");
}

TEST_F(TextStorageTest, TextComesFromTheEngineAndRangesConvertThroughTheShadow) {
    create();
    load("a\r\nb😀c中");
    EXPECT_EQ(storage->string(), "a\r\nb😀c中");
    EXPECT_EQ(storage->charLength(), 8);
    EXPECT_EQ(storage->byteLength(), 12);
    const range emoji = storage->byte_range_from_NSRange({4, 2});
    EXPECT_EQ(emoji.location, 4u);
    EXPECT_EQ(emoji.length, 4u);
    EXPECT_EQ(storage->NSRange_from_byte_range(range{9, 3}), (CharRange{7, 1}));
    EXPECT_EQ(storage->NSRange_from_byte_range(range{RANGE_NOT_FOUND_VALUE, 0}).location, CharRange::kNotFound);
    // Replacing across the emoji keeps document and engine in step.
    type(3, "Z", 4);
    EXPECT_EQ(storage->string(), "a\r\nZ中");
    EXPECT_EQ(shown().size(), storage->charLength());
}

// U+FEFF in a note is a character (a zero-width no-break space), counted by the engine
// like any other; Qt's plain UTF-8 conversion takes it for a byte order mark and drops it
// where it starts the bytes converted. Where an edit's text, a change at several ranges,
// or the note itself starts with it, the document must still hold it, or every later
// position between the two is off by one.
TEST_F(TextStorageTest, AZeroWidthNoBreakSpaceStartingAnEditStaysInTheDocument) {
    const QString mark(QChar(0xFEFF));
    const struct {
        const char* name;
        QString loaded;
        std::function<void(GWTextStorage&)> edit;
        QString expected;
    } cases[] = {
        {"typed", "ab", [&](GWTextStorage& s) { s.replaceCharactersInRange({1, 0}, mark + "x"); }, "a" + mark + "xb"},
        {"typed alone", "ab", [&](GWTextStorage& s) { s.replaceCharactersInRange({0, 1}, mark); }, mark + "b"},
        {"at several ranges", "one two three",
         [&](GWTextStorage& s) { s.replaceCharactersInRanges({{0, 3}, {4, 3}, {8, 5}}, mark); },
         mark + " " + mark + " " + mark},
        {"a note that starts with it", mark + "ab", [](GWTextStorage&) {}, mark + "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        load(c.loaded);
        c.edit(*storage);
        EXPECT_EQ(storage->string(), c.expected);
        EXPECT_EQ(shown(), c.expected);
        ASSERT_EQ(uint64_t(shown().size()), storage->charLength());
        // A later edit lands where the engine puts it, in both.
        type(uint64_t(shown().size()), "!");
        EXPECT_EQ(shown(), c.expected + "!");
        EXPECT_EQ(storage->string(), shown());
        if (storage->undo()) {
            EXPECT_EQ(shown(), c.expected);
            EXPECT_EQ(storage->string(), shown());
        }
    }
}

TEST_F(TextStorageTest, NothingToUndoReportsNothing) {
    create();
    load("text");
    QSignalSpy reports(storage.get(), &GWTextStorage::changeCountUpdated);
    EXPECT_FALSE(storage->undo());
    EXPECT_FALSE(storage->redo());
    EXPECT_EQ(reports.count(), 0);
    EXPECT_FALSE(storage->isDirty());
}

TEST_F(TextStorageTest, SeveralSelectionsBecomeOneUndoStep) {
    create();
    load("one two three");
    const uint64_t before = storage->undoStackHash();
    storage->replaceCharactersInRanges({{0, 3}, {8, 5}}, "X");
    EXPECT_EQ(storage->string(), "X two X");
    EXPECT_EQ(shown(), "X two X");
    EXPECT_NE(storage->undoStackHash(), before);
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(shown(), "one two three");
}

TEST_F(TextStorageTest, DefaultsReachTheOptionBits) {
    defaults.setBool("GLYPH_ENTER_LIST", true);
    defaults.setBool("GLYPH_ENTER_HEADER_HASH", true);
    create();
    EXPECT_TRUE(storage->optionsAreEnabled(GLYPH_ENTER | GLYPH_ENTER_LIST | GLYPH_ENTER_HEADER));
    EXPECT_TRUE(storage->optionsAreEnabled(GLYPH_COUNTS | GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COMMANDS));
    EXPECT_FALSE(storage->optionsAreEnabled(GLYPH_PAIRS));

    defaults.setBool("GLYPH_PAIRS", true);
    EXPECT_TRUE(storage->optionsAreEnabled(GLYPH_PAIRS));
    defaults.setBool("GLYPH_PAIRS", false);
    EXPECT_FALSE(storage->optionsAreEnabled(GLYPH_PAIRS));

    defaults.setInteger("orvListMarker", 1);
    EXPECT_TRUE(storage->optionsAreEnabled(GLYPH_ORV_PLUS_BULLET));
    EXPECT_FALSE(storage->optionsAreEnabled(GLYPH_ORV_MINUS_BULLET));
    EXPECT_TRUE(defaults.boolForKey("GLYPH_ORV_PLUS_BULLET"));
    defaults.setInteger("orvListMarker", 0);
    EXPECT_FALSE(storage->optionsAreEnabled(GLYPH_ORV_PLUS_BULLET | GLYPH_ORV_MINUS_BULLET));
    EXPECT_FALSE(storage->optionsAreEnabled(GLYPH_ORV_PLUS_BULLET));
    EXPECT_FALSE(storage->optionsAreEnabled(GLYPH_ORV_MINUS_BULLET));
}

TEST_F(TextStorageTest, CompatibilityModeGivesExactlyItsExtensions) {
    defaults.setBool("EXT_CRITIC", true);
    defaults.setBool("EXT_SMART", true);
    create();
    EXPECT_EQ(storage->orvExtensions(), 0x208u);
    defaults.setBool("EXT_COMPATIBILITY", true);
    EXPECT_EQ(storage->orvExtensions(), 0x121u);
}

TEST_F(TextStorageTest, AttributesPastTheEndAnswerTheTextColour) {
    create();
    load("abc");
    CharRange effective;
    const QTextCharFormat format = storage->attributesAtIndex(3, &effective);
    EXPECT_EQ(effective, (CharRange{3, 1}));
    EXPECT_EQ(format.foreground().color(), QColor(Qt::black));
}

} // namespace
