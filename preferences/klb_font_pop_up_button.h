// SPDX-License-Identifier: MIT
// A pop-up of font family names whose last item, "Other…", opens the font dialog.
// Choosing a listed family stores its name under `fontNameKey`; each change made in
// the font dialog stores the family under `fontNameKey` and the point size, as a
// floating-point number, under `fontSizeKey`. The control keeps no choice of its own:
// its owner binds the selected index where it wants the choice remembered.
#pragma once

#include "platform/user_defaults.h"

#include <QComboBox>
#include <QFontDialog>
#include <QPointer>
#include <QStringList>

#include <string>

class QLineEdit;

class KLBFontPopUpButton : public QComboBox {
    Q_OBJECT
public:
    static inline const QString kOtherTitle = QStringLiteral("Other\u2026");

    explicit KLBFontPopUpButton(platform::UserDefaults& defaults, QWidget* parent = nullptr);
    ~KLBFontPopUpButton() override;

    // Insert before "Other…", which so stays last.
    void addItemWithTitle(const QString& title);
    void addItemsWithTitles(const QStringList& titles);
    // Plain insertion: an index past "Other…" puts the item after it.
    void insertItemWithTitle(const QString& title, int index) { insertItem(index, title); }

    std::string fontNameKey;
    std::string fontSizeKey;
    // Given the focus when the font dialog opens (may be null).
    QPointer<QLineEdit> fontTextField;

    // The action of a chosen item.
    void fontSelectionChanged();
    // Opens the font dialog on the stored font; its changes go to fontChanged.
    void changeFont();
    void fontChanged(const QFont& font);
    // The dialog once opened (it is kept and reused).
    QFontDialog* fontDialog() const { return dialog_; }

private:
    platform::UserDefaults& defaults_;
    QPointer<QFontDialog> dialog_;
};
