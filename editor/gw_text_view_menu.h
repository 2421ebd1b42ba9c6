// SPDX-License-Identifier: MIT
// The editing menus: the Format and View menus, five submenus of the Edit menu and the
// copies of the editing items in the editor's context menu. No item has a target: an
// item's objectName names the action it sends, and the action goes to the first object
// on the way from the window's focus widget up its parents that has an invokable method
// of that name (taking nothing, or the item), a responder chain. The object's
// `validateUserInterfaceItem(QAction*)`, when it has one, enables the item and sets its
// check mark each time the menu opens and again before the action is sent.
//
// One builder per window (each window has its menu bar); the bar's menus are built at
// the first `configureMenuBar` and left alone after. Main thread only.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string_view>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class GWTextViewMenu : public QObject {
    Q_OBJECT
public:
    explicit GWTextViewMenu(QObject* parent = nullptr);

    // The title shown for a string-table key: without a table the key reads as English,
    // its "menu.item." or "menu.submenu." (or "menu.") prefix dropped.
    static QString localizedTitle(std::string_view key);

    // Fills the bar's menus found by objectName: "menu.Format" and "menu.View" are
    // emptied and filled, "menu.Edit" keeps its items and gains its five submenus at
    // positions 5, 7, 9, 10 and 11. A missing menu leaves its part undone. Once.
    void configureMenuBar(QMenuBar* bar);
    bool menuBarConfigured() const { return menuBarConfigured_; }
    // Appends the copies of the editing items to a context menu of `view` (once per menu).
    void updateMenu(QMenu* menu, QWidget* view);

    // An item sending `action` (the method's name) to the responder chain that starts
    // where `start` says when it is triggered; keys in Qt's names (Cmd is Ctrl, Opt Alt,
    // Ctrl Meta).
    static QAction* addItem(QMenu* menu, std::string_view titleKey, const char* action, QKeySequence key,
                            std::function<QWidget*()> start);
    // Validates every item of `menu` (and its submenus) when it opens.
    static void validateOnShow(QMenu* menu, std::function<QWidget*()> start);
    // The first object from `start` up its parents that answers `action`.
    static QObject* responderFor(const QString& action, QWidget* start);
    // Enabling (and check mark) of an item for the chain from `start`.
    static bool validate(QAction* item, QWidget* start);
    // Sends the item's action along the chain; false when nothing answered or the
    // answering object disabled it.
    static bool sendAction(QAction* item, QWidget* start);

    // The items the context menu copies, once the bar is built (null before).
    QAction* CleanupSubmenuItem = nullptr;
    QAction* criticHighlight = nullptr;
    QAction* criticAddition = nullptr;
    QAction* criticComment = nullptr;
    QAction* criticDeletion = nullptr;
    QAction* criticSubstitution = nullptr;
    QAction* CriticMarkupSubmenuItem = nullptr;
    QAction* ConvertSelectionSubmenuItem = nullptr;
    QAction* listToggleItem = nullptr;
    QAction* convertListIndentSpace = nullptr;
    QAction* convertListIndentTab = nullptr;
    // Their submenus are filled by whoever owns the themes and style sheets.
    QAction* themeMenuItem = nullptr;
    QAction* cssMenuItem = nullptr;
    QAction* trackChangesItem = nullptr;
    QAction* CopyAsSubmenuItem = nullptr;
    QAction* PasteAsSubmenuItem = nullptr;
    QAction* AdjustLinesSubmenuItem = nullptr;

signals:
    // The context menu's copies of Theme and Preview CSS, for their owners to fill.
    void contextThemeMenuItemAdded(QAction* item);
    void contextCssMenuItemAdded(QAction* item);

private:
    void buildFormatMenu(QMenu* format);
    void buildViewMenu(QMenu* view);
    void buildEditSubmenus(QMenu* edit);
    QWidget* firstResponder() const;

    QPointer<QMenuBar> bar_;
    bool menuBarConfigured_ = false;
};
