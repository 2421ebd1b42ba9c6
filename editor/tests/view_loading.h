// SPDX-License-Identifier: MIT
// Puts a note into a text view as opening a file does: the text replaced while not
// typing, a fresh undo history, the view told, then the given selection.
#pragma once

#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"

#include <QString>

inline void loadIntoView(GWTextStorage& storage, GWTextView& view, const QString& text,
                         CharRange selection) {
    storage.setIsTyping(false);
    storage.replaceCharactersInRange({0, view.textLength()}, text);
    storage.resetUndoStack();
    view.didChangeTextWithoutChangingSelectedRange();
    view.setSelectedRange(selection);
}
