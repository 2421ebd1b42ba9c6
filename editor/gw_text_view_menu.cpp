// SPDX-License-Identifier: MIT
#include "editor/gw_text_view_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QShortcut>
#include <QWidget>

namespace {

// Platform names of the modifiers: Command is Ctrl here, Option Alt, Control Meta.
constexpr auto Cmd = Qt::CTRL;
constexpr auto Opt = Qt::ALT;
constexpr auto Ctl = Qt::META;
constexpr auto Shift = Qt::SHIFT;

// Marks the items made here: only they are validated (others in the same menus keep
// their owners' state).
constexpr char kSendsAction[] = "sendsAction";

// Set on a menu once its context items are added, so a second call adds nothing.
constexpr char kContextConfigured[] = "contextMenuConfigured";

// One row of a menu table. A hidden row exists for its key alone, giving a second shortcut to an
// action that another row shows.
struct Item {
    const char* titleKey; // nullptr: separator
    const char* action;   // nullptr: a submenu (or an item whose submenu others fill)
    QKeySequence key;
    bool hidden = false;
};

QByteArray methodName(const QString& action) { return action.toLatin1(); }

// Qt's indexOfMethod compares full signatures and finds only methods known to the meta-object,
// such as slots and invokables. An action method must therefore take either nothing or one
// QAction*.
bool answers(const QObject* o, const QByteArray& name) {
    const QMetaObject* meta = o->metaObject();
    return meta->indexOfMethod(name + "()") >= 0 || meta->indexOfMethod(name + "(QAction*)") >= 0;
}

// The key doubles as the menu's object name, which copyItem carries over to copies. The menu is
// owned by the parent but not yet shown in it: callers still have to add or insert it.
QMenu* submenu(QMenu* parent, std::string_view titleKey) {
    auto* menu = new QMenu(GWTextViewMenu::localizedTitle(titleKey), parent);
    menu->setObjectName(QString::fromUtf8(titleKey.data(), qsizetype(titleKey.size())));
    menu->menuAction()->setProperty("titleKey", menu->objectName());
    return menu;
}

// Rows become actions in table order. The start function is copied into each action and called
// only when the action is triggered, so it finds the widget that has the focus then.
void addItems(QMenu* menu, std::initializer_list<Item> items, const std::function<QWidget*()>& start) {
    for (const Item& item : items) {
        if (!item.titleKey) {
            menu->addSeparator();
            continue;
        }
        QAction* action = GWTextViewMenu::addItem(menu, item.titleKey, item.action, item.key, start);
        action->setVisible(!item.hidden);
    }
}

// A copy of an item (and of its submenu) for a context menu, sending to `view`.
QAction* copyItem(const QAction* item, QMenu* into, QWidget* view) {
    // Submenus are copied recursively, with the children they hold at this moment; later changes
    // to the source don't reach the copy.
    if (item->isSeparator()) return into->addSeparator();
    // The menu may outlive the view. The QPointer then yields null, responderFor finds no one and
    // the item sends nothing.
    const auto start = [v = QPointer<QWidget>(view)]() -> QWidget* { return v.data(); };
    if (const QMenu* source = item->menu()) {
        auto* copy = new QMenu(source->title(), into);
        copy->setObjectName(source->objectName());
        copy->menuAction()->setProperty("titleKey", source->objectName());
        for (const QAction* child : source->actions())
            copyItem(child, copy, view);
        // Each copied submenu needs its own validation, since aboutToShow is emitted per menu.
        GWTextViewMenu::validateOnShow(copy, start);
        into->addMenu(copy);
        return copy->menuAction();
    }
    // The action is passed as null because the object name, which holds it, is copied on the next
    // line. The text is copied too, in case the source no longer shows the title made from its
    // key.
    QAction* copy = GWTextViewMenu::addItem(into, item->property("titleKey").toString().toStdString(),
                                            nullptr, item->shortcut(), start);
    copy->setObjectName(item->objectName());
    copy->setText(item->text());
    copy->setVisible(item->isVisible());
    return copy;
}

} // namespace

GWTextViewMenu::GWTextViewMenu(QObject* parent) : QObject(parent) {}

