// SPDX-License-Identifier: MIT
// The notebook window driven as a user drives it: keys typed into the search field, the
// notes list and the editor, over a small notebook folder of real files. Each test waits
// for the state it needs (a search finished, a row selected, a file written), never for
// a time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include "testsupport/qtest_in_gtest.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/application_defaults.h"
#include "app/zp_notebook_window.h"
#include "editor/gw_text_file_manager.h"
#include "editor/gw_text_view.h"
#include "platform/klb_alert_manager.h"
#include "platform/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool hasAttribute(const fs::path& file, const char* name) {
  return ::getxattr(file.c_str(), name, nullptr, 0) >= 0;
}

// Keeps a note from being replaced while it lives, as a read-only disk would: its folder
// read-only, or for root, whom permissions do not stop, the file's immutable flag.
class UnwritableNote {
 public:
  explicit UnwritableNote(fs::path file) : file_(std::move(file)) { locked_ = lock(true); }
  ~UnwritableNote() {
    if (locked_) lock(false);
  }
  bool locked() const { return locked_; }

 private:
  bool lock(bool on) {
    if (::geteuid() != 0) {
      std::error_code error;
      fs::permissions(file_.parent_path(), on ? fs::perms(0555) : fs::perms(0755), error);
      return !error;
    }
    const int fd = ::open(file_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path file_;
  bool locked_ = false;
};

class NotebookFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of each case's own: the index cache is kept by the folder's path.
    root_ = fs::temp_directory_path() /
            ("notebook-flow-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    folder_ = root_ / "My Notebook";
    fs::remove_all(root_);
    fs::create_directories(folder_ / "Projects");
    // Newest first in the list: the order below, one minute apart.
    int age = 0;
    for (const auto& [name, text] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Shopping list.md", "Eggs, bread and milk\n"},
             {"Work.md", "Tags: work\n\nThe work plan\n"},
             {"Café notes.md", "Espresso and croissants\n"},
             {"notes.txt", "plain notes\n"},
             {"Projects/Plan.md", "# Plan\nthe project plan\n"},
             {".hidden.md", "hidden note\n"},
         }) {
      std::ofstream(folder_ / name) << text;
      fs::last_write_time(folder_ / name, fs::file_time_type::clock::now() - std::chrono::minutes(++age));
    }
    registerApplicationDefaults(defaults_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The window on the notebook, its first index pass finished.
  std::unique_ptr<ZPNotebookWindow> openWindow() {
    zephnote::search::FolderIndexerOptions options;
    options.watchLatency = 20ms;
    auto window = std::make_unique<ZPNotebookWindow>(defaults_, env_, folder_.string(), options);
    QSignalSpy indexed(window->folderViewController(), &ZPFolderViewController::indexingFinished);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(indexed.count() > 0 || indexed.wait(20000));
    return window;
  }
  // Puts the focus in the search field as a click does: its text selected, to be typed over.
  static void focusSearchField(ZPFolderViewController* view) {
    ZPSearchField* field = view->searchField();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus() && field->selectedText() == field->text());
  }
  // Types into the search field as the user does and waits until the search for the
  // whole text has finished (and the note it names is selected).
  static void typeInSearchField(ZPFolderViewController* view, const char* text) {
    QSignalSpy finished(view, &ZPFolderViewController::searchFinished);
    QTest::keyClicks(view->searchField(), text);
    const QString query = view->searchField()->userQuery();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().value(0).toString() == query, 10000);
  }
  static void pressInSearchField(ZPFolderViewController* view, Qt::Key key) {
    QSignalSpy finished(view, &ZPFolderViewController::searchFinished);
    QTest::keyClick(view->searchField(), key);
    const QString query = view->searchField()->userQuery();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().value(0).toString() == query, 10000);
  }
  static QStringList listedKeys(ZPFolderViewController* view) {
    QStringList keys;
    for (int row = 0; row < view->notesTableView()->model()->rowCount(); ++row)
      keys << view->notesTableView()->fileKeyForRow(row);
    return keys;
  }

  fs::path root_, folder_;
  platform::UserDefaults defaults_{fs::path()};
  platform::XdgEnvironment env_ = platform::XdgEnvironment::fromProcess();
};

// Typing a name opens its note and typing another opens the next: the user only looked,
// so nothing is saved, no tags are compared and no question is asked.
TEST_F(NotebookFlow, NotesOpenedWhileTypingAreOnlyLookedAt) {
  KLBAlertTestResponder alerts;
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  focusSearchField(view);
  for (const char* typed : {"sho", "wor", "caf"}) {
    SCOPED_TRACE(typed);
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    typeInSearchField(view, typed);
    QTRY_VERIFY(view->activeFileKey() && QString::fromStdString(*view->activeFileKey()).startsWith(typed, Qt::CaseInsensitive));
    EXPECT_EQ(view->editorState(), STATE_EDITOR_IDLE);
  }
  // Leaving the window would save a note being edited; there is none.
  EXPECT_EQ(view->saveFileIfNeeded(false), -2);
  view->fileManager()->drain();
  EXPECT_TRUE(alerts.shownAlerts().isEmpty());
  EXPECT_FALSE(hasAttribute(folder_ / "Work.md", "user.xdg.tags"));
  EXPECT_EQ(readFile(folder_ / "Work.md"), "Tags: work\n\nThe work plan\n");
}

