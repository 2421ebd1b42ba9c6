// SPDX-License-Identifier: MIT
// When Qt compacts the text buffer of the editor's document.
//
// The document's undo is off (the storage keeps the history). With its undo off, Qt
// compacts its buffer at the end of an edit once enough of it is unreachable and the
// buffer is nearly full: it copies every live unit into a new buffer and walks every
// fragment, about 3.7M instructions and 3-4 ms on a 1 MB note, inside the frame of
// whichever edit crosses the line (one command over a thousand ranges in twenty or thirty).
//
// Here each edit of the storage ends with the document's undo on, and Qt leaves the buffer
// as it is; the first turn of the event loop after the frame turns undo off again, and Qt
// compacts there when its own rule says so. The rule counts what edits made unreachable
// while undo was off, which is every edit of ours (they run with it off and are only
// ended with it on), so the buffer is bounded as it was: compacted at the first idle turn
// at which it is at least 90% full with more than ~48K units unreachable. Undo simply
// left on would bound nothing: Qt counts none of what is removed while it is on, and the
// buffer would grow by every unit ever inserted.
#pragma once

#include <QObject>

class QEvent;
class QTextCursor;
class QTextDocument;

class IdleCompaction : public QObject {
public:
    // Turns the document's undo off; the document must outlive this. Whatever Qt's history
    // records while undo is on (an edit made before the turn after the last one, which
    // runs with it on) is dropped as it comes, so that Qt's undo never has anything to act
    // on: the storage's history is the only one.
    explicit IdleCompaction(QTextDocument& document);

    // Ends `cursor`'s edit block (an edit of the document) with no compaction at its end,
    // and asks for one after the frame.
    void endEdit(QTextCursor& cursor);

    // Whether the turn after the frame is still to come.
    bool pending() const { return pending_; }

protected:
    bool event(QEvent* event) override;

private:
    QTextDocument& document_;
    bool pending_ = false;
};