// Strips the first matching prefix. The longer ones must come first: "menu.item.Bold" gives
// "Bold", but would give "item.Bold" if "menu." were tried before. A key without a prefix is
// returned whole.
QString GWTextViewMenu::localizedTitle(std::string_view key) {
    for (std::string_view prefix : {"menu.item.", "menu.submenu.", "menu."}) {
        if (key.substr(0, prefix.size()) == prefix) {
            key.remove_prefix(prefix.size());
            break;
        }
    }
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// The object name carries the method to call, and the item finds its receiver only when triggered.
// With a null action the name stays empty, and the item sends nothing until a name is set.
QAction* GWTextViewMenu::addItem(QMenu* menu, std::string_view titleKey, const char* action, QKeySequence key,
                                 std::function<QWidget*()> start) {
    auto* item = new QAction(localizedTitle(titleKey), menu);
    item->setProperty(kSendsAction, true);
    item->setProperty("titleKey", QString::fromUtf8(titleKey.data(), qsizetype(titleKey.size())));
    if (action) item->setObjectName(QString::fromLatin1(action));
    item->setShortcut(key);
    // Platforms may hide shortcuts in context menus by default; this asks for them to be shown.
    item->setShortcutVisibleInContextMenu(true);
    // The item is also the connection's context object, so the connection ends with it.
    QObject::connect(item, &QAction::triggered, item, [item, start = std::move(start)] {
        sendAction(item, start ? start() : nullptr);
    });
    menu->addAction(item);
    return item;
}

// Climbs from the start widget through its QObject parents and returns the first object that has
// the method, so a focused editor is asked before its window. An empty name or a null start gives
// null.
QObject* GWTextViewMenu::responderFor(const QString& action, QWidget* start) {
    if (action.isEmpty()) return nullptr;
    const QByteArray name = methodName(action);
    for (QObject* o = start; o; o = o->parent())
        if (answers(o, name)) return o;
    return nullptr;
}

// An item is enabled if some responder has its method and that responder doesn't object. The veto
// is optional: without a validateUserInterfaceItem(QAction*) method the item stays enabled.
bool GWTextViewMenu::validate(QAction* item, QWidget* start) {
    if (item->menu()) return true; // a submenu opens whatever its items say
    QObject* responder = responderFor(item->objectName(), start);
    if (!responder) return false;
    bool enabled = true;
    if (responder->metaObject()->indexOfMethod("validateUserInterfaceItem(QAction*)") >= 0)
        QMetaObject::invokeMethod(responder, "validateUserInterfaceItem", Q_RETURN_ARG(bool, enabled),
                                  Q_ARG(QAction*, item));
    return enabled;
}

// Returns false if nothing was sent. Validating here matters because a shortcut arrives without
// the menu having been shown, so the item's enabled state may say nothing about the present focus.
bool GWTextViewMenu::sendAction(QAction* item, QWidget* start) {
    if (!item || !validate(item, start)) return false;
    QObject* responder = responderFor(item->objectName(), start);
    const QByteArray name = methodName(item->objectName());
    // The form that takes the item is preferred, because several items can share one method and
    // the receiver can then tell which was chosen.
    if (responder->metaObject()->indexOfMethod(name + "(QAction*)") >= 0)
        return QMetaObject::invokeMethod(responder, name.constData(), Q_ARG(QAction*, item));
    return QMetaObject::invokeMethod(responder, name.constData());
}

// Greys out items when the menu opens. The property keeps a second call from connecting the
// handlers twice, which also means that the first start function given stays in force.
void GWTextViewMenu::validateOnShow(QMenu* menu, std::function<QWidget*()> start) {
    if (!menu || menu->property("validatesItems").toBool()) return;
    menu->setProperty("validatesItems", true);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, start] {
        QWidget* from = start ? start() : nullptr;
        for (QAction* item : menu->actions())
            if (item->property(kSendsAction).toBool()) item->setEnabled(validate(item, from));
    });
    // Closed, every item is enabled again so that its key reaches sendAction, which
    // validates once more before sending.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* item : menu->actions())
            if (item->property(kSendsAction).toBool()) item->setEnabled(true);
    });
}

