// SPDX-License-Identifier: MIT
// The preferences window from a notebook window: Ctrl+, opens it, and what its panes
// change reaches the open notebook at once, without reopening anything.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>

#include <chrono>
#include <fstream>
#include <memory>

#include "app/application_defaults.h"
#include "app/zp_live_preferences.h"
#include "app/zp_notebook_window.h"
#include "app/zp_notes_table_view.h"
#include "app/zp_preferences_window.h"
#include "appcore/shell/gw_resource_manager.h"
#include "appcore/views/klb_split_view_controller.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "platform/tests/temp_folder.h"
#include "preferences/appearance_preferences_view.h"
#include "preferences/klb_font_pop_up_button.h"
#include "testsupport/qtest_in_gtest.h"

// The preview's URL scheme is registered by zp_folder_view_controller_test.cpp's
// zephnoteBeforeApplication, which this program shares.

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives an open notebook window through a preferences change and checks the live widgets. The
// fixture writes three notes to a temporary folder, and openWindow starts a window on them. The
// window, the preferences code and ZPLivePreferences share defaults_: a pane or the test writes a
// key, and ZPLivePreferences, built on the view, carries it to the editor, the split view or the
// list. Tests that need the list wait for indexing to fill it before they change anything.
class PreferencesFromNotebookTest : public ::testing::Test {
 protected:
  PreferencesFromNotebookTest() {
    std::ofstream(notebook_.path() / "Plan.md") << "# Plan\nBuy milk\n";
    std::ofstream(notebook_.path() / "draft.md") << "A draft\n";
    // An ofstream does not create folders, so Archive has to exist before old.md is written into
    // it.
    fs::create_directories(notebook_.path() / "Archive");
    std::ofstream(notebook_.path() / "Archive/old.md") << "Old\n";
    registerApplicationDefaults(defaults_);
  }

  std::unique_ptr<ZPNotebookWindow> openWindow() {
    zephnote::search::FolderIndexerOptions options;
    // A short watch delay keeps the waits for the index brief.
    options.watchLatency = 20ms;
    auto window = std::make_unique<ZPNotebookWindow>(defaults_, env_, notebook_.path().string(), options);
    window->show();
    // A shortcut in Qt's default context fires only in the active window, so the Ctrl+, test
    // depends on this.
    QApplication::setActiveWindow(window.get());
    return window;
  }
  // Sorts the keys so that tests don't depend on the table's own order. The sort is by character
  // code, capitals first: "Archive/old.md", "Plan.md", "draft.md".
  static QStringList listedKeys(ZPFolderViewController* view) {
    QStringList keys;
    for (int row = 0; row < view->notesTableView()->model()->rowCount(); ++row)
      keys << view->notesTableView()->fileKeyForRow(row);
    keys.sort();
    return keys;
  }

  // Declaration order matters: resources_ is built from defaults_ and support_, so both come
  // before it and are destroyed after it.
  TempFolder notebook_;
  TempFolder support_;
  platform::UserDefaults defaults_{fs::path()};
  platform::XdgEnvironment env_ = platform::XdgEnvironment::fromProcess();
  GWResourceManager resources_{defaults_, fs::path(ZEPHNOTE_SOURCE_DIR) / "resources", support_.path()};
};

TEST_F(PreferencesFromNotebookTest, CtrlCommaOpensTheOnePreferencesWindow) {
  auto window = openWindow();
  ZPPreferencesWindow preferences(preferences::PaneServices{defaults_});
  QAction* item = preferences.addPreferencesItem(*window);
  EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
  EXPECT_FALSE(preferences.isMade());
  // The key goes to the window rather than the action, so this passes only if addPreferencesItem
  // made the shortcut work there.
  QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
  ASSERT_TRUE(preferences.isMade());
  preferences::PreferencesWindowController* made = &preferences.preferencesWindowController();
  EXPECT_TRUE(made->isVisible());
  made->close();
  item->trigger();
  // The same address after closing and triggering again shows that the controller is kept and
  // reused.
  EXPECT_EQ(&preferences.preferencesWindowController(), made);
  EXPECT_TRUE(made->isVisible());
}

