// SPDX-License-Identifier: MIT
#include "app/zp_navigator_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/tests/temp_folder.h"
#include "platform/user_defaults.h"

namespace zephnote::app {
namespace {

namespace fs = std::filesystem;

// Each folder goes through three checks: the path as shown relative to home, the entry the
// navigator keeps for it, and the way back from that entry to the same absolute path.
TEST(NavigatorModel, PathsShowRelativeToTheHomeFolder) {
  TempFolder temp;
  const std::string root = temp.path().string();
  for (const char* folder : {"home/ann/Documents/Notes", "home/bob/Notes", "srv/notes"})
    fs::create_directories(temp.path() / folder);
  // Home ends in a slash here while the paths under test do not, so the home folder itself is not
  // below home and comes back as its full path.
  const std::string home = root + "/home/ann/";

  struct Case {
    std::string path;
    std::string relative;
    // Shortened only for folders below home; for anything else the entry stays absolute even
    // though its relative form exists.
    std::string entry;
  };
  const Case cases[] = {
      {root + "/home/ann/Documents/Notes", "Documents/Notes", "Documents/Notes"},
      {root + "/home/bob/Notes", "./bob/Notes", root + "/home/bob/Notes"},   // another user's folder
      {root + "/srv/notes", "../srv/notes", root + "/srv/notes"},  // elsewhere: from the folder holding home
      {root + "/home/ann", root + "/home/ann", root + "/home/ann"},           // the home folder itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relativePathForAbsolutePath(c.path, home), c.relative) << c.path;
    EXPECT_EQ(entryForPath(c.path, home), c.entry) << c.path;
    // An entry must lead back to its folder: "Documents/Notes" is joined to home, while an entry
    // that is already absolute comes back unchanged.
    EXPECT_EQ(absolutePathForEntry(entryForPath(c.path, home), home), c.path) << c.path;
  }
  EXPECT_EQ(relativePathTo(std::string("/a"), std::nullopt), std::nullopt);
  // Without a path the second argument is the answer; with one, the last component is cut off, so
  // "/x/y" gives "/x".
  EXPECT_EQ(parentFolderOfPath(std::nullopt, std::string("/x")), "/x");
  EXPECT_EQ(parentFolderOfPath(std::string("/x/y"), std::nullopt), "/x");
  EXPECT_EQ(cleanPathName("Library/Mobile Documents/com~apple~CloudDocs/Notes"), "iCloud Drive/Notes");
  EXPECT_EQ(cleanPathName("Documents/Notes"), "Documents/Notes");
}

TEST(NavigatorModel, TypedWordsNarrowTheEntries) {
  // The lengths are 8, 15, 15 and 12, so the empty query puts "/srv/archive" second, and the two
  // entries of equal length keep their given order.
  const std::vector<std::string> entries = {"Projects", "Documents/Notes", "Work/Team Notes", "/srv/archive"};
  struct Case {
    const char* query;
    std::vector<std::string> expected;  // in any order unless `ordered`
    bool ordered;
  };
  // A word matches when its letters occur in order, ignoring case and with gaps allowed: "prj"
  // fits P-r-o-j-ects. Several words narrow together, as "nts team" shows.
  const Case cases[] = {
      {"", {"Projects", "/srv/archive", "Documents/Notes", "Work/Team Notes"}, true},  // shortest first
      {"prj", {"Projects"}, false},
      {"PRJ", {"Projects"}, false},
      {"nts", {"Documents/Notes", "Work/Team Notes"}, false},
      {"nts team", {"Work/Team Notes"}, false},
      {"nts qqq", {"Documents/Notes", "Work/Team Notes"}, false},  // a word matching nothing is ignored
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = matchingEntries(entries, c.query);
    std::vector<std::string> expected = c.expected;
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(got, expected) << '"' << c.query << '"';
  }
}

TEST(NavigatorModel, KnownNotebooksAreForgottenNotTouched) {
  TempFolder temp;
  fs::create_directories(temp.path() / "home/Projects");
  const std::string home = (temp.path() / "home").string() + "/";
  platform::UserDefaults defaults("");
  defaults.setBool("FOLDER: " + home + "Projects", true);
  defaults.setBool("FOLDER: " + (temp.path() / "gone").string(), true);
  defaults.setBool("GWAllowWikiLinks", true);
  // Only keys that begin with "FOLDER: " count, so the wiki link setting is left out. The folder
  // that was never created is still listed until the purge.
  EXPECT_EQ(notebookPathList(defaults).size(), 2u);
  purgeExpiredPaths(defaults);
  EXPECT_EQ(notebookPathList(defaults), std::vector<std::string>{home + "Projects"});
  // The notebook is named by its entry, so home is needed to find the stored key, which holds the
  // full path.
  forgetNotebook(defaults, "Projects", home);
  EXPECT_TRUE(notebookPathList(defaults).empty());
  EXPECT_TRUE(fs::is_directory(temp.path() / "home/Projects"));
}

}  // namespace
}  // namespace zephnote::app
