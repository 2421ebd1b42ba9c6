// SPDX-License-Identifier: MIT
// The notes list's context menu and commands in a notebook window over a temp folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QUndoStack>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/application_defaults.h"
#include "app/zp_folder_view_controller.h"
#include "app/zp_notebook_window.h"
#include "app/zp_notes_list_commands.h"
#include "editor/gw_text_view.h"
#include "platform/klb_alert_manager.h"
#include "testsupport/qtest_in_gtest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary so that comparisons are byte for byte. A file that can't be opened yields an
// empty string, not an error.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs a real notebook window over four small notes on disk. SetUp returns once they are listed
// and indexing has ended, so each test starts from a settled list. Commands act on the files first
// and the rows follow through the index, which is why the tests check files directly but mostly
// poll for rows.
class NotesListCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own per test, and an empty Trash: each test starts with no index cache.
    folder_ = fs::temp_directory_path() / ("notes-list-commands-" + std::to_string(::getpid())) /
              testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::remove_all(env_.homeTrash());
    fs::create_directories(folder_ / "Ideas");
    write("Plan.md", "# Plan\nBuy milk\n");
    write("plans.md", "Plans for the year\n");
    write("Ideas/Goals.md", "# Goals\nRun a marathon\n");
    write("todo.txt", "call home\n");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder_ / "plans.md", now - 1h);
    fs::last_write_time(folder_ / "Ideas/Goals.md", now - 2h);
    fs::last_write_time(folder_ / "todo.txt", now - 3h);
    registerApplicationDefaults(defaults_);
    zephnote::search::FolderIndexerOptions options;
    // A short latency lets changes on disk reach the list well within the polling timeouts.
    options.watchLatency = 20ms;
    window_ = std::make_unique<ZPNotebookWindow>(defaults_, env_, folder_.string(), options);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    view_ = window_->folderViewController();
    // Both waits are needed: all four rows may be listed while indexing is still going on.
    QTRY_COMPARE_WITH_TIMEOUT(keys().size(), 4, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!view_->isIndexing(), 20000);
    commands_ = view_->listCommands();
    ASSERT_NE(commands_, nullptr);
  }
  void TearDown() override {
    window_->close();
    // The window goes before its folder, so it is no longer watching when the notes are removed.
    // view_ and commands_ were obtained through the window and must not be used after this.
    window_.reset();
    // With an error code the cleanup can't throw, so a failed removal does not fail the test.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Replaces an existing file of that name; the parent folder must exist already.
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  ZPNotesTableView* list() const { return view_->notesTableView(); }
  // Sorted by character code, so capitals come before small letters: "Plan.md" stands ahead of
  // "plans.md" whatever order the list shows. Use fileKeyForRow() where the order on screen
  // matters.
  QStringList keys() const {
    QStringList all;
    for (int row = 0; row < list()->model()->rowCount(); ++row) all << list()->fileKeyForRow(row);
    all.sort();
    return all;
  }
  // Replaces the selection by adding the rows one by one. A key that isn't listed records a
  // failure and leaves this helper, but the calling test goes on.
  void select(const QStringList& wanted) {
    list()->clearSelection();
    for (const QString& key : wanted) {
      const int row = list()->rowForKey(key);
      ASSERT_GE(row, 0) << key.toStdString();
      list()->selectionModel()->select(list()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // The Trash keeps one info file for each trashed item, so the size of the result is the number
  // of notes in it. With no Trash folder yet, the error code turns the loop into an empty one.
  std::vector<fs::path> trashInfos() const {
    std::vector<fs::path> infos;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(env_.homeTrash() / "info", ignored)) infos.push_back(entry.path());
    return infos;
  }
  // Opens the list's context menu on a row with a right press, as the user does, and
  // chooses `action` in it.
  void chooseFromContextMenu(const QString& key, QAction* action, const QString& screenshot = {}) {
    const QRect rect = list()->visualRect(list()->model()->index(list()->rowForKey(key), 0));
    bool chosen = false;
    // The menu is watched from a timer, so the choice is made even if the mouse press does not
    // return until the menu closes.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QMenu* menu = commands_->contextMenu();
      // Not open yet: the next tick, 5 ms later, looks again.
      if (!menu->isVisible()) return;
      // Stopped before anything that may process events, so a second tick can't choose the action
      // twice.
      poll.stop();
      if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots && !screenshot.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        QPixmap picture = window_->grab();
        QPainter painter(&picture);
        // The menu is a window of its own and missing from the grabbed picture, so it is painted
        // in at its screen position converted to window coordinates.
        painter.drawPixmap(window_->mapFromGlobal(menu->pos()), menu->grab());
        painter.end();
        picture.save(QDir(QString::fromLocal8Bit(shots)).filePath(screenshot));
      }
      // Highlighting the action and pressing Return goes through the menu itself, so the command
      // runs as it would for a user's choice.
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
      chosen = true;
    });
    poll.start(5);
    QTest::mousePress(list()->viewport(), Qt::RightButton, {}, rect.center());
    QTest::mouseRelease(list()->viewport(), Qt::RightButton, {}, rect.center());
    QTRY_VERIFY_WITH_TIMEOUT(chosen, 5000);
  }

  fs::path folder_;
  platform::UserDefaults defaults_{fs::path()};
  // The window and trashInfos() share this environment, so both look at the same Trash.
  platform::XdgEnvironment env_ = platform::XdgEnvironment::fromProcess();
  std::unique_ptr<ZPNotebookWindow> window_;
  ZPFolderViewController* view_ = nullptr;
  ZPNotesListCommands* commands_ = nullptr;
};

