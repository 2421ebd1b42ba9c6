// SPDX-License-Identifier: MIT
#include "appcore/shell/gw_resource_manager.h"
#include "appcore/shell/klb_app_delegate.h"
#include "platform/tests/temp_folder.h"
#include "preferences/preferences_window_controller.h"
#include "preferences/preference_pane_view.h"
#include "preferences/tests/pane_fixture.h"

#include <QAction>
#include <QDir>
#include <QToolBar>

#include <cstdlib>

namespace preferences::test {
namespace {

// The toolbar's labels must equal this list, so it fixes both names and order. Indexes elsewhere
// count along it from zero: 9 is "Advanced", 11 is "Troubleshooting".
const QStringList kPanes = {"General", "Saved Searches", "Appearance",    "Editing",      "ORV",
                            "CriticMarkup", "Preview", "Files",         "Printing",     "Advanced",
                            "Announcements", "Troubleshooting"};

// Two controllers are built in turn: one without a help site, whose scope ends before the second
// is made, and one with a site, which is shown and checked item by item.
TEST_F(PaneTest, TheToolbarHoldsTheTwelvePanesInOrderEachWithItsHelpPage) {
    // Without a help site the panes show no help button.
    {
        PreferencesWindowController plain(services());
        auto* pane = qobject_cast<PreferencePaneView*>(plain.pane("General")->view());
        ASSERT_TRUE(pane);
        EXPECT_FALSE(pane->helpURL().isValid());
    }
    PreferencesWindowController window(services(), QUrl(QStringLiteral("https://help.invalid/")));
    // A widget counts as visible only once its window is shown, so this has to come before the
    // isVisible checks on the buttons.
    window.showWindow();
    QStringList labels;
    for (QAction* item : window.toolbar()->actions()) {
        labels << item->text();
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
        // Each shows in the bar itself, none in an overflow menu.
        QWidget* button = window.toolbar()->widgetForAction(item);
        // A null button ends the test here, since the next line dereferences it.
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->isVisible()) << item->text().toStdString();
    }
    EXPECT_EQ(labels, kPanes);
    ASSERT_EQ(window.panes().size(), 12u);
    // A sample of the pages. The file name is the pane's name in lower case with hyphens for
    // spaces: "Saved Searches" gives preferences-saved-searches.html, looked up under help/ on the
    // site.
    const std::pair<const char*, const char*> pages[] = {
        {"General", "preferences-general.html"}, {"Saved Searches", "preferences-saved-searches.html"},
        {"ORV", "preferences-orv.html"}, {"Troubleshooting", "preferences-troubleshooting.html"}};
    for (const auto& [name, page] : pages) {
        auto* pane = qobject_cast<PreferencePaneView*>(window.pane(name)->view());
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->helpURL(), QUrl(QStringLiteral("https://help.invalid/help/") + page));
        EXPECT_GE(pane->width(), PreferencesWindowController::kMinimumPageWidth);
    }
}

// Equal minimum and maximum sizes are what fix the window. Two panes are tried in turn, so the
// second pass covers a change of page in a window already fixed.
TEST_F(PaneTest, TheWindowCannotBeResizedAndFollowsThePageShown) {
    PreferencesWindowController window(services());
    for (const QString& name : {QStringLiteral("General"), QStringLiteral("Announcements")}) {
        window.selectPane(name);
        EXPECT_EQ(window.minimumSize(), window.maximumSize()) << name.toStdString();
        EXPECT_GE(window.height(), window.pane(name)->view()->minimumHeight());
    }
}

// The state passes from one controller to the next through what services() hands to both; the
// first is destroyed before the second is built.
TEST_F(PaneTest, TheWindowOpensOnThePaneAndAtThePlaceItWasLeft) {
    {
        PreferencesWindowController window(services());
        EXPECT_EQ(window.selectedPane(), "General");
        window.showWindow();
        // Triggers the toolbar action as a click would, so the choice goes through the window's
        // own handling and not through selectPane.
        window.toolbar()->actions().at(9)->trigger();
        EXPECT_EQ(window.selectedPane(), "Advanced");
        window.move(140, 90);
        window.close();
    }
    PreferencesWindowController again(services());
    EXPECT_EQ(again.selectedPane(), "Advanced");
    EXPECT_TRUE(again.toolbar()->actions().at(9)->isChecked());
    again.showWindow();
    EXPECT_EQ(again.pos(), QPoint(140, 90));
    // An unknown stored pane opens the first.
    defaults.setString(PreferencesWindowController::kSelectedPaneKey, "Nowhere");
    // The stored name is read while the controller is built, so the unknown name had to be written
    // before this line.
    PreferencesWindowController third(services());
    EXPECT_EQ(third.selectedPane(), "General");
}

// With ZEPHNOTE_SCREENSHOTS set: each pane of the window as a PNG.
TEST_F(PaneTest, Screenshots) {
    const char* folder = std::getenv("ZEPHNOTE_SCREENSHOTS");
    // An unset and an empty variable both skip; the skip also returns, so nothing below runs
    // without a folder.
    if (!folder || !*folder) GTEST_SKIP() << "ZEPHNOTE_SCREENSHOTS not set";
    ::TempFolder support;
    // The resources and the delegate are declared before the window because the services hold
    // plain pointers to them: locals are destroyed in reverse, so the window goes first.
    GWResourceManager resources(defaults, std::filesystem::path(ZEPHNOTE_SOURCE_DIR) / "resources", support.path());
    PaneServices shown = services();
    shown.resources = &resources;
    shown.clearIndexCache = [] {};
    KLBAppDelegate delegate(defaults);
    shown.appDelegate = &delegate;
    PreferencesWindowController window(shown);
    window.showWindow();
    for (const QString& name : kPanes) {
        window.selectPane(name);
        QString file = name;
        // Spaces are dropped from the file name: "Saved Searches" is written as
        // preferences-SavedSearches.png.
        file.remove(QLatin1Char(' '));
        // The folder must already exist, as saving does not create it. A failed save is reported
        // and the loop goes on to the next pane.
        EXPECT_TRUE(window.grab().save(QDir(folder).filePath("preferences-" + file + ".png")));
    }
}

} // namespace
} // namespace preferences::test
