// SPDX-License-Identifier: MIT
// The folder navigator driven by keys: narrowing, opening and forgetting notebooks.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include "app/zp_navigator_view_controller.h"
#include "platform/tests/temp_folder.h"
#include "platform/user_defaults.h"
#include "testsupport/qtest_in_gtest.h"

namespace {

namespace fs = std::filesystem;

// Four notebooks exist both as folders on disk and as "FOLDER: " keys in the defaults, three below
// home and one outside it. Each test builds a navigator over these defaults, and the callback it
// passes collects the opened paths in opened_.
class Navigator : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = temp_.path().string() + "/home/";
    for (const char* folder : {"home/Projects", "home/Documents/Notes", "home/Work/Team Notes", "srv/archive"}) {
      fs::create_directories(temp_.path() / folder);
      defaults_.setBool("FOLDER: " + (temp_.path() / folder).string(), true);
    }
  }
  // Reads the stored keys directly rather than through the navigator, so a test can tell a
  // forgotten notebook from one that is merely filtered out.
  std::vector<std::string> known() const {
    std::vector<std::string> keys;
    const platform::UserDefaults::Value values = defaults_.persistentDomain();
    for (const auto& [key, value] : values.items()) keys.push_back(key);
    return keys;
  }

  TempFolder temp_;
  std::string home_;
  platform::UserDefaults defaults_{fs::path()};
  std::vector<std::string> opened_;
};

TEST_F(Navigator, TypingNarrowsAndReturnOpensTheChosenNotebook) {
  ZPNavigatorViewController navigator(defaults_, home_, [this](const std::string& f) { opened_.push_back(f); });
  navigator.show();
  // Key focus depends on an active window, so this comes before any keys are sent.
  QApplication::setActiveWindow(&navigator);
  ASSERT_EQ(navigator.matchedItems().size(), 4u);
  EXPECT_EQ(navigator.matchedItems().front(), "Projects");  // shortest first
  // Being outside home, the archive is listed by its full path, and that length puts it last of
  // the four.
  EXPECT_EQ(navigator.folderTableView()->item(3)->text().toStdString(), temp_.path().string() + "/srv/archive");

  if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots)
    navigator.grab().save(QString::fromUtf8(shots) + "/folder-navigator.png");

  QTest::keyClicks(navigator.searchField(), "prj");
  // The temporary folder's random name may hold the letters too, but ranks below.
  ASSERT_FALSE(navigator.matchedItems().empty());
  EXPECT_EQ(navigator.matchedItems().front(), "Projects");
  EXPECT_LE(navigator.matchedItems().size(), 2u);
  QTest::keyClick(navigator.searchField(), Qt::Key_Return);
  // The list shows "Projects", but the callback receives the absolute path.
  EXPECT_EQ(opened_, std::vector<std::string>{home_ + "Projects"});
  EXPECT_FALSE(navigator.isVisible());

  // Escape empties a field with text, and closes the window from an empty one.
  navigator.show();
  navigator.searchField()->clear();
  QTest::keyClicks(navigator.searchField(), "nts");
  // Documents/Notes and Work/Team Notes match for certain. The archive's full path may match as
  // well, through the random folder name, so the count has only a lower bound.
  EXPECT_GE(navigator.matchedItems().size(), 2u);
  QTest::keyClick(navigator.searchField(), Qt::Key_Escape);
  EXPECT_TRUE(navigator.searchField()->text().isEmpty());
  EXPECT_TRUE(navigator.isVisible());
  QTest::keyClick(navigator.searchField(), Qt::Key_Escape);
  EXPECT_FALSE(navigator.isVisible());
}

TEST_F(Navigator, DeleteForgetsANotebookAndItsFolderStays) {
  ZPNavigatorViewController navigator(defaults_, home_, [this](const std::string& f) { opened_.push_back(f); });
  navigator.show();
  QTest::keyClicks(navigator.searchField(), "archive");
  ASSERT_EQ(navigator.matchedItems().size(), 1u);
  // Delete has to reach the table; in the search field the same key would edit text.
  navigator.folderTableView()->setFocus();
  QTest::keyClick(navigator.folderTableView(), Qt::Key_Delete);
  // One key of the four is gone from the stored defaults, not just from the list.
  EXPECT_EQ(known().size(), 3u);
  EXPECT_TRUE(fs::is_directory(temp_.path() / "srv/archive"));

  // A vanished folder is gone from the list the next time the window shows.
  navigator.close();
  fs::remove_all(temp_.path() / "home/Work");
  // The word "archive" would otherwise still narrow the list and hide the notebooks that are left.
  navigator.searchField()->clear();
  navigator.show();
  // Of the four, the archive was forgotten and Work/Team Notes went with its parent folder, which
  // leaves Projects and Documents/Notes.
  EXPECT_EQ(navigator.matchedItems().size(), 2u);
}

TEST_F(Navigator, OneKnownNotebookOpensWithoutTheWindow) {
  for (const char* folder : {"home/Documents/Notes", "home/Work/Team Notes", "srv/archive"})
    defaults_.removeObjectForKey("FOLDER: " + (temp_.path() / folder).string());
  ZPNavigatorViewController navigator(defaults_, home_, [this](const std::string& f) { opened_.push_back(f); });
  // Called without show() first: with Projects the single notebook left, it goes straight to the
  // callback and the window stays hidden.
  navigator.autoLaunch();
  EXPECT_EQ(opened_, std::vector<std::string>{home_ + "Projects"});
  EXPECT_FALSE(navigator.isVisible());
}

}  // namespace
