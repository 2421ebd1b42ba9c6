// SPDX-License-Identifier: MIT
// A change at many selected ranges reaches the document range by range: the text it
// shows and its styles must be those of copying and re-styling the whole note, and one
// undo gives the note back.
#include "editor/tests/highlight_compare.h"
#include "editor/tests/storage_fixture.h"
#include "platform/serial_queue.h"
#include "editor/block_order.h"
#include "processor/d_string.h"
#include "processor/token.h"
#include "textengine/fence_marks.h"
#include "textengine/glyphwork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>

#include <functional>
#include <string_view>
#include <vector>

namespace {

void expectSameAsWholeNote(GWTextStorage& edited, bool themed) {
    const QString text = edited.string();
    QString shown = edited.document()->toPlainText();
    shown.replace(QChar(0x2029), u'\n');
    ASSERT_EQ(shown, text);
    // Every character keeps the one format the text came in with: a change at many ranges
    // reads it once and gives it to all its pieces.
    const int format = edited.document()->begin().charFormatIndex();
    for (QTextBlock b = edited.document()->begin(); b.isValid(); b = b.next()) {
        ASSERT_EQ(b.charFormatIndex(), format);
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            ASSERT_EQ(it.fragment().charFormatIndex(), format) << "at " << it.fragment().position();
    }
    if (themed) expectStylesOfWholeHighlight(edited, text);
}

// The cached map's blocks follow one another from the text's start to its end: none out
// of place, none left out.
void expectMapTilesText(const GWTextStorage& storage) {
    uint64_t end = 0;
    for (const token* t = storage.glyphwork()->token_map; t; t = t->next) {
        ASSERT_EQ(uint64_t(t->start), end) << "a block out of place";
        end = uint64_t(t->start) + t->len;
    }
    EXPECT_EQ(end, uint64_t(storage.string().size())) << "blocks left out of the map";
}

struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> at; // anchor text and length of each range
    std::function<void(GWTextStorage&, const std::vector<CharRange>&)> command;
};

TEST(RangeEditsTest, ACommandOverManyRangesShowsAndStylesWhatACopyOfTheWholeNoteWould) {
    auto type = [](const char* s) {
        return [s](GWTextStorage& storage, const std::vector<CharRange>& ranges) {
            storage.replaceCharactersInRanges(ranges, QString::fromUtf8(s));
        };
    };
    const Case cases[] = {
        {"a letter at carets far apart",
         {{"Paragraph 3 ", 0}, {"Paragraph 90 ", 0}, {"Paragraph 200 ", 0}, {"Paragraph 239 ", 0}},
         type("x")},
        // Two bytes and one unit each, after text of characters of three and four bytes.
        {"a wide letter at carets and over words", {{"Paragraph 12 ", 0}, {"Paragraph 13", 9}, {"Paragraph 90 ", 3}},
         type("\xC3\xA9")},
        {"markers in one paragraph and in neighbouring ones",
         {{"Paragraph 12 ", 0}, {"with *emphasis* and `code` 😀 中文.\n\nParagraph 13", 5}, {"Paragraph 13 ", 0}, {"Paragraph 14", 0}},
         type("*")},
        {"list items and the paragraph after the list",
         {{"item one", 0}, {"item two", 0}, {"item three", 0}, {"Paragraph 8 ", 0}},
         type("- ")},
        {"a fence opened before later ranges", {{"Paragraph 30 ", 0}, {"Paragraph 31 ", 0}, {"Paragraph 180 ", 0}},
         type("```\n")},
        {"blank lines taken out between blocks", {{"\n\nParagraph 50 ", 1}, {"\n\nParagraph 51 ", 1}, {"\n\nParagraph 120 ", 1}},
         type("")},
        {"upper case of words", {{"Paragraph 2 ", 9}, {"emphasis", 8}, {"Paragraph 99 ", 9}, {"item two", 4}},
         [](GWTextStorage& s, const std::vector<CharRange>& r) { s.upperCase(r); }},
        // Each edit's new text of another length, with characters of two to four bytes
        // inside it: each edit must take its own text, at its own place.
        {"upper case over characters of every width", {{"Paragraph 20 ", 42}, {"`code` 😀 中文.\n\nParagraph 31", 12}, {"Paragraph 77 ", 5}},
         [](GWTextStorage& s, const std::vector<CharRange>& r) { s.upperCase(r); }},
        {"strong words, two in one paragraph", {{"Paragraph 60 ", 9}, {"with *emphasis* and `code` 😀 中文.\n\nParagraph 61", 4}, {"Paragraph 61 ", 9}},
         [](GWTextStorage& s, const std::vector<CharRange>& r) { s.addStrong(r); }},
    };
    platform::SerialQueue engineQueue("engine Q");
    for (const bool themed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (themed ? ", styled" : ", without a theme"));
            StorageFixture f;
            f.create(&engineQueue);
            if (themed) f.storage->loadThemeFromString(kCompareTheme);
            const QString note = longNote();
            f.load(note);
            // A few edits first, so that cached blocks lie detached behind the last one.
            f.type(uint64_t(note.indexOf("Paragraph 1 ")), "a");
            f.type(0, "", 1);
            const QString before = f.storage->string();
            std::vector<CharRange> ranges;
            for (const auto& [anchor, length] : c.at) {
                const qsizetype at = before.indexOf(QString::fromUtf8(anchor));
                ASSERT_GE(at, 0) << anchor;
                ranges.push_back({uint64_t(at), uint64_t(length)});
            }
            std::sort(ranges.begin(), ranges.end(), [](CharRange a, CharRange b) { return a.location < b.location; });
            c.command(*f.storage, ranges);
            const QString after = f.storage->string();
            ASSERT_NE(after, before);
            settleHighlighting(*f.storage);
            expectSameAsWholeNote(*f.storage, themed);
            // Undo and redo come back range by range, as the command went.
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(f.storage->undo());
                settleHighlighting(*f.storage);
                EXPECT_EQ(f.storage->string(), before);
                expectSameAsWholeNote(*f.storage, themed);
                if (round == 1) break;
                ASSERT_TRUE(f.storage->redo());
                settleHighlighting(*f.storage);
                EXPECT_EQ(f.storage->string(), after);
                expectSameAsWholeNote(*f.storage, themed);
            }
        }
    }
}