// The window remembers its focus widget while the menu is open, so actions go to the widget being
// edited. With nothing focused the window itself starts the search, and without a menu bar the
// result is null.
QWidget* GWTextViewMenu::firstResponder() const {
    if (!bar_) return nullptr;
    QWidget* window = bar_->window();
    QWidget* focus = window ? window->focusWidget() : nullptr;
    return focus ? focus : window;
}

// Fills the menus found by object name among the bar's direct children and skips absent ones. It
// works once: a menu added to the bar after this call is not filled by a later one.
void GWTextViewMenu::configureMenuBar(QMenuBar* bar) {
    if (menuBarConfigured_ || !bar) return;
    // Must be set before the menus are built, as buildEditSubmenus looks up the window through it
    // for its extra shortcuts.
    bar_ = bar;
    if (auto* format = bar->findChild<QMenu*>(QStringLiteral("menu.Format"), Qt::FindDirectChildrenOnly))
        buildFormatMenu(format);
    if (auto* view = bar->findChild<QMenu*>(QStringLiteral("menu.View"), Qt::FindDirectChildrenOnly))
        buildViewMenu(view);
    if (auto* edit = bar->findChild<QMenu*>(QStringLiteral("menu.Edit"), Qt::FindDirectChildrenOnly))
        buildEditSubmenus(edit);
    menuBarConfigured_ = true;
}

// Replaces the menu's whole content. The actions kept in members are the ones updateMenu later
// copies into context menus, so a new item shows up there only if it is kept and listed there as
// well.
void GWTextViewMenu::buildFormatMenu(QMenu* format) {
    format->clear();
    const auto start = [this] { return firstResponder(); };
    addItems(format, {{"menu.item.Bold", "addStrong", Cmd | Qt::Key_B}, {"menu.item.Italic", "addEmphasis", Cmd | Qt::Key_I}},
             start);
    QMenu* text = submenu(format, "menu.submenu.Text");
    // These four rows share one method, so only the item handed over by sendAction tells the
    // alignments apart.
    addItems(text,
             {{"menu.item.Align Left", "selectTextAlignment", Cmd | Qt::Key_BraceLeft},
              {"menu.item.Center", "selectTextAlignment", Cmd | Qt::Key_Bar},
              {"menu.item.Justify", "selectTextAlignment", {}},
              {"menu.item.Align Right", "selectTextAlignment", Cmd | Qt::Key_BraceRight}},
             start);
    format->addMenu(text);
    QMenu* cleanup = submenu(format, "menu.submenu.Cleanup");
    addItems(cleanup,
             {{"menu.item.Selected HTML Entities", "cleanupHTMLEntities", {}},
              {"menu.item.Selected List(s)", "cleanupLists", {}},
              {"menu.item.Selected Metadata", "cleanupMetadata", {}},
              {"menu.item.Selected Paragraph(s)", "cleanupParagraphs", {}},
              {"menu.item.Selected \"Smart Typography\"", "cleanupSmartTypography", {}},
              {"menu.item.Selected Table(s)", "cleanupTables", {}},
              {nullptr, nullptr, {}},
              {"menu.item.Full Cleanup", "cleanupFull", {}}},
             start);
    // addMenu returns the submenu's own action; through its menu() copyItem reaches the children.
    CleanupSubmenuItem = format->addMenu(cleanup);
    format->addSeparator();
    criticHighlight = addItem(format, "menu.item.Highlight Selection for CriticMarkup", "applyCriticMarkupHighlight", {}, start);
    criticAddition = addItem(format, "menu.item.Insert CriticMarkup Addition", "applyCriticMarkupAddition", {}, start);
    criticComment = addItem(format, "menu.item.Insert CriticMarkup Comment", "applyCriticMarkupComment", {}, start);
    criticDeletion = addItem(format, "menu.item.Insert CriticMarkup Deletion", "applyCriticMarkupDeletion", {}, start);
    criticSubstitution =
        addItem(format, "menu.item.Insert CriticMarkup Substitution", "applyCriticMarkupSubstitution", {}, start);
    QMenu* changes = submenu(format, "menu.submenu.CriticMarkup Changes");
    addItems(changes,
             {{"menu.item.Accept Selected Change(s)", "acceptCriticMarkupChange", Cmd | Opt | Ctl | Qt::Key_A},
              {"menu.item.Reject Selected Change(s)", "rejectCriticMarkupChange", Cmd | Opt | Ctl | Qt::Key_R},
              {nullptr, nullptr, {}},
              {"menu.item.Move Selection to Previous Change", "selectPreviousCriticMarkupChange",
               Cmd | Opt | Ctl | Qt::Key_P},
              {"menu.item.Move Selection to Next Change", "selectNextCriticMarkupChange", Cmd | Opt | Ctl | Qt::Key_N}},
             start);
    CriticMarkupSubmenuItem = format->addMenu(changes);
    format->addSeparator();
    addItems(format,
             {{"menu.item.Apply Lower Case to Selection", "lowerCase", {}},
              {"menu.item.Apply Sentence Case to Selection", "sentenceCase", {}},
              {"menu.item.Apply Title Case to Selection", "titleCase", {}},
              {"menu.item.Apply Upper Case to Selection", "upperCase", {}},
              {nullptr, nullptr, {}},
              {"menu.item.Make Link from Selection", "makeLink", Cmd | Qt::Key_K}},
             start);
    QMenu* convert = submenu(format, "menu.submenu.Convert Selection To");
    addItems(convert,
             {{"menu.item.Convert to ATX Header", "convertRangeToATX", {}},
              {"menu.item.Convert to Blockquote", "convertRangeToBlockquote", {}},
              {"menu.item.Convert to Bulleted List", "convertRangeToBulletedList", {}},
              {"menu.item.Convert to Enumerated List", "convertRangeToEnumeratedList", {}},
              {"menu.item.Convert to Fenced Code Block", "convertRangeToFencedBlock", {}},
              {"menu.item.Convert to Regular Text", "convertRangeToPlainText", {}}},
             start);
    ConvertSelectionSubmenuItem = format->addMenu(convert);
    listToggleItem = addItem(format, "menu.item.Toggle List Type", "toggleListType", Cmd | Ctl | Qt::Key_L, start);
    convertListIndentSpace =
        addItem(format, "menu.item.Convert List Indent to Space", "convertListIndentToSpace", {}, start);
    convertListIndentTab = addItem(format, "menu.item.Convert List Indent to Tab", "convertListIndentToTab", {}, start);
    // Each submenu is listed besides the Format menu itself, because showing a parent validates
    // only the parent's direct items.
    for (QMenu* menu : {format, text, cleanup, changes, convert})
        validateOnShow(menu, start);
}

