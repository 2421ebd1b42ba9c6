// SPDX-License-Identifier: MIT
#include "editor/gw_elastic_tabstops.h"

#include "platform/main_thread.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace {

// The widths of one line's cells (one per tab: the text after the last tab is not a
// cell), kept on its block with what they were measured from, and the stops last set on
// the block, so that a block whose stops stay is not read or written again.
class CellWidths : public QTextBlockUserData {
public:
    QString text;
    size_t fontKey = 0;
    QList<QTextLayout::FormatRange> formats;
    std::vector<double> widths;
    int formatIndex = -1; // the block's format when the stops below were set
    QList<QTextOption::Tab> stops;
    double firstLineIndent = 0;
    double headIndent = 0;
};

// Block state of the highlighter: formats on the block's layout are current.
bool isStyled(const QTextBlock& block) {
    return block.userState() > 0 && block.layout();
}

QList<QTextLayout::FormatRange> formatsOf(const QTextBlock& block) {
    return isStyled(block) ? block.layout()->formats() : QList<QTextLayout::FormatRange>();
}

// Measures cells in the document's font, with the highlighting of their line.
class CellMeasure {
public:
    explicit CellMeasure(const QFont& font) : font_(font), metrics_(font), fontKey_(qHash(font)) {}

    // The cells of a block, measured again only when its text, its highlighting or the font
    // changed. With `textKnownSame` (the block lies outside every edit since its last
    // alignment) an unchanged length stands for unchanged text, so its text is not read.
    CellWidths& widthsOf(QTextBlock block, bool textKnownSame) const {
        auto* cached = dynamic_cast<CellWidths*>(block.userData());
        QList<QTextLayout::FormatRange> formats = formatsOf(block);
        QString text;
        if (cached && cached->fontKey == fontKey_ && cached->formats == formats) {
            if (textKnownSame && cached->text.size() == block.length() - 1) return *cached;
            text = block.text();
            if (cached->text == text) return *cached;
        } else {
            text = block.text();
        }
        if (!cached) {
            cached = new CellWidths;
            block.setUserData(cached); // the document owns it
        }
        cached->text = text;
        cached->fontKey = fontKey_;
        cached->widths.clear();
        qsizetype from = 0;
        for (qsizetype tab = text.indexOf(u'\t'); tab >= 0; tab = text.indexOf(u'\t', from)) {
            cached->widths.push_back(measure(text, from, tab - from, formats));
            from = tab + 1;
        }
        cached->formats = std::move(formats);
        return *cached;
    }

private:
    double measure(const QString& text, qsizetype start, qsizetype length,
                   const QList<QTextLayout::FormatRange>& formats) const {
        if (length == 0) return 0;
        QList<QTextLayout::FormatRange> inCell;
        for (const QTextLayout::FormatRange& f : formats) {
            const qsizetype a = std::max<qsizetype>(f.start, start);
            const qsizetype z = std::min<qsizetype>(f.start + f.length, start + length);
            if (z > a) inCell.push_back({int(a - start), int(z - a), f.format});
        }
        const QString cell = text.mid(start, length);
        if (inCell.isEmpty()) return metrics_.horizontalAdvance(cell);
        // Styled text (bold, code, links) is as wide as the view lays it out.
        QTextLayout layout(cell, font_);
        layout.setFormats(inCell);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        double width = 0;
        if (line.isValid()) {
            line.setLineWidth(1e9);
            width = line.naturalTextWidth();
        }
        layout.endLayout();
        return width;
    }

    QFont font_;
    QFontMetricsF metrics_;
    size_t fontKey_;
};

struct Line {
    QTextBlock block;
    CellWidths* cells = nullptr; // owned by the block
    QList<QTextOption::Tab> stops;
    double firstLineIndent = 0;
    double headIndent = 0;
    size_t tabs() const { return cells ? cells->widths.size() : 0; }
    double width(size_t column) const { return cells->widths[column - 1]; }
    // The block's format is still the one these stops were last set with.
    bool formatKnown() const { return cells && cells->formatIndex == block.blockFormatIndex(); }
};

// The first line indent of a block's paragraph format (the head indent of its first line).
double firstLineIndentOf(const QTextBlockFormat& format) {
    return format.leftMargin() + format.textIndent();
}

struct Settings {
    double minWidth;     // the minimum cell width, scaled by the zoom
    double zoom;
    QTextOption::TabType type;
};

Settings settingsFor(const GWTextStorage& storage, uint64_t writingDirection, double minCellWidth) {
    const double zoom = storage.zoomFactor();
    return {zoom * minCellWidth, zoom,
            writingDirection == GWElasticTabstops::kRightToLeft ? QTextOption::RightTab : QTextOption::LeftTab};
}