// Undoing a change made far apart brings the whole cached map back for one edit; the next
// change at many ranges detaches it again on the way. Each step must style as a whole
// pass does, also where later keystrokes reach the blocks that were detached.
TEST(RangeEditsTest, RepeatedCommandsAndUndoKeepTheStylesOfAWholePass) {
    ThemedStorage note(longNote());
    StorageFixture& f = note.f;
    auto ranges = [&](int first, int step, int length) { return rangesAt(f.storage->string(), first, step, length); };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        settleHighlighting(*f.storage);
        expectSameAsWholeNote(*f.storage, true);
    };
    for (int round = 0; round < 2; ++round) {
        f.storage->replaceCharactersInRanges(ranges(0, 7, 0), "x");
        check("typed at many carets");
        ASSERT_TRUE(f.storage->undo());
        check("undone");
        f.storage->upperCase(ranges(3, 5, 9));
        check("upper case at many ranges");
        f.type(uint64_t(f.storage->string().indexOf("Paragraph 236 ")), "*");
        check("a marker typed near the end");
        f.type(uint64_t(f.storage->string().indexOf("Paragraph 2 ")), "`");
        check("a marker typed near the start");
        f.storage->addStrong(ranges(1, 9, 9));
        check("strong at many ranges");
        ASSERT_TRUE(f.storage->undo());
        check("strong undone");
    }
}

// Settling the deferred re-styles brings back nearly every cached block and leaves those
// past the last range detached, their offsets lagging by what the change added. The next
// change at many ranges finds many blocks attached after its first edit and detaches them
// again, behind the lagging ones. Edits that reach either kind must find every block at its
// place: the map, all back, tiles the text, and the styles are a whole pass's.
TEST(RangeEditsTest, BlocksLeftDetachedBySettlingComeBackAtTheirPlacesAfterTheNextCommand) {
    ThemedStorage note(longNote());
    StorageFixture& f = note.f;
    auto at = [&](int paragraph) { return uint64_t(paragraphAt(f.storage->string(), paragraph)); };
    auto words = [&](int first, int step) { return rangesAt(f.storage->string(), first, step, 9); };
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        settleHighlighting(*f.storage);
        expectSameAsWholeNote(*f.storage, true);
    };
    // Each command leaves its last edits' blocks, and those after them, detached.
    const std::function<void()> commands[] = {
        [&] { f.storage->addStrong(words(100, 20)); },
        [&] { f.storage->replaceCharactersInRanges(words(120, 30), "a longer word"); },
        [&] { f.storage->upperCase(words(3, 40)); },
        [&] { f.storage->addStrong(words(2, 30)); },
        [&] { f.storage->replaceCharactersInRanges(words(1, 25), ""); },
    };
    for (size_t c = 0; c < std::size(commands); ++c) {
        commands[c]();
        check("command " + std::to_string(c));
    }
    f.type(at(236), "*");
    check("a marker typed near the end");
    f.type(at(229), "`");
    check("a backtick typed before it");
    f.type(uint64_t(f.storage->string().size()), "\n\nThe end.");
    check("typed at the end");
    // Every block is back now: they follow one another from the text's start to its end.
    expectMapTilesText(*f.storage);
}

