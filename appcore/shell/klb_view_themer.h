// SPDX-License-Identifier: MIT
// Applies a view theme to a window or a tree of widgets: the themable lists get their
// colours, font, row height and border, text views their colours, caret and selection,
// search fields theirs, windows their background. Every apply reads the file afresh
// and keeps nothing. Main thread only.
//
// Qt stand-ins: colours go into the widgets' palettes; the appearance a theme asks of
// a window ("lightWindow", "darkWindow") and a transparent title bar are recorded as
// the window's properties "KLBAppearance" ("light", "dark" or empty) and
// "KLBTransparentTitlebar", for the window code that can honour them; the focus ring is
// Qt::WA_MacShowFocusRect; intercell spacing is the property "KLBIntercellSpacing".
#pragma once

#include "appcore/shell/view_theme.h"

#include <QColor>
#include <QString>

#include <filesystem>

class QWidget;
class QTextEdit;
class QPlainTextEdit;
class KLBAppCoreSearchField;
class GWResourceManager;

class KLBViewThemer {
public:
    // `resources` answers theme names (may be null: named themes are then not found).
    explicit KLBViewThemer(const GWResourceManager* resources = nullptr) : resources_(resources) {}

    static QColor colorFromColor(view_color color);

    void applyThemeToTableView(const view_theme& theme, QWidget* table) const;
    void applyThemeToTextView(const view_theme& theme, QWidget* textView) const;
    void applyThemeToSearchField(const view_theme& theme, KLBAppCoreSearchField* field) const;
    void applyThemeToView(const view_theme* theme, QWidget* view) const;
    void applyThemeToWindow(const view_theme* theme, QWidget* window) const;

    bool applyThemeFromString(const QString& json, QWidget* view) const;
    bool applyThemeFromURL(const std::filesystem::path& path, QWidget* view) const;
    bool applyThemeNamed(const QString& name, QWidget* view) const;
    bool applyThemeFromStringToWindow(const QString& json, QWidget* window) const;
    bool applyThemeFromURLToWindow(const std::filesystem::path& path, QWidget* window) const;
    bool applyThemeNamedToWindow(const QString& name, QWidget* window) const;
    std::optional<std::filesystem::path> filePathForTheme(const QString& name) const;

    // The size used when a theme names neither a size nor a scale.
    static float systemFontSize();

private:
    const GWResourceManager* resources_;
};