TEST_F(PreferencesFromNotebookTest, ThemeAndFontChosenInTheAppearancePaneRestyleTheOpenEditor) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  ZPLivePreferences live(*view, defaults_, &resources_);
  // Notes are listed in the background, so the test waits for the three of them before loading
  // one.
  QTRY_COMPARE_WITH_TIMEOUT(listedKeys(view).size(), 3, 20000);
  view->loadFileKey(QStringLiteral("Plan.md"), false);
  QTRY_COMPARE(view->textView()->toPlainText(), QString("# Plan\nBuy milk\n"));
  GWTextView* editor = view->textView();
  // Kept from before the switch, to show later that the background really changed.
  const QColor modernRed = editor->palette().color(QPalette::Base);

  preferences::PaneServices services{defaults_};
  services.resources = &resources_;
  preferences::AppearancePreferencesView pane(services);
  QComboBox* themes = pane.themeButton();
  EXPECT_EQ(themes->currentText(), "Modern Red");
  const int nord = themes->findText(QStringLiteral("Nord"));
  ASSERT_GE(nord, 0);
  // Setting the index from code does not emit textActivated, which Qt sends for a user's choice,
  // so the next line emits it by hand.
  themes->setCurrentIndex(nord);
  emit themes->textActivated(QStringLiteral("Nord"));
  EXPECT_EQ(defaults_.stringForKey("defaultTheme"), "Nord");
  EXPECT_NE(editor->palette().color(QPalette::Base), modernRed);
  EXPECT_EQ(editor, view->textView()) << "the same editor, not a new one";

  // A theme that names no font of its own shows the font chosen in the pane (the
  // shipped themes name theirs, which wins, as a theme's base style does).
  ASSERT_TRUE(resources_.installTheme(QStringLiteral(R"({"backgroundColor": "#fdf6e3", "foregroundColor": "#333333"})"),
                                      QStringLiteral("Quiet")));
  // Brings the newly installed theme into the pane's existing combo box, where the next line looks
  // it up.
  resources_.updateThemeMenu();
  const int quiet = themes->findText(QStringLiteral("Quiet"));
  ASSERT_GE(quiet, 0);
  themes->setCurrentIndex(quiet);
  emit themes->textActivated(QStringLiteral("Quiet"));
  EXPECT_EQ(editor->palette().color(QPalette::Base), QColor("#fdf6e3"));

  KLBFontPopUpButton* fonts = pane.fontButton();
  const int zilla = fonts->findText(QStringLiteral("Zilla Slab"));
  fonts->setCurrentIndex(zilla);
  emit fonts->activated(zilla);
  EXPECT_EQ(editor->customTextStorage().defaultFont().family(), "Zilla Slab");
  // Passes a font straight to the button without choosing a list entry; the family is checked, the
  // size of 21 is not.
  fonts->fontChanged(QFont(QStringLiteral("DejaVu Serif"), 21));
  EXPECT_EQ(editor->customTextStorage().defaultFont().family(), "DejaVu Serif");
}

TEST_F(PreferencesFromNotebookTest, LayoutAndIgnorePatternsApplyToTheOpenNotebook) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  ZPLivePreferences live(*view, defaults_, &resources_);
  QTRY_COMPARE_WITH_TIMEOUT(listedKeys(view), (QStringList{"Archive/old.md", "Plan.md", "draft.md"}), 20000);

  KLBSplitViewController* split = view->mainSplitView();
  // isAncestorOf is false for the widget itself, so the second test covers a table that is the
  // pane and the first a table nested in it.
  EXPECT_TRUE(split->widget(0)->isAncestorOf(view->notesTableView()) || split->widget(0) == view->notesTableView());
  // The checks after these writes do not wait, so the layout must have changed by the time the
  // setter returns.
  defaults_.setBool("ZPFileListOnRightSide", true);
  EXPECT_TRUE(split->widget(1)->isAncestorOf(view->notesTableView()) || split->widget(1) == view->notesTableView());
  defaults_.setBool("ZPVerticalLayout", true);
  EXPECT_EQ(split->orientation(), Qt::Vertical);
  // With its own value removed, the key falls back to the default and the list returns to the
  // first place.
  defaults_.removeObjectForKey("ZPFileListOnRightSide");
  EXPECT_TRUE(split->widget(0)->isAncestorOf(view->notesTableView()) || split->widget(0) == view->notesTableView());

  auto patterns = *defaults_.arrayForKey("ZPIgnoreFiles");
  // Appending keeps the patterns already there. "%" stands for any run of characters, so this one
  // drops Archive/old.md and leaves the two notes at the top level.
  patterns.push_back({{"label", "Archive/%"}});
  defaults_.setObject("ZPIgnoreFiles", patterns);
  QTRY_COMPARE(listedKeys(view), (QStringList{"Plan.md", "draft.md"}));
  // An empty array ignores nothing, so the archived note must come back in the same window.
  defaults_.setObject("ZPIgnoreFiles", platform::UserDefaults::Value::array());
  QTRY_COMPARE(listedKeys(view), (QStringList{"Archive/old.md", "Plan.md", "draft.md"}));
}

}  // namespace