// The array of blocks beside the map lists the map's blocks, then the detached ones as one
// chain after them: its walks give it up where it strays, so one that fell behind a change
// would slow every later command back to walking the chain.
void expectBlockOrderFollowsMap(const GWTextStorage& storage) {
    const BlockOrder& order = storage.blockOrder();
    ASSERT_TRUE(order.valid());
    size_t i = 0;
    for (const token* t = storage.glyphwork()->token_map; t; t = t->next, ++i) {
        ASSERT_LT(i, order.size()) << "fewer entries than blocks in the map";
        ASSERT_EQ(order.at(i), t) << "map block " << i;
    }
    if (i < order.size()) {
        EXPECT_EQ(order.at(i)->prev(), nullptr) << "the detached blocks do not start at their head";
    }
    for (; i + 1 < order.size(); ++i)
        ASSERT_EQ(order.at(i)->next, order.at(i + 1)) << "detached entry " << i;
    if (i < order.size()) {
        EXPECT_EQ(order.at(i)->next, nullptr);
    }
}

// The fence marks are found by the note's first pass, not by the first edit, and every
// change after keeps them those of a search of the shadow: the re-style of an edit reads
// them to tell whether a fence lies in its blocks.
void expectFenceMarksFollowShadow(const GWTextStorage& storage) {
    const FenceMarks* marks = storage.glyphwork()->fence_marks;
    ASSERT_NE(marks, nullptr) << "the marks were left for an edit to find";
    const std::string_view shadow = d_string_view(storage.glyphwork()->nstring);
    std::vector<uint64_t> found;
    for (size_t at = shadow.find("```"); at != std::string_view::npos; at = shadow.find("```", at + 1))
        found.push_back(at);
    ASSERT_FALSE(found.empty()) << "a note without fences tells nothing";
    EXPECT_EQ(marks->starts, found);
}

// A note shown before its theme came (or before highlighting was turned on) has nothing
// cached until the theme's whole pass: that pass finds the marks, and the first command
// after it reads them as every later one does.
TEST(RangeEditsTest, ANoteStyledAfterItLoadedHasItsFenceMarksFromThatPass) {
    platform::SerialQueue engineQueue{"engine Q"};
    StorageFixture f;
    f.create(&engineQueue);
    f.load(longNote());
    f.storage->loadThemeFromString(kCompareTheme);
    settleHighlighting(*f.storage);
    expectFenceMarksFollowShadow(*f.storage);
    f.storage->replaceCharactersInRanges(rangesAt(f.storage->string(), 3, 9, 0), "```");
    expectFenceMarksFollowShadow(*f.storage);
    ASSERT_TRUE(f.storage->undo());
    expectFenceMarksFollowShadow(*f.storage);
    settleHighlighting(*f.storage);
    expectSameAsWholeNote(*f.storage, true);
}

