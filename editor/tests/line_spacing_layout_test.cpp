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

TEST(LineSpacingLayoutTest, WithoutAHoldEachMarkIsToldAtOnce) {
    LaidOutDocument d;
    QSignalSpy updates(d.layout, &QAbstractTextDocumentLayout::update);
    d.markAround(2);
    EXPECT_EQ(updates.count(), 1);
    d.markAround(7);
    EXPECT_EQ(updates.count(), 2);
}

} // namespace
