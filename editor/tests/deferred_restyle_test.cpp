// SPDX-License-Identifier: MIT
// A change at many ranges re-styles at once what a view shows; the rest is parsed on the
// engine queue and styled later. What the view shows must be styled right after the
// change, everything must end as a whole pass styles it, and edits that arrive before the
// later half has landed must neither be lost nor styled from stale blocks.
#include "editor/gw_text_view.h"
#include "editor/tests/highlight_compare.h"
#include "editor/tests/storage_fixture.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <iterator>
#include <string>

namespace {

// About 60,000 units: paragraphs with inline markup, a fenced block every 40 and a list
// every 50, so that most of a change lies far outside a window's worth of text.
constexpr int kManyScreensParagraphs = 1000;
QString noteOfManyScreens() {
    QString note = "# Notes\n\n";
    for (int i = 0; i < kManyScreensParagraphs; ++i) {
        note += QString("Paragraph %1 with *emphasis* and `code` 😀 中文.\n\n").arg(i);
        if (i % 40 == 5) note += "```\nfenced *not emphasis*\n```\n\n";
        if (i % 50 == 7) note += "* item one\n* item two\n\n";
    }
    return note;
}

// Paragraphs with a fenced block every 40 and, every 40 too, a line that begins with a
// letter before three backticks (text, unless an edit takes the letter away); with
// `lists`, a list every 50 as well.
QString noteWithBacktickLines(bool lists) {
    QString note = "# Notes\n\n";
    for (int i = 0; i < kManyScreensParagraphs; ++i) {
        note += QString("Paragraph %1 with *emphasis* and `code`.\n\n").arg(i);
        if (i % 40 == 5) note += "```\nfenced *not emphasis*\n```\n\n";
        if (i % 40 == 25) note += "x```\nnot code *unless fenced*\n\n";
        if (lists && i % 50 == 7) note += "* item one\n* item two\n\n";
    }
    return note;
}

struct ShownNote : ThemedStorage {
    std::unique_ptr<GWTextView> view;