// A command after an undo drops the undone command's entry, and each undo the reversed
// copy it applied: they are cut from the history at once and freed on the engine queue
// once the event loop turns. Before that and after it, undo and redo walk the history as
// it is (ASan watches what was freed).
TEST(RangeEditsTest, EntriesACommandDropsAreFreedAfterItAndTheHistoryGoesOnWhole) {
    ThemedStorage note(longNote());
    StorageFixture& f = note.f;
    settleHighlighting(*f.storage);
    const QString loaded = f.storage->string();
    f.storage->upperCase(rangesAt(loaded, 1, 3, 9));
    const QString upper = f.storage->string();
    ASSERT_NE(upper, loaded);
    ASSERT_TRUE(f.storage->undo());
    f.storage->addStrong(rangesAt(loaded, 2, 5, 9));
    const QString strong = f.storage->string();
    ASSERT_NE(strong, loaded);
    struct Step {
        const char* name;
        std::function<bool()> run;
        const QString& text;
    };
    const Step steps[] = {
        {"undone", [&] { return f.storage->undo(); }, loaded},
        {"redone", [&] { return f.storage->redo(); }, strong},
        {"undone again", [&] { return f.storage->undo(); }, loaded},
    };
    for (const bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "after the frees" : "before the frees");
        if (freed) {
            QCoreApplication::processEvents(); // hands them to the queue
            note.engineQueue.drain();
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            ASSERT_TRUE(step.run());
            EXPECT_EQ(f.storage->string(), step.text);
        }
        EXPECT_FALSE(f.storage->canUndo()) << "the upper case came back";
        ASSERT_TRUE(f.storage->redo());
    }
    settleHighlighting(*f.storage);
    expectSameAsWholeNote(*f.storage, true);
}

TEST(RangeEditsTest, TheArrayOfBlocksFollowsTheMapThroughCommandsSettlesUndoAndTyping) {
    ThemedStorage note(longNote());
    StorageFixture& f = note.f;
    settleHighlighting(*f.storage);
    expectBlockOrderFollowsMap(*f.storage); // the note's first pass lists its blocks
    expectFenceMarksFollowShadow(*f.storage); // and finds its fences
    auto at = [&](int paragraph) { return paragraphAt(f.storage->string(), paragraph); };
    // The words of the paragraphs no earlier step made strong or took out.
    auto words = [&](int first, int step) { return rangesAt(f.storage->string(), first, step, 9); };
    int round = 0; // each round's commands take other words
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"strong at many ranges", [&] { f.storage->addStrong(words(round + 1, 7)); }},
        {"undone", [&] { ASSERT_TRUE(f.storage->undo()); }},
        {"redone", [&] { ASSERT_TRUE(f.storage->redo()); }},
        {"upper case at many ranges", [&] { f.storage->upperCase(words(round + 3, 11)); }},
        {"a word typed at the end", [&] { f.type(uint64_t(f.storage->string().size()), " word"); }},
        {"a marker typed near the end", [&] { f.type(uint64_t(at(237)), "*"); }},
        {"a marker typed near the start", [&] { f.type(uint64_t(at(4 + 2 * round)), "*"); }},
        {"list items at many ranges",
         [&] {
             std::vector<CharRange> carets;
             for (const char* item : {"item one", "item two", "item three"})
                 carets.push_back({uint64_t(f.storage->string().indexOf(item)), 0});
             f.storage->replaceCharactersInRanges(carets, "x");
         }},
        {"a longer word at many ranges", [&] { f.storage->replaceCharactersInRanges(words(round + 2, 13), "a longer word"); }},
        {"words taken out at many ranges", [&] { f.storage->replaceCharactersInRanges(words(round + 5, 17), ""); }},
    };
    // The note's first pass makes the array; whatever comes after must keep it in step.
    for (; round < 2; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + ", round " + std::to_string(round));
            step.run();
            expectBlockOrderFollowsMap(*f.storage);
            expectFenceMarksFollowShadow(*f.storage);
            settleHighlighting(*f.storage);
            expectBlockOrderFollowsMap(*f.storage);
            expectSameAsWholeNote(*f.storage, true);
        }
        // A whole pass replaces the map, and the array with it, listing the new blocks at
        // once; a keystroke far from where the array last changed must keep it in step.
        f.storage->applyHighlighting();
        expectBlockOrderFollowsMap(*f.storage);
        expectFenceMarksFollowShadow(*f.storage);
        f.type(uint64_t(at(120 + round)), "x");
        expectBlockOrderFollowsMap(*f.storage);
        settleHighlighting(*f.storage);
        expectBlockOrderFollowsMap(*f.storage);
        expectSameAsWholeNote(*f.storage, true);
    }
}

