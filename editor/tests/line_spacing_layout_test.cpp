// SPDX-License-Identifier: MIT
// The editor's document layout while its repaints are held: the blocks a change touches
// lose their lines at once, and the views hear once, when the last hold ends, with the
// document's new size when it moved; what they are then shown is a fresh layout's.
#include "editor/line_spacing_layout.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <QTextCharFormat>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <tuple>

namespace {

struct LaidOutDocument {
    QTextDocument document;
    LineSpacingLayout* layout;

    LaidOutDocument() : layout(new LineSpacingLayout(&document)) {
        document.setDocumentLayout(layout);
        QString text;
        for (int i = 0; i < 12; ++i)
            text += QString("Paragraph %1 of a few words.\n").arg(i);
        document.setPlainText(text);
        document.setTextWidth(400);
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
            layout->blockBoundingRect(b);
    }
    QTextBlock block(int n) const { return document.findBlockByNumber(n); }
    // Marks blocks n-1 and n changed, as a run of a command does.
    void markAround(int n) {
        const int from = block(n).position() - 1;
        document.markContentsDirty(from, block(n).length() + 1);
    }
};

TEST(LineSpacingLayoutTest, HeldRepaintsClearMarkedBlocksAtOnceAndAreToldOnceWhenTheLastHoldEnds) {
    struct Case {
        const char* name;
        std::function<void(LaidOutDocument&)> whileHeld;
        int updates;      // repaints the views hear when the hold ends
        bool sizeChanged; // and whether they hear of a new size
    };
    const Case cases[] = {
        {"marks in three places", [](LaidOutDocument& d) {
             for (const int n : {2, 6, 10})
                 d.markAround(n);
         }, 1, false},
        {"a hold inside the hold", [](LaidOutDocument& d) {
             HeldRepaints inner(d.layout);
             d.markAround(3);
             d.markAround(8);
         }, 1, false},
        {"nothing marked", [](LaidOutDocument&) {}, 0, false},
        {"line ends typed in two places", [](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             cursor.beginEditBlock();
             for (const int n : {9, 4}) {
                 cursor.setPosition(d.block(n).position() + 3);
                 cursor.insertText("\n\n");
                 d.markAround(n + 1);
             }
             cursor.endEditBlock();
         }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaidOutDocument d;
        QSignalSpy updates(d.layout, &QAbstractTextDocumentLayout::update);
        QSignalSpy sizes(d.layout, &QAbstractTextDocumentLayout::documentSizeChanged);
        {
            HeldRepaints held(d.layout);
            c.whileHeld(d);
            EXPECT_EQ(updates.count(), 0) << "told before the hold ended";
            EXPECT_EQ(sizes.count(), 0) << "told before the hold ended";
        }
        EXPECT_EQ(updates.count(), c.updates);
        ASSERT_EQ(sizes.count(), c.sizeChanged ? 1 : 0);
        if (c.sizeChanged) {
            EXPECT_EQ(sizes.last().first().toSizeF(), d.layout->documentSize());
        }
    }
}

// A hold changes when the views hear, and clears only what a change touched: the blocks
// marked lose their lines at once, even a block marked alone, and the block after a mark
// keeps its lines (the plain layout clears as far again past the mark).
TEST(LineSpacingLayoutTest, BlocksMarkedWhileHeldLoseTheirLinesAtOnceAndOnlyThey) {
    LaidOutDocument held, free;
    HeldRepaints hold(held.layout);
    for (const int n : {1, 5, 9}) {
        held.markAround(n);
        free.markAround(n);
    }
    for (const int n : {0, 1, 4, 5, 8, 9})
        EXPECT_EQ(held.block(n).layout()->lineCount(), 0) << "block " << n;
    for (const int n : {2, 3, 6, 7, 10, 11})
        EXPECT_GT(held.block(n).layout()->lineCount(), 0) << "block " << n;
    // Whole blocks marked, as the highlighter marks what it re-styled.
    held.document.markContentsDirty(held.block(2).position(), held.block(4).position() - held.block(2).position());
    EXPECT_EQ(held.block(2).layout()->lineCount(), 0);
    EXPECT_EQ(held.block(3).layout()->lineCount(), 0);
    EXPECT_GT(held.block(6).layout()->lineCount(), 0);
    // A mark inside one block, as a command's run within a paragraph makes: that block is
    // cleared, not laid out at once (most such blocks are not shown), and its neighbours
    // keep their lines.
    held.document.markContentsDirty(held.block(10).position() + 3, 4);
    EXPECT_EQ(held.block(10).layout()->lineCount(), 0);
    EXPECT_GT(held.block(11).layout()->lineCount(), 0);
    EXPECT_GT(held.block(7).layout()->lineCount(), 0);
    int freeCleared = 0;
    for (int n = 0; n < free.document.blockCount(); ++n)
        freeCleared += free.block(n).layout()->lineCount() == 0;
    EXPECT_GT(freeCleared, 6) << "the plain layout no longer clears past a mark; this test shows nothing";
}

// Lays every block of `d` out and checks that what the views are shown (each block's
// lines, its rectangle, the lines the document counts for it, the document's height) is
// what a fresh layout of the same text, formats and shown blocks gives.
void expectAsFreshlyLaidOut(LaidOutDocument& d) {
    const std::unique_ptr<QTextDocument> fresh(d.document.clone());
    auto* freshLayout = new LineSpacingLayout(fresh.get());
    fresh->setDocumentLayout(freshLayout);
    ASSERT_EQ(fresh->blockCount(), d.document.blockCount());
    // Shown or hidden and the highlighter's formats live outside the text.
    for (QTextBlock b = d.document.begin(), f = fresh->begin(); b.isValid(); b = b.next(), f = f.next()) {
        f.setVisible(b.isVisible());
        f.layout()->setFormats(b.layout()->formats());
    }
    fresh->setTextWidth(d.document.textWidth());
    fresh->markContentsDirty(0, fresh->characterCount());
    int n = 0;
    for (QTextBlock b = d.document.begin(), f = fresh->begin(); b.isValid(); b = b.next(), f = f.next(), ++n) {
        SCOPED_TRACE(testing::Message() << "block " << n);
        EXPECT_EQ(d.layout->blockBoundingRect(b), freshLayout->blockBoundingRect(f));
        ASSERT_EQ(b.layout()->lineCount(), f.layout()->lineCount());
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QTextLine line = b.layout()->lineAt(i), expected = f.layout()->lineAt(i);
            EXPECT_EQ(line.textStart(), expected.textStart()) << "line " << i;
            EXPECT_EQ(line.textLength(), expected.textLength()) << "line " << i;
            EXPECT_EQ(line.naturalTextWidth(), expected.naturalTextWidth()) << "line " << i;
            EXPECT_EQ(line.y(), expected.y()) << "line " << i;
        }
        EXPECT_EQ(b.lineCount(), f.lineCount());
    }
    // Its width is the widest block the plain layout has laid out since it last laid
    // out everything, which a fresh layout need not share.
    EXPECT_EQ(d.layout->documentSize().height(), freshLayout->documentSize().height());
}

// While held, the layout clears a change over several blocks by itself; after each shape
// of change the views are shown what a fresh layout shows, and the plain layout still
// knows the blocks as it does without a hold.
TEST(LineSpacingLayoutTest, EveryShapeOfChangeWhileHeldShowsWhatAFreshLayoutShows) {
    struct Case {
        const char* name;
        std::function<void(LaidOutDocument&)> change;
        std::function<void(LaidOutDocument&)> before = nullptr; // made the same way in both
    };
    const auto mark = [](LaidOutDocument& d, int from, int length) {
        d.document.markContentsDirty(from, length);
    };
    // In one edit, so that the layout hears of it once, with the count of blocks kept.
    const auto replace = [](LaidOutDocument& d, int from, int to, const QString& text) {
        QTextCursor cursor(&d.document);
        cursor.beginEditBlock();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.insertText(text);
        cursor.endEditBlock();
    };
    // Re-styles blocks [first, last] with a font wide enough to wrap them, and marks
    // exactly those blocks, as the highlighter does.
    const auto restyle = [](LaidOutDocument& d, int first, int last) {
        QTextCharFormat wide;
        wide.setFontPointSize(40);
        for (int n = first; n <= last; ++n)
            d.block(n).layout()->setFormats({{0, d.block(n).length() - 1, wide}});
        const int from = d.block(first).position();
        d.document.markContentsDirty(from, d.block(last).position() + d.block(last).length() - from);
    };
    const Case cases[] = {
        {"two blocks at a time", [](LaidOutDocument& d) {
             for (const int n : {1, 2, 7})
                 d.markAround(n);
         }},
        {"inside one block", [&](LaidOutDocument& d) { mark(d, d.block(4).position() + 2, 5); }},
        {"from a block's first unit to its last", [&](LaidOutDocument& d) {
             mark(d, d.block(4).position(), d.block(4).length());
         }},
        {"many blocks", [&](LaidOutDocument& d) {
             mark(d, d.block(2).position() + 5, d.block(8).position() - d.block(2).position());
         }},
        {"up to the end and past it", [&](LaidOutDocument& d) {
             const int from = d.block(10).position() + 1;
             mark(d, from, d.document.characterCount() - from);
         }},
        {"whole blocks re-styled to wrap, then others", [&](LaidOutDocument& d) {
             restyle(d, 3, 5);
             restyle(d, 9, 9);
             restyle(d, 0, 1);
         }},
        {"re-styled in an edit with a typed letter", [&](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             cursor.beginEditBlock();
             replace(d, d.block(4).position() + 1, d.block(4).position() + 1, "x");
             restyle(d, 4, 6);
             cursor.endEditBlock();
         }},
        {"re-styled blocks and a letter typed at the next block's start", [&](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             cursor.beginEditBlock();
             restyle(d, 3, 4);
             replace(d, d.block(5).position(), d.block(5).position(), "W");
             cursor.endEditBlock();
         }},
        {"a character format merged over several blocks", [](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             QTextCharFormat big;
             big.setFontPointSize(36);
             // Ending inside a block, and ending at a block's first unit.
             for (const auto& [first, last, end] : {std::tuple{2, 6, 4}, std::tuple{8, 10, 1}}) {
                 cursor.setPosition(d.block(first).position() + 3);
                 cursor.setPosition(d.block(last).position() + end, QTextCursor::KeepAnchor);
                 cursor.mergeCharFormat(big);
             }
         }},
        {"text replaced in the edit, then marked", [](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             cursor.beginEditBlock();
             cursor.setPosition(d.block(5).position());
             cursor.setPosition(d.block(5).position() + 9, QTextCursor::KeepAnchor);
             cursor.insertText("A paragraph, longer than it was");
             d.markAround(5);
             cursor.endEditBlock();
         }},
        {"a line end removed and another typed", [](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             cursor.beginEditBlock();
             cursor.setPosition(d.block(3).position() + 4);
             cursor.insertText("\n");
             cursor.setPosition(d.block(7).position() - 1);
             cursor.deleteChar();
             d.markAround(3);
             cursor.endEditBlock();
         }},
        // The block after the new text is a shorter one than it was.
        {"a line end moved later across the change's end", [&](LaidOutDocument& d) {
             const int at = d.block(5).position();
             replace(d, at - 1, at + 3, "xyz\n");
         }},
        {"a line end moved earlier, the next block untouched", [&](LaidOutDocument& d) {
             const int at = d.block(5).position();
             replace(d, at - 4, at + 1, "\nabcd");
         }},
        {"several line ends moved in one edit", [&](LaidOutDocument& d) {
             const int from = d.block(2).position() - 2;
             const int to = d.block(6).position() + 7;
             replace(d, from, to, "one\ntwo\nthree\nfour, the last line here");
         }},
        {"line ends typed, then marks", [](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             cursor.beginEditBlock();
             cursor.setPosition(d.block(6).position() + 2);
             cursor.insertText("\n\n\n");
             d.markAround(7);
             d.markAround(2);
             d.markAround(11);
             cursor.endEditBlock();
         }},
        {"a line end typed between two holds, and one removed in the second",
         [](LaidOutDocument& d) {
             QTextCursor cursor(&d.document);
             cursor.beginEditBlock();
             cursor.setPosition(d.block(8).position() - 1);
             cursor.deleteChar();
             d.markAround(8);
             cursor.endEditBlock();
         },
         [](LaidOutDocument& d) {
             {
                 HeldRepaints first(d.layout);
                 d.markAround(2);
             }
             QTextCursor(&d.document).insertText("\n");
         }},
        {"hidden blocks", [](LaidOutDocument& d) {
             for (const int n : {3, 4})
                 d.block(n).setVisible(false);
             d.markAround(4);
             d.markAround(9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaidOutDocument held, free;
        if (c.before) {
            c.before(held);
            c.before(free);
        }
        {
            HeldRepaints hold(held.layout);
            c.change(held);
        }
        c.change(free);
        ASSERT_EQ(held.document.toPlainText(), free.document.toPlainText());
        // The height at once. The width is the widest block laid out so far: a block a
        // change cleared while held counts when a view lays it out, as the plain layout's
        // own clearing of a change over several blocks does; after every block is laid out
        // (below) it is the one without a hold.
        EXPECT_EQ(held.layout->documentSize().height(), free.layout->documentSize().height());
        // The plain layout knows the blocks as well as without a hold: a later change in
        // one block is laid out at once, and moves no size, after either.
        QSignalSpy heldSizes(held.layout, &QAbstractTextDocumentLayout::documentSizeChanged);
        QSignalSpy freeSizes(free.layout, &QAbstractTextDocumentLayout::documentSizeChanged);
        for (LaidOutDocument* d : {&held, &free})
            mark(*d, d->block(0).position() + 1, 2);
        EXPECT_EQ(heldSizes.count(), freeSizes.count());
        EXPECT_EQ(held.block(0).layout()->lineCount(), free.block(0).layout()->lineCount());
        expectAsFreshlyLaidOut(held);
        for (QTextBlock b = free.document.begin(); b.isValid(); b = b.next())
            free.layout->blockBoundingRect(b);
        EXPECT_EQ(held.layout->documentSize(), free.layout->documentSize());
    }
}

// Random edits, marks and re-styles, each round held, against a fresh layout. The plain
// layout's width is the widest block it has laid out since it last laid out everything,
// so the size is also held to the same rounds made without a hold.
TEST(LineSpacingLayoutTest, RandomChangesWhileHeldShowWhatAFreshLayoutShows) {
    struct Step {
        int kind, from, to, piece, size;
    };
    const QStringList pieces = {"", "x", "\n", "ab\ncd", "a longer run of several words\n", "\n\nz", "q\n"};
    const auto apply = [&](LaidOutDocument& d, const Step& s) {
        QTextCursor cursor(&d.document);
        switch (s.kind) {
        case 0:
            cursor.setPosition(s.from);
            cursor.setPosition(s.to, QTextCursor::KeepAnchor);
            cursor.insertText(pieces[s.piece]);
            break;
        case 1: {
            // Re-styled whole blocks, marked exactly, as the highlighter does.
            const QTextBlock first = d.document.findBlock(s.from);
            const QTextBlock last = d.document.findBlock(s.to);
            QTextCharFormat wide;
            wide.setFontPointSize(s.size);
            for (QTextBlock b = first; b.isValid(); b = b.next()) {
                b.layout()->setFormats({{0, b.length() - 1, wide}});
                if (b == last) break;
            }
            d.document.markContentsDirty(first.position(), last.position() + last.length() - first.position());
            break;
        }
        default:
            if (s.to > s.from) d.document.markContentsDirty(s.from, s.to - s.from);
        }
    };
    std::mt19937 random(26);
    const auto below = [&](int n) { return int(random() % unsigned(std::max(n, 1))); };
    LaidOutDocument held, free;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QTextCursor heldEdit(&held.document), freeEdit(&free.document);
        std::optional<HeldRepaints> hold(std::in_place, held.layout);
        heldEdit.beginEditBlock();
        freeEdit.beginEditBlock();
        for (int step = below(4) + 1; step > 0; --step) {
            const int length = held.document.characterCount() - 1;
            const int from = below(length + 1);
            const Step s{below(3), from, std::min(length, from + below(40)), below(int(pieces.size())), 10 + below(30)};
            apply(held, s);
            apply(free, s);
        }
        heldEdit.endEditBlock();
        freeEdit.endEditBlock();
        hold.reset();
        expectAsFreshlyLaidOut(held);
        for (QTextBlock b = free.document.begin(); b.isValid(); b = b.next())
            free.layout->blockBoundingRect(b);
        EXPECT_EQ(held.layout->documentSize(), free.layout->documentSize());
        if (testing::Test::HasFailure()) return;
    }
}

TEST(LineSpacingLayoutTest, WithoutAHoldEachMarkIsToldAtOnce) {
    LaidOutDocument d;
    QSignalSpy updates(d.layout, &QAbstractTextDocumentLayout::update);
    d.markAround(2);
    EXPECT_EQ(updates.count(), 1);
    d.markAround(7);
    EXPECT_EQ(updates.count(), 2);
}

} // namespace