TEST_F(NotesListCommandsTest, TrashTakesTheClickedNotesAndUndoPutsThemBackAndListsThemAgain) {
  // A right click outside the selection trashes that note only.
  select({"plans.md", "todo.txt"});
  chooseFromContextMenu("Plan.md", commands_->trashAction(), "notes-list-context-menu.png");
  EXPECT_FALSE(fs::exists(folder_ / "Plan.md"));
  // The file is gone as soon as the command returns, but the row leaves only when the index has
  // caught up, hence the polling.
  QTRY_COMPARE(keys(), (QStringList{"Ideas/Goals.md", "plans.md", "todo.txt"}));
  ASSERT_EQ(trashInfos().size(), 1u);
  // The info file records where the note came from, which is what a restore needs.
  EXPECT_NE(contents(trashInfos().front()).find("Path=" + (folder_ / "Plan.md").string()), std::string::npos);
  EXPECT_TRUE(view_->searchField()->text().isEmpty());
  ASSERT_TRUE(commands_->undoAction()->isEnabled());

  // Inside the selection it trashes the whole selection, as one undoable operation.
  select({"plans.md", "todo.txt", "Ideas/Goals.md"});
  chooseFromContextMenu("todo.txt", commands_->trashAction());
  QTRY_COMPARE(keys(), QStringList{});
  // One record from the first command and three from the second.
  EXPECT_EQ(trashInfos().size(), 4u);

  // Undo (Ctrl+Z in the list) puts the last three back, bytes and rows, and drops their records.
  list()->setFocus();
  QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
  QTRY_COMPARE(keys(), (QStringList{"Ideas/Goals.md", "plans.md", "todo.txt"}));
  EXPECT_EQ(contents(folder_ / "Ideas/Goals.md"), "# Goals\nRun a marathon\n");
  // One step of undo restored all three notes, so only the record of Plan.md, from the earlier
  // command, is left.
  EXPECT_EQ(trashInfos().size(), 1u);
  QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
  QTRY_COMPARE(keys().size(), 4);
  EXPECT_EQ(contents(folder_ / "Plan.md"), "# Plan\nBuy milk\n");
  EXPECT_TRUE(trashInfos().empty());
  // Both commands have been undone, so nothing is left to undo.
  EXPECT_FALSE(commands_->undoAction()->isEnabled());
  // The restored notes are searchable again.
  view_->searchField()->simulateTypedSearch("marathon");
  QTRY_COMPARE(keys(), QStringList{"Ideas/Goals.md"});
}

TEST_F(NotesListCommandsTest, TrashingTheOpenNoteClosesItFirstAndAFailedRestoreSaysWhy) {
  view_->loadFileKey("Plan.md", false);
  // The note must really be open before it is trashed, or the test would not exercise the closing.
  QTRY_COMPARE(view_->activeFileKey(), std::optional<std::string>("Plan.md"));
  select({"Plan.md"});
  commands_->trashAction()->trigger();
  EXPECT_TRUE(view_->searchField()->hasFocus());
  EXPECT_FALSE(view_->activeFileKey());
  QTRY_COMPARE(keys().size(), 3);
  // Nothing written since brings the note back.
  QTest::qWait(100);
  EXPECT_FALSE(fs::exists(folder_ / "Plan.md"));

  // A new note took the name meanwhile: the restore leaves both where they are and says so.
  write("Plan.md", "new plan\n");
  // Has to exist before the undo, because it collects the alert that the failed restore raises.
  KLBAlertTestResponder alerts;
  commands_->undoAction()->trigger();
  ASSERT_EQ(alerts.shownAlerts().size(), 1);
  EXPECT_TRUE(alerts.shownAlerts().front().message.contains("stay in the Trash"));
  EXPECT_EQ(contents(folder_ / "Plan.md"), "new plan\n");
  // The record stays along with the trashed note, so the old text is not lost to the new file.
  EXPECT_EQ(trashInfos().size(), 1u);
}

