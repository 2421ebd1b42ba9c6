// SPDX-License-Identifier: MIT
// The window a new user meets: the sample notebook shipped with the program, opened with
// the resources installed beside it (here the build tree's copy), no preferences set.
// What it must show: a note opened, Markdown highlighted by the default theme, themes
// and style sheets listed, texts in English, a history of every note opened.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include "testsupport/qtest_in_gtest.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/application_defaults.h"
#include "app/zp_notebook_window.h"
#include "appcore/shell/klb_resource_manager.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "editor/gw_text_view_menu.h"
#include "platform/klb_alert_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FirstWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("first-window-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    folder_ = root_ / "Sample Notebook";
    fs::remove_all(root_);
    fs::create_directories(root_);
    const fs::path sample = KLBResourceManager::builtInResourcesFolder() / "sample-notebook";
    ASSERT_TRUE(fs::is_directory(sample)) << sample << ": the resources are not in the build tree";
    fs::copy(sample, folder_, fs::copy_options::recursive);
    // As scripts/run copies it: every note a minute older than "Welcome", the newest.
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
      if (entry.is_regular_file() && entry.path().filename() != "Welcome.md")
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 1min);
    registerApplicationDefaults(defaults_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::unique_ptr<ZPNotebookWindow> makeWindow() {
    zephnote::search::FolderIndexerOptions options;
    options.watchLatency = 20ms;
    auto window = std::make_unique<ZPNotebookWindow>(defaults_, env_, folder_.string(), options);
    window->resize(1100, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    return window;
  }
  // The window once its first pass has listed the notes and a note is open.
  std::unique_ptr<ZPNotebookWindow> openWindow() {
    auto window = makeWindow();
    ZPFolderViewController* view = window->folderViewController();
    QSignalSpy indexed(view, &ZPFolderViewController::indexingFinished);
    EXPECT_TRUE(indexed.count() > 0 || indexed.wait(20000));
    const auto opened = [&] {
      QTRY_VERIFY_WITH_TIMEOUT(view->activeFileKey().has_value(), 10000);
    };
    opened();
    return window;
  }
  static void clickRow(ZPFolderViewController* view, const QString& key) {
    ZPNotesTableView* list = view->notesTableView();
    const int row = list->rowForKey(key);
    ASSERT_GE(row, 0) << key.toStdString();
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(view->activeFileKey() == key.toStdString());
  }
  static int offsetOf(ZPFolderViewController* view, const QString& text) {
    return int(view->textView()->customTextStorage().string().indexOf(text));
  }
  static QMenu* viewSubmenu(ZPNotebookWindow& window, const QString& title) {
    QMenu* view = window.viewMenu();
    for (QAction* item : view->actions())
      if (item->menu() && item->text() == title) return item->menu();
    return nullptr;
  }
  static QStringList titles(const QMenu* menu) {
    QStringList names;
    for (const QAction* item : menu->actions()) names << item->text();
    return names;
  }
  static QAction* itemTitled(const QMenu* menu, const QString& title) {
    for (QAction* item : menu->actions())
      if (item->text() == title) return item;
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
  }
  void saveScreenshot(QWidget& window, const char* name) {
    const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS");
    if (!shots || !*shots) return;
    fs::create_directories(shots);
    EXPECT_TRUE(window.grab().save(QString::fromStdString((fs::path(shots) / name).string())));
  }

  fs::path root_, folder_;
  platform::UserDefaults defaults_{fs::path()};
  platform::XdgEnvironment env_ = platform::XdgEnvironment::fromProcess();
};

// The first window on a notebook opens the newest note as soon as the list has rows,
// although the list was empty when the window asked for it.
TEST_F(FirstWindow, OpensTheFirstNoteOnceTheIndexListsIt) {
  auto window = makeWindow();
  ZPFolderViewController* view = window->folderViewController();
  QTRY_VERIFY_WITH_TIMEOUT(view->activeFileKey() == std::optional<std::string>("Welcome.md"), 20000);
  EXPECT_EQ(view->notesTableView()->selectedFileKey(), "Welcome.md");
  EXPECT_TRUE(offsetOf(view, "Welcome to Zephnote") >= 0);
  EXPECT_FALSE(view->textView()->isReadOnly());
}

// The note opened last is opened again by the next window, found once the index has it.
TEST_F(FirstWindow, ReopensTheNoteOpenedLast) {
  {
    auto window = openWindow();
    clickRow(window->folderViewController(), QStringLiteral("Recipes/Lemon pasta.md"));
  }
  // A fresh pass: no cached index to list the notes at once.
  defaults_.setBool("ZPCacheIndexes", false);
  auto window = makeWindow();
  ZPFolderViewController* view = window->folderViewController();
  QSignalSpy indexed(view, &ZPFolderViewController::indexingFinished);
  QTRY_VERIFY_WITH_TIMEOUT(view->activeFileKey() == std::optional<std::string>("Recipes/Lemon pasta.md"), 20000);
  ASSERT_TRUE(indexed.count() > 0 || indexed.wait(20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(view->activeFileKey(), std::optional<std::string>("Recipes/Lemon pasta.md"));
}

// The editor in the window shows the default theme from the installed resources:
// headings in a weight, size and colour of their own, emphasis slanted.
TEST_F(FirstWindow, TheEditorHighlightsMarkdownWithTheDefaultTheme) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  EXPECT_EQ(view->activeTheme(), "Modern Red");
  GWTextStorage& storage = view->textView()->customTextStorage();
  ASSERT_TRUE(storage.useSyntaxHighlighting());
  const int heading = offsetOf(view, "Welcome to Zephnote #");
  const int body = offsetOf(view, "This folder is a notebook");
  ASSERT_GE(heading, 0);
  ASSERT_GE(body, 0);
  const QTextCharFormat headingFormat = storage.attributesAtIndex(uint64_t(heading));
  const QTextCharFormat bodyFormat = storage.attributesAtIndex(uint64_t(body));
  EXPECT_EQ(headingFormat.fontWeight(), QFont::Bold);
  EXPECT_NE(bodyFormat.fontWeight(), QFont::Bold);
  EXPECT_GT(headingFormat.property(QTextFormat::FontPixelSize).toInt(),
            bodyFormat.property(QTextFormat::FontPixelSize).toInt());
  EXPECT_NE(headingFormat.foreground().color(), bodyFormat.foreground().color());
  saveScreenshot(*window, "first-window.png");

  clickRow(view, QStringLiteral("Syntax sampler.md"));
  saveScreenshot(*window, "highlighted-note.png");
}

// View ▸ Theme lists the shipped themes with the notebook's one ticked; choosing another
// restyles the editor at once and is kept for this notebook, choosing the default again
// forgets it. Preview CSS lists the shipped style sheets alike.
TEST_F(FirstWindow, TheThemeSubmenuListsThemesAndRestylesTheEditor) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  QMenu* themes = viewSubmenu(*window, QStringLiteral("Theme"));
  QMenu* styleSheets = viewSubmenu(*window, QStringLiteral("Preview CSS"));
  ASSERT_TRUE(themes && styleSheets);
  // The shipped ones, in name order (besides any the user added).
  const QStringList themeNames = titles(themes), styleSheetNames = titles(styleSheets);
  EXPECT_LT(themeNames.indexOf("Modern Red"), themeNames.indexOf("Nord"));
  EXPECT_LT(themeNames.indexOf("Nord"), themeNames.indexOf("Printing"));
  EXPECT_GE(themeNames.indexOf("Modern Red"), 0);
  EXPECT_GE(styleSheetNames.indexOf("Github"), 0);
  EXPECT_GT(styleSheetNames.indexOf("Plain"), styleSheetNames.indexOf("Github"));
  emit themes->aboutToShow();
  for (QAction* item : themes->actions()) EXPECT_EQ(item->isChecked(), item->text() == "Modern Red");

  GWTextStorage& storage = view->textView()->customTextStorage();
  const QColor before = storage.backgroundColor();
  itemTitled(themes, "Nord")->trigger();
  EXPECT_EQ(view->activeTheme(), "Nord");
  EXPECT_NE(storage.backgroundColor(), before);
  EXPECT_EQ(view->textView()->palette().color(QPalette::Base), storage.backgroundColor());
  const int heading = offsetOf(view, "Welcome to Zephnote #");
  EXPECT_EQ(storage.attributesAtIndex(uint64_t(heading)).foreground().color(), QColor("#88c0d0"));
  EXPECT_EQ(defaults_.stringForKey("Theme " + view->baseURL()), std::optional<std::string>("Nord"));
  emit themes->aboutToShow();
  for (QAction* item : themes->actions()) EXPECT_EQ(item->isChecked(), item->text() == "Nord");

  itemTitled(themes, "Modern Red")->trigger();
  EXPECT_EQ(storage.backgroundColor(), before);
  EXPECT_FALSE(defaults_.stringForKey("Theme " + view->baseURL()).has_value());

  itemTitled(styleSheets, "Plain")->trigger();
  EXPECT_EQ(view->activeCSS(), "Plain");
}

// A theme the notebook names but nobody has any more: the user is told, and the editor
// shows the built-in theme rather than no highlighting.
TEST_F(FirstWindow, AMissingThemeIsSaidAndTheBuiltInOneShown) {
  defaults_.setString("defaultTheme", "Gone");
  KLBAlertTestResponder alerts;
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  QTRY_VERIFY(!alerts.shownAlerts().isEmpty());
  EXPECT_EQ(alerts.shownAlerts().front().title, "Missing Theme");
  EXPECT_EQ(alerts.shownAlerts().front().message,
            "Attempted to apply non-existent theme \"Gone\".  Check your Appearance Preferences.");
  GWTextStorage& storage = view->textView()->customTextStorage();
  const int heading = offsetOf(view, "Welcome to Zephnote #");
  EXPECT_EQ(storage.attributesAtIndex(uint64_t(heading)).fontWeight(), QFont::Bold);
}

// Back and forward walk every note opened, however it was opened: here by clicks in the
// list, which never give the editor the focus.
TEST_F(FirstWindow, BackAndForwardWalkTheNotesClickedInTheList) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  const QStringList clicked{"Ideas.txt", "Shopping list.md", "Projects/Garden.md"};
  for (const QString& key : clicked) clickRow(view, key);
  ASSERT_TRUE(view->backwardsButton()->isEnabled());
  EXPECT_FALSE(view->forwardsButton()->isEnabled());

  const std::vector<std::string> back{"Shopping list.md", "Ideas.txt", "Welcome.md"};
  for (const std::string& key : back) {
    QTest::mouseClick(view->backwardsButton(), Qt::LeftButton);
    QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>(key));
  }
  EXPECT_FALSE(view->backwardsButton()->isEnabled());
  QTest::mouseClick(view->forwardsButton(), Qt::LeftButton);
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Ideas.txt"));
  // Opening another note from the middle of the history drops what lay ahead of it.
  clickRow(view, QStringLiteral("Journal/2026-03-14.md"));
  EXPECT_FALSE(view->forwardsButton()->isEnabled());
  QTest::mouseClick(view->backwardsButton(), Qt::LeftButton);
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Ideas.txt"));
}

