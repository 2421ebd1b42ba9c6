// SPDX-License-Identifier: MIT
#include "appcore/views/klb_app_core_search_field.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QStyle>

KLBAppCoreSearchField::KLBAppCoreSearchField(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    const QIcon glass = QIcon::fromTheme(QStringLiteral("edit-find"), style()->standardIcon(QStyle::SP_FileDialogContentsView));
    searchButton_ = addAction(glass, QLineEdit::LeadingPosition);
}

void KLBAppCoreSearchField::setShowMagnifyingGlass(bool show) {
    if (show == showMagnifyingGlass_) return;
    searchButton_->setVisible(show);
    showMagnifyingGlass_ = show;
}

void KLBAppCoreSearchField::setCustomBackgroundColor(const QColor& color) {
    customBackgroundColor = color;
    QPalette p = palette();
    p.setColor(QPalette::Base, color.isValid() ? color : QApplication::palette().color(QPalette::Base));
    setPalette(p);
}

void KLBAppCoreSearchField::focusInEvent(QFocusEvent* event) {
    // The selection and caret colours are set afresh at every focus, so a theme change
    // shows the next time the field is entered.
    const QPalette platform = QApplication::palette();
    QPalette p = palette();
    p.setColor(QPalette::Highlight, customSelectionBackgroundColor.isValid() ? customSelectionBackgroundColor
                                                                            : platform.color(QPalette::Highlight));
    p.setColor(QPalette::HighlightedText, customSelectionForegroundColor.isValid()
                                              ? customSelectionForegroundColor
                                              : platform.color(QPalette::HighlightedText));
    // Qt draws the caret in the text colour: the caret colour can only differ when the
    // text takes it too, so it is applied to the text only when set.
    if (customInsertionPointColor.isValid()) p.setColor(QPalette::Text, customInsertionPointColor);
    setPalette(p);
    QLineEdit::focusInEvent(event);
}