TEST_F(NotesListCommandsTest, PinAndUnpinFromTheContextMenu) {
  chooseFromContextMenu("todo.txt", commands_->pinAction());
  EXPECT_TRUE(view_->indexer()->fileKeyIsPinned("todo.txt"));
  QTRY_COMPARE(list()->fileKeyForRow(0), QString("todo.txt"));
  EXPECT_TRUE(list()->titleForRow(0).startsWith(QString::fromUtf8("\u2691 ")));
  chooseFromContextMenu("todo.txt", commands_->unpinAction());
  EXPECT_FALSE(view_->indexer()->fileKeyIsPinned("todo.txt"));
  // Without the pin, age decides again and the newest note is back in the first row.
  QTRY_COMPARE(list()->fileKeyForRow(0), QString("Plan.md"));
}

TEST_F(NotesListCommandsTest, RenameInPlaceMovesTheNoteAndItsIndexRow) {
  // Edited in the list itself: a name without extension keeps the note's, a slash makes folders.
  list()->selectRow(list()->rowForKey("Plan.md"));
  list()->setFocus();
  commands_->renameAction()->trigger();
  QLineEdit* editor = commands_->nameEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->selectedText(), "Plan");  // the title, extension hidden
  // Keys typed before the editor has focus would go elsewhere.
  QTRY_VERIFY(editor->hasFocus());
  QTest::keyClicks(editor, "Abandoned");
  QTest::keyClick(editor, Qt::Key_Escape);  // Escape leaves the name as it was
  // Both Escape and a finished rename end the editor, so its pointer must be fetched again for
  // each rename.
  EXPECT_EQ(commands_->nameEditor(), nullptr);
  EXPECT_TRUE(fs::exists(folder_ / "Plan.md"));
  commands_->renameAction()->trigger();
  editor = commands_->nameEditor();
  ASSERT_NE(editor, nullptr);
  // The Work folder does not exist yet; the rename creates it and adds the note's own .md.
  editor->setText("Work/Plan");
  QTest::keyClick(editor, Qt::Key_Return);
  QTRY_VERIFY(fs::exists(folder_ / "Work/Plan.md"));
  EXPECT_EQ(contents(folder_ / "Work/Plan.md"), "# Plan\nBuy milk\n");
  EXPECT_FALSE(fs::exists(folder_ / "Plan.md"));
  QTRY_COMPARE(keys(), (QStringList{"Ideas/Goals.md", "Work/Plan.md", "plans.md", "todo.txt"}));
  // Selection and search field follow the note to its new key instead of staying on the old one.
  EXPECT_EQ(list()->selectedFileKey(), "Work/Plan.md");
  EXPECT_EQ(view_->searchField()->text(), "Work/Plan.md");
  // A word from the text, not the name, proves that the moved row still finds the note by its
  // contents.
  view_->searchField()->simulateTypedSearch("milk");
  QTRY_COMPARE(keys(), QStringList{"Work/Plan.md"});
}

