// SPDX-License-Identifier: MIT
#include "editor/line_spacing_layout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// Share of a line's extra height that goes above its glyphs.
constexpr double kExtraAbove = 0.4;
} // namespace

LineSpacingLayout::LineSpacingLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

QRectF LineSpacingLayout::blockBoundingRect(const QTextBlock& block) const {
    const QRectF plain = QPlainTextDocumentLayout::blockBoundingRect(block); // lays the block out if needed
    QTextLayout* layout = block.layout();
    if (multiple_ == 1.0 || !block.isVisible() || !layout || layout->lineCount() == 0) return plain;
    // Positions follow from the lines' own heights, so spacing again changes nothing.
    double y = 0;
    double trailing = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        const double natural = line.height();
        const double spaced = std::max(natural, double(std::floor(float(multiple_ * natural))));
        const double extra = spaced - natural;
        const double above = double(std::floor(float(extra * kExtraAbove)));
        if (line.y() != y + above) line.setPosition(QPointF(line.x(), y + above));
        y += spaced;
        trailing = extra - above;
    }
    // The plain layout's rectangle, as it measures it, with the space below the last line.
    QRectF r(QPointF(0, 0), layout->boundingRect().bottomRight());
    if (layout->lineCount() == 1) r.setWidth(std::max(r.width(), layout->lineAt(0).naturalTextWidth()));
    const double margin = document()->documentMargin();
    r.adjust(0, 0, margin, trailing);
    if (!block.next().isValid()) r.adjust(0, 0, 0, margin);
    return r;
}
