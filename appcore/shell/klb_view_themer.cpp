// SPDX-License-Identifier: MIT
#include "appcore/shell/klb_view_themer.h"

#include "appcore/shell/gw_resource_manager.h"
#include "appcore/views/klb_app_core_outline_view.h"
#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_app_core_table_view.h"
#include "appcore/views/klb_split_view_controller.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStringDecoder>
#include <QTextEdit>
#include <QTreeView>

namespace fs = std::filesystem;

namespace {

// Lists themable by this themer: the tables and outlines of the application core.
KLBThemableList* themableList(QWidget* view) {
    // Plain Qt tables and trees give null; they still receive palette, font and row height, but
    // not the selection colours kept in the list object.
    if (auto* table = qobject_cast<KLBAppCoreTableView*>(view)) return table;
    if (auto* outline = qobject_cast<KLBAppCoreOutlineView*>(view)) return outline;
    return nullptr;
}

// An invalid QColor stands for "not given" and is what the receiving fields are handed, so their
// users must test isValid before painting.
QColor given(view_color c) { return c.isSet() ? KLBViewThemer::colorFromColor(c) : QColor(); }

void setFocusRing(QWidget* view, bool on) { view->setAttribute(Qt::WA_MacShowFocusRect, on); }

// Reads a file as text, guessing its encoding (UTF-8 unless a byte-order mark says
// otherwise); nothing when it cannot be read.
std::optional<QString> readText(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Only a byte-order mark is looked for. The decoder then drops that mark from the text, so the
    // theme parser does not meet it as a first character.
    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return QString(decoder(bytes));
}

} // namespace

// Components run from 0 to 255 and Qt wants 0 to 1, so 51 becomes 0.2.
QColor KLBViewThemer::colorFromColor(view_color c) {
    return QColor::fromRgbF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
}

float KLBViewThemer::systemFontSize() {
    // Qt reports a point size of -1 for a font set in pixels; the pixel size is then used instead.
    const QFont font = QApplication::font();
    return font.pointSizeF() > 0 ? float(font.pointSizeF()) : float(font.pixelSize());
}

void KLBViewThemer::applyThemeToTableView(const view_theme& theme, QWidget* view) const {
    auto* table = qobject_cast<QAbstractItemView*>(view);
    KLBThemableList* list = themableList(view);
    // Anything but an item view is left alone. The list may be null past this point, which is why
    // its fields are guarded below.
    if (!table) return;
    const attributes& a = theme.slot[VIEW_THEME_TABLE];
    const attributes& selected = theme.slot[VIEW_THEME_TABLE_HIGHLIGHTED];
    const attributes& inactive = theme.slot[VIEW_THEME_TABLE_INACTIVE];
    // Defaults come from the application, not from the view's present palette, so colours an
    // earlier theme set do not linger when the next one leaves them out.
    const QPalette platform = QApplication::palette();

    QPalette p = table->palette();
    const QColor background = a.backgroundColor.isSet() ? colorFromColor(a.backgroundColor) : platform.color(QPalette::Base);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Window, background);
    const QColor text = given(a.foregroundColor);
    p.setColor(QPalette::Text, text.isValid() ? text : platform.color(QPalette::Text));
    table->setPalette(p);
    if (list) {
        // The list gets the colour exactly as given, possibly invalid, while the palette above got
        // the platform's colour in its place.
        list->textColor = text;
        list->highlightedTextColor = given(selected.foregroundColor);
        list->highlightedBackgroundColor = given(selected.backgroundColor);
        // A custom fill replaces the platform's highlight.
        list->customSelectionOnly = list->highlightedBackgroundColor.isValid();
        list->inactiveHighlightedTextColor = given(inactive.foregroundColor);
        list->inactiveHighlightedBackgroundColor = given(inactive.backgroundColor);
    }

    // Starting from the table's own font keeps its weight and style; only family and size are
    // replaced.
    QFont font = table->font();
    font.setFamily(a.fontName[0] ? QString::fromUtf8(a.fontName) : QApplication::font().family());
    // A fixed size wins over a scale, and a scale over the plain system size. With a 12 point
    // system font, a scale of 1.5 gives 18, while a font size of 11 gives 11 whatever the scale;
    // zero means not given.
    const float size = a.fontSize != 0 ? a.fontSize : a.fontScale != 0 ? a.fontScale * systemFontSize() : systemFontSize();
    if (size > 0) font.setPointSizeF(size);
    // A font that does not exist leaves the font as it was.
    if (!a.fontName[0] || QFontDatabase::hasFamily(font.family())) table->setFont(font);

    // Measured from the table's font after setFont, so a refused font is not counted. A font 16
    // high gives rows of 19; a given height loses its fraction, 20.7 becoming 20.
    const int rowHeight = a.rowHeight != 0 ? int(a.rowHeight) : QFontMetrics(table->font()).height() + 3;
    // Tree views have no vertical header, so the row height reaches table views only.
    if (auto* tableView = qobject_cast<QTableView*>(view)) tableView->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Qt's item views have no such spacing setting, so it is kept as a dynamic property, 3 by 2
    // unless given. A padding of zero counts as not given and cannot ask for no spacing.
    table->setProperty("KLBIntercellSpacing",
                       QSizeF(a.horizontalPadding != 0 ? a.horizontalPadding : 3, a.verticalPadding != 0 ? a.verticalPadding : 2));

    // The border belongs to the frame the SQLite views' surroundings put around the list.
    if (auto* frame = qobject_cast<QFrame*>(table->parentWidget()); frame && !qobject_cast<QAbstractScrollArea*>(frame)) {
        // Scroll areas are QFrames as well; the test above excludes them, so a list placed
        // directly inside one does not change that area's border.
        frame->setFrameShape(a.drawBorder ? QFrame::Box : QFrame::NoFrame);
    }
    setFocusRing(table, a.drawFocusRing);
    // Items are painted on the viewport, so that is the widget to refresh, not the table around
    // it.
    table->viewport()->update();
}