    explicit ShownNote(const QString& note) : ThemedStorage(note) {
        view = std::make_unique<GWTextView>(*f.storage, f.defaults);
        view->resize(600, 400);
        view->show();
        scrollTo(0.5);
    }
    ~ShownNote() {
        view.reset();
        settleHighlighting(*f.storage);
        engineQueue.drain();
    }
    void scrollTo(double fraction) {
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(int(bar->maximum() * fraction));
        QCoreApplication::processEvents();
    }
    // The units the view shows.
    CharRange shown() const {
        const QRect area = view->viewport()->rect();
        const int from = view->cursorForPosition(area.topLeft()).position();
        const int to = view->cursorForPosition(area.bottomRight()).position();
        return {uint64_t(from), uint64_t(std::max(to, from) - from)};
    }
};

// Every character of `r` (all of them by default) is styled as a whole-pass highlight of
// the same text in a storage shown by a view of its own (a view sets the storage's zoom).
void expectStylesOfWholeHighlightIn(GWTextStorage& edited, CharRange r = {0, CharRange::kNotFound}) {
    const QString text = edited.string();
    StorageFixture fresh;
    fresh.create();
    fresh.storage->loadThemeFromString(kCompareTheme);
    GWTextView view(*fresh.storage, fresh.defaults);
    fresh.load(text);
    ASSERT_GT(r.length, 100u) << "the view shows too little to compare";
    ASSERT_EQ(fresh.storage->string(), text);
    for (uint64_t i = r.location; i - r.location < r.length && i < uint64_t(text.size()); ++i)
        ASSERT_TRUE(edited.attributesAtIndex(i) == fresh.storage->attributesAtIndex(i))
            << "style differs at " << i << " near '"
            << text.mid(std::max<qsizetype>(0, qsizetype(i) - 10), 20).toStdString() << "'";
}

using Command = std::function<void(GWTextStorage&, const QString& text)>;

TEST(DeferredRestyleTest, TheShownTextIsStyledAtOnceAndTheRestEndsAsAWholePassStylesIt) {
    struct Case {
        const char* name;
        Command command;
        bool defers; // most of the change waits for the engine queue
    };
    const Case cases[] = {
        {"upper case of words", [](GWTextStorage& s, const QString& t) { s.upperCase(rangesAt(t, 0, 7, 9, kManyScreensParagraphs)); }, true},
        {"strong words", [](GWTextStorage& s, const QString& t) { s.addStrong(rangesAt(t, 2, 9, 9, kManyScreensParagraphs)); }, true},
        {"a letter at carets",
         [](GWTextStorage& s, const QString& t) { s.replaceCharactersInRanges(rangesAt(t, 1, 5, 0, kManyScreensParagraphs), "x"); }, true},
        {"a marker at carets that opens emphasis up to the next one",
         [](GWTextStorage& s, const QString& t) { s.replaceCharactersInRanges(rangesAt(t, 3, 11, 0, kManyScreensParagraphs), "*"); }, true},
        {"blank lines taken out between paragraphs",
         [](GWTextStorage& s, const QString& t) {
             std::vector<CharRange> ranges = rangesAt(t, 10, 13, 0, kManyScreensParagraphs);
             for (CharRange& r : ranges)
                 r = {r.location - 1, 1};
             s.replaceCharactersInRanges(ranges, "");
         },
         true},
        // Fences opened above the view change what it shows; those below, only the rest.
        {"fences opened at carets above and below the view",
         [](GWTextStorage& s, const QString& t) { s.replaceCharactersInRanges(rangesAt(t, 100, 97, 0, kManyScreensParagraphs), "```\n"); }, false},
        // Every later fence turns inside out, also those in the view, where the change is
        // at a caret too; another caret lies between.
        {"a letter typed before the first fence's opening backticks, far above the view",
         [](GWTextStorage& s, const QString& t) {
             s.replaceCharactersInRanges({{uint64_t(t.indexOf("```\nfenced")), 0}, rangesAt(t, 200, 1, 0, kManyScreensParagraphs).front(),
                                          rangesAt(t, 485, 1, 0, kManyScreensParagraphs).front()},
                                         "x");
         },
         false},
        // The first fence's backticks joined to the paragraph before them, far above the
        // view, open no fence: every later one turns inside out. Only the old text held
        // the line ends taken out; the other ranges take out a blank line's end each.
        {"the line ends before the first fence taken out, far above the view",
         [](GWTextStorage& s, const QString& t) {
             std::vector<CharRange> ranges{{uint64_t(t.indexOf("\n\n```\nfenced")), 2}};
             for (const int p : {200, 300})
                 ranges.push_back({uint64_t(t.indexOf(u'\n', paragraphAt(t, p))), 1});
             s.replaceCharactersInRanges(ranges, "");
         },
         false},
        {"fences opened at carets below the view",
         [](GWTextStorage& s, const QString& t) { s.replaceCharactersInRanges(rangesAt(t, 700, 97, 0, kManyScreensParagraphs), "```\n"); }, true},
    };
    const QString note = noteOfManyScreens();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownNote n(note);
        const QString before = n.f.storage->string();
        c.command(*n.f.storage, before);
        ASSERT_NE(n.f.storage->string(), before);
        if (c.defers) {
            EXPECT_TRUE(n.f.storage->hasPendingHighlight());
        }
        // Before the event loop runs again: what the view shows is styled already.
        expectStylesOfWholeHighlightIn(*n.f.storage, n.shown());
        settleHighlighting(*n.f.storage);
        EXPECT_FALSE(n.f.storage->hasPendingHighlight());
        expectStylesOfWholeHighlightIn(*n.f.storage);
        // One step undoes the whole change.
        ASSERT_TRUE(n.f.storage->undo());
        EXPECT_EQ(n.f.storage->string(), before);
        settleHighlighting(*n.f.storage);
        expectStylesOfWholeHighlightIn(*n.f.storage);
    }
}