// A note whose saves fail stays unsaved when another note is opened: its text is not
// dropped, the user decides where it goes.
TEST_F(NotebookFlow, ANoteThatCouldNotBeSavedIsNotDroppedWhenAnotherOpens) {
  KLBAlertTestResponder alerts;
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  const fs::path rescued = root_ / "Rescued.md";
  view->fileManager()->setSaveLocationChooser([&](const QString&) { return QString::fromStdString(rescued.string()); });
  focusSearchField(view);
  typeInSearchField(view, "projects/p");
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Projects/Plan.md"));

  const UnwritableNote locked(folder_ / "Projects/Plan.md");
  if (!locked.locked()) GTEST_SKIP() << "no way to make a file unwritable here";
  view->textView()->setFocus();
  QTest::keyClicks(view->textView(), "Draft ");
  // Leaving the editor saves; the save fails and the user is told.
  focusSearchField(view);
  QTRY_VERIFY(!alerts.shownAlerts().isEmpty());
  EXPECT_EQ(alerts.shownAlerts().front().title, "Unable to save note");
  view->fileManager()->drain();
  EXPECT_TRUE(view->fileManager()->hasUnsavedChanges());
  const qsizetype told = alerts.shownAlerts().size();

  // Opening another note saves this one once more; it fails again, and the user saves
  // the text elsewhere.
  alerts.queueResponse(1);
  QTest::keyClick(view->searchField(), Qt::Key_Escape);
  typeInSearchField(view, "sho");
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Shopping list.md"));
  view->fileManager()->drain();
  ASSERT_EQ(alerts.shownAlerts().size(), told + 1);
  EXPECT_TRUE(alerts.shownAlerts().back().buttons.contains("Save Elsewhere…"));
  EXPECT_EQ(readFile(rescued), "Draft # Plan\nthe project plan\n");
  EXPECT_EQ(readFile(folder_ / "Projects/Plan.md"), "# Plan\nthe project plan\n");
}

// Return creates the note the field names inside the notebook, and nowhere else; a name
// the notebook cannot hold creates nothing and the user is told why.
TEST_F(NotebookFlow, ReturnCreatesNotesOnlyInsideTheNotebookAndSaysWhenItCannot) {
  KLBAlertTestResponder alerts;
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  const std::string tooLong(300, 'x');
  struct Case {
    std::string typed;
    const char* created;  // the note's key, or nothing
  };
  for (const Case& c : {Case{"Loose ends", "Loose ends.md"}, Case{"../Outside", nullptr},
                        Case{"Projects/../../Outside", nullptr}, Case{"Drafts/", nullptr}, Case{tooLong, nullptr}}) {
    SCOPED_TRACE(c.typed);
    const qsizetype told = alerts.shownAlerts().size();
    focusSearchField(view);
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    typeInSearchField(view, c.typed.c_str());
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    if (c.created) {
      EXPECT_TRUE(fs::is_regular_file(folder_ / c.created));
      QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>(c.created));
      EXPECT_EQ(alerts.shownAlerts().size(), told);
    } else {
      ASSERT_EQ(alerts.shownAlerts().size(), told + 1);
      EXPECT_EQ(alerts.shownAlerts().back().title, "Unable to create note");
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "Outside.md"));
  EXPECT_FALSE(fs::exists(folder_ / "Drafts"));
}

// Another program changes the open note, which the editor then shows: still no edit of
// the user's, so leaving the note asks nothing about its tags.
TEST_F(NotebookFlow, ANoteChangedByAnotherProgramIsStillOnlyLookedAt) {
  KLBAlertTestResponder alerts;
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  focusSearchField(view);
  typeInSearchField(view, "wor");
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Work.md"));
  QSignalSpy replaced(view->fileManager(), &GWTextFileManager::textReplacedFromDisk);
  std::ofstream(folder_ / "Work.md", std::ios::app) << "Added outside\n";
  QTRY_VERIFY(!replaced.isEmpty());
  EXPECT_TRUE(view->textView()->toPlainText().endsWith("Added outside\n"));
  EXPECT_EQ(view->editorState(), STATE_EDITOR_IDLE);

  QTest::keyClick(view->searchField(), Qt::Key_Escape);
  typeInSearchField(view, "sho");
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Shopping list.md"));
  view->fileManager()->drain();
  EXPECT_TRUE(alerts.shownAlerts().isEmpty());
  EXPECT_FALSE(hasAttribute(folder_ / "Work.md", "user.xdg.tags"));
}

}  // namespace