void KLBViewThemer::applyThemeToTextView(const view_theme& theme, QWidget* view) const {
    const attributes& a = theme.slot[VIEW_THEME_TEXT];
    const QPalette platform = QApplication::palette();
    QPalette p = view->palette();
    // Colours not given keep the view's own.
    if (a.backgroundColor.isSet()) p.setColor(QPalette::Base, colorFromColor(a.backgroundColor));
    if (a.foregroundColor.isSet()) p.setColor(QPalette::Text, colorFromColor(a.foregroundColor));
    // Unlike the two colours above, a missing highlight goes back to the platform's, not to what
    // the view had.
    p.setColor(QPalette::Highlight, a.selectionBackgroundColor.isSet() ? colorFromColor(a.selectionBackgroundColor)
                                                                       : platform.color(QPalette::Highlight));
    // The fallback reads the text colour from p after the theme may have changed it, so selected
    // text keeps its ordinary colour. Moving this above the text line would pick up the old one.
    p.setColor(QPalette::HighlightedText, a.selectionForegroundColor.isSet()
                                              ? colorFromColor(a.selectionForegroundColor)
                                              : p.color(QPalette::Text));
    view->setPalette(p);
    // Qt draws the caret in the text colour; the wanted colour is kept for a text view
    // that paints its own.
    view->setProperty("KLBInsertionPointColor", a.caretColor.isSet() ? colorFromColor(a.caretColor) : QColor(Qt::black));
}

void KLBViewThemer::applyThemeToSearchField(const view_theme& theme, KLBAppCoreSearchField* field) const {
    const attributes& a = theme.slot[VIEW_THEME_SEARCH_FIELD];
    const QPalette platform = QApplication::palette();
    field->setCustomBackgroundColor(given(a.backgroundColor));
    QPalette p = field->palette();
    // The fallback here is the platform's button text colour, where tables fall back to the
    // ordinary text colour.
    p.setColor(QPalette::Text, a.foregroundColor.isSet() ? colorFromColor(a.foregroundColor)
                                                         : platform.color(QPalette::ButtonText));
    field->setPalette(p);
    field->customSelectionBackgroundColor = given(a.selectionBackgroundColor);
    field->customSelectionForegroundColor = given(a.selectionForegroundColor);
    field->customInsertionPointColor = given(a.caretColor);
    setFocusRing(field, a.drawFocusRing);
}

