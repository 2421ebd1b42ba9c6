// SPDX-License-Identifier: MIT
#include "editor/idle_compaction.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTextCursor>
#include <QTextDocument>

namespace {
QEvent::Type idleTurnEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
} // namespace

IdleCompaction::IdleCompaction(QTextDocument& document) : document_(document) {
    document_.setUndoRedoEnabled(false);
    connect(&document_, &QTextDocument::undoCommandAdded, this, [this] { document_.clearUndoRedoStacks(); });
}

void IdleCompaction::endEdit(QTextCursor& cursor) {
    // Turning undo on records nothing of the edit already made; Qt looks at the flag for
    // a compaction only as the outermost block ends.
    document_.setUndoRedoEnabled(true);
    cursor.endEditBlock();
    if (pending_) return;
    pending_ = true;
    // Low priority: after the repaint the edit asked for, as the storage's hand-over to
    // the engine queue.
    QCoreApplication::postEvent(this, new QEvent(idleTurnEvent()), Qt::LowEventPriority);
}

bool IdleCompaction::event(QEvent* event) {
    if (event->type() != idleTurnEvent()) return QObject::event(event);
    pending_ = false;
    // Qt compacts here, when its rule says so, and forgets any record it kept.
    document_.setUndoRedoEnabled(false);
    return true;
}