// No text on the screen is a string-table key: every menu item and submenu of the bar
// and of the editor's context menu, every tool tip, accessible name and placeholder.
TEST_F(FirstWindow, NoTextShownIsAStringTableKey) {
  auto window = openWindow();
  // Keys are dotted ("shareButton.tooltip") or one camel-cased word ("togglePreview").
  const QRegularExpression looksLikeKey(QStringLiteral(R"(^[A-Za-z]+\.[A-Za-z.]+$|^[a-z]+[A-Z][A-Za-z]*$)"));
  QStringList keys;
  const auto check = [&](const QString& text, const QString& where) {
    if (looksLikeKey.match(text).hasMatch()) keys << where + ": " + text;
  };
  std::function<void(const QMenu*, const QString&)> walk = [&](const QMenu* menu, const QString& path) {
    for (const QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      check(item->text(), path);
      check(item->toolTip(), path + " tool tip");
      if (item->menu()) walk(item->menu(), path + " > " + item->text());
    }
  };
  for (const QAction* top : window->menuBar()->actions()) {
    check(top->text(), "menu bar");
    if (top->menu()) walk(top->menu(), top->text());
  }
  std::unique_ptr<QMenu> context(window->folderViewController()->textView()->createStandardContextMenu());
  window->textViewMenu()->updateMenu(context.get(), window->folderViewController()->textView());
  walk(context.get(), "context menu");
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    const QString name = widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName();
    check(widget->toolTip(), name + " tool tip");
    check(widget->accessibleName(), name + " accessible name");
    check(widget->windowTitle(), name + " title");
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) check(field->placeholderText(), name);
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) check(button->text(), name);
  }
  EXPECT_TRUE(keys.isEmpty()) << keys.join(QLatin1Char('\n')).toStdString();
  // The share button waits, unseen, for something to share with.
  EXPECT_FALSE(window->folderViewController()->shareButton()->isVisible());
}

}  // namespace