TEST_F(NotesListCommandsTest, RenamesThatWouldOverwriteOrLeaveTheNotebookAreRefused) {
  // Pinned up front for the last case, which checks that a pin survives a rename.
  view_->indexer()->pinFileKey("todo.txt", true);
  // A link in the notebook to a folder outside it.
  const fs::path elsewhere = folder_.parent_path() / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-elsewhere");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, folder_ / "Out");
  // The cases run in order on the same files and build on each other: plans.md becomes Yearly.txt,
  // and the next case renames that to yearly.txt. A new case must start from the name the one
  // before it left.
  struct Case {
    const char* from;
    const char* typed;
    const char* key;     // the note's key afterwards
    const char* reason;  // part of the refusal, or empty
  } cases[] = {
      {"plans.md", "", "plans.md", ""},                                 // empty: the old name shows again
      {"plans.md", "plans", "plans.md", ""},                            // unchanged
      {"plans.md", "Plan", "plans.md", "A note named “Plan.md” exists already."},
      {"plans.md", "Ideas/Goals.md", "plans.md", "exists already"},
      {"plans.md", "../outside", "plans.md", "outside the notebook"},
      {"plans.md", "/tmp/outside", "plans.md", "outside the notebook"},
      {"plans.md", "Ideas/../../x", "plans.md", "outside the notebook"},
      {"plans.md", "Out/plans", "plans.md", "outside the notebook"},
      {"plans.md", "Out/New/plans", "plans.md", "outside the notebook"},
      {"plans.md", "Yearly.txt", "Yearly.txt", ""},                     // a name with an extension keeps it
      {"Yearly.txt", "yearly", "yearly.txt", ""},                       // a change of case only
      {"todo.txt", "\u2691 Chores", "Chores.txt", ""},                  // a pinned note's flag is not part of its name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.typed);
    // Read before the rename, since afterwards the old name may be gone.
    const std::string before = contents(folder_ / c.from);
    // The result is empty when there is nothing to complain about, which covers a name left empty
    // or unchanged as well as a rename that was done.
    const QString why = commands_->renameKey(c.from, QString::fromUtf8(c.typed));
    if (*c.reason) EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
    else EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    // Holds for both outcomes: after a refusal the key is still the old one, after a rename it is
    // the new one, and the bytes are the same.
    EXPECT_EQ(contents(folder_ / c.key), before);
    QTRY_VERIFY(keys().contains(QString::fromUtf8(c.key)));
  }
  EXPECT_TRUE(view_->indexer()->fileKeyIsPinned("Chores.txt"));
  // Two cases tried to take the name of an existing note; this one still has its own text.
  EXPECT_EQ(contents(folder_ / "Plan.md"), "# Plan\nBuy milk\n");
  // The names are checked with .md because a name typed without an extension takes the note's.
  // "Ideas/../../x" would have ended here too: the first step up returns to the notebook and the
  // second leaves it.
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "outside.md"));
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "x.md"));
  // Nothing was made behind the link, not even the folder New, so the refusal comes before any
  // folder is created.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Lies beside the test's folder, where TearDown does not reach.
  fs::remove_all(elsewhere);
  EXPECT_EQ(keys(), (QStringList{"Chores.txt", "Ideas/Goals.md", "Plan.md", "yearly.txt"}));
}

TEST_F(NotesListCommandsTest, ActionsFollowTheClickedNotes) {
  list()->clearSelection();
  EXPECT_FALSE(commands_->trashAction()->isEnabled());
  EXPECT_FALSE(commands_->renameAction()->isEnabled());
  select({"Plan.md", "todo.txt"});
  EXPECT_TRUE(commands_->trashAction()->isEnabled());
  EXPECT_FALSE(commands_->renameAction()->isEnabled());  // one note at a time
  select({"todo.txt"});
  EXPECT_TRUE(commands_->renameAction()->isEnabled());
  // The menu speaks English.
  QStringList titles;
  // The expected titles fix the order of the menu as well as its wording; separators have no text
  // to compare and are skipped.
  for (QAction* action : commands_->contextMenu()->actions())
    if (!action->isSeparator()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"Show in File Manager", "Pin", "Unpin", "Rename\u2026", "Move to Trash"}));
}

TEST_F(NotesListCommandsTest, RevealAsksTheFileManagerAndFallsBackToTheFolder) {
  QStringList shown;
  QList<QUrl> opened;
  bool serviceAnswers = true;
  // The first function gets the files' URIs and tells whether the file manager answered; the
  // second opens a folder and is the fallback when it did not.
  commands_->setRevealer({[&](const QStringList& uris) {
                            shown = uris;
                            return serviceAnswers;
                          },
                          [&](const QUrl& folder) {
                            opened << folder;
                            return true;
                          }});
  select({"Ideas/Goals.md", "plans.md"});
  list()->setFocus();
  QTest::keyClick(list(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
  const auto uri = [&](const char* key) { return QUrl::fromLocalFile(QString::fromStdString((folder_ / key).string())).toString(); };
  // The files come in list order, newest first, not in the order they were selected.
  EXPECT_EQ(shown, (QStringList{uri("plans.md"), uri("Ideas/Goals.md")}));
  EXPECT_TRUE(opened.isEmpty());

  serviceAnswers = false;
  select({"todo.txt"});
  chooseFromContextMenu("Ideas/Goals.md", commands_->revealAction());
  ASSERT_EQ(opened.size(), 1);
  // The fallback opens the folder that holds the note. The expected path has its links resolved,
  // as the temp folder may itself be reached through one.
  EXPECT_EQ(opened.front().toLocalFile().toStdString(), (fs::canonical(folder_) / "Ideas").string());
}

}  // namespace