// A change that keeps the text's length (a case command) moves no block, so the blocks
// after each of its ranges stay where they are, attached, even with none detached before
// it; the changes of length after it, at many ranges and typed, must still find each
// block at its place.
TEST(RangeEditsTest, ACaseCommandWithEveryBlockAttachedLeavesThemAtTheirPlaces) {
    ThemedStorage note(longNote());
    StorageFixture& f = note.f;
    auto at = [&](int paragraph) { return uint64_t(paragraphAt(f.storage->string(), paragraph)); };
    auto words = [&](int first, int step) { return rangesAt(f.storage->string(), first, step, 9); };
    f.type(uint64_t(f.storage->string().size()), " word"); // brings every block back
    settleHighlighting(*f.storage);
    struct Step {
        const char* name;
        std::function<void()> run;
        bool keepsLength;
    };
    const Step steps[] = {
        {"upper case at many ranges", [&] { f.storage->upperCase(words(3, 9)); }, true},
        {"title case at many ranges", [&] { f.storage->titleCase(words(5, 9)); }, true},
        {"strong at many ranges", [&] { f.storage->addStrong(words(4, 11)); }, false},
        {"a marker typed near the start", [&] { f.type(at(2), "*"); }, false},
        {"a word typed at the end", [&] { f.type(uint64_t(f.storage->string().size()), " end"); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        settleHighlighting(*f.storage);
        expectSameAsWholeNote(*f.storage, true);
        if (step.keepsLength) expectMapTilesText(*f.storage);
    }
}

// A run of a change at many ranges that may move a fence is parsed on until its blocks
// meet the cached ones again before the next run, from the block before the run's; the
// blocks where it meets them and where it starts must be those of one edit's re-style: a
// line end typed in the blank line after a fence splits off the line after it, which the
// document holds unstyled, and the start steps back over a line led by a space and to the
// top when metadata lies there. Parsed at once without an engine queue, deferred with one.
TEST(RangeEditsTest, ARunThatMayMoveAFenceStylesAsAWholePass) {
    struct Edit {
        const char* anchor;
        int offset;
        int length;
    };
    struct FenceRun {
        const char* name;
        std::string note;
        std::vector<Edit> at;
        const char* typed;
    };
    std::string afterFence = "```\n```\n\nSee the `foo` package.\n\n";
    while (afterFence.size() < 8 * 1024)
        afterFence += "Paragraph with `code` and *emphasis*.\n\n";
    afterFence += "The last paragraph.\n";
    const FenceRun runs[] = {
        {"line ends in the blank line after a fence and far after it", afterFence,
         {{"See the", 0, 0}, {"The last", 0, 0}}, "\n"},
        {"a heading deleted under metadata opened by dashes and a title, and a word after it",
         "---\n# Title\nauthor: Me\ndate: today\n---\n\n### Head\n\n```\ncode\n```\n\nText one.\n\nText two.\n",
         {{"### Head", 0, 9}, {"two", 0, 3}}, ""},
        {"lines deleted under a line led by one space after a fence, and a word after them",
         "/```\n\n ==\n-++}==========\n\nText one.\n\nText two.\n", {{"-++}", 1, 14}, {"two", 0, 3}}, ""},
    };
    platform::SerialQueue engineQueue("engine Q");
    for (const bool queued : {false, true}) {
        for (const FenceRun& run : runs) {
            SCOPED_TRACE(std::string(run.name) + (queued ? ", deferred" : ", at once"));
            StorageFixture f;
            f.create(queued ? &engineQueue : nullptr);
            f.storage->loadThemeFromString(kEveryStyleTheme);
            const QString note = QString::fromStdString(run.note);
            f.load(note);
            std::vector<CharRange> ranges;
            for (const Edit& e : run.at) {
                const qsizetype at = note.indexOf(QString::fromUtf8(e.anchor));
                ASSERT_GE(at, 0) << e.anchor;
                ranges.push_back({uint64_t(at + e.offset), uint64_t(e.length)});
            }
            f.storage->replaceCharactersInRanges(ranges, QString::fromUtf8(run.typed));
            settleHighlighting(*f.storage);
            ASSERT_NE(f.storage->string(), note);
            if (const auto diff = differenceFromWholeHighlight(*f.storage, kEveryStyleTheme))
                ADD_FAILURE() << "the range [" << diff->from << ", " << diff->to << ") is styled " << diff->edited
                              << ", a whole pass " << diff->whole;
        }
    }
}

// Re-parsed runs may close with a block of no bytes; the cached map must not keep them
// (beyond the one a whole parse may end with), or they pile up with every command and
// every walk along the map slows, round after round.
TEST(RangeEditsTest, RepeatedCommandsLeaveNoEmptyBlocksInTheCachedMap) {
    ThemedStorage note(longNote());
    StorageFixture& f = note.f;
    auto emptyBlocks = [&] {
        size_t empty = 0;
        for (const token* t = f.storage->glyphwork()->token_map; t; t = t->next)
            empty += t->len == 0;
        return empty;
    };
    const size_t wholeParse = emptyBlocks();
    const QString text = f.storage->string();
    const std::vector<CharRange> words = rangesAt(text, 0, 3, 9);
    const std::function<void()> commands[] = {
        [&] { f.storage->upperCase(words); },
        [&] { f.storage->addStrong(words); },
        [&] { f.storage->replaceCharactersInRanges(words, "x"); },
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& command : commands) {
            SCOPED_TRACE(round);
            command();
            settleHighlighting(*f.storage);
            ASSERT_TRUE(f.storage->undo());
            settleHighlighting(*f.storage);
            ASSERT_EQ(f.storage->string(), text);
            EXPECT_EQ(emptyBlocks(), wholeParse);
        }
    }
    expectSameAsWholeNote(*f.storage, true);
}

// What a view showed must not be drawn from a block's old text or old styles: every block
// a change at many ranges alters, in its text or in its styles, has its lines cleared, to
// be laid out again when a view shows it. A block that keeps its lines is checked by
// laying it out again: its lines must come out the same.
void layOutEveryBlock(QTextDocument& document) {
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        document.documentLayout()->blockBoundingRect(b);
}

void expectNoStaleLines(QTextDocument& document) {
    struct Line {
        int start, length;
        double width;
        bool operator==(const Line&) const = default;
    };
    auto linesOf = [](const QTextLayout& layout) {
        std::vector<Line> lines;
        for (int i = 0; i < layout.lineCount(); ++i)
            lines.push_back({layout.lineAt(i).textStart(), layout.lineAt(i).textLength(),
                             layout.lineAt(i).naturalTextWidth()});
        return lines;
    };
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        QTextLayout* layout = b.layout();
        if (!layout || layout->lineCount() == 0) continue;
        const std::vector<Line> kept = linesOf(*layout);
        layout->clearLayout();
        document.documentLayout()->blockBoundingRect(b);
        ASSERT_TRUE(linesOf(*layout) == kept) << "block " << b.blockNumber() << " '" << b.text().toStdString() << "'";
    }
}