// Clears the menu and rebuilds it in display order, so the calls below must stay in the order in
// which the items should appear.
void GWTextViewMenu::buildViewMenu(QMenu* view) {
    view->clear();
    const auto start = [this] { return firstResponder(); };
    addItems(view,
             {{"menu.item.Toggle Info", "toggleInfo", Cmd | Shift | Qt::Key_I},
              {"menu.item.Enable Marked Streaming Preview", "toggleStreamingPreview", {}},
              {nullptr, nullptr, {}},
              {"menu.item.Typewriter mode", "toggleTypewriterMode", Cmd | Ctl | Qt::Key_T},
              {"menu.item.Auto Zoom", "toggleAutoZoom", Cmd | Shift | Qt::Key_A}},
             start);
    QMenu* zoom = submenu(view, "menu.submenu.Zoom");
    addItems(zoom,
             {{"menu.item.Zoom Editor In", "zoomEditorIn", Cmd | Qt::Key_Equal},
              {"menu.item.Zoom Editor Out", "zoomEditorOut", Cmd | Qt::Key_Minus},
              {"menu.item.Default Editor Zoom", "zoomEditorDefault", Cmd | Qt::Key_0}},
             start);
    view->addMenu(zoom);
    addItems(view,
             {{nullptr, nullptr, {}},
              {"menu.item.Show Line Numbers", "toggleShowLineNumbers", Cmd | Shift | Qt::Key_L},
              {"menu.item.Show Paragraph Numbers", "toggleShowParagraphNumbers", Cmd | Opt | Shift | Qt::Key_L},
              {nullptr, nullptr, {}},
              {"menu.item.Syntax Highlighting", "toggleSyntaxHighlighting", {}}},
             start);
    // The theme and CSS submenus get no items here. Their actions are kept so that updateMenu can
    // copy them and announce the copies.
    QMenu* theme = submenu(view, "menu.item.Theme");
    themeMenuItem = view->addMenu(theme);
    QMenu* css = submenu(view, "menu.item.Preview CSS");
    cssMenuItem = view->addMenu(css);
    addItems(view,
             {{nullptr, nullptr, {}},
              {"menu.item.Show Invisible Characters", "toggleShowInvisibles", Cmd | Opt | Qt::Key_I},
              {"menu.item.Show Linebreaks", "toggleShowLineBreaks", {}},
              {nullptr, nullptr, {}}},
             start);
    trackChangesItem = addItem(view, "menu.item.Track Changes", "toggleChangeTracking", Cmd | Opt | Ctl | Qt::Key_X, start);
    addItem(view, "menu.item.Enter Full Screen", "toggleFullScreen", Cmd | Ctl | Qt::Key_F, start);
    // The theme and CSS menus are left out, as they hold no items made by addItem, the only ones
    // validation touches.
    for (QMenu* menu : {view, zoom})
        validateOnShow(menu, start);
}

