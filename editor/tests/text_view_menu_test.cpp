// SPDX-License-Identifier: MIT
// The editing menus: every item with its title, action and keys, where each lands in the
// Edit menu, the context menu's copies, sending along the responder chain, and enabling.
#include "editor/gw_info_bar.h"
#include "editor/gw_text_info_view.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "editor/gw_text_view_menu.h"
#include "editor/tests/view_loading.h"
#include "platform/user_defaults.h"
#include "textengine/glyphwork.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <memory>

namespace {

// One expected row. Plain C strings keep the tables below writable as nested braces, and comparing
// them with the strings of Shown still compares contents, because one side of each comparison is a
// std::string.
struct Row {
    const char* title; // "-": separator
    const char* action;
    const char* keys;  // QKeySequence's portable text
};

using Rows = std::vector<Row>;

// One row as read from a live menu. It owns its strings, since the toStdString() results it is
// filled from are temporaries.
struct Shown {
    std::string title, action, keys;
};

// The rows of a menu as the tables write them; a submenu shows as its title with the
// action ">".
std::vector<Shown> rowsOf(const QMenu* menu) {
    std::vector<Shown> rows;
    // actions() also returns items that are not visible, so hidden items get a row too and the
    // expected tables must list them.
    for (const QAction* item : menu->actions()) {
        // A separator gives the fixed row {"-", "", ""}, whatever text or name its action carries,
        // so each table can write separators the same way.
        if (item->isSeparator())
            rows.push_back({"-", "", ""});
        else
            rows.push_back({item->text().toStdString(), item->menu() ? ">" : item->objectName().toStdString(),
                            item->shortcut().toString(QKeySequence::PortableText).toStdString()});
    }
    return rows;
}

// Compares a whole menu with a table, in order. The ASSERT checks leave only this helper, not the
// test that called it, so after a missing menu or a wrong row count the test goes on with its next
// table.
void expectRows(const QMenu* menu, const Rows& expected) {
    ASSERT_NE(menu, nullptr);
    const std::vector<Shown> rows = rowsOf(menu);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size()) << menu->objectName().toStdString();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Adds the menu's object name and the row number to a failure, as the three comparisons
        // below would not say which row they belong to.
        SCOPED_TRACE(menu->objectName().toStdString() + " row " + std::to_string(i));
        EXPECT_EQ(rows[i].title, expected[i].title);
        EXPECT_EQ(rows[i].action, expected[i].action);
        EXPECT_EQ(rows[i].keys, expected[i].keys);
    }
}

// findChild searches all descendants, so the submenu need not be a direct child of the menu. The
// result is null when no menu has that object name; expectRows reports that, while other callers
// must check it or rely on the menu being there.
QMenu* submenuOf(const QMenu* menu, const char* name) { return menu->findChild<QMenu*>(name); }

// The member order matters: members are destroyed in reverse, so the window goes first, together
// with the view inside it, while the storage and the defaults that the view was built on still
// exist.
struct TextViewMenuTest : ::testing::Test {
    platform::UserDefaults defaults{""};
    std::unique_ptr<GWTextStorage> storage;
    std::unique_ptr<QMainWindow> window;
    // Not owned here: the window takes the view over when it becomes the central widget. A test
    // that swaps the central widget must point this at the new view.
    GWTextView* view = nullptr;
    GWTextViewMenu* builder = nullptr;
    QMenu *edit = nullptr, *format = nullptr, *viewMenu = nullptr;