// And only those: the lines of a paragraph no edit came near stay, so that showing it
// again costs no layout (clearing every block between the first edit and the last, most
// never shown, took a third of a command over a thousand ranges).
TEST(RangeEditsTest, BlocksAChangeAtManyRangesAltersAreLaidOutAgainAndNoOthers) {
    // Without an engine queue every run is styled at once; with one, runs out of sight
    // (here, all) wait for it.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "runs styled later" : "runs styled at once");
        platform::SerialQueue engineQueue("engine Q");
        StorageFixture f;
        f.create(queued ? &engineQueue : nullptr);
        f.storage->loadThemeFromString(kCompareTheme);
        f.load(longNote());
        settleHighlighting(*f.storage);
        QTextDocument& document = *f.storage->document();
        struct Step {
            const char* name;
            int first, step; // the edits are at every step-th paragraph from the first
            std::function<void(const std::vector<CharRange>& words, const std::vector<CharRange>& carets)> run;
            bool local = true; // it re-styles nothing beyond the paragraphs it edits
        };
        auto blankLinesAfter = [&](std::vector<CharRange> carets) {
            for (CharRange& r : carets)
                r.location = uint64_t(f.storage->string().indexOf(u'\n', qsizetype(r.location))) + 1;
            return carets;
        };
        const Step steps[] = {
            {"strong at many ranges", 1, 7, [&](auto& words, auto&) { f.storage->addStrong(words); }},
            {"undone", 1, 7, [&](auto&, auto&) { ASSERT_TRUE(f.storage->undo()); }},
            {"redone", 1, 7, [&](auto&, auto&) { ASSERT_TRUE(f.storage->redo()); }},
            {"upper case at many ranges", 3, 11, [&](auto& words, auto&) { f.storage->upperCase(words); }},
            {"list markers at many paragraphs' starts", 2, 9,
             [&](auto&, auto& carets) { f.storage->replaceCharactersInRanges(carets, "- "); }},
            // An underline typed on the blank line after a paragraph makes it a heading:
            // the block before the edit changes its styles.
            {"underlines after many paragraphs", 6, 10,
             [&](auto&, auto& carets) { f.storage->replaceCharactersInRanges(blankLinesAfter(carets), "==="); }},
            {"words taken out at many ranges", 4, 13,
             [&](auto& words, auto&) { f.storage->replaceCharactersInRanges(words, ""); }},
            // Last: its fences re-style the rest of the note.
            {"fences opened at many ranges", 5, 23,
             [&](auto&, auto& carets) { f.storage->replaceCharactersInRanges(carets, "```\n"); }, false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            const QString before = f.storage->string();
            layOutEveryBlock(document);
            step.run(rangesAt(before, step.first, step.step, 9), rangesAt(before, step.first, step.step, 0));
            // Paragraphs three or more after an edited one (the layout clears past a change
            // as far as the change reaches) and two before it; not one a step before made
            // upper case, which the pattern does not find. Nor do the deferred styles, when
            // they come, clear them.
            auto expectFarParagraphsKeepLines = [&] {
                for (int p = 0; step.local && p < kLongNoteParagraphs; ++p) {
                    const int off = ((p - step.first) % step.step + step.step) % step.step;
                    const qsizetype at = paragraphAt(f.storage->string(), p);
                    if (off < 3 || at < 0) continue;
                    ASSERT_GT(document.findBlock(int(at)).layout()->lineCount(), 0) << "paragraph " << p;
                    if (off != step.step - 1) continue;
                    const qsizetype blank = f.storage->string().indexOf(u'\n', at) + 1;
                    ASSERT_GT(document.findBlock(int(blank)).layout()->lineCount(), 0) << "blank line after " << p;
                }
            };
            expectFarParagraphsKeepLines();
            expectNoStaleLines(document);
            settleHighlighting(*f.storage);
            expectFarParagraphsKeepLines();
            expectNoStaleLines(document);
            expectSameAsWholeNote(*f.storage, true);
        }
    }
}