// Unlike Format and View, this menu keeps its own items, and the submenus are placed among them.
void GWTextViewMenu::buildEditSubmenus(QMenu* edit) {
    const auto start = [this] { return firstResponder(); };
    // Positions count separators and the submenus already inserted, so the order of the calls
    // matters. With eight items at first, 5 puts Copy As before the sixth, 7 puts Paste As before
    // the seventh, and 9, 10 and 11 put the last three in a row before the eighth. A position past
    // the end appends.
    const auto insertAt = [edit](int position, QMenu* menu) {
        const QList<QAction*> items = edit->actions();
        QAction* before = position < items.size() ? items.at(position) : nullptr;
        return edit->insertMenu(before, menu);
    };
    QMenu* copyAs = submenu(edit, "menu.submenu.Copy As");
    addItems(copyAs,
             {{"menu.item.Copy As HTML", "orvExportRangetoHTML", Cmd | Shift | Qt::Key_C},
              {"menu.item.Copy As LaTeX", "orvExportRangetoLaTeX", Cmd | Opt | Qt::Key_C}},
             start);
    CopyAsSubmenuItem = insertAt(5, copyAs);
    QMenu* pasteAs = submenu(edit, "menu.submenu.Paste As");
    addItems(pasteAs,
             {{"menu.item.Paste As Blockquote", "pasteasBlockquoteInRange", {}},
              {"menu.item.Paste As Bulleted List", "pasteasBulletedListInRange", {}},
              {"menu.item.Paste As Enumerated List", "pasteasEnumeratedListInRange", {}},
              {"menu.item.Paste As Table", "pasteasTableInRange", {}},
              {"menu.item.Paste As Table Rows", "pasteasTableRowsInRange", {}}},
             start);
    PasteAsSubmenuItem = insertAt(7, pasteAs);
    QMenu* adjust = submenu(edit, "menu.submenu.Adjust Selected Line(s)");
    addItems(adjust,
             {{"menu.item.Decrease ATX Header Level", "decreaseATXLevel", Cmd | Opt | Shift | Qt::Key_BracketLeft},
              {"menu.item.Increase ATX Header Level", "increaseATXLevel", Cmd | Opt | Shift | Qt::Key_BracketRight}},
             start);
    AdjustLinesSubmenuItem = insertAt(9, adjust);
    QMenu* selection = submenu(edit, "menu.submenu.Selection");
    addItems(selection,
             {{"menu.item.Select All", "selectAll", Cmd | Qt::Key_A},
              {"menu.item.Increase Selection", "increaseSelection", Cmd | Opt | Qt::Key_Up},
              {"menu.item.Decrease Selection", "decreaseSelection", Cmd | Opt | Qt::Key_Down},
              {nullptr, nullptr, {}},
              {"menu.item.Move to Next Paragraph", "selectNextParagraph", Opt | Ctl | Qt::Key_Down},
              {"menu.item.Move to Previous Paragraph", "selectPreviousParagraph", Opt | Ctl | Qt::Key_Up},
              {nullptr, nullptr, {}},
              {"menu.item.Move to Next Header", "selectNextHeader", Cmd | Opt | Ctl | Qt::Key_Down},
              {"menu.item.Move to Previous Header", "selectPreviousHeader", Cmd | Opt | Ctl | Qt::Key_Up}},
             start);
    // The returned action isn't kept, so neither this submenu nor the next is offered in context
    // menus.
    insertAt(10, selection);
    QMenu* move = submenu(edit, "menu.submenu.Move Selected Text");
    addItems(move,
             {{"menu.item.Shift Left", "shiftLeft", Cmd | Qt::Key_BracketLeft},
              {"menu.item.Shift Left", "shiftLeft", Cmd | Ctl | Qt::Key_Left, true},
              {"menu.item.Shift Right", "shiftRight", Cmd | Qt::Key_BracketRight},
              {"menu.item.Shift Right", "shiftRight", Cmd | Ctl | Qt::Key_Right, true},
              {"menu.item.Shift Up", "shiftUp", Cmd | Ctl | Qt::Key_Up},
              {"menu.item.Shift Down", "shiftDown", Cmd | Ctl | Qt::Key_Down}},
             start);
    insertAt(11, move);
    // A hidden item's key stays active: an invisible action takes no keys here, so the
    // window holds a shortcut that sends the same item.
    if (QWidget* window = bar_ ? bar_->window() : nullptr) {
        for (QAction* item : move->actions()) {
            // Visible items answer to their own key. A second shortcut with the same key would
            // make it ambiguous, and Qt then activates neither.
            if (item->isVisible() || item->shortcut().isEmpty()) continue;
            auto* key = new QShortcut(item->shortcut(), window);
            // With the item as context, the connection ends when the item is deleted, although the
            // shortcut belongs to the window.
            connect(key, &QShortcut::activated, item, [this, item] { sendAction(item, firstResponder()); });
        }
    }
    // The Edit menu itself isn't listed, since its other items belong to their owners and submenus
    // need no validation.
    for (QMenu* menu : {copyAs, pasteAs, adjust, selection, move})
        validateOnShow(menu, start);
}

