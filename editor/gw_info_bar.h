// SPDX-License-Identifier: MIT
// The one-line bar under the editor: words, characters, lines and paragraphs of the
// note (or of the selection), the caret position or the selection's bounds, and whether
// changes are tracked. A short form is shown when the long one does not fit.
#pragma once

#include "platform/user_defaults.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class GWTextView;
class QLabel;

struct InfoBarCounts {
    int64_t words = 0;
    int64_t characters = 0;
    int64_t lines = 0;
    int64_t paragraphs = 0;
};

// The bar's line; `longForm` picks the labels ("Words" or "W"), the three strings follow
// the counts unchanged.
QString infoBarLine(bool longForm, const InfoBarCounts& counts, const QString& selectionMarker, const QString& position,
                    const QString& tracking);

class GWInfoBar : public QWidget {
    Q_OBJECT
public:
    // The space between the text and the bar's edges.
    static constexpr double kMargins = 10;
    // The long line must fit in the bar's width less this (10 plus both margins).
    static constexpr double kLongLineSlack = 10 + 2 * kMargins;

    explicit GWInfoBar(platform::UserDefaults& defaults, QWidget* parent = nullptr);

    QString text() const;
    QLabel* textField() const { return textField_; }
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    void matchColorsWithTextView(GWTextView* view);
    void observeTextView(GWTextView* view);
    void stopObservingTextView(GWTextView* view);
    // Recomputes the line later on the main thread (several requests make one update).
    void updateData();
    // Recomputes the line now.
    void updateNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* textField_;
    QColor backgroundColor_;
    QPointer<GWTextView> view_;
    QList<QMetaObject::Connection> connections_;
    bool updatePending_ = false;
};
