// SPDX-License-Identifier: MIT
#include "editor/print_layout.h"

#include "editor/line_spacing_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Share of a line's extra height that goes above its glyphs, as the editor spaces lines.
constexpr double kExtraAbove = 0.4;

// The multiplied height is rounded down to a whole pixel but never falls below the natural one: 17
// at a multiple of 1.5 gives 25, and a multiple under 1 leaves the line as it was.
double spacedHeight(double natural, double multiple) {
    return std::max(natural, double(std::floor(float(multiple * natural))));
}

} // namespace

QString stringFromHeaderTemplate(const QString& headerTemplate, const PrintPageInfo& page) {
    QString text = headerTemplate;
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    text.replace(QLatin1String("%%PAGES"), QString::number(page.pages));
    text.replace(QLatin1String("%%PAGE"), QString::number(page.page));
    text.replace(QLatin1String("%%DATE"), page.date);
    // Goes last, so a title that itself contains "%%PAGE" or "%%DATE" is printed as typed.
    text.replace(QLatin1String("%%TITLE"), page.title);
    return text;
}

QList<QTextOption::Tab> headerTabsForWidth(double width) {
    return {QTextOption::Tab(double(float(width) * 0.5f), QTextOption::CenterTab),
            QTextOption::Tab(width, QTextOption::RightTab)};
}

double drawHeaderLine(QPainter* painter, const QString& text, const QFont& font, const QPointF& origin, double width,
                      bool measureOnly) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabs(headerTabsForWidth(width));
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(width);
    layout.endLayout();
    if (!line.isValid()) return 0;
    // The line is laid out in full even when only measuring, so the height returned is the one a
    // later draw with the same text, font and width will take.
    if (!measureOnly && painter) layout.draw(painter, origin);
    return line.height();
}

PrintedText::PrintedText(const QTextDocument& document, QSizeF bodySize) {
    const auto* spaced = qobject_cast<const LineSpacingLayout*>(document.documentLayout());
    const double multiple = spaced ? spaced->lineHeightMultiple() : 1.0;
    const double width = std::max(1.0, bodySize.width());
    const double height = std::max(1.0, bodySize.height());
    // The first page exists before any block is read, so pageCount() is at least 1 and
    // pages_.back() is valid in the loop.
    pages_.emplace_back();
    double y = 0;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        auto layout = std::make_unique<QTextLayout>(block.text(), document.defaultFont());
        // The highlighting lives on the editor's block layouts, not in the document.
        if (block.userState() > 0 && block.layout()) layout->setFormats(block.layout()->formats());
        const QTextBlockFormat format = block.blockFormat();
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTabs(format.tabPositions());
        layout->setTextOption(option);
        const double head = std::max(0.0, format.leftMargin());
        // A negative text indent makes a hanging first line: a margin of 40 with an indent of -40
        // starts the first line at 0 and the wrapped ones at 40.
        const double first = std::max(0.0, format.leftMargin() + format.textIndent());
        const bool rightToLeft = option.textDirection() == Qt::RightToLeft;
        layout->beginLayout();
        for (int i = 0;; ++i) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            const double indent = i == 0 ? first : head;
            // The font's leading then counts in line.height(), which the page pass below takes as
            // the natural height.
            line.setLeadingIncluded(true);
            line.setLineWidth(std::max(1.0, width - indent));
            // Right-to-left lines stay at 0: their width is already short by the indent, so the
            // gap falls on the right.
            line.setPosition(QPointF(rightToLeft ? 0 : indent, 0));
        }
        layout->endLayout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double natural = line.height();
            const double lineHeight = spacedHeight(natural, multiple);
            // A line that does not fit starts the next page (a page always takes one line).
            if (y > 0 && y + lineHeight > height) {
                pages_.emplace_back();
                y = 0;
            }
            // With a natural height of 20 and a line height of 30, 4 of the 10 extra pixels go
            // above the glyphs and 6 stay below.
            const double above = double(std::floor(float((lineHeight - natural) * kExtraAbove)));
            // The raw pointer stays valid when layouts_ takes over the unique_ptr below, as the
            // layout itself does not move.
            pages_.back().push_back({layout.get(), i, y + above});
            y += lineHeight;
        }
        layouts_.push_back(std::move(layout));
    }
}

// Defined here because the header only forward-declares QTextLayout, and unique_ptr needs the
// complete type to delete it.
PrintedText::~PrintedText() = default;

void PrintedText::drawPage(QPainter& painter, int index) const {
    if (index < 0 || index >= pageCount()) return;
    for (const PlacedLine& placed : pages_[size_t(index)]) {
        const QTextLine line = placed.layout->lineAt(placed.line);
        // Lines draw at their own position plus the given point.
        line.draw(&painter, QPointF(0, placed.y - line.y()));
    }
}