// The blocks a run alters are found from the line ends of the text before it; the runs of
// a command must clear the lines of every block they alter whatever ends its lines, in a
// note's first paragraph as in one far longer than a screen, and style them as a whole pass.
TEST(RangeEditsTest, BlocksAChangeAtManyRangesAltersAreLaidOutAgainWhateverEndsTheirLines) {
    auto longLine = [] {
        // Forty paragraph names on one line, a few hundred units apart.
        QString line = "# Notes\n\n";
        for (int i = 0; i < kLongNoteParagraphs; ++i) {
            line += QString("Paragraph %1 with *emphasis* and `code` 😀 中文. ").arg(i);
            if (i % 40 == 39) line += "\n\n";
            else line += QString(200, u'w') + ' ';
        }
        return line;
    };
    struct Case {
        const char* name;
        QString note;
    };
    QString crlf = longNote();
    crlf.replace("\n", "\r\n");
    QString separators = longNote();
    separators.replace(" and `code`", QString(" and") + QChar::ParagraphSeparator + "`code`");
    const Case cases[] = {
        {"line ends of CR LF pairs", crlf},
        {"paragraph separators inside the paragraphs", separators},
        {"paragraphs of many thousand units", longLine()},
        {"the first paragraph edited", longNote().mid(int(longNote().indexOf("Paragraph 0 ")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemedStorage note(c.note);
        StorageFixture& f = note.f;
        settleHighlighting(*f.storage);
        QTextDocument& document = *f.storage->document();
        // A keystroke near the start first leaves the blocks after it detached: the runs
        // bring them back on their way.
        f.type(uint64_t(paragraphAt(f.storage->string(), 1)), "a");
        settleHighlighting(*f.storage);
        const std::function<void(const QString&)> commands[] = {
            [&](const QString& text) { f.storage->addStrong(rangesAt(text, 0, 3, 9)); },
            [&](const QString& text) { f.storage->upperCase(rangesAt(text, 2, 7, 9)); },
            [&](const QString& text) { f.storage->replaceCharactersInRanges(rangesAt(text, 1, 5, 9), "x"); },
        };
        for (size_t i = 0; i < std::size(commands); ++i) {
            SCOPED_TRACE("command " + std::to_string(i));
            layOutEveryBlock(document);
            commands[i](f.storage->string());
            expectNoStaleLines(document);
            settleHighlighting(*f.storage);
            expectNoStaleLines(document);
            // The document shows a CR, or a separator in the text, as a line end of its own.
            if (c.note.contains(u'\r') || c.note.contains(QChar::ParagraphSeparator))
                expectStylesOfWholeHighlight(*f.storage, f.storage->string());
            else
                expectSameAsWholeNote(*f.storage, true);
        }
    }
}

} // namespace
