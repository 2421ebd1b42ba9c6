// SPDX-License-Identifier: MIT
// What the editor-side benchmarks share: the theme the note is styled with (as the
// editor shows it, so an edit pays for re-styling what it changed), waiting for the
// background restyle, and the heap tuned as the application tunes it.
#pragma once

#include "platform/heap_policy.h"
#include "bench/timings.h"
#include "editor/gw_text_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <vector>

inline constexpr const char* kEditorBenchTheme = R"({
  "fontName": "DejaVu Sans Mono", "fontSize": 14, "foregroundColor": "#222222",
  "backgroundColor": "#FFFFFF", "lineHeight": 1.2,
  "heading": {"bold": 1, "foregroundColor": "#003366"}, "heading1": {"fontScale": 1.6},
  "heading2": {"fontScale": 1.4}, "emphasis": {"italic": 1}, "strong": {"bold": 1},
  "codeSpan": {"foregroundColor": "#AA3300", "backgroundColor": "#F4F4F4"},
  "codeBlock": {"foregroundColor": "#AA3300"}, "markup": {"foregroundColor": "#999999"},
  "brackets": {"foregroundColor": "#0055AA"}, "linkParens": {"foregroundColor": "#7788AA"},
  "bulletList": {"foregroundColor": "#333333"}, "orderedList": {"foregroundColor": "#333333"},
  "blockquote": {"italic": 1}, "metadata": {"foregroundColor": "#666666"}
})";

// The storage runs, as in the application, with an engine queue: cached blocks it lets go
// are freed there and long re-styles finish there. Between timed steps, the background
// half of a re-style is let land (10 s at most), as the event loop would.
inline void settleBackgroundRestyle(GWTextStorage& storage) {
    QElapsedTimer timer;
    timer.start();
    while (storage.hasPendingHighlight() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
}

// The application's malloc tuning (app/main.cpp), made before anything else, so that the
// editor is measured with the heap it runs with: large blocks stay out of mmap and freed
// memory is not trimmed back to the kernel after every edit.
inline void tuneHeapAsTheApplicationDoes() {
    (void)platform::apply_heap_policy();
}
