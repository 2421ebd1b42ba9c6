// SPDX-License-Identifier: MIT
// Notebooks opened as documents, the hand-over from a later run of the program, and the
// x-zephnote commands acting on them, over small notebook folders of real files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/application_defaults.h"
#include "app/zp_document_controller.h"
#include "app/zp_notebook_window.h"
#include "app/zp_search_field.h"
#include "app/zp_single_instance.h"
#include "app/zp_url_handler.h"
#include "editor/gw_text_view.h"
#include "testsupport/qtest_in_gtest.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test two notebooks on disk, home/Notes and Team, with one note in each. The
// controllers and handlers of a test share defaults_, which is how a second controller can learn
// what the first one remembered.
class DocumentsAndURLs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running side by side out of each other's folders;
    // the removal below clears what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("documents-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* notebook : {"home/Notes", "Team"}) fs::create_directories(root_ / notebook);
    std::ofstream(root_ / "home/Notes/Plan.md") << "# Plan\n";
    std::ofstream(root_ / "Team/Agenda.md") << "# Agenda\n";
    registerApplicationDefaults(defaults_);
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Unless a test brings its own, the confirm callback counts each question in asked_ and answers
  // with agree_. It reads agree_ when called, so a test can change the answer between two URLs.
  // The home folder handed over is root_/home, which is what "~" in a URL stands for here.
  ZPURLHandler handler(ZPDocumentController& documents, ZPURLHandler::Confirm confirm = {}) {
    if (!confirm) confirm = [this](const QString&, const QString&) {
      ++asked_;
      return agree_;
    };
    return ZPURLHandler(documents, defaults_, nullptr, (root_ / "home").string() + "/", confirm);
  }
  // The spy records only signals emitted after it is made, so the index pass must still be
  // unfinished when this is called. The wait runs the event loop for at most 20 seconds.
  static void waitIndexed(ZPNotebookWindow* window) {
    QSignalSpy indexed(window->folderViewController(), &ZPFolderViewController::indexingFinished);
    EXPECT_TRUE(indexed.count() > 0 || indexed.wait(20000));
  }

  fs::path root_;
  platform::UserDefaults defaults_{fs::path()};
  platform::XdgEnvironment env_ = platform::XdgEnvironment::fromProcess();
  int asked_ = 0;
  bool agree_ = true;
};

TEST_F(DocumentsAndURLs, ALaterRunHandsItsArgumentsToTheRunningOne) {
  // A socket's path is short (108 bytes at most): the sockets live in a short folder.
  const fs::path sockets = fs::temp_directory_path() / ("zs-" + std::to_string(::getpid()));
  const fs::path socket = ZPSingleInstance::socketPathFor(sockets / "config", nullptr);
  ZPSingleInstance running(socket);
  ASSERT_TRUE(running.listen());
  QSignalSpy received(&running, &ZPSingleInstance::argumentsReceived);

  bool handedOver = false;
  // The hand-over runs on its own thread so that this one can keep its event loop turning in the
  // QTRY below while the arguments arrive.
  std::thread later([&] { handedOver = ZPSingleInstance(socket).handOver({(root_ / "Team").string(), "--x"}); });
  QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 5000);
  // Joining first makes the thread's write to handedOver complete before it is read.
  later.join();
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(received.first().value(0).toStringList(),
            QStringList({QString::fromStdString((root_ / "Team").string()), "--x"}));

  // Nobody listens on another settings folder's socket: the later run starts itself.
  EXPECT_FALSE(ZPSingleInstance(ZPSingleInstance::socketPathFor(sockets / "other", nullptr)).handOver({"a"}));
  // A socket left behind by a run that ended is taken over.
  {
    ZPSingleInstance crashed(ZPSingleInstance::socketPathFor(sockets / "stale", nullptr));
    ASSERT_TRUE(crashed.listen());
  }
  // With the scope above ended, an empty plain file takes the path if it is free, so listen()
  // finds it occupied although nobody answers there.
  std::ofstream(ZPSingleInstance::socketPathFor(sockets / "stale", nullptr)) << "";
  EXPECT_TRUE(ZPSingleInstance(ZPSingleInstance::socketPathFor(sockets / "stale", nullptr)).listen());
  std::error_code ignored;
  fs::remove_all(sockets, ignored);
}

