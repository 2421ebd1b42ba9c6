// SPDX-License-Identifier: MIT
// The text a plain-text view shows: what the storage styles first and what the view gives
// its extra selections to.
#pragma once

#include "editor/gw_text_storage.h" // CharRange

#include <QPlainTextEdit>
#include <QRect>
#include <QTextCursor>

#include <algorithm>
#include <cstdint>

// From the position at the viewport's top-left corner to the one at its bottom-right: the
// lines any of whose pixels the viewport shows.
inline CharRange shownText(const QPlainTextEdit& view) {
    const QRect area = view.viewport()->rect();
    const auto first = uint64_t(std::max(0, view.cursorForPosition(area.topLeft()).position()));
    const auto last = uint64_t(std::max(0, view.cursorForPosition(area.bottomRight()).position()));
    return {first, std::max(last, first) - first};
}