    // Builds the menus as an application would have them before the builder runs: Edit with its
    // usual items, Format with one stale item, View empty. The view is in the window before the
    // menus are configured, and gets the focus last.
    void SetUp() override {
        storage = std::make_unique<GWTextStorage>(defaults);
        window = std::make_unique<QMainWindow>();
        view = new GWTextView(*storage, defaults);
        window->setCentralWidget(view);
        QMenuBar* bar = window->menuBar();
        edit = bar->addMenu("Edit");
        edit->setObjectName("menu.Edit");
        // These items get neither an object name nor a shortcut, so in the Edit table they show
        // with empty action and keys and can be told from the ones the builder adds.
        for (const char* title : {"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Paste and Match Style", "Select All"})
            title[0] == '-' ? edit->addSeparator() : edit->addAction(title);
        format = bar->addMenu("Format");
        format->setObjectName("menu.Format");
        // The Format table has no such row, so the test passes only if configuring the menu bar
        // removes what Format held before. Edit, in contrast, must keep its items.
        format->addAction("left over");
        viewMenu = bar->addMenu("View");
        viewMenu->setObjectName("menu.View");
        builder = new GWTextViewMenu(window.get());
        builder->configureMenuBar(bar);
        // The tables list exact rows, so an item or submenu added twice by this call would fail
        // the row counts.
        builder->configureMenuBar(bar); // a second call changes nothing
        window->resize(700, 500);
        window->show();
        view->setFocus();
    }
    // Sets the text and the selection together. The selection is a location and a length: {4, 4}
    // in "one word" covers "word", and {0, 0} is a caret at the start.
    void load(const QString& text, CharRange selection) {
        loadIntoView(*storage, *view, text, selection);
    }
    // Opens a menu as the user would, so that its items are validated.
    static void validate(QMenu* menu) {
        // Emitting the signal runs the slots connected to it without opening a popup, which would
        // need a user to close it. Enabled and checked states are up to date only after this, so
        // tests call it again after changing the editor.
        emit menu->aboutToShow();
    }
    // Finds the first direct item with this action name, or null; items inside submenus are not
    // searched. Where several items share one action, as the four alignments and the two Shift
    // Left items do, tests take them by position instead.
    static QAction* item(const QMenu* menu, const char* action) {
        for (QAction* a : menu->actions())
            if (a->objectName() == action) return a;
        return nullptr;
    }
};

