// SPDX-License-Identifier: MIT
// The editor's document layout while its repaints are held: the blocks a change marks
// lose their lines at once, as without a hold, and the views hear once, when the last
// hold ends, with the document's new size when it moved.
#include "editor/line_spacing_layout.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>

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

// A hold changes when the views hear, not what is cleared: the same marks clear the same
// blocks' lines, at once, as without one.
TEST(LineSpacingLayoutTest, BlocksMarkedWhileHeldLoseTheirLinesAtOnceAsWithoutAHold) {
    LaidOutDocument held, free;
    HeldRepaints hold(held.layout);
    for (const int n : {1, 5, 9}) {
        held.markAround(n);
        free.markAround(n);
    }
    int cleared = 0;
    for (int n = 0; n < held.document.blockCount(); ++n) {
        const int lines = held.block(n).layout()->lineCount();
        EXPECT_EQ(lines, free.block(n).layout()->lineCount()) << "block " << n;
        cleared += lines == 0;
    }
    EXPECT_GE(cleared, 6);
    EXPECT_LT(cleared, held.document.blockCount() - 1);
}

// While held, the layout clears a change over several blocks by itself; each shape of
// change leaves every block's lines, and the count of lines the document keeps for it, as
// the plain layout leaves them without a hold.
TEST(LineSpacingLayoutTest, EveryShapeOfChangeWhileHeldClearsWhatThePlainLayoutClears) {
    struct Case {
        const char* name;
        std::function<void(LaidOutDocument&)> change;
        std::function<void(LaidOutDocument&)> before = nullptr; // made the same way in both
    };
    const auto mark = [](LaidOutDocument& d, int from, int length) {
        d.document.markContentsDirty(from, length);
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
        ASSERT_EQ(held.document.blockCount(), free.document.blockCount());
        for (int n = 0; n < held.document.blockCount(); ++n) {
            EXPECT_EQ(held.block(n).layout()->lineCount(), free.block(n).layout()->lineCount())
                << "block " << n;
            EXPECT_EQ(held.block(n).lineCount(), free.block(n).lineCount()) << "block " << n;
        }
        EXPECT_EQ(held.layout->documentSize(), free.layout->documentSize());
        // And the plain layout knows the blocks as well: a later change in one block is
        // laid out at once, and moves no size, after either.
        QSignalSpy heldSizes(held.layout, &QAbstractTextDocumentLayout::documentSizeChanged);
        QSignalSpy freeSizes(free.layout, &QAbstractTextDocumentLayout::documentSizeChanged);
        for (LaidOutDocument* d : {&held, &free})
            mark(*d, d->block(0).position() + 1, 2);
        EXPECT_EQ(heldSizes.count(), freeSizes.count());
        EXPECT_EQ(held.block(0).layout()->lineCount(), free.block(0).layout()->lineCount());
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
