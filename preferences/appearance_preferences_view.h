// SPDX-License-Identifier: MIT
// The Appearance pane: how notes look in the editor (theme and print theme, zoom,
// spacing, alignment, direction, font, paddings, line length, elastic tab width and
// typewriter height). The theme pop-ups are filled and answered by the resource
// manager; the font pop-up writes the font name and size itself.
#pragma once

#include "preferences/preference_pane_view.h"

class KLBFontPopUpButton;
class QComboBox;
class QLineEdit;

namespace preferences {

class AppearancePreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    // The font families offered before "Other…", shown as they stand.
    static inline const QStringList kFontFamilies = {
        QStringLiteral("Atkinson Hyperlegible"), QStringLiteral("Avenir"),      QStringLiteral("Cambay"),
        QStringLiteral("OpenDyslexic3"),         QStringLiteral("SF Pro Text"), QStringLiteral("Taviraj"),
        QStringLiteral("Zilla Slab")};

    explicit AppearancePreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();

    QComboBox* themeButton() const { return themeButton_; }
    QComboBox* printThemeButton() const { return printThemeButton_; }
    KLBFontPopUpButton* fontButton() const { return fontButton_; }
    QLineEdit* defaultFontNameTextField() const { return defaultFontNameTextField_; }

private:
    QComboBox* themeButton_ = nullptr;
    QComboBox* printThemeButton_ = nullptr;
    KLBFontPopUpButton* fontButton_ = nullptr;
    QLineEdit* defaultFontNameTextField_ = nullptr;
    std::vector<platform::UserDefaults::Observation> themeObservations_;
};

} // namespace preferences