Line measured(const QTextBlock& block, const CellMeasure& measure, bool textKnownSame) {
    return {block, &measure.widthsOf(block, textKnownSame), {}, 0, 0};
}

// The lines of the blocks from `first` to `last`, measured.
std::deque<Line> linesBetween(QTextBlock first, const QTextBlock& last, const CellMeasure& measure) {
    std::deque<Line> lines;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        lines.push_back(measured(b, measure, false));
        if (b == last) break;
    }
    return lines;
}

// The width of `column` over lines [from, to) that all have it: the widest cell, at least
// the minimum.
double columnWidth(const std::deque<Line>& lines, size_t from, size_t to, size_t column, double minWidth) {
    double widest = 0;
    for (size_t i = from; i < to; ++i)
        widest = std::max(widest, lines[i].width(column));
    return widest > minWidth ? widest : minWidth;
}

// Stops of columns `depth` and deeper for every line (the stops before `depth` are kept).
void computeStops(std::deque<Line>& lines, size_t depth, const Settings& s) {
    size_t deepest = 0;
    for (Line& line : lines) {
        deepest = std::max(deepest, line.tabs());
        if (depth == 1 && line.formatKnown()) {
            line.firstLineIndent = line.cells->firstLineIndent;
            line.headIndent = line.firstLineIndent;
            line.stops.clear();
            continue;
        }
        const QTextBlockFormat format = line.block.blockFormat();
        line.firstLineIndent = firstLineIndentOf(format);
        line.headIndent = line.firstLineIndent;
        if (depth > 1) {
            line.stops = format.tabPositions();
            if (line.stops.size() > qsizetype(depth - 1)) line.stops.resize(qsizetype(depth - 1));
            line.headIndent = format.leftMargin();
        } else {
            line.stops.clear();
        }
    }
    // A run of column d is a stretch of consecutive lines with at least d tabs; the runs of
    // a deeper column lie inside those of the shallower ones.
    for (size_t column = depth; column <= deepest; ++column) {
        for (size_t i = 0; i < lines.size();) {
            if (lines[i].tabs() < column) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < lines.size() && lines[end].tabs() >= column)
                ++end;
            const double width = columnWidth(lines, i, end, column, s.minWidth);
            for (size_t k = i; k < end; ++k) {
                Line& line = lines[k];
                double base = line.stops.isEmpty() ? 0 : line.stops.back().position;
                if (base == 0) base = line.firstLineIndent;
                const double at = base + width + s.minWidth;
                line.stops.push_back(QTextOption::Tab(at, s.type));
                // Where this stop stands when every earlier cell is empty: text indented
                // with tabs, whose wrapped lines hang under it while it is narrow.
                const double indented = s.minWidth * double(2 * column - 1) + width + line.firstLineIndent;
                const bool hangs = at < GWElasticTabstops::kMaxHangingIndent && std::abs(at - indented) < 1e-6;
                line.headIndent = hangs ? at : line.firstLineIndent;
            }
            i = end;
        }
    }
}

QTextBlockFormat targetFormat(const Line& line) {
    QTextBlockFormat format = line.block.blockFormat();
    if (line.stops.isEmpty())
        format.clearProperty(QTextFormat::TabPositions);
    else
        format.setTabPositions(line.stops);
    if (line.headIndent == 0 && line.firstLineIndent == 0) {
        format.clearProperty(QTextFormat::BlockLeftMargin);
        format.clearProperty(QTextFormat::TextIndent);
    } else {
        format.setLeftMargin(line.headIndent);
        format.setTextIndent(line.firstLineIndent - line.headIndent);
    }
    return format;
}

// True when the block already has the line's stops and indents.
bool unchanged(const Line& line) {
    if (line.formatKnown())
        return line.cells->stops == line.stops && line.cells->headIndent == line.headIndent &&
               line.cells->firstLineIndent == line.firstLineIndent;
    return targetFormat(line) == line.block.blockFormat();
}

void remember(const Line& line) {
    if (!line.cells) return;
    line.cells->formatIndex = line.block.blockFormatIndex();
    line.cells->stops = line.stops;
    line.cells->headIndent = line.headIndent;
    line.cells->firstLineIndent = line.firstLineIndent;
}

