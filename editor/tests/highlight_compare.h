// SPDX-License-Identifier: MIT
// For tests that edit a highlighted note in place: a small theme giving each kind of
// markup its own style, waiting for the background restyle, and comparing every
// character's style with a storage that highlighted the same text in one whole pass.
#pragma once

#include "editor/tests/storage_fixture.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <vector>

inline constexpr const char* kCompareTheme = R"({
  "foregroundColor": "#111111",
  "emphasis": {"foregroundColor": "#00AA00", "italic": 1},
  "strong": {"bold": 1},
  "codeSpan": {"foregroundColor": "#0000AA"},
  "codeBlock": {"foregroundColor": "#AA00AA"},
  "heading": {"bold": 1},
  "markup": {"foregroundColor": "#999999"},
  "bulletList": {"foregroundColor": "#123456"},
  "orderedList": {"foregroundColor": "#654321"}
})";

// A note of 240 paragraphs with emphasis, code spans, emoji and CJK, a fenced block
// every 40 paragraphs and a short list every 50: long enough that a fence's effect
// reaches past what is restyled at once.
inline constexpr int kLongNoteParagraphs = 240;
inline QString longNote() {
    QString note = "# Notes\n\n";
    for (int i = 0; i < kLongNoteParagraphs; ++i) {
        note += QString("Paragraph %1 with *emphasis* and `code` 😀 中文.\n\n").arg(i);
        if (i % 40 == 5) note += "```\nfenced *not emphasis* %1\n```\n\n";
        if (i % 50 == 7) note += "* item one\n* item two\n* item three\n\n";
    }
    return note;
}

// Where "Paragraph N " starts in the text; -1 once an edit took it out (made its word
// strong, upper case, or removed it).
inline qsizetype paragraphAt(const QString& text, int n) {
    return text.indexOf(QString("Paragraph %1 ").arg(n));
}

// Ranges of `length` units at "Paragraph N " for every `step`th paragraph from `first`
// below `end`, leaving out those an edit took out.
inline std::vector<CharRange> rangesAt(const QString& text, int first, int step, int length,
                                       int end = kLongNoteParagraphs) {
    std::vector<CharRange> ranges;
    for (int p = first; p < end; p += step)
        if (const qsizetype at = paragraphAt(text, p); at >= 0)
            ranges.push_back({uint64_t(at), uint64_t(length)});
    return ranges;
}

// A storage holding `note`, styled with kCompareTheme, and the engine queue it hands its
// parses to (made first, so that it outlives the storage).
struct ThemedStorage {
    platform::SerialQueue engineQueue{"engine Q"};
    StorageFixture f;

    explicit ThemedStorage(const QString& note) {
        f.create(&engineQueue);
        f.storage->loadThemeFromString(kCompareTheme);
        f.load(note);
    }
};

// An edit placed by the text around it, so a table of edits stays readable.
struct AnchoredEdit {
    const char* name;
    const char* anchor; // at the first occurrence of this text...
    int offset;         // ...plus this many units
    int replaced;       // units replaced
    const char* text;   // typed text
};

// Runs the event loop until the storage's background restyle has landed (10 s at most).
inline void settleHighlighting(GWTextStorage& storage) {
    QElapsedTimer timer;
    timer.start();
    while (storage.hasPendingHighlight() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
}

// The edited storage holds `text` and styles every character as a whole-pass highlight
// of it with kCompareTheme does.
inline void expectStylesOfWholeHighlight(GWTextStorage& edited, const QString& text) {
    StorageFixture fresh;
    fresh.create();
    fresh.storage->loadThemeFromString(kCompareTheme);
    fresh.load(text);
    ASSERT_EQ(edited.string(), text);
    for (qsizetype i = 0; i < text.size(); ++i)
        ASSERT_TRUE(edited.attributesAtIndex(uint64_t(i)) == fresh.storage->attributesAtIndex(uint64_t(i)))
            << "style differs at " << i << " near '" << text.mid(std::max<qsizetype>(0, i - 10), 20).toStdString()
            << "'";
}