// The first controller is told to quit and destroyed before a second one starts on the same
// defaults, so the second has to find the notebooks from what was stored.
TEST_F(DocumentsAndURLs, OneWindowANotebookRememberedForTheNextStart) {
  {
    ZPDocumentController documents(defaults_, env_, nullptr);
    ZPNotebookWindow* team = documents.openNotebook((root_ / "Team").string());
    // "Team/." differs from "Team" as text, so windows cannot be matched by comparing the raw
    // strings.
    EXPECT_EQ(documents.openNotebook((root_ / "Team/.").string()), team);  // the same folder, the same window
    documents.openNotebook((root_ / "home/Notes").string());
    EXPECT_EQ(documents.windows().size(), 2u);
    EXPECT_TRUE(defaults_.boolForKey("FOLDER: " + (root_ / "Team").string()));
    // Runs only when ZEPHNOTE_SCREENSHOTS is set and not empty; it saves one picture of both
    // windows and checks nothing about it.
    if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots) {
      for (ZPNotebookWindow* window : documents.windows()) {
        waitIndexed(window);
        window->resize(760, 420);
      }
      QApplication::processEvents();
      const QPixmap first = documents.windows()[0]->grab();
      const QPixmap second = documents.windows()[1]->grab();
      // Leaves 20 pixels between the windows and 20 above and below them: two grabs of 760 by 420
      // need 1540 by 460.
      QPixmap both(first.width() + second.width() + 20, std::max(first.height(), second.height()) + 40);
      both.fill(Qt::darkGray);
      QPainter painter(&both);
      painter.drawPixmap(0, 20, first);
      painter.drawPixmap(first.width() + 20, 20, second);
      // The painter must be finished with the pixmap before it is saved.
      painter.end();
      both.save(QString::fromUtf8(shots) + "/two-notebook-windows.png");
    }
    documents.prepareToQuit();
  }
  ZPDocumentController documents(defaults_, env_, nullptr);
  EXPECT_EQ(documents.reopenLastNotebooks(), 2);
  std::vector<std::string> folders;
  for (ZPNotebookWindow* window : documents.windows()) folders.push_back(window->folderViewController()->baseURL());
  // The order counts too: the windows come back in the order they were first opened.
  EXPECT_EQ(folders, (std::vector<std::string>{(root_ / "Team").string(), (root_ / "home/Notes").string()}));
}

TEST_F(DocumentsAndURLs, QuittingSavesTheNoteBeingEdited) {
  const fs::path note = root_ / "Team/Agenda.md";
  {
    ZPDocumentController documents(defaults_, env_, nullptr);
    ZPNotebookWindow* window = documents.openNotebook((root_ / "Team").string(), "Agenda.md");
    waitIndexed(window);
    QApplication::setActiveWindow(window);
    ZPFolderViewController* view = window->folderViewController();
    // Typing has to wait until the note's text is in the editor, or the keys would not land after
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(view->textView()->toPlainText().startsWith("# Agenda"), 10000);
    view->textView()->setFocus();
    view->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->textView(), "unsaved");
    // Nothing waits for a save between the last key and this call, so quitting itself must get the
    // text to disk.
    documents.prepareToQuit();
  }
  EXPECT_EQ(readFile(note), "# Agenda\nunsaved");
}

