// SPDX-License-Identifier: MIT
#include "editor/line_numbers_ruler_view.h"

#include "editor/klb_custom_text_view.h"
#include "editor/line_start_index.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// Room between a number and the ruler's border.
constexpr double kLabelGap = 2;
// The ruler's small label font.
constexpr int kRulerFontPixels = 10;
} // namespace

LineNumbersRulerView::LineNumbersRulerView(KLBCustomTextView* client) : QWidget(client), client_(client) {
    font_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font_.setPixelSize(kRulerFontPixels);
    setAutoFillBackground(false);
    // Any change of the text makes the index stale; it is rebuilt at the next paint.
    connect(client_, &QPlainTextEdit::updateRequest, this, qOverload<>(&QWidget::update));
    connect(client_, &QPlainTextEdit::textChanged, this, &LineNumbersRulerView::clientTextStorageDidProcessEditing);
    // Sized for an empty index, so the ruler has a thickness before its first paint counts the
    // lines.
    thickness_ = rulerThickness(0, QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0')), zoomFactor_);
}

void LineNumbersRulerView::clientTextStorageDidProcessEditing() {
    lineInformationValid_ = false;
    update();
}

void LineNumbersRulerView::resetIndex() {
    lineInformationValid_ = false;
    update();
}

// `s` is a step on top of the current zoom: 1.5 and then 2 give 3. The line starts don't depend on
// zoom, but the thickness is worked out only with them, so the index is marked stale too.
void LineNumbersRulerView::scaleUnitSquareToSize(double s) {
    zoomFactor_ *= s;
    clientTextStorageDidProcessEditing();
}

void LineNumbersRulerView::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void LineNumbersRulerView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void LineNumbersRulerView::updateLineInformation() {
    // A call that comes back in while the text is being read leaves the work to the outer one.
    if (isProcessing_) return;
    isProcessing_ = true;
    starts_ = lineStartIndexes(client_->string(), countParasNotLines_);
    lineInformationValid_ = true;
    const double thickness =
        rulerThickness(starts_.size(), QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0')), zoomFactor_);
    isProcessing_ = false;
    // The flags and the new thickness are settled before the signal, so a slot may read them or
    // ask for another rebuild. An unchanged thickness stays silent, which keeps an ordinary
    // repaint from making the view lay out its margins again.
    if (thickness != thickness_) {
        thickness_ = thickness;
        emit thicknessChanged(thickness_);
    }
}

int64_t LineNumbersRulerView::lineIndexForCharacterIndex(uint64_t index) const {
    // The `::` reaches the free function, which this method's own name would otherwise hide.
    return ::lineIndexForCharacterIndex(starts_, index);
}

void LineNumbersRulerView::paintEvent(QPaintEvent*) {
    if (!lineInformationValid_) updateLineInformation();
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), Qt::gray);

    // Numbers sit on the baseline of their line's first fragment, in the ruler's font
    // scaled with the view.
    QFont font = font_;
    // At zoom 1.5 the 10 pixels become 15; the lower bound of 1 is there because a font's pixel
    // size must be above zero.
    if (font.pixelSize() > 0) font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * zoomFactor_))));
    painter.setFont(font);
    painter.setPen(textColor_);
    const QFontMetricsF metrics(font);
    const double height = client_->viewport()->height();
    const double top = client_->viewport()->y() - y(); // the viewport's top in the ruler
    const double right = width() - 1 - kLabelGap;
    double lastY = -1;
    for (QTextBlock block = client_->firstVisibleTextBlock(); block.isValid(); block = block.next()) {
        const QRectF box = client_->blockRectInViewport(block);
        if (box.top() > height) break;
        const QTextLayout* text = block.layout();
        if (!text || !block.isVisible()) continue;
        const uint64_t first = uint64_t(block.position());
        const uint64_t end = first + uint64_t(block.length());
        // The starts are offsets into the client's string() but are compared with document
        // positions here, so the two must agree unit for unit. `end` is where the next block
        // begins, so a start there is left to that block. A block may hold no start, as when
        // paragraphs are counted, or several.
        auto it = std::lower_bound(starts_.begin(), starts_.end(), first);
        for (; it != starts_.end() && *it < end; ++it) {
            // This finds the laid-out line holding the start, so the wrapped lines after it get no
            // number.
            const QTextLine line = text->lineForTextPosition(int(*it - first));
            if (!line.isValid()) continue;
            const double baseline = std::ceil(top + box.top() + line.y() + line.ascent());
            // Starts that share a baseline would print over each other; the first one's number
            // stays.
            if (baseline == lastY) continue;
            lastY = baseline;
            // Entries count from 0 and labels from 1, whichever block is at the top of the view.
            const QString label = QString::number(qulonglong(it - starts_.begin()) + 1);
            painter.drawText(QPointF(right - metrics.horizontalAdvance(label), baseline), label);
        }
    }
}
