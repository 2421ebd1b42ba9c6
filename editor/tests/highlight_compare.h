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
#include <optional>
#include <sstream>
#include <string>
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

// Every style name of the theme in a colour of its own, so that a token styled as another
// kind, or not at all, shows; headings also change the font size and quotes the weight.
inline constexpr const char* kEveryStyleTheme = R"({
  "foregroundColor": "#111111",
  "blockquote": {"foregroundColor": "#010203", "bold": 1},
  "codeBlock": {"foregroundColor": "#020304"},
  "definitionList": {"foregroundColor": "#030405"},
  "definition": {"foregroundColor": "#040506"},
  "definitionAbbreviation": {"foregroundColor": "#050607"},
  "definitionCitation": {"foregroundColor": "#060708"},
  "definitionGlossary": {"foregroundColor": "#070809"},
  "definitionFootnote": {"foregroundColor": "#08090A"},
  "definitionLink": {"foregroundColor": "#090A0B"},
  "heading": {"foregroundColor": "#0A0B0C"},
  "heading1": {"foregroundColor": "#0B0C0D", "fontScale": 2},
  "heading2": {"foregroundColor": "#0C0D0E", "fontScale": 1.5},
  "heading3": {"foregroundColor": "#0D0E0F"},
  "heading4": {"foregroundColor": "#0E0F10"},
  "heading5": {"foregroundColor": "#0F1011"},
  "heading6": {"foregroundColor": "#101112"},
  "hr": {"foregroundColor": "#111213"},
  "html": {"foregroundColor": "#121314"},
  "bulletList": {"foregroundColor": "#131415"},
  "orderedList": {"foregroundColor": "#141516"},
  "listItem": {"backgroundColor": "#151617"},
  "metadata": {"foregroundColor": "#161718"},
  "table": {"foregroundColor": "#171819"},
  "toc": {"foregroundColor": "#18191A"},
  "criticAddition": {"foregroundColor": "#191A1B"},
  "criticDeletion": {"foregroundColor": "#1A1B1C"},
  "criticComment": {"foregroundColor": "#1B1C1D"},
  "criticHighlight": {"foregroundColor": "#1C1D1E"},
  "criticSubstitution": {"foregroundColor": "#1D1E1F"},
  "pairs": {"foregroundColor": "#1E1F20"},
  "angles": {"foregroundColor": "#1F2021"},
  "codeSpan": {"foregroundColor": "#202122"},
  "brackets": {"foregroundColor": "#212223"},
  "abbreviation": {"foregroundColor": "#222324"},
  "footnote": {"foregroundColor": "#232425"},
  "glossary": {"foregroundColor": "#242526"},
  "citation": {"foregroundColor": "#252627"},
  "image": {"foregroundColor": "#262728"},
  "variable": {"foregroundColor": "#272829"},
  "braces": {"foregroundColor": "#28292A"},
  "emphasis": {"foregroundColor": "#292A2B", "italic": 1},
  "math": {"foregroundColor": "#2A2B2C"},
  "parens": {"foregroundColor": "#2B2C2D"},
  "linkParens": {"foregroundColor": "#2C2D2E"},
  "quoteSingle": {"foregroundColor": "#2D2E2F"},
  "quoteDouble": {"foregroundColor": "#2E2F30"},
  "subscript": {"foregroundColor": "#2F3031"},
  "superscript": {"foregroundColor": "#303132"},
  "strong": {"foregroundColor": "#313233", "bold": 1},
  "bracesDouble": {"foregroundColor": "#323334"},
  "markup": {"foregroundColor": "#333435"},
  "htmlComment": {"foregroundColor": "#343536"}
})";

// The text with its line ends, tabs, quotes and backslashes escaped, for failure messages.
inline std::string escaped(const QString& text) {
    std::string out;
    for (const char c : text.toStdString()) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

// What a style holds that the theme sets, for the report of a difference.
inline std::string describeStyle(const QTextCharFormat& format) {
    std::ostringstream out;
    out << "colour " << format.foreground().color().name().toStdString();
    if (format.background().style() != Qt::NoBrush)
        out << ", background " << format.background().color().name().toStdString();
    if (format.fontWeight() > QFont::Normal) out << ", bold";
    if (format.fontItalic()) out << ", italic";
    if (format.hasProperty(QTextFormat::FontPointSize)) out << ", size " << format.fontPointSize();
    if (format.isAnchor()) out << ", link " << format.anchorHref().toStdString();
    if (format.hasProperty(GWTextStorage::LineBreakAttributeName)) out << ", line end";
    return out.str();
}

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

// The first run of characters, [from, to), whose styles differ between two storages that
// hold the same text; nullopt when every character is styled alike. Walks the effective
// ranges, so a long note costs as many steps as it has style runs.
struct StyleDifference {
    qsizetype from;
    qsizetype to;
};
inline std::optional<StyleDifference> firstStyleDifference(const GWTextStorage& a, const GWTextStorage& b,
                                                           qsizetype length) {
    std::optional<StyleDifference> found;
    for (qsizetype i = 0; i < length;) {
        CharRange ra, rb;
        const bool same = a.attributesAtIndex(uint64_t(i), &ra) == b.attributesAtIndex(uint64_t(i), &rb);
        if (same && found) break;
        if (!same && !found) found = StyleDifference{i, i};
        const qsizetype next = qsizetype(std::min(ra.end(), rb.end()));
        i = std::max(next, i + 1);
        if (found) found->to = std::min(i, length);
    }
    return found;
}

// Makes `fresh` a storage that highlighted `text` in one whole pass with `theme`.
inline void highlightWhole(StorageFixture& fresh, const QString& text, const char* theme = kCompareTheme) {
    fresh.create();
    fresh.storage->loadThemeFromString(theme);
    fresh.load(text);
}

// Where an edited storage's styles part from a whole highlight of its text with `theme`:
// the first differing range, and each side's style there as describeStyle gives it.
struct WholeHighlightDifference {
    qsizetype from;
    qsizetype to;
    std::string edited;
    std::string whole;
};
inline std::optional<WholeHighlightDifference> differenceFromWholeHighlight(const GWTextStorage& edited,
                                                                            const char* theme) {
    const QString text = edited.string();
    StorageFixture whole;
    highlightWhole(whole, text, theme);
    const auto diff = firstStyleDifference(edited, *whole.storage, text.size());
    if (!diff) return std::nullopt;
    return WholeHighlightDifference{diff->from, diff->to,
                                    describeStyle(edited.attributesAtIndex(uint64_t(diff->from))),
                                    describeStyle(whole.storage->attributesAtIndex(uint64_t(diff->from)))};
}

// The edited storage holds `text` and styles every character as a whole-pass highlight
// of it with kCompareTheme does.
inline void expectStylesOfWholeHighlight(GWTextStorage& edited, const QString& text) {
    StorageFixture fresh;
    highlightWhole(fresh, text);
    ASSERT_EQ(edited.string(), text);
    for (qsizetype i = 0; i < text.size(); ++i)
        ASSERT_TRUE(edited.attributesAtIndex(uint64_t(i)) == fresh.storage->attributesAtIndex(uint64_t(i)))
            << "style differs at " << i << " near '" << text.mid(std::max<qsizetype>(0, i - 10), 20).toStdString()
            << "'";
}
