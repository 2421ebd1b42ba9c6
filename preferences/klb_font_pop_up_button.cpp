// SPDX-License-Identifier: MIT
#include "preferences/klb_font_pop_up_button.h"

#include <QFontDialog>
#include <QLineEdit>

// Offers font families in a combo box and writes the user's pick to the preferences. A listed
// family is stored directly; the last item opens a font dialog whose every change is stored as it
// happens. The owner must set the two key strings after construction, since an empty key makes the
// writes skip that value.
KLBFontPopUpButton::KLBFontPopUpButton(platform::UserDefaults& defaults, QWidget* parent)
    : QComboBox(parent), defaults_(defaults) {
    QComboBox::addItem(kOtherTitle);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes only from the user's choice, so selecting an item from code neither stores a
    // font nor opens the dialog.
    connect(this, &QComboBox::activated, this, [this](int) { fontSelectionChanged(); });
}

KLBFontPopUpButton::~KLBFontPopUpButton() {
    // The dialog has no parent to delete it.
    if (dialog_) dialog_->deleteLater();
}

// With only "Other…" present, count() - 1 is 0, so the first title lands ahead of it.
void KLBFontPopUpButton::addItemWithTitle(const QString& title) { insertItem(count() - 1, title); }

void KLBFontPopUpButton::addItemsWithTitles(const QStringList& titles) {
    for (const QString& title : titles) addItemWithTitle(title);
}

void KLBFontPopUpButton::fontSelectionChanged() {
    if (currentText() == kOtherTitle)
        changeFont();
    else if (!fontNameKey.empty())
        defaults_.setString(fontNameKey, currentText().toStdString());
    updateGeometry();
}

void KLBFontPopUpButton::changeFont() {
    QFont font(QString::fromStdString(defaults_.stringForKey(fontNameKey).value_or("")));
    const double size = defaults_.doubleForKey(fontSizeKey);
    if (size > 0) font.setPointSizeF(size);
    if (!dialog_) {
        // A window of its own, not a child: it outlives a closed preferences window's page.
        dialog_ = new QFontDialog(font);
        dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog_->setOption(QFontDialog::NoButtons);
        connect(dialog_, &QFontDialog::currentFontChanged, this, &KLBFontPopUpButton::fontChanged);
    } else {
        // Without the blocker, showing the stored font would come back through fontChanged and be
        // written again.
        const QSignalBlocker quiet(dialog_);
        dialog_->setCurrentFont(font);
    }
    if (fontTextField)
        fontTextField->setFocus();
    else if (window())
        window()->setFocus();
    dialog_->show();
    dialog_->raise();
}

void KLBFontPopUpButton::fontChanged(const QFont& font) {
    // A font sized in pixels reports a point size of -1; the stored size is then left alone.
    if (!fontNameKey.empty()) defaults_.setString(fontNameKey, font.family().toStdString());
    // Always a floating-point number, also for whole sizes.
    if (!fontSizeKey.empty() && font.pointSizeF() > 0) defaults_.setDouble(fontSizeKey, font.pointSizeF());
}