// The engine queue gets a command's work (the parse of what no view shows, the blocks and
// undo entries let go of) once the event loop turns, after the frame: nothing reaches it
// while the command, or an undo in the same turn, runs. Then it lands as a whole pass
// would style the note.
TEST(DeferredRestyleTest, ACommandHandsItsWorkToTheEngineQueueOnlyOnceTheEventLoopTurns) {
    ShownNote n(noteOfManyScreens());
    settleHighlighting(*n.f.storage);
    n.engineQueue.drain();
    const QString before = n.f.storage->string();
    const std::function<bool()> steps[] = {
        [&] {
            n.f.storage->upperCase(rangesAt(before, 0, 7, 9, kManyScreensParagraphs));
            return n.f.storage->string() != before;
        },
        [&] { return n.f.storage->undo() && n.f.storage->string() == before; },
        [&] {
            n.f.storage->addStrong(rangesAt(before, 2, 9, 9, kManyScreensParagraphs));
            return n.f.storage->string() != before;
        },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        ASSERT_TRUE(steps[i]());
        EXPECT_EQ(n.engineQueue.unfinished(), 0u) << "work reached the queue before the event loop turned";
    }
    EXPECT_TRUE(n.f.storage->hasPendingHighlight());
    settleHighlighting(*n.f.storage);
    ASSERT_FALSE(n.f.storage->hasPendingHighlight());
    expectStylesOfWholeHighlightIn(*n.f.storage);
}

TEST(DeferredRestyleTest, EditsBeforeTheLaterHalfLandsAreStyledFromTheirOwnText) {
    struct Case {
        const char* name;
        std::function<void(ShownNote&)> before; // what happens between the two edits
        Command second;
    };
    auto nothing = [](ShownNote&) {};
    const Case cases[] = {
        {"a keystroke inside a paragraph the first change left waiting", nothing,
         [](GWTextStorage& s, const QString& t) {
             s.setIsTyping(true);
             s.replaceCharactersInRange({uint64_t(t.indexOf("Paragraph 36 ")), 0}, "*");
             s.setIsTyping(false);
         }},
        {"a second change at many ranges", nothing,
         [](GWTextStorage& s, const QString& t) { s.addStrong(rangesAt(t, 4, 6, 9, kManyScreensParagraphs)); }},
        {"a second change once the engine queue has parsed, before its result is taken",
         [](ShownNote& n) { n.engineQueue.sync([] {}); },
         [](GWTextStorage& s, const QString& t) { s.replaceCharactersInRanges(rangesAt(t, 2, 3, 0, kManyScreensParagraphs), "``"); }},
        {"a second change after one turn of the event loop",
         [](ShownNote& n) {
             n.engineQueue.sync([] {});
             QCoreApplication::processEvents();
         },
         [](GWTextStorage& s, const QString& t) { s.upperCase(rangesAt(t, 1, 4, 9, kManyScreensParagraphs)); }},
        {"undo of the first change", nothing, [](GWTextStorage& s, const QString&) { ASSERT_TRUE(s.undo()); }},
    };
    const QString note = noteOfManyScreens();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownNote n(note);
        n.f.storage->replaceCharactersInRanges(rangesAt(note, 0, 3, 0), "x");
        const QString first = n.f.storage->string();
        ASSERT_TRUE(n.f.storage->hasPendingHighlight());
        c.before(n);
        c.second(*n.f.storage, first);
        expectStylesOfWholeHighlightIn(*n.f.storage, n.shown());
        settleHighlighting(*n.f.storage);
        expectStylesOfWholeHighlightIn(*n.f.storage);
        // Nothing was lost: undoing what is left on the history gives the note back.
        while (n.f.storage->canUndo())
            ASSERT_TRUE(n.f.storage->undo());
        EXPECT_EQ(n.f.storage->string(), note);
        settleHighlighting(*n.f.storage);
        expectStylesOfWholeHighlightIn(*n.f.storage);
    }
}