TEST_F(TextViewMenuTest, FormatAndViewHoldExactlyTheirItems) {
    EXPECT_TRUE(builder->menuBarConfigured());
    expectRows(format, {{"Bold", "addStrong", "Ctrl+B"},
                        {"Italic", "addEmphasis", "Ctrl+I"},
                        {"Text", ">", ""},
                        {"Cleanup", ">", ""},
                        {"-", "", ""},
                        {"Highlight Selection for CriticMarkup", "applyCriticMarkupHighlight", ""},
                        {"Insert CriticMarkup Addition", "applyCriticMarkupAddition", ""},
                        {"Insert CriticMarkup Comment", "applyCriticMarkupComment", ""},
                        {"Insert CriticMarkup Deletion", "applyCriticMarkupDeletion", ""},
                        {"Insert CriticMarkup Substitution", "applyCriticMarkupSubstitution", ""},
                        {"CriticMarkup Changes", ">", ""},
                        {"-", "", ""},
                        {"Apply Lower Case to Selection", "lowerCase", ""},
                        {"Apply Sentence Case to Selection", "sentenceCase", ""},
                        {"Apply Title Case to Selection", "titleCase", ""},
                        {"Apply Upper Case to Selection", "upperCase", ""},
                        {"-", "", ""},
                        {"Make Link from Selection", "makeLink", "Ctrl+K"},
                        {"Convert Selection To", ">", ""},
                        {"Toggle List Type", "toggleListType", "Meta+Ctrl+L"},
                        {"Convert List Indent to Space", "convertListIndentToSpace", ""},
                        {"Convert List Indent to Tab", "convertListIndentToTab", ""}});
    // All four items carry the same action name, so only the title tells the receiver which
    // alignment is meant.
    expectRows(submenuOf(format, "menu.submenu.Text"), {{"Align Left", "selectTextAlignment", "Ctrl+{"},
                                                        {"Center", "selectTextAlignment", "Ctrl+|"},
                                                        {"Justify", "selectTextAlignment", ""},
                                                        {"Align Right", "selectTextAlignment", "Ctrl+}"}});
    expectRows(submenuOf(format, "menu.submenu.Cleanup"),
               {{"Selected HTML Entities", "cleanupHTMLEntities", ""},
                {"Selected List(s)", "cleanupLists", ""},
                {"Selected Metadata", "cleanupMetadata", ""},
                {"Selected Paragraph(s)", "cleanupParagraphs", ""},
                {"Selected \"Smart Typography\"", "cleanupSmartTypography", ""},
                {"Selected Table(s)", "cleanupTables", ""},
                {"-", "", ""},
                {"Full Cleanup", "cleanupFull", ""}});
    expectRows(submenuOf(format, "menu.submenu.CriticMarkup Changes"),
               {{"Accept Selected Change(s)", "acceptCriticMarkupChange", "Meta+Ctrl+Alt+A"},
                {"Reject Selected Change(s)", "rejectCriticMarkupChange", "Meta+Ctrl+Alt+R"},
                {"-", "", ""},
                {"Move Selection to Previous Change", "selectPreviousCriticMarkupChange", "Meta+Ctrl+Alt+P"},
                {"Move Selection to Next Change", "selectNextCriticMarkupChange", "Meta+Ctrl+Alt+N"}});
    expectRows(submenuOf(format, "menu.submenu.Convert Selection To"),
               {{"Convert to ATX Header", "convertRangeToATX", ""},
                {"Convert to Blockquote", "convertRangeToBlockquote", ""},
                {"Convert to Bulleted List", "convertRangeToBulletedList", ""},
                {"Convert to Enumerated List", "convertRangeToEnumeratedList", ""},
                {"Convert to Fenced Code Block", "convertRangeToFencedBlock", ""},
                {"Convert to Regular Text", "convertRangeToPlainText", ""}});
    expectRows(viewMenu, {{"Toggle Info", "toggleInfo", "Ctrl+Shift+I"},
                          {"Enable Marked Streaming Preview", "toggleStreamingPreview", ""},
                          {"-", "", ""},
                          {"Typewriter mode", "toggleTypewriterMode", "Meta+Ctrl+T"},
                          {"Auto Zoom", "toggleAutoZoom", "Ctrl+Shift+A"},
                          {"Zoom", ">", ""},
                          {"-", "", ""},
                          {"Show Line Numbers", "toggleShowLineNumbers", "Ctrl+Shift+L"},
                          {"Show Paragraph Numbers", "toggleShowParagraphNumbers", "Ctrl+Alt+Shift+L"},
                          {"-", "", ""},
                          {"Syntax Highlighting", "toggleSyntaxHighlighting", ""},
                          {"Theme", ">", ""},
                          {"Preview CSS", ">", ""},
                          {"-", "", ""},
                          {"Show Invisible Characters", "toggleShowInvisibles", "Ctrl+Alt+I"},
                          {"Show Linebreaks", "toggleShowLineBreaks", ""},
                          {"-", "", ""},
                          {"Track Changes", "toggleChangeTracking", "Meta+Ctrl+Alt+X"},
                          {"Enter Full Screen", "toggleFullScreen", "Meta+Ctrl+F"}});
    expectRows(submenuOf(viewMenu, "menu.submenu.Zoom"), {{"Zoom Editor In", "zoomEditorIn", "Ctrl+="},
                                                         {"Zoom Editor Out", "zoomEditorOut", "Ctrl+-"},
                                                         {"Default Editor Zoom", "zoomEditorDefault", "Ctrl+0"}});
    // The Theme menu is named with the prefix "menu.item." where the submenus above use
    // "menu.submenu.", so a lookup by name has to use that form.
    EXPECT_EQ(builder->themeMenuItem->menu()->objectName(), "menu.item.Theme");
    EXPECT_EQ(builder->trackChangesItem->objectName(), "toggleChangeTracking");
}

