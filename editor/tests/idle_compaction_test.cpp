// SPDX-License-Identifier: MIT
// Qt compacts the document's text buffer in the turn of the event loop after an edit,
// never at the edit's end, and often enough that a long session's edits do not make the
// buffer grow without limit. A compaction shows in the heap: the old buffer goes, a
// smaller one holding the live text only takes its place.
#include "editor/idle_compaction.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>

#include <cstddef>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime keeps the heap; its count of live bytes (the compiler ships no
// header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Bytes the program's live allocations hold.
size_t heapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// A compaction of this note's buffer gives back at least this much (the live text is 128
// KB, a buffer due for compaction twice that); the document's own bookkeeping in an edit
// is a few hundred bytes.
constexpr size_t kCompactionDrop = 64 * 1024;

constexpr int kLines = 1024;
constexpr int kLineUnits = 64; // with its line end
constexpr int kEditUnits = 8 * 1024;

// Lets the event loop turn until the turn after the last edit has come.
void waitForTheTurn(const IdleCompaction& compaction) {
    QElapsedTimer waited;
    waited.start();
    while (compaction.pending() && waited.elapsed() < 10000)
        QCoreApplication::processEvents();
    ASSERT_FALSE(compaction.pending());
}

} // namespace

TEST(IdleCompactionTest, EditsNeverCompactTheTurnAfterThemDoesAndTheBufferStaysBounded) {
    QTextDocument document;
    IdleCompaction compaction(document);
    QString note;
    for (int i = 0; i < kLines; ++i)
        note += QString(kLineUnits - 1, QChar(u'a' + i % 26)) + u'\n';
    {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        cursor.insertText(note);
        compaction.endEdit(cursor);
    }
    waitForTheTurn(compaction);
    const size_t start = heapBytes();
    const int length = document.characterCount() - 1;
    // Two hundred edits of 8K units each, at places spread over the note: 1.6M units go
    // through a buffer that holds 64K live ones.
    int inEdits = 0, inTurns = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int at = (round * 4099) % (length - kEditUnits);
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        cursor.setPosition(at);
        cursor.setPosition(at + kEditUnits, QTextCursor::KeepAnchor);
        cursor.insertText(QString(kEditUnits, QChar(u'A' + round % 26)));
        const size_t beforeEnd = heapBytes();
        compaction.endEdit(cursor);
        const size_t afterEnd = heapBytes();
        EXPECT_TRUE(document.isUndoRedoEnabled()) << "until the turn after the edit";
        if (afterEnd + kCompactionDrop < beforeEnd) ++inEdits;
        const size_t beforeTurn = heapBytes();
        waitForTheTurn(compaction);
        if (heapBytes() + kCompactionDrop < beforeTurn) ++inTurns;
        EXPECT_FALSE(document.isUndoRedoEnabled());
        EXPECT_FALSE(document.isUndoAvailable());
    }
    ASSERT_EQ(document.characterCount() - 1, length);
    EXPECT_EQ(inEdits, 0) << "Qt compacted at an edit's end";
    EXPECT_GE(inTurns, 10) << "the turns after the edits compacted seldom or never";
    // What went through the buffer was 3.2 MB: it is compacted down to the live text and
    // grows to at most about twice that before the next turn compacts it again.
    EXPECT_LT(heapBytes(), start + 512 * 1024);
}

// Two edits in one turn: the second runs with undo on, and Qt's history keeps nothing of
// it, so that Qt's undo has nothing to act on; the text stays as the edits left it.
TEST(IdleCompactionTest, AnEditBeforeTheTurnLeavesNothingInQtsHistory) {
    QTextDocument document;
    IdleCompaction compaction(document);
    for (const char* text : {"one two", "three"}) {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QString::fromUtf8(text));
        compaction.endEdit(cursor);
        EXPECT_FALSE(document.isUndoAvailable()) << text;
        document.undo();
    }
    EXPECT_EQ(document.toPlainText(), "one twothree");
    waitForTheTurn(compaction);
    EXPECT_FALSE(document.isUndoRedoEnabled());
    EXPECT_FALSE(document.isUndoAvailable());
}