// Sets the new formats, one call for each stretch of consecutive blocks that take the
// same one; blocks whose format does not change are not touched (nor laid out again).
void applyFormats(QTextDocument* document, const std::deque<Line>& lines) {
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (size_t i = 0; i < lines.size();) {
        if (unchanged(lines[i])) {
            if (!lines[i].formatKnown()) remember(lines[i]);
            ++i;
            continue;
        }
        const QTextBlockFormat target = targetFormat(lines[i]);
        size_t end = i + 1;
        // Blocks with the same stops and the same other properties take the same format.
        while (end < lines.size() && lines[end].block == lines[end - 1].block.next() &&
               lines[end].stops == lines[i].stops && lines[end].headIndent == lines[i].headIndent &&
               lines[end].firstLineIndent == lines[i].firstLineIndent && !unchanged(lines[end]) &&
               (lines[end].formatKnown() && lines[end - 1].formatKnown()
                    ? lines[end].cells->formatIndex == lines[end - 1].cells->formatIndex
                    : targetFormat(lines[end]) == target))
            ++end;
        cursor.setPosition(lines[i].block.position());
        cursor.setPosition(lines[end - 1].block.position(), QTextCursor::KeepAnchor);
        cursor.setBlockFormat(target);
        for (size_t k = i; k < end; ++k)
            remember(lines[k]);
        i = end;
    }
    cursor.endEditBlock();
}

QTextBlock blockAt(QTextDocument* document, uint64_t position) {
    const int length = document->characterCount() - 1;
    return document->findBlock(int(std::min<uint64_t>(position, uint64_t(std::max(length, 0)))));
}

void configure(QTextDocument* document, size_t depth, std::deque<Line>& lines, const Settings& s) {
    computeStops(lines, depth, s);
    applyFormats(document, lines);
}

} // namespace

void GWElasticTabstops::alignTabStops(GWTextStorage& storage, uint64_t writingDirection, double minCellWidth) {
    alignTabStops(storage, {0, uint64_t(std::max(storage.document()->characterCount() - 1, 0))}, writingDirection,
                  minCellWidth);
}

void GWElasticTabstops::alignTabStops(GWTextStorage& storage, CharRange range, uint64_t writingDirection,
                                      double minCellWidth) {
    if (range.location == CharRange::kNotFound) return;
    platform::MainThread::runSync([&] {
        QTextDocument* document = storage.document();
        const QTextBlock first = blockAt(document, range.location);
        const QTextBlock last = blockAt(document, range.location + range.length);
        if (!first.isValid() || !last.isValid()) return;
        const CellMeasure measure(document->defaultFont());
        std::deque<Line> lines = linesBetween(first, last, measure);
        // A block of tab lines that begins above the range is aligned from its first line,
        // and one that goes on below it to its last: a line without tabs (a blank line
        // too) ends both.
        // Every edit passes its lines here, so the lines around them kept their text.
        for (QTextBlock b = first.previous(); b.isValid(); b = b.previous()) {
            Line line = measured(b, measure, true);
            if (line.tabs() == 0) break;
            lines.push_front(std::move(line));
        }
        for (QTextBlock b = last.next(); b.isValid(); b = b.next()) {
            Line line = measured(b, measure, true);
            if (line.tabs() == 0) break;
            lines.push_back(std::move(line));
        }
        configure(document, 1, lines, settingsFor(storage, writingDirection, minCellWidth));
    });
}

void GWElasticTabstops::configureTabStops(GWTextStorage& storage, int32_t depth, CharRange range,
                                          uint64_t writingDirection, double minCellWidth) {
    if (range.location == CharRange::kNotFound || depth < 1) return;
    platform::MainThread::runSync([&] {
        QTextDocument* document = storage.document();
        const QTextBlock first = blockAt(document, range.location);
        const QTextBlock last = blockAt(document, range.location + range.length);
        if (!first.isValid() || !last.isValid()) return;
        std::deque<Line> lines = linesBetween(first, last, CellMeasure(document->defaultFont()));
        configure(document, size_t(depth), lines, settingsFor(storage, writingDirection, minCellWidth));
    });
}

double GWElasticTabstops::widthOfCell(int32_t column, CharRange range, GWTextStorage& storage, double minCellWidth) {
    if (column < 1 || range.location == CharRange::kNotFound) return 0;
    double width = 0;
    platform::MainThread::runSync([&] {
        QTextDocument* document = storage.document();
        const CellMeasure measure(document->defaultFont());
        const std::deque<Line> lines =
            linesBetween(blockAt(document, range.location), blockAt(document, range.location + range.length), measure);
        const Settings s = settingsFor(storage, 0, minCellWidth);
        double widest = 0;
        for (const Line& line : lines)
            if (line.tabs() >= size_t(column)) widest = std::max(widest, line.width(size_t(column)));
        width = widest > s.minWidth ? widest : s.minWidth;
    });
    return width;
}

void GWElasticTabstops::clearTabStops(GWTextStorage& storage) {
    platform::MainThread::runSync([&] {
        QTextDocument* document = storage.document();
        std::deque<Line> lines;
        for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next()) {
            const QTextBlockFormat format = b.blockFormat();
            if (!format.hasProperty(QTextFormat::TabPositions) && !format.hasProperty(QTextFormat::BlockLeftMargin))
                continue;
            lines.push_back({b, dynamic_cast<CellWidths*>(b.userData()), {}, 0, 0}); // no stops, no indents
        }
        applyFormats(document, lines);
    });
}
