// SPDX-License-Identifier: MIT
#include "editor/gw_info_bar.h"

#include "editor/gw_text_view.h"
#include "textengine/glyphwork.h"
#include "textengine/stats.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Both forms: four labelled counts separated by a bullet with a blank each side, then
// the selection marker, the position and the tracking marker.
QString fill(const char* const labels[4], const InfoBarCounts& c, const QString& selection, const QString& position,
             const QString& tracking) {
    // The multi-argument arg() fills every placeholder in one pass, and the last three strings are
    // appended afterwards, so a percent sign in them is never taken for a placeholder. With the
    // short labels, counts 2, 11, 1, 1 and position " (5)" the line reads "W: 2 • C: 11 • L: 1 •
    // P: 1 (5)".
    return QStringLiteral("%1: %2 \u2022 %3: %4 \u2022 %5: %6 \u2022 %7: %8")
               .arg(QLatin1String(labels[0]), QString::number(c.words), QLatin1String(labels[1]),
                    QString::number(c.characters), QLatin1String(labels[2]), QString::number(c.lines),
                    QLatin1String(labels[3]), QString::number(c.paragraphs)) +
           selection + position + tracking;
}

// The order in both arrays must follow the counts as fill() places them: words, characters, lines,
// paragraphs.
constexpr const char* kLongLabels[4] = {"Words", "Characters", "Lines", "Paragraphs"};
constexpr const char* kShortLabels[4] = {"W", "C", "L", "P"};

} // namespace

QString infoBarLine(bool longForm, const InfoBarCounts& counts, const QString& selectionMarker, const QString& position,
                    const QString& tracking) {
    return fill(longForm ? kLongLabels : kShortLabels, counts, selectionMarker, position, tracking);
}

GWInfoBar::GWInfoBar(platform::UserDefaults& defaults, QWidget* parent) : QWidget(parent) {
    textField_ = new QLabel(this);
    // Shown until the first update: the long form with its placeholders.
    textField_->setText(QStringLiteral("Words: %lu \u2022 Characters: %lu \u2022 Lines: %lu \u2022 Paragraphs: %lu%@%@%@"));
    textField_->setAlignment(Qt::AlignCenter);
    textField_->setTextInteractionFlags(Qt::NoTextInteraction);
    // Ignoring the label's width hint lets the bar become narrower than its text; otherwise a long
    // line would hold the bar open and the switch to the short form could come too late.
    textField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    textField_->setAccessibleName(tr("Text information"));
    const double size = defaults.doubleForKey("GWInfoBarFontSize");
    const std::optional<std::string> name = defaults.stringForKey("GWInfoBarFontName");
    // Either setting works alone: a size of 0 counts as unset and keeps the label's own size.
    // Sizes round to whole pixels, so 12.5 gives 13 and 12.4 gives 12.
    if (size != 0 || name) {
        QFont font = textField_->font();
        if (name) font.setFamily(QString::fromStdString(*name));
        if (size != 0) font.setPixelSize(int(size + 0.5));
        textField_->setFont(font);
    }
    auto* layout = new QHBoxLayout(this);
    const int m = int(kMargins);
    layout->setContentsMargins(m, m / 2, m, m / 2);
    layout->addWidget(textField_);
}

QString GWInfoBar::text() const { return textField_->text(); }

void GWInfoBar::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void GWInfoBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // A colour that was never set is invalid and leaves the widget's ordinary background showing.
    if (!backgroundColor_.isValid()) return;
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
}

void GWInfoBar::matchColorsWithTextView(GWTextView* view) {
    if (!view) return;
    QPalette p = textField_->palette();
    p.setColor(QPalette::WindowText, view->textColor());
    textField_->setPalette(p);
    setBackgroundColor(view->backgroundColor());
}

void GWInfoBar::observeTextView(GWTextView* view) {
    // Dropping the old connections first keeps a second call with the same view from doubling
    // them. Observing alone neither fills the line nor copies the colours: both wait for a signal
    // or a direct call.
    if (view_) stopObservingTextView(view_);
    view_ = view;
    if (!view) return;
    connections_ << connect(view, &KLBCustomTextView::selectionDidChange, this, &GWInfoBar::updateData)
                 << connect(view, &KLBCustomTextView::textDidChange, this, &GWInfoBar::updateData)
                 << connect(view, &KLBCustomTextView::frameDidChange, this, &GWInfoBar::updateData)
                 << connect(view, &GWTextView::trackingChangesChanged, this, &GWInfoBar::updateData)
                 << connect(view, &GWTextView::textColorChanged, this, [this] { matchColorsWithTextView(view_); });
}

void GWInfoBar::stopObservingTextView(GWTextView* view) {
    // A call for a view that is no longer the observed one must not cut off its successor.
    if (view != view_) return;
    for (const QMetaObject::Connection& c : connections_)
        disconnect(c);
    connections_.clear();
    view_ = nullptr;
}

// The queued call runs once control is back in the event loop, so an edit that changes both text
// and selection is counted once, after both have settled.
void GWInfoBar::updateData() {
    if (updatePending_) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(this, &GWInfoBar::updateNow, Qt::QueuedConnection);
}

void GWInfoBar::updateNow() {
    // Cleared before the early return: if the view is gone and the flag stayed set, every later
    // updateData() would be ignored.
    updatePending_ = false;
    if (!view_) return;
    GWTextStorage& storage = view_->customTextStorage();
    const bool tracking = view_->trackingChanges();
    const CharRange selection = view_->selectedRange();
    InfoBarCounts counts;
    QString marker;
    QString position;
    if (selection.length > 0) {
        // The second number is the end of the selection, not its length: location 3 with length 4
        // shows " (3:7)".
        position = QStringLiteral(" (%1:%2)").arg(selection.location).arg(selection.end());
        marker = QStringLiteral(" Selected Text");
        // Only a selection is counted from its bytes; the note's counts are kept live.
        const range bytes = storage.byte_range_from_NSRange(selection);
        // Stays null when there is no engine or no text comes back; the counts then keep their
        // zeros.
        const char* text = nullptr;
        uint64_t length = 0;
        if (_Glyphwork* gw = storage.glyphwork()) gw_peek_text(gw, bytes.location, bytes.length, &text, &length);
        // Characters come before words here, unlike in InfoBarCounts; as all are 64-bit counts, a
        // swap would compile unnoticed.
        if (text) stats_from_string(text, length, &counts.characters, &counts.words, &counts.lines, &counts.paragraphs);
    } else {
        position = QStringLiteral(" (%1)").arg(selection.location);
        counts = {storage.wordCount(), storage.charCount(), storage.lineCount(), storage.paraCount()};
    }
    const QString longLine =
        infoBarLine(true, counts, marker, position, tracking ? QStringLiteral(" Tracking Changes") : QString());
    const QString shortLine = infoBarLine(false, counts, marker, position, tracking ? QStringLiteral(" Tracking") : QString());
    // Measured in the label's own font, which the defaults may have changed. The slack is 30, so
    // in a bar 400 wide a line of 370 stays long and anything wider turns short. The short line
    // itself is not measured.
    const double needed = QFontMetricsF(textField_->font()).horizontalAdvance(longLine);
    textField_->setText(needed > width() - kLongLineSlack ? shortLine : longLine);
}