TEST_F(TextViewMenuTest, EditKeepsItsItemsAndGainsFiveSubmenus) {
    // New submenus sit next to the item they belong to: Copy As follows Copy and Paste As follows
    // Paste. The other three come just before Select All.
    expectRows(edit, {{"Undo", "", ""},
                      {"Redo", "", ""},
                      {"-", "", ""},
                      {"Cut", "", ""},
                      {"Copy", "", ""},
                      {"Copy As", ">", ""},
                      {"Paste", "", ""},
                      {"Paste As", ">", ""},
                      {"Paste and Match Style", "", ""},
                      {"Adjust Selected Line(s)", ">", ""},
                      {"Selection", ">", ""},
                      {"Move Selected Text", ">", ""},
                      {"Select All", "", ""}});
    expectRows(submenuOf(edit, "menu.submenu.Copy As"), {{"Copy As HTML", "orvExportRangetoHTML", "Ctrl+Shift+C"},
                                                        {"Copy As LaTeX", "orvExportRangetoLaTeX", "Ctrl+Alt+C"}});
    expectRows(submenuOf(edit, "menu.submenu.Paste As"),
               {{"Paste As Blockquote", "pasteasBlockquoteInRange", ""},
                {"Paste As Bulleted List", "pasteasBulletedListInRange", ""},
                {"Paste As Enumerated List", "pasteasEnumeratedListInRange", ""},
                {"Paste As Table", "pasteasTableInRange", ""},
                {"Paste As Table Rows", "pasteasTableRowsInRange", ""}});
    expectRows(submenuOf(edit, "menu.submenu.Adjust Selected Line(s)"),
               {{"Decrease ATX Header Level", "decreaseATXLevel", "Ctrl+Alt+Shift+["},
                {"Increase ATX Header Level", "increaseATXLevel", "Ctrl+Alt+Shift+]"}});
    expectRows(submenuOf(edit, "menu.submenu.Selection"),
               {{"Select All", "selectAll", "Ctrl+A"},
                {"Increase Selection", "increaseSelection", "Ctrl+Alt+Up"},
                {"Decrease Selection", "decreaseSelection", "Ctrl+Alt+Down"},
                {"-", "", ""},
                {"Move to Next Paragraph", "selectNextParagraph", "Meta+Alt+Down"},
                {"Move to Previous Paragraph", "selectPreviousParagraph", "Meta+Alt+Up"},
                {"-", "", ""},
                {"Move to Next Header", "selectNextHeader", "Meta+Ctrl+Alt+Down"},
                {"Move to Previous Header", "selectPreviousHeader", "Meta+Ctrl+Alt+Up"}});
    QMenu* move = submenuOf(edit, "menu.submenu.Move Selected Text");
    // The two Shift commands that have a second key appear as two items, one shortcut each, with
    // the same title and action.
    expectRows(move, {{"Shift Left", "shiftLeft", "Ctrl+["},
                      {"Shift Left", "shiftLeft", "Meta+Ctrl+Left"},
                      {"Shift Right", "shiftRight", "Ctrl+]"},
                      {"Shift Right", "shiftRight", "Meta+Ctrl+Right"},
                      {"Shift Up", "shiftUp", "Meta+Ctrl+Up"},
                      {"Shift Down", "shiftDown", "Meta+Ctrl+Down"}});
    // Rows 1 and 3 carry the second keys. They are in the menu for their shortcut only and must
    // not show up as duplicates.
    EXPECT_FALSE(move->actions().at(1)->isVisible());
    EXPECT_FALSE(move->actions().at(3)->isVisible());
    EXPECT_TRUE(move->actions().at(0)->isVisible());
}

