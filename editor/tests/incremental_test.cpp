// SPDX-License-Identifier: MIT
// Re-styling after an edit touches only what the edit can change, yet must end with
// the styles a full re-highlight of the new text gives: checked on edits around fences,
// lists and plain paragraphs, in a note long enough that a fence's effect reaches past
// what is re-styled at once and is finished on the engine queue.
#include "editor/tests/highlight_compare.h"
#include "editor/tests/storage_fixture.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

class IncrementalTest : public ::testing::Test {
protected:
    void TearDown() override { QCoreApplication::processEvents(); }

    static void settle(GWTextStorage& storage) {
        settleHighlighting(storage);
        ASSERT_FALSE(storage.hasPendingHighlight());
    }
};

TEST_F(IncrementalTest, EditsAroundFencesEndWithTheFullHighlightsStyles) {
    const AnchoredEdit edits[] = {
        {"open a fence in a paragraph", "Paragraph 2 ", 0, 0, "```\n"},
        {"open a fence at the end", "Paragraph 239", 0, 0, "```\n"},
        {"delete a closing fence", "```\n\nParagraph 6 ", 0, 3, ""},
        {"delete an opening fence", "```\nfenced", 0, 4, ""},
        {"type inside a fence", "fenced *not", 7, 0, "x"},
        {"type after an opening fence", "```\nfenced", 3, 0, "c"},
        {"complete a fence from two backticks", "Paragraph 3 ", 0, 0, "``"},
        {"type next to a closing fence", "```\n\nParagraph 6 ", 3, 0, "y"},
        {"break a fence marker", "```\nfenced", 1, 1, ""},
        {"Return in a list", "* item two", 10, 0, "\n* "},
        {"type in a paragraph", "Paragraph 100 ", 5, 0, "z"},
        {"delete a blank line between blocks", "Paragraph 20 ", -2, 1, ""},
        {"emphasis across a paragraph", "Paragraph 4 ", 0, 0, "*"},
    };
    platform::SerialQueue engineQueue("engine Q");
    for (const AnchoredEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        StorageFixture f;
        f.create(&engineQueue);
        f.storage->loadThemeFromString(kCompareTheme);
        QString text = longNote();
        f.load(text);
        const qsizetype at = text.indexOf(QString::fromUtf8(edit.anchor)) + edit.offset;
        ASSERT_GE(at, 0);
        f.type(uint64_t(at), QString::fromUtf8(edit.text), uint64_t(edit.replaced));
        text.replace(at, edit.replaced, QString::fromUtf8(edit.text));
        settle(*f.storage);
        expectStylesOfWholeHighlight(*f.storage, text);
    }
}

TEST_F(IncrementalTest, TypingWhileTheBackgroundPassRunsStillEndsRight) {
    platform::SerialQueue engineQueue("engine Q");
    StorageFixture f;
    f.create(&engineQueue);
    f.storage->loadThemeFromString(kCompareTheme);
    QString text = longNote();
    f.load(text);
    // Open a fence backtick by backtick, then type above it, inside it and far below.
    qsizetype at = text.indexOf("Paragraph 1 ");
    for (const char* piece : {"`", "`", "`", "\n"}) {
        f.type(uint64_t(at), piece);
        text.insert(at, piece);
        ++at;
    }
    for (const auto& [anchor, typed] : {std::pair{"# Notes", "A"}, {"Paragraph 2 ", "B"}, {"Paragraph 200 ", "C"},
                                        {"Paragraph 230 ", "```\n"}}) {
        const qsizetype where = text.indexOf(anchor);
        f.type(uint64_t(where), typed);
        text.insert(where, typed);
    }
    settle(*f.storage);
    expectStylesOfWholeHighlight(*f.storage, text);

    // Undo everything: back to the first text and its styles.
    while (f.storage->undo()) {
    }
    settle(*f.storage);
    expectStylesOfWholeHighlight(*f.storage, longNote());
}

} // namespace

namespace {

TEST(LoadingTest, ALargeNoteParsedWhileTheDocumentFillsIsStyledAsByAWholePass) {
    StorageFixture f;
    f.create();
    f.storage->loadThemeFromString(kCompareTheme);
    QString text;
    while (text.size() < 100 * 1024)
        text += longNote();
    f.load(text);
    std::vector<QTextCharFormat> loaded;
    for (qsizetype i = 0; i < text.size(); i += 7)
        loaded.push_back(f.storage->attributesAtIndex(uint64_t(i)));
    EXPECT_EQ(loaded[2].foreground().color().name(), "#111111"); // styled at all
    f.storage->applyHighlighting();
    size_t k = 0;
    for (qsizetype i = 0; i < text.size(); i += 7, ++k)
        ASSERT_TRUE(loaded[k] == f.storage->attributesAtIndex(uint64_t(i))) << "at " << i;
    // Typing after the load finds the blocks it left.
    f.type(uint64_t(text.indexOf("Paragraph 7 ")), "*");
    text.insert(text.indexOf("Paragraph 7 "), "*");
    EXPECT_EQ(f.storage->string(), text);
}

} // namespace

namespace {

TEST(SpreadEditsTest, EditsAllOverTheNoteKeepTheCachedBlocksInStep) {
    platform::SerialQueue engineQueue("engine Q");
    StorageFixture f;
    f.create(&engineQueue);
    f.storage->loadThemeFromString(kCompareTheme);
    QString text = longNote();
    f.load(text);
    // Each edit lands where the cached blocks were moved (or left behind) by the ones
    // before it; a stale block would make a later edit restyle the wrong span.
    const std::pair<const char*, const char*> edits[] = {
        {"Paragraph 120 ", "*a* "}, {"Paragraph 10 ", "\n\n# H\n\n"}, {"Paragraph 200 ", "`x` "},
        {"Paragraph 121 ", "**b** "}, {"Paragraph 238 ", "* c\n\n"}, {"Paragraph 11 ", "_d_ "},
        {"Paragraph 150 ", "\n"}, {"Paragraph 151 ", "*"}, {"Paragraph 230 ", "# "}};
    for (const auto& [anchor, typed] : edits) {
        const qsizetype at = text.indexOf(anchor);
        ASSERT_GE(at, 0) << anchor;
        f.type(uint64_t(at), typed);
        text.insert(at, typed);
    }
    // Deletions that join blocks, far apart.
    for (const char* anchor : {"Paragraph 60 ", "Paragraph 220 ", "Paragraph 5 "}) {
        const qsizetype at = text.indexOf(anchor) - 1;
        f.type(uint64_t(at), "", 1);
        text.remove(at, 1);
    }
    settleHighlighting(*f.storage);
    StorageFixture fresh;
    fresh.create();
    fresh.storage->loadThemeFromString(kCompareTheme);
    fresh.load(text);
    ASSERT_EQ(f.storage->string(), text);
    for (qsizetype i = 0; i < text.size(); ++i)
        ASSERT_TRUE(f.storage->attributesAtIndex(uint64_t(i)) == fresh.storage->attributesAtIndex(uint64_t(i)))
            << "at " << i << " near '" << text.mid(std::max<qsizetype>(0, i - 10), 20).toStdString() << "'";
}

} // namespace
