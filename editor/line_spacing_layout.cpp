// SPDX-License-Identifier: MIT
#include "editor/line_spacing_layout.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// Share of a line's extra height that goes above its glyphs.
constexpr double kExtraAbove = 0.4;
} // namespace

LineSpacingLayout::LineSpacingLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {
    // The plain layout lays everything out again at a new width, and says so.
    connect(this, &QAbstractTextDocumentLayout::update, this, [this] { lineWidth_ = -1; });
}

void LineSpacingLayout::holdRepaints() {
    if (holds_++ > 0) return;
    repaintOwed_ = false;
    sizeWhenHeld_ = documentSize();
}

void LineSpacingLayout::releaseRepaints() {
    if (--holds_ > 0 || !repaintOwed_) return;
    repaintOwed_ = false;
    const QSizeF size = documentSize();
    if (size != sizeWhenHeld_) emit documentSizeChanged(size);
    // The rectangle the plain layout repaints after any change that is not one block's.
    emit update(QRectF(0., -document()->documentMargin(), 1000000000., 1000000000.));
}

void LineSpacingLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (holds_ == 0) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        blocksSeen_ = document()->blockCount();
        return;
    }
    // What it would say (a repaint, of a block or of everything, and maybe a new size)
    // is said once when the hold ends, and covers this change.
    repaintOwed_ = true;
    if (clearWhileHeld(from, charsRemoved, charsAdded)) return;
    const QSignalBlocker quiet(this);
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    blocksSeen_ = document()->blockCount();
}

bool LineSpacingLayout::clearWhileHeld(int from, int charsRemoved, int charsAdded) {
    // The plain layout keeps the count of blocks it last saw and settles a new one (its
    // widest block, its size) in its own pass.
    if (charsRemoved + charsAdded <= 0 || document()->blockCount() != blocksSeen_) return false;
    QTextBlock block = document()->findBlock(from);
    if (!block.isValid()) return false;
    int end = block.position() + block.length();
    // A change inside one block is cleared here too: the plain layout would lay the block
    // out at once, shown or not, where a view lays out only the blocks it shows.
    // Only the text from `from` to `from + charsAdded` is new (a mark is a change that
    // removes and adds the same units); a block after it holds the text it held. The
    // plain layout, not told what was removed, clears as far again.
    const int last = std::max(from, from + charsAdded - 1);
    const auto clear = [](QTextBlock& b) {
        b.clearLayout();
        // A block the plain layout counts no line for though shown, or lines though hidden.
        if (b.isVisible() ? b.lineCount() == 0 : b.lineCount() > 0) b.setLineCount(b.isVisible() ? 1 : 0);
    };
    for (;;) {
        clear(block);
        block = block.next();
        if (!block.isValid()) return true;
        if (last < end) break;
        end += block.length();
    }
    // The block starting where the new text ends keeps its text only if a line end ended
    // it there before too; when the change moved that line end, the block now holds the
    // end of a longer one, fewer units than its old lines cover. (The text document gives
    // such a block a new, empty layout today; this does not rest on that.) A change that
    // stops before the line end of the last block it reached (an edit within a paragraph)
    // left that line end where it was, and the block after it as it was: its layout, most
    // likely never shown, is not looked at.
    const bool lineEndChanged = last + 1 >= end;
    if (lineEndChanged && !coversItsText(block)) clear(block);
    return true;
}

bool LineSpacingLayout::coversItsText(const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) return true;
    const QTextLine lastLine = layout->lineAt(layout->lineCount() - 1);
    return lastLine.textStart() + lastLine.textLength() == block.length() - 1;
}

bool LineSpacingLayout::applyParagraphFormat(const QTextBlock& block, double width) const {
    QTextLayout* layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    const QList<QTextOption::Tab> tabs = format.tabPositions();
    QTextOption option = document()->defaultTextOption();
    if (layout->lineCount() > 0 && layout->textOption().tabs() == tabs) return false; // laid out here already
    const double margin = document()->documentMargin();
    const double head = std::max(0.0, format.leftMargin());
    const double first = std::max(0.0, format.leftMargin() + format.textIndent());
    const bool rightToLeft = option.textDirection() == Qt::RightToLeft;
    // Stops count from the line's own start, as the text's do.
    option.setTabs(tabs);
    layout->setTextOption(option);
    double y = 0;
    layout->beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        const double indent = i == 0 ? first : head;
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max(1.0, width - indent));
        line.setPosition(QPointF(margin + (rightToLeft ? 0 : indent), y));
        y += line.height();
        if (line.leading() < 0) y += std::ceil(line.leading());
    }
    layout->endLayout();
    const int before = document()->lineCount();
    QTextBlock counted = block;
    counted.setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (document()->lineCount() != before)
        emit const_cast<LineSpacingLayout*>(this)->documentSizeChanged(documentSize());
    return true;
}

QRectF LineSpacingLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid()) return {};
    QTextLayout* layout = block.layout();
    if (block.isVisible() && block.blockFormat().hasProperty(QTextFormat::TabPositions)) {
        // A block with its own tab stops is laid out here, at the width the plain layout
        // fills, which its lines tell while it knows no stops.
        if (layout->lineCount() > 0 && layout->textOption().tabs().isEmpty()) {
            lineWidth_ = layout->lineAt(0).width();
        } else if (layout->lineCount() == 0 && lineWidth_ < 0) {
            ensureBlockLayout(block);
            lineWidth_ = layout->lineAt(0).width();
        }
        applyParagraphFormat(block, lineWidth_);
    }
    const QRectF plain = QPlainTextDocumentLayout::blockBoundingRect(block); // lays the block out if needed
    if (lineWidth_ < 0 && layout->lineCount() > 0 && layout->textOption().tabs().isEmpty())
        lineWidth_ = layout->lineAt(0).width();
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