// Appends copies of the kept menu bar items to a context menu, bound to the given view instead of
// the focus. It runs once per menu, so a menu that is reused stays tied to the view of its first
// call.
void GWTextViewMenu::updateMenu(QMenu* menu, QWidget* view) {
    if (!menu || menu->property(kContextConfigured).toBool()) return;
    // An item that is null is skipped, so a menu that configureMenuBar didn't find leaves a gap
    // instead of a crash.
    const auto copy = [menu, view](const QAction* item) {
        return item ? copyItem(item, menu, view) : nullptr;
    };
    menu->addSeparator();
    for (const QAction* item : {CopyAsSubmenuItem, PasteAsSubmenuItem, CleanupSubmenuItem, AdjustLinesSubmenuItem,
                                ConvertSelectionSubmenuItem, listToggleItem, convertListIndentSpace,
                                convertListIndentTab})
        copy(item);
    menu->addSeparator();
    for (const QAction* item : {criticHighlight, criticAddition, criticComment, criticDeletion, criticSubstitution,
                                CriticMarkupSubmenuItem})
        copy(item);
    menu->addSeparator();
    // The copies hold what the source menus held at this moment. The signals hand over the copied
    // submenu's action, so that a listener can work on the copy, and are sent only if there is
    // one.
    if (QAction* theme = copy(themeMenuItem)) emit contextThemeMenuItemAdded(theme);
    if (QAction* css = copy(cssMenuItem)) emit contextCssMenuItemAdded(css);
    menu->addSeparator();
    copy(trackChangesItem);
    // Covers the items placed directly in this menu, as copyItem has already seen to the copied
    // submenus. Items the menu had before carry no mark and keep their state.
    validateOnShow(menu, [v = QPointer<QWidget>(view)]() -> QWidget* { return v.data(); });
    menu->setProperty(kContextConfigured, true);
}