TEST_F(TextViewMenuTest, ItemsReachTheFocusedEditor) {
    load("one word", {4, 4});
    item(format, "addStrong")->trigger();
    EXPECT_EQ(storage->string(), "one **word**");
    // A single undo has to take away both pairs of asterisks, as the text is expected to be "one
    // word" again below.
    ASSERT_TRUE(storage->undo());
    view->setSelectedRange({0, 3});
    item(submenuOf(format, "menu.submenu.CriticMarkup Changes"), "acceptCriticMarkupChange")->trigger();
    EXPECT_EQ(storage->string(), "one word"); // no change there: nothing happens
    item(format, "upperCase")->trigger();
    EXPECT_EQ(storage->string(), "ONE word");
    // Alignment by the item's title; a title that is none of the four gives 5.
    QAction* center = submenuOf(format, "menu.submenu.Text")->actions().at(1);
    center->trigger();
    // The values do not follow the menu order: Center is the second row and gives 4, while Align
    // Right is the fourth row and is 2 in the enabling test below.
    EXPECT_EQ(storage->textAlignment(), 4u);
    // This action is in no menu, which shows that the alignment is worked out from the action
    // handed over and not from its place in the Text menu.
    QAction other("Somewhere");
    EXPECT_EQ(view->textAlignmentFromMenuItem(&other), 5u);
    // Heading navigation: the caret goes to the nearest heading's start, or stays.
    load("intro \u00e9\n\n# A\ntext\n# B\n", {0, 0});
    // Positions count UTF-16 units, not bytes. "intro é" is 7 units and two line ends follow, so
    // "# A" starts at 9; "# A" and "text" with their line ends add 4 and 5, so "# B" starts at 18.
    // In UTF-8 bytes both would be one higher, because é takes two.
    QMenu* selection = submenuOf(edit, "menu.submenu.Selection");
    item(selection, "selectNextHeader")->trigger();
    EXPECT_EQ(view->selectedRange(), (CharRange{9, 0}));
    item(selection, "selectNextHeader")->trigger();
    EXPECT_EQ(view->selectedRange(), (CharRange{18, 0}));
    // The caret is already on the last heading, so there is no next one: it stays at 18 and does
    // not wrap round to the first.
    item(selection, "selectNextHeader")->trigger();
    EXPECT_EQ(view->selectedRange(), (CharRange{18, 0}));
    item(selection, "selectPreviousHeader")->trigger();
    EXPECT_EQ(view->selectedRange(), (CharRange{9, 0}));
    // The same at the other end: from the first heading the caret stays at 9 and does not move on
    // to the start of the text.
    item(selection, "selectPreviousHeader")->trigger();
    EXPECT_EQ(view->selectedRange(), (CharRange{9, 0}));
    // The hidden Shift Left's key works although its item is hidden.
    load("- item", {2, 0});
    // The shift is made on the storage directly, not through the view, so the view is told
    // afterwards to bring its selection up to date.
    storage->shiftRight({{2, 0}});
    view->updateSelectedRange();
    ASSERT_EQ(storage->string(), "\t- item");
    window->activateWindow();
    // Shortcuts are matched only in the active window, and activation may arrive later through the
    // event loop. Without the wait the key clicks below could go by without triggering their
    // items.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(view, Qt::Key_Left, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(storage->string(), "- item");
    // After the shift back the text is "- item" again, so {2, 4} covers "item" and leaves the list
    // marker outside the bold markers.
    view->setSelectedRange({2, 4});
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(storage->string(), "- **item**");
    // Copy's key copies a selection, never the whole note.
    QGuiApplication::clipboard()->setText("before");
    // With only a caret there is nothing to copy. The known text put on the clipboard first makes
    // an unwanted copy visible, since it would replace "before".
    view->setSelectedRange({0, 0});
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    view->setSelectedRange({0, 1});
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "-");
}

TEST_F(TextViewMenuTest, ToggleInfoReachesTheInfoViewAroundTheEditor) {
    window->takeCentralWidget(); // the view moves into an info view
    auto* info = new GWTextInfoView(defaults);
    info->setTextView(new GWTextView(*storage, defaults));
    view = info->textView();
    window->setCentralWidget(info);
    // The focus has to move to the view inside the info view, because menu items are sent to the
    // focused editor and from there outwards.
    view->setFocus();
    QAction* toggle = item(viewMenu, "toggleInfo");
    validate(viewMenu);
    // With the view directly in the window the same item is disabled, as the next test checks.
    // Here the surrounding info view answers it.
    EXPECT_TRUE(toggle->isEnabled());
    const bool hidden = info->infoBar()->isHidden();
    toggle->trigger();
    // Compares with the state read before the trigger, so the test holds whether the info bar
    // starts out shown or hidden.
    EXPECT_NE(info->infoBar()->isHidden(), hidden);
}

