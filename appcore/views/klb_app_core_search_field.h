// SPDX-License-Identifier: MIT
// The themable search field: a line edit with a magnifying glass that can be hidden,
// its own background, and its own selection colours applied each time it takes the
// focus. Unset (invalid) colours keep the platform's.
#pragma once

#include <QColor>
#include <QLineEdit>

class QAction;

class KLBAppCoreSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit KLBAppCoreSearchField(QWidget* parent = nullptr);

    bool showMagnifyingGlass() const { return showMagnifyingGlass_; }
    void setShowMagnifyingGlass(bool show);
    QAction* searchButton() const { return searchButton_; }

    QColor customBackgroundColor, customSelectionForegroundColor, customSelectionBackgroundColor,
        customInsertionPointColor;
    void setCustomBackgroundColor(const QColor& color);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QAction* searchButton_;
    bool showMagnifyingGlass_ = true;
};