// Walks the widget tree and themes the first kind it recognises on each branch. Containers are
// tested first, then lists, text views and search fields, each returning at once so that their
// inner widgets are not themed separately. An unrecognised widget is only passed through to its
// children and keeps its own look.
void KLBViewThemer::applyThemeToView(const view_theme* theme, QWidget* view) const {
    if (!theme || !view) return;
    if (auto* split = qobject_cast<QSplitter*>(view)) {
        // Only the split views this framework controls are entered.
        if (qobject_cast<KLBSplitViewController*>(split))
            for (int i = 0; i < split->count(); ++i) applyThemeToView(theme, split->widget(i));
        // Returns for both sorts of splitter; otherwise the loop at the end would enter the
        // foreign ones through their children.
        return;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(view)) {
        // An empty scroll area has no widget, and the null test at the top ends the recursion
        // there.
        applyThemeToView(theme, scroll->widget());
        return;
    }
    if (themableList(view) || qobject_cast<QTableView*>(view) || qobject_cast<QTreeView*>(view)) {
        applyThemeToTableView(*theme, view);
        return;
    }
    if (qobject_cast<QTextEdit*>(view) || qobject_cast<QPlainTextEdit*>(view)) {
        applyThemeToTextView(*theme, view);
        return;
    }
    if (auto* field = qobject_cast<KLBAppCoreSearchField*>(view)) {
        applyThemeToSearchField(*theme, field);
        return;
    }
    // Direct children only, because the recursion goes deeper by itself. A full search would visit
    // descendants repeatedly and reach inside the widgets that returned early above.
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) applyThemeToView(theme, child);
}

// Themes the window's own background and then each child through applyThemeToView. A widget that
// is not a top-level window is left untouched, children included.
void KLBViewThemer::applyThemeToWindow(const view_theme* theme, QWidget* window) const {
    if (!theme || !window || !window->isWindow()) return;
    // Light wins when a theme sets both flags; with neither, the property holds a null string.
    window->setProperty("KLBAppearance", theme->lightWindow  ? QStringLiteral("light")
                                         : theme->darkWindow ? QStringLiteral("dark")
                                                             : QString());
    const attributes& a = theme->slot[VIEW_THEME_WINDOW];
    QPalette p = window->palette();
    p.setColor(QPalette::Window, a.backgroundColor.isSet() ? colorFromColor(a.backgroundColor)
                                                           : QApplication::palette().color(QPalette::Window));
    window->setPalette(p);
    window->setProperty("KLBTransparentTitlebar", theme->transparentTitlebar);
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) applyThemeToView(theme, child);
}

// The result tells whether the text parsed as a theme, not whether anything was themed: a null
// view still gives true. The theme is freed on return, so nothing applied may keep a pointer into
// it.
bool KLBViewThemer::applyThemeFromString(const QString& json, QWidget* view) const {
    ViewThemePtr theme(view_theme_from_string(json.toUtf8().constData()));
    if (!theme) return false;
    applyThemeToView(theme.get(), view);
    return true;
}

bool KLBViewThemer::applyThemeFromURL(const fs::path& path, QWidget* view) const {
    auto text = readText(path);
    return text && applyThemeFromString(*text, view);
}

std::optional<fs::path> KLBViewThemer::filePathForTheme(const QString& name) const {
    // Without a resource manager no name resolves, so the named variants answer false and change
    // nothing.
    return resources_ ? resources_->filePathForTheme(name) : std::nullopt;
}

// The named variants chain name to path, path to text and text to theme. The first step that fails
// answers false before the view is touched.
bool KLBViewThemer::applyThemeNamed(const QString& name, QWidget* view) const {
    auto path = filePathForTheme(name);
    return path && applyThemeFromURL(*path, view);
}

// Differs from applyThemeFromString only in starting at a window, so it also sets the background,
// appearance and title bar properties.
bool KLBViewThemer::applyThemeFromStringToWindow(const QString& json, QWidget* window) const {
    ViewThemePtr theme(view_theme_from_string(json.toUtf8().constData()));
    if (!theme) return false;
    applyThemeToWindow(theme.get(), window);
    return true;
}

bool KLBViewThemer::applyThemeFromURLToWindow(const fs::path& path, QWidget* window) const {
    auto text = readText(path);
    return text && applyThemeFromStringToWindow(*text, window);
}

bool KLBViewThemer::applyThemeNamedToWindow(const QString& name, QWidget* window) const {
    auto path = filePathForTheme(name);
    return path && applyThemeFromURLToWindow(*path, window);
}