TEST_F(TextViewMenuTest, ItemsAreEnabledAsTheEditorSays) {
    defaults.setDouble("lineLength", 0);
    load("some text", {0, 0});
    QMenu* copyAs = submenuOf(edit, "menu.submenu.Copy As");
    validate(copyAs);
    // Copying as HTML is offered even with a bare caret, unlike Cut, which is checked to be
    // disabled in the context menu below.
    EXPECT_TRUE(item(copyAs, "orvExportRangetoHTML")->isEnabled());
    validate(viewMenu);
    EXPECT_FALSE(item(viewMenu, "toggleInfo")->isEnabled());              // no info bar answers here
    EXPECT_FALSE(item(viewMenu, "toggleStreamingPreview")->isEnabled());  // no outside previewer
    EXPECT_FALSE(item(viewMenu, "toggleFullScreen")->isEnabled());        // the plain window has none
    EXPECT_FALSE(item(viewMenu, "toggleAutoZoom")->isEnabled());          // no line length
    EXPECT_TRUE(item(viewMenu, "toggleShowInvisibles")->isEnabled());
    EXPECT_FALSE(item(viewMenu, "toggleShowInvisibles")->isChecked());
    EXPECT_TRUE(item(viewMenu, "toggleSyntaxHighlighting")->isChecked() == storage->useSyntaxHighlighting());
    EXPECT_FALSE(item(viewMenu, "toggleChangeTracking")->isChecked());
    // Three states change before one validation: a default, a toggle called on the view itself,
    // and a toggle through its menu item. The checks after it show that the items read the
    // editor's state however it was changed.
    defaults.setDouble("lineLength", 60);
    view->toggleShowInvisibles();
    item(viewMenu, "toggleChangeTracking")->trigger();
    validate(viewMenu);
    EXPECT_TRUE(item(viewMenu, "toggleAutoZoom")->isEnabled());
    EXPECT_TRUE(item(viewMenu, "toggleShowInvisibles")->isChecked());
    EXPECT_TRUE(item(viewMenu, "toggleChangeTracking")->isChecked());
    EXPECT_TRUE(view->trackingChanges());
    item(viewMenu, "toggleChangeTracking")->trigger();
    EXPECT_FALSE(view->trackingChanges());
    QMenu* text = submenuOf(format, "menu.submenu.Text");
    // Sets Align Right without using the menu, so the check mark can only come from validation
    // reading the storage. The items are then taken by position, since all four share one action
    // name.
    storage->setTextAlignment(2);
    validate(text);
    EXPECT_TRUE(text->actions().at(3)->isChecked()); // Align Right
    EXPECT_FALSE(text->actions().at(0)->isChecked());

    // The context menu: the text edit's items, then the copies, ending with Track Changes.
    std::unique_ptr<QMenu> context(view->defaultMenu());
    // Looks at the top-level items only. Items without a submenu pass at once, because the first
    // half of the condition is already false.
    for (QAction* a : context->actions())
        EXPECT_FALSE(a->menu() && a->menu()->objectName().contains("Font"));
    validate(context.get());
    // Neither loading the text nor switching change tracking on and off above may leave an undo
    // step behind.
    EXPECT_FALSE(item(context.get(), "undo")->isEnabled()); // nothing to undo
    EXPECT_FALSE(item(context.get(), "cut")->isEnabled());  // nothing selected
    // Kept to compare with after the second updateMenu call. The check for at least two items
    // guards the access to the last but one.
    const int count = int(context->actions().size());
    ASSERT_GE(count, 2);
    EXPECT_TRUE(context->actions().at(count - 2)->isSeparator());
    EXPECT_EQ(context->actions().last()->objectName(), "toggleChangeTracking");
    EXPECT_EQ(context->actions().last()->text(), "Track Changes");
    // The menu already holds its copies, so updating it again must add nothing; otherwise they
    // would pile up with each call.
    builder->updateMenu(context.get(), view);
    EXPECT_EQ(context->actions().size(), count);
    // Its copies reach the view, with the items the main menu had.
    EXPECT_NE(submenuOf(context.get(), "menu.submenu.Paste As"), nullptr);
    // The copied submenu keeps the object name of the main menu's one, including the "menu.item."
    // prefix.
    EXPECT_NE(submenuOf(context.get(), "menu.item.Theme"), nullptr);
    view->setSelectedRange({0, 4});
    QMenu* convert = submenuOf(context.get(), "menu.submenu.Convert Selection To");
    ASSERT_NE(convert, nullptr);
    // The selection covers only "some", but a blockquote applies to the whole line, so the marker
    // is expected at the start of the text.
    item(convert, "convertRangeToBlockquote")->trigger();
    EXPECT_EQ(storage->string().left(2), "> ");

    // Undo is enabled once there is something to undo; a read-only view enables nothing.
    validate(context.get());
    // The blockquote conversion is the step that can now be undone. The item shows it only because
    // the menu was validated again after the edit.
    EXPECT_TRUE(item(context.get(), "undo")->isEnabled());
    view->setReadOnly(true);
    validate(context.get());
    // The undo step from before still exists, so it is the read-only state alone that turns the
    // item off.
    EXPECT_FALSE(item(context.get(), "undo")->isEnabled());
    EXPECT_FALSE(item(context.get(), "toggleChangeTracking")->isEnabled());
    QAction theme("Solarized");
    theme.setObjectName("selectTheme");
    // Choosing a theme does not edit the note, so this action stays valid although the view is
    // read-only. The view is asked directly, with an action that belongs to no menu.
    EXPECT_TRUE(view->validateUserInterfaceItem(&theme));
}

} // namespace