// Lines that begin with a letter before three backticks, in the paragraphs above the view:
// an edit at the letter leaves them text, or makes fences of them that turn what the view
// shows inside out. Either way the view shows, right after the change, what a whole pass
// styles; only an edit that begins with a letter, maybe after emphasis markers, and replaces
// one may skip the fence check.
TEST(DeferredRestyleTest, ALetterAtALinesStartBeforeBackticksIsCheckedForTheFenceItMayOpen) {
    const QString note = noteWithBacktickLines(true);
    const qsizetype half = note.size() / 2;
    std::vector<CharRange> letters;
    for (qsizetype at = note.indexOf("x```"); at >= 0 && at < half / 2; at = note.indexOf("x```", at + 1))
        letters.push_back({uint64_t(at), 1});
    ASSERT_GE(letters.size(), 3u);
    const struct Case {
        const char* name;
        const char* with;
    } cases[] = {
        {"the letter taken out: a fence opens", ""},
        {"the letter made a space: a fence opens", " "},
        {"the letter made another: still text", "y"},
        {"the letter made strong: still text", "**y**"},
        {"a list marker before the backticks: a fence opens in the item", "* "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownNote n(note);
        n.f.storage->replaceCharactersInRanges(letters, QString::fromUtf8(c.with));
        expectStylesOfWholeHighlightIn(*n.f.storage, n.shown());
        settleHighlighting(*n.f.storage);
        expectStylesOfWholeHighlightIn(*n.f.storage);
    }
}

// A run waiting for the engine queue asks each of its edits whether it may move a fence:
// here the first edit of each run (the full stop of the paragraph before) moves none, and
// the second (the letter before the backticks, taken out) opens one, whose styles reach
// the text shown.
TEST(DeferredRestyleTest, EveryEditOfARunIsAskedWhetherItMayMoveAFence) {
    const QString note = noteWithBacktickLines(false);
    std::vector<CharRange> ranges;
    for (qsizetype at = note.indexOf("x```"); at >= 0 && at < note.size() / 4; at = note.indexOf("x```", at + 1)) {
        ASSERT_EQ(note.mid(at - 3, 3), ".\n\n");
        ranges.push_back({uint64_t(at - 3), 1});
        ranges.push_back({uint64_t(at), 1});
    }
    ASSERT_GE(ranges.size(), 6u);
    ShownNote n(note);
    n.f.storage->replaceCharactersInRanges(ranges, QString());
    expectStylesOfWholeHighlightIn(*n.f.storage, n.shown());
    settleHighlighting(*n.f.storage);
    expectStylesOfWholeHighlightIn(*n.f.storage);
}

TEST(DeferredRestyleTest, TextScrolledToBeforeTheLaterHalfLandsIsStyledBeforeItIsShown) {
    const QString note = noteOfManyScreens();
    ShownNote n(note);
    n.f.storage->addStrong(rangesAt(note, 0, 2, 9));
    ASSERT_TRUE(n.f.storage->hasPendingHighlight());
    // Far from where the change was styled at once; one turn of the event loop, as a
    // scroll gets before the view paints.
    n.scrollTo(0.9);
    expectStylesOfWholeHighlightIn(*n.f.storage, n.shown());
}

// A command marks its runs' blocks one by one, but the view is asked to repaint once for
// the whole command, and its scroll bar still follows the lines the command added.
TEST(DeferredRestyleTest, ACommandOverManyRangesRepaintsTheViewOnceAndItsScrollBarFollowsItsNewLines) {
    ShownNote n(noteOfManyScreens());
    GWTextStorage& s = *n.f.storage;
    QSignalSpy updates(s.document()->documentLayout(), &QAbstractTextDocumentLayout::update);
    s.upperCase(rangesAt(s.string(), 0, 7, 9, kManyScreensParagraphs));
    EXPECT_EQ(updates.count(), 1);
    settleHighlighting(s);

    QScrollBar* bar = n.view->verticalScrollBar();
    const int lastBefore = bar->maximum();
    updates.clear();
    const std::vector<CharRange> carets = rangesAt(s.string(), 3, 5, 0, kManyScreensParagraphs);
    s.replaceCharactersInRanges(carets, "\n\n");
    EXPECT_EQ(updates.count(), 1);
    // The plain text view scrolls by lines: two more for each caret.
    EXPECT_EQ(bar->maximum(), lastBefore + 2 * int(carets.size()));
    settleHighlighting(s);
    expectStylesOfWholeHighlightIn(s);
}

} // namespace