TEST_F(DocumentsAndURLs, OpenFindAndWikiTypeIntoTheNotebook) {
  ZPDocumentController documents(defaults_, env_, nullptr);
  ZPURLHandler urls = handler(documents);
  // Nothing to type into yet: find does nothing.
  EXPECT_TRUE(urls.handleURL("x-zephnote://find/meeting/notes"));
  EXPECT_TRUE(documents.windows().empty());
  EXPECT_FALSE(urls.handleURL("x-zephnote://delete?path=/"));

  ASSERT_TRUE(urls.handleURL("x-zephnote://open/~/Notes?note=Plan"));
  ASSERT_EQ(documents.windows().size(), 1u);
  ZPNotebookWindow* window = documents.frontWindow();
  EXPECT_EQ(window->folderViewController()->baseURL(), (root_ / "home/Notes").string());
  EXPECT_EQ(window->folderViewController()->searchField()->text().left(4), "Plan");

  urls.handleURL("x-zephnote://find/meeting/notes");
  EXPECT_EQ(window->folderViewController()->searchField()->userQuery(), "meeting/notes");
  // The link is escaped twice: "%2520" decodes to "%20", and that to a space.
  urls.handleURL("x-zephnote://wiki?link=Big%2520Ideas");
  EXPECT_EQ(window->folderViewController()->searchField()->userQuery(), "Big Ideas");

  // A note's own file opens the notebook of its folder with its name typed.
  const std::string agenda = QUrl::toPercentEncoding(QString::fromStdString((root_ / "Team/Agenda.md").string())).toStdString();
  urls.handleURL("x-zephnote://open?path=" + agenda);
  EXPECT_EQ(documents.frontWindow()->folderViewController()->baseURL(), (root_ / "Team").string());
  EXPECT_EQ(documents.frontWindow()->folderViewController()->searchField()->text().left(6), "Agenda");
}

TEST_F(DocumentsAndURLs, MakeCreatesItsNoteInsideTheNotebook) {
  ZPDocumentController documents(defaults_, env_, nullptr);
  ZPURLHandler urls = handler(documents);
  const std::string team = (root_ / "Team").string();
  waitIndexed(documents.openNotebook(team));

  // The title keeps only its last part, "x", and "%3F" in the text becomes "?". The two checks
  // after the read cover where "../x" and "../../x" would lead from Team.
  urls.handleURL("x-zephnote://make?title=../../x&txt=escaped%3F&notebook=" + team);
  EXPECT_EQ(readFile(root_ / "Team/x.md"), "escaped?");
  EXPECT_FALSE(fs::exists(root_ / "x.md"));
  EXPECT_FALSE(fs::exists(root_.parent_path() / "x.md"));

  std::string words;
  // Stops after word12, when the escaped text is 107 characters long.
  for (int i = 0; words.size() < 100; ++i) words += "word" + std::to_string(i) + "%20";
  urls.handleURL("x-zephnote://make?txt=" + words);
  // Nine words of five letters and eight spaces make 53 characters; adding " word9" would make 59,
  // one over the limit of 58. The URL names no notebook, so the note lands in the open one, Team.
  const std::string title = "word0 word1 word2 word3 word4 word5 word6 word7 word8";
  EXPECT_TRUE(fs::exists(root_ / "Team" / (title + ".md"))) << "a title of whole words within 58 characters";

  urls.handleURL("x-zephnote://make?txt=a&notebook=" + (root_ / "missing").string());
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(DocumentsAndURLs, DefaultsAndThemesChangeOnlyWithTheUsersConsent) {
  ZPDocumentController documents(defaults_, env_, nullptr);
  ZPURLHandler urls = handler(documents);
  // The setting must start out true, or the checks that it stays and then changes would prove
  // nothing.
  ASSERT_TRUE(defaults_.boolForKey("GWAllowWikiLinks"));

  agree_ = false;
  urls.handleURL("x-zephnote://defaults?GWAllowWikiLinks=no&NoSuchKey=1");
  // One question covers the whole URL, however many keys it holds.
  EXPECT_EQ(asked_, 1);
  EXPECT_TRUE(defaults_.boolForKey("GWAllowWikiLinks"));

  agree_ = true;
  urls.handleURL("x-zephnote://defaults?GWAllowWikiLinks=no&NoSuchKey=1");
  EXPECT_FALSE(defaults_.boolForKey("GWAllowWikiLinks"));
  // Consent does not extend to unknown keys: the known one changes, this one is still not stored.
  EXPECT_FALSE(defaults_.objectForKey("NoSuchKey"));

  // Only keys that do not exist: nothing to ask about.
  urls.handleURL("x-zephnote://defaults?NoSuchKey=1");
  // Still the two questions from before, one refused and one agreed to.
  EXPECT_EQ(asked_, 2);
  // Both a theme and a style sheet: refused before anyone is asked.
  urls.handleURL("x-zephnote://addtheme?name=Dusk&css=body%7B%7D&theme=%7B%7D");
  // agree_ is still true here, so the unchanged count is what shows that nobody was asked.
  EXPECT_EQ(asked_, 2);
}

}  // namespace
