// SPDX-License-Identifier: MIT
// The notebook window end to end, offscreen, over a real folder, indexer and cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/application_defaults.h"
#include "app/note_key_text.h"
#include "app/zp_notebook_window.h"
#include "editor/gw_read_only_bar.h"
#include "editor/gw_text_view.h"
#include "editor/gw_text_view_menu.h"
#include "platform/tests/temp_folder.h"
#include "preview/gw_view_controller.h"
#include "preview/preview_scheme.h"
#include "search/index_store.h"
#include "testsupport/qtest_in_gtest.h"

// The preview's URL scheme exists only if registered before the application object.
extern "C" void zephnoteBeforeApplication() { preview::registerPreviewScheme(); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string metadataVersion(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string version;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM METADATA WHERE key = 'version';", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      version = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return version;
}

// Waits until `holds` answers true, asking it once per try. A page may load again
// between two askings, so the answer is kept once given, where a QTRY_ check asks
// again after its wait and can see the page blank.
template <class Condition>
bool eventually(Condition holds, int milliseconds = 30000) {
  QDeadlineTimer deadline(milliseconds);
  while (!holds()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

class NotebookWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("notebook-window-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "Ideas");
    write("plans.md", "Plans for the year\n");
    write("Ideas/Goals.md", "# Goals\nRun a marathon\n");
    write("report.pdf", "%PDF-1.4\n%%EOF\n");
    write("Plan.md", "# Plan\nBuy #milk");
    // Plan.md is the newest note, so it comes first in the list and completes "pla".
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder_ / "plans.md", now - 1h);
    fs::last_write_time(folder_ / "Ideas/Goals.md", now - 2h);
    fs::last_write_time(folder_ / "report.pdf", now - 3h);
    registerApplicationDefaults(defaults_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  std::unique_ptr<ZPNotebookWindow> openWindow() {
    zephnote::search::FolderIndexerOptions options;
    options.watchLatency = 20ms;
    auto window = std::make_unique<ZPNotebookWindow>(defaults_, env_, folder_.string(), options);
    window->show();
    QApplication::setActiveWindow(window.get());
    return window;
  }
  static void waitForIndexing(ZPFolderViewController* view) {
    // The pass's end is posted to the main thread, so the spy is never too late.
    QSignalSpy finished(view, &ZPFolderViewController::indexingFinished);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 20000);
    EXPECT_FALSE(view->isIndexing());
  }
  static QStringList listedKeys(ZPFolderViewController* view) {
    QStringList keys;
    for (int row = 0; row < view->notesTableView()->model()->rowCount(); ++row)
      keys << view->notesTableView()->fileKeyForRow(row);
    return keys;
  }

  fs::path folder_;
  platform::UserDefaults defaults_{fs::path()};
  platform::XdgEnvironment env_ = platform::XdgEnvironment::fromProcess();
};

TEST_F(NotebookWindowTest, SearchOpenCreateSaveCloseAndReopenFromTheCache) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  EXPECT_FALSE(view->usedCachedIndex());
  waitForIndexing(view);
  QTRY_COMPARE(listedKeys(view).size(), 4);

  // The list follows the user's order.
  EXPECT_EQ(listedKeys(view), (QStringList{"Plan.md", "plans.md", "Ideas/Goals.md", "report.pdf"}));
  defaults_.setInteger("defaultSort", 2);
  QTRY_COMPARE(listedKeys(view), (QStringList{"Ideas/Goals.md", "Plan.md", "plans.md", "report.pdf"}));
  defaults_.setInteger("defaultSort", 9);  // out of range: newest first
  QTRY_COMPARE(listedKeys(view).value(0), QString("Plan.md"));

  // Typing narrows the list and opens the note the field completes to.
  view->searchField()->setFocus();
  QTest::qWait(20);  // the field selects its text one event-loop pass after gaining the focus
  QTest::keyClicks(view->searchField(), "pla");
  QTRY_COMPARE(listedKeys(view), (QStringList{"Plan.md", "plans.md"}));
  QTRY_COMPARE(view->notesTableView()->selectedFileKey(), QString("Plan.md"));
  EXPECT_EQ(view->searchField()->text(), "Plan.md");
  EXPECT_EQ(view->searchField()->selectedText(), "n.md");
  EXPECT_EQ(view->searchField()->userQuery(), "pla");
  QTRY_COMPARE(view->textView()->toPlainText(), QString("# Plan\nBuy #milk"));
  EXPECT_EQ(view->activeFileKey(), "Plan.md");
  // The selection made for the typed name leaves the typed text alone.
  EXPECT_EQ(view->searchState(), STATE_SEARCH_SELECTION);
  EXPECT_EQ(view->listState(), STATE_LIST_ONE);
  EXPECT_TRUE(view->searchField()->hasFocus());
  if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots) {
    QDir().mkpath(QString::fromLocal8Bit(shots));
    window->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("notebook-window-pla.png"));
  }

  // Return on a name no note has creates the note and selects it.
  QTest::keyClick(view->searchField(), Qt::Key_Escape);
  QTRY_COMPARE(listedKeys(view).size(), 4);
  QTest::keyClicks(view->searchField(), "Shopping list");
  QTest::keyClick(view->searchField(), Qt::Key_Return);
  EXPECT_TRUE(fs::is_regular_file(folder_ / "Shopping list.md"));
  QTRY_COMPARE(view->notesTableView()->selectedFileKey(), QString("Shopping list.md"));
  EXPECT_EQ(view->activeFileKey(), "Shopping list.md");
  EXPECT_EQ(view->searchField()->text(), "Shopping list.md");
  QTRY_VERIFY(view->textView()->hasFocus());

  // Typing in the editor and leaving it saves the note.
  QTest::keyClicks(view->textView(), "Eggs and bread");
  EXPECT_EQ(view->editorState(), STATE_EDITOR_EDITING);
  view->searchField()->setFocus();
  QTRY_COMPARE(view->editorState(), STATE_EDITOR_IDLE);
  // The file manager writes on its own queue.
  QTRY_COMPARE(readFile(folder_ / "Shopping list.md"), std::string("Eggs and bread"));
  // The saved words are searchable at once.
  view->searchField()->simulateTypedSearch("bread");
  QTRY_COMPARE(listedKeys(view), QStringList{"Shopping list.md"});
  view->searchField()->clearSearch();

  // Closing writes both cache files at the current version.
  const fs::path search = *view->dbFilePath();
  const fs::path similarity = *view->similarityDBFilePath();
  window->close();
  window.reset();
  ASSERT_TRUE(fs::is_regular_file(search));
  ASSERT_TRUE(fs::is_regular_file(similarity));
  EXPECT_EQ(metadataVersion(search), "3.0");
  EXPECT_EQ(metadataVersion(similarity), "3.0");

  // Reopening starts from the cache and brings the last note back.
  window = openWindow();
  view = window->folderViewController();
  EXPECT_TRUE(view->usedCachedIndex());
  waitForIndexing(view);
  QTRY_COMPARE(listedKeys(view).size(), 5);
  QTRY_COMPARE(view->notesTableView()->selectedFileKey(), QString("Shopping list.md"));
  EXPECT_EQ(view->textView()->toPlainText(), "Eggs and bread");
}

TEST_F(NotebookWindowTest, TheMenuBarCarriesTheEditingMenus) {
  auto window = openWindow();
  QStringList titles;
  for (QAction* menu : window->menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"File", "Edit", "Format", "View"}));
  ASSERT_TRUE(window->textViewMenu()->menuBarConfigured());
  auto* format = window->menuBar()->findChild<QMenu*>("menu.Format");
  auto* view = window->menuBar()->findChild<QMenu*>("menu.View");
  ASSERT_TRUE(format && view);
  EXPECT_EQ(format->actions().size(), 22);
  QStringList actions;
  for (QAction* item : view->actions()) actions << item->objectName();
  EXPECT_EQ(actions.indexOf("toggleElasticTabstops"), actions.indexOf("toggleFullScreen") + 2);
  EXPECT_GT(actions.indexOf("togglePreview"), actions.indexOf("toggleElasticTabstops"));
  // The window answers full screen; the editor's items reach the editor only from it
  // (or a widget inside it), and only while it can be edited.
  EXPECT_FALSE(GWTextViewMenu::validate(window->textViewMenu()->trackChangesItem, window.get()));
  QAction fullScreen;
  fullScreen.setObjectName("toggleFullScreen");
  EXPECT_TRUE(GWTextViewMenu::validate(&fullScreen, window.get()));
  GWTextView* editor = window->folderViewController()->textView();
  EXPECT_EQ(GWTextViewMenu::validate(format->actions().first(), editor), !editor->isReadOnly());
  // Print and Elastic Tabstops reach the editor's printing and tab stops.
  editor->setReadOnly(false);
  auto* file = window->menuBar()->findChild<QMenu*>("menu.File");
  EXPECT_TRUE(GWTextViewMenu::validate(file->actions().first(), editor));
  QAction* elastic = view->findChild<QAction*>("toggleElasticTabstops");
  ASSERT_TRUE(elastic);
  defaults_.setBool("useElasticTabstops", true);
  EXPECT_TRUE(GWTextViewMenu::validate(elastic, editor));
  EXPECT_TRUE(elastic->isChecked());
  editor->setReadOnly(true);
  EXPECT_FALSE(GWTextViewMenu::validate(format->actions().first(), editor));
}

TEST_F(NotebookWindowTest, ReturnOpensExistingNamesAndCreatesOthersWithTheDefaultExtension) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  struct Case {
    const char* typed;
    const char* key;
  };
  for (const Case& c : {Case{"Notes 2.5", "Notes 2.5.md"}, Case{"list.txt", "list.txt"},
                        Case{"Projects/Plan", "Projects/Plan.md"}, Case{"plans", "plans.md"}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(view->relativePathWithExtension(c.typed), c.key);
    view->loadOrCreateFileKey(c.typed);
    EXPECT_TRUE(fs::is_regular_file(folder_ / c.key));
    QTRY_COMPARE(view->notesTableView()->selectedFileKey(), QString(c.key));
  }
  EXPECT_EQ(readFile(folder_ / "plans.md"), "Plans for the year\n");  // never overwritten

  // A folder's name selects nothing and creates nothing.
  EXPECT_EQ(view->relativePathWithExtension("Ideas"), "Ideas");
  view->loadOrCreateFileKey("Ideas");
  EXPECT_TRUE(fs::is_directory(folder_ / "Ideas"));
  EXPECT_FALSE(fs::exists(folder_ / "Ideas.md"));
  EXPECT_EQ(view->notesTableView()->selectedFileKey(), QString("plans.md"));
  EXPECT_FALSE(ZPFolderViewController::createTextFileAtPath((folder_ / "Plan.md").string(), "x"));
}

// A note's name is its file's bytes: decomposed when it was copied from a Mac, or not UTF-8
// at all. The list, its selection and the search field keep those bytes, a decomposed name
// opens from the name the field shows, and Return on that name never creates a second note
// beside it.
TEST_F(NotebookWindowTest, NotesOpenByTheirOwnBytesWhateverTheirNamesSpelling) {
  const std::string decomposed = "Re\xcc\x81sume\xcc\x81.md", latin1 = "Cr\xe8me.md";
  std::ofstream(folder_ / decomposed) << "Worked at the mill\n";
  std::ofstream(folder_ / latin1) << "Sugar and cream\n";
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  EXPECT_TRUE(listedKeys(view).contains(keyText(latin1)));

  for (const QString& typed : {QString::fromUtf8("R\xc3\xa9sum\xc3\xa9"), QString::fromUtf8("R\xc3\xa9sum\xc3\xa9.md")}) {
    SCOPED_TRACE(typed.toStdString());
    view->loadOrCreateFileKey(typed);
    EXPECT_EQ(view->activeFileKey(), decomposed);
    EXPECT_EQ(view->textView()->toPlainText(), "Worked at the mill\n");
  }
  EXPECT_FALSE(fs::exists(folder_ / "R\xc3\xa9sum\xc3\xa9.md"));

  ASSERT_TRUE(view->notesTableView()->selectRowWithKey(keyText(latin1)));
  EXPECT_EQ(keyBytes(view->notesTableView()->selectedFileKey()), latin1);
  EXPECT_EQ(keyBytes(view->searchField()->text()), latin1);
  view->loadOrCreateFileKey(view->searchField()->text());
  EXPECT_EQ(keyBytes(view->notesTableView()->selectedFileKey()), latin1);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 6);  // none created
}

// The ignore patterns are the user's to edit while the notebook is open.
TEST_F(NotebookWindowTest, EditedIgnorePatternsReachAnOpenNotebook) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  view->searchField()->simulateTypedSearch("");
  QTRY_VERIFY(listedKeys(view).contains("Ideas/Goals.md"));
  platform::UserDefaults::Value patterns = platform::UserDefaults::Value::array();
  patterns.push_back({{"label", "Ideas/%"}});
  defaults_.setObject("ZPIgnoreFiles", patterns);
  view->searchField()->simulateTypedSearch("goals");
  QTRY_VERIFY(view->indexer()->activeQuery() == std::optional<std::string>("goals"));
  QTRY_VERIFY(!listedKeys(view).contains("Ideas/Goals.md"));
  view->searchField()->simulateTypedSearch("");
  QTRY_VERIFY(listedKeys(view).contains("plans.md"));
  EXPECT_FALSE(listedKeys(view).contains("Ideas/Goals.md"));
}

TEST_F(NotebookWindowTest, SelectionsOpenNotesOtherFilesAndNothing) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  ZPNotesTableView* list = view->notesTableView();

  ASSERT_TRUE(list->selectRowWithKey("Ideas/Goals.md"));
  EXPECT_EQ(view->activeFileKey(), "Ideas/Goals.md");
  EXPECT_EQ(view->visiblePane(), view->editorPane());
  EXPECT_FALSE(view->textView()->isReadOnly());
  EXPECT_EQ(defaults_.stringForKey(folder_.string() + "-lastFile"), "Ideas/Goals.md");
  EXPECT_EQ(view->searchState(), STATE_SEARCH_SELECTION);
  EXPECT_EQ(view->searchField()->text(), "Ideas/Goals.md");

  // A link to the open note, and links relative to it.
  EXPECT_EQ(view->noteLink(), "x-zephnote://open?notebook=" +
                                  QString::fromLatin1(QByteArray::fromStdString(view->baseURL()).toPercentEncoding("/:@!$&'()*+,;=-._~")) +
                                  "&note=Ideas/Goals.md");
  view->copyUrlForCurrentNote();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), view->noteLink());
  view->loadOrCreateFileWithRelativePathToCurrentFile("../plans.md");
  EXPECT_EQ(view->activeFileKey(), "plans.md");
  view->loadOrCreateFileWithRelativePathToCurrentFile("Ideas/New idea.md");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "Ideas/New idea.md"));
  EXPECT_EQ(view->activeFileKey(), "Ideas/New idea.md");
  view->loadOrCreateFileWithAbsolutePath("/etc/passwd");  // outside the notebook: nothing
  EXPECT_EQ(view->activeFileKey(), "Ideas/New idea.md");

  // Similarity mode lists the notes like the open one, the open one first, and typing
  // leaves it.
  ASSERT_TRUE(list->selectRowWithKey("Plan.md"));
  view->toggleSimilarity();
  EXPECT_TRUE(view->similarityActive());
  EXPECT_TRUE(view->similarityButton()->isChecked());
  EXPECT_EQ(view->notesTableView()->fileKeyForRow(0), "Plan.md");
  view->toggleSimilarity();
  EXPECT_FALSE(view->similarityActive());
  EXPECT_FALSE(view->similarityButton()->isChecked());
  EXPECT_EQ(view->notesTableView()->model()->rowCount(), 5);

  // A file the editor does not open shows in the other pane and is not the open note.
  ASSERT_TRUE(list->selectRowWithKey("report.pdf"));
  EXPECT_FALSE(view->activeFileKey());
  EXPECT_NE(view->visiblePane(), view->editorPane());
  EXPECT_TRUE(view->textView()->isReadOnly());
  EXPECT_FALSE(defaults_.stringForKey(folder_.string() + "-lastFile"));

  // Two rows: nothing open, the editor empty and read-only, share on, similarity off.
  list->selectRow(0);
  list->selectionModel()->select(list->model()->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(view->listState(), STATE_LIST_SEVERAL);
  EXPECT_FALSE(view->activeFileKey());
  EXPECT_TRUE(view->textView()->toPlainText().isEmpty());
  EXPECT_TRUE(view->textView()->isReadOnly());
  EXPECT_TRUE(view->shareButton()->isEnabled());
  EXPECT_FALSE(view->similarityButton()->isEnabled());
  EXPECT_FALSE(defaults_.stringForKey(folder_.string() + "-lastFile"));

  // A search while several rows are selected deselects them first.
  view->searchField()->simulateTypedSearch("goals");
  EXPECT_LE(list->selectionModel()->selectedRows().size(), 1);
}

// A search writes nothing to the index (its marks stay unwritten): the list hears of it
// from the indexer all the same, one search after another.
TEST_F(NotebookWindowTest, SearchesThatWriteNothingStillReachTheList) {
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  const std::pair<const char*, QStringList> searches[] = {
      {"marathon", {"Ideas/Goals.md"}}, {"milk", {"Plan.md"}},   {"year", {"plans.md"}},
      {"nowhere", {}},                  {"year", {"plans.md"}}, {"marathon", {"Ideas/Goals.md"}},
  };
  for (const auto& [text, keys] : searches) {
    QSignalSpy finished(view, &ZPFolderViewController::searchFinished);
    view->searchField()->simulateTypedSearch(text);
    QTRY_VERIFY(finished.count() > 0);
    // The search's finish reloads the list it was told of, before anything else may.
    EXPECT_EQ(listedKeys(view), keys) << text;
  }
}

TEST_F(NotebookWindowTest, HistoryGoesBackAndForwardAndSkipsDeletedNotes) {
  for (const char* name : {"one.md", "two.md", "three.md", "four.md"}) write(name, name);
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  // The note the window opened first is history too.
  const size_t first = view->navigationStack().count();
  for (const char* name : {"one", "two", "three"}) view->loadFileKey(name, true);
  EXPECT_EQ(view->activeFileKey(), "three.md");
  view->navigateBackwards();
  view->navigateBackwards();
  EXPECT_EQ(view->activeFileKey(), "one.md");
  EXPECT_EQ(view->backwardsButton()->isEnabled(), first > 0);
  EXPECT_TRUE(view->forwardsButton()->isEnabled());
  view->loadFileKey("four", true);
  EXPECT_EQ(view->navigationStack().count(), first + 2);
  EXPECT_FALSE(view->canNavigateForwards());
  EXPECT_FALSE(view->forwardsButton()->isEnabled());

  // An entry whose note is gone is skipped.
  view->loadFileKey("two", true);
  fs::remove(folder_ / "four.md");
  view->indexer()->deindexFileURL((folder_ / "four.md").string());
  view->notesTableView()->reloadData();
  view->navigateBackwards();
  EXPECT_EQ(view->activeFileKey(), "one.md");

  // A note out of the narrowed list is found by clearing the search.
  view->searchField()->simulateTypedSearch("three");
  QTRY_COMPARE(listedKeys(view), QStringList{"three.md"});
  view->navigateForwards();
  EXPECT_EQ(view->activeFileKey(), "two.md");
  EXPECT_EQ(view->searchField()->userQuery(), "");
  EXPECT_EQ(view->searchField()->text(), "two.md");
}

TEST_F(NotebookWindowTest, OutdatedCacheIsRebuiltWithItsPinsAndNoCacheWhenCachingIsOff) {
  const zephnote::search::CachedIndexPaths paths =
      zephnote::search::cachedIndexPaths(env_, fs::canonical(folder_).string());
  {
    auto window = openWindow();
    waitForIndexing(window->folderViewController());
    window->folderViewController()->indexer()->pinFileKey("plans.md", true);
    window->close();
  }
  // An older version of the search index: its pins carry over to the fresh index.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths.search.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE METADATA SET value = '2.0' WHERE key = 'version';", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  {
    auto window = openWindow();
    ZPFolderViewController* view = window->folderViewController();
    EXPECT_FALSE(view->usedCachedIndex());
    waitForIndexing(view);
    EXPECT_TRUE(view->indexer()->fileKeyIsPinned("plans.md"));
    QTRY_COMPARE(listedKeys(view).value(0), QString("plans.md"));
    window->close();
  }
  EXPECT_EQ(metadataVersion(paths.search), "3.0");

  // A cache with a trigger of its own is refused whole; its pins still carry over.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths.search.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TRIGGER again AFTER UPDATE ON BINDEX BEGIN UPDATE BINDEX SET match = match; END;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  {
    auto window = openWindow();
    ZPFolderViewController* view = window->folderViewController();
    EXPECT_FALSE(view->usedCachedIndex());
    waitForIndexing(view);
    EXPECT_TRUE(view->indexer()->fileKeyIsPinned("plans.md"));
    window->close();
  }

  fs::remove(paths.search);
  fs::remove(paths.similarity);
  defaults_.setBool("ZPCacheIndexes", false);
  {
    auto window = openWindow();
    ZPFolderViewController* view = window->folderViewController();
    EXPECT_FALSE(view->dbFilePath());
    waitForIndexing(view);
    window->close();
  }
  EXPECT_FALSE(fs::exists(paths.search));
}

}  // namespace

TEST_F(NotebookWindowTest, ThePreviewBesideTheEditorShowsTheOpenNote) {
  defaults_.setBool("GWShowPreview", true);
  auto window = openWindow();
  window->resize(1200, 700);
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  ASSERT_TRUE(view->notesTableView()->selectRowWithKey("Plan.md"));
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Plan.md"));
  EXPECT_EQ(view->visiblePane(), view->editorPane());
  GWViewController* split = view->editorSplit();
  EXPECT_TRUE(split->isAncestorOf(view->textView()));
  EXPECT_TRUE(split->previewIsVisible());
  EXPECT_EQ(split->baseURL(), QUrl::fromLocalFile(QString::fromStdString((folder_ / "Plan.md").string())));

  const auto bodyText = [&] {
    QString text;
    bool done = false;
    split->previewViewController()->page()->runJavaScript(
        QStringLiteral("document.body ? document.body.innerText : ''"), QWebEngineScript::ApplicationWorld,
        [&](const QVariant& value) {
          text = value.toString();
          done = true;
        });
    for (int waited = 0; !done && waited < 30000; waited += 10) QTest::qWait(10);
    return text;
  };
  ASSERT_TRUE(eventually([&] { return bodyText().contains("Plan"); }));
  if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots) {
    QTest::qWait(500);  // the page paints after its text is in
    QDir().mkpath(QString::fromLocal8Bit(shots));
    window->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("notebook-window-preview.png"));
  }
}

TEST_F(NotebookWindowTest, ThePreviewsMenuItemsAndTheNotebooksStyleSheet) {
  defaults_.setBool("GWShowPreview", true);
  defaults_.setBool("GWIncludeCSS", true);
  const fs::path sheets = fs::path(env_.dataHome) / ZPFolderViewController::kSupportFolderName / "Orvelle Software/CSS";
  fs::create_directories(sheets);
  std::ofstream(sheets / "Mine.css") << "body { color: rgb(1, 2, 3); }";
  std::ofstream(sheets / "Other.css") << "body { color: rgb(4, 5, 6); }";
  defaults_.setString("defaultCSS", "Mine");
  auto window = openWindow();
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  ASSERT_TRUE(view->notesTableView()->selectRowWithKey("Plan.md"));
  QTRY_COMPARE(view->activeFileKey(), std::optional<std::string>("Plan.md"));
  GWViewController* split = view->editorSplit();
  PreviewViewController* preview = split->previewViewController();
  const auto evaluate = [&](const QString& script) {
    QVariant answer;
    bool done = false;
    preview->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
      answer = value;
      done = true;
    });
    for (int waited = 0; !done && waited < 30000; waited += 10) QTest::qWait(10);
    return answer;
  };
  const auto bodyColor = [&] {
    return evaluate("document.body && document.body.innerText.indexOf('Plan') >= 0 ? "
                    "getComputedStyle(document.body).color : ''")
        .toString();
  };

  // The default style sheet is the page's, until the notebook chooses its own.
  EXPECT_EQ(view->activeCSS(), "Mine");
  ASSERT_TRUE(eventually([&] { return bodyColor() == "rgb(1, 2, 3)"; })) << bodyColor().toStdString();
  view->selectCSS("Other");
  ASSERT_TRUE(eventually([&] { return bodyColor() == "rgb(4, 5, 6)"; })) << bodyColor().toStdString();
  const std::string key = "CSS " + view->baseURL();
  EXPECT_EQ(defaults_.stringForKey(key), std::optional<std::string>("Other"));
  EXPECT_FALSE(view->usesDefaultCSS());
  // A missing sheet applies nothing, but the choice is stored.
  view->applyCSSNamed("Missing");
  EXPECT_EQ(view->activeCSS(), "Other");
  EXPECT_EQ(defaults_.stringForKey(key), std::optional<std::string>("Missing"));
  // Choosing the default again forgets the notebook's own choice and follows the default.
  view->applyCSSNamed("Mine");
  EXPECT_FALSE(defaults_.stringForKey(key));
  EXPECT_TRUE(view->usesDefaultCSS());
  defaults_.setString("defaultCSS", "Other");
  QTRY_COMPARE(view->activeCSS(), QString("Other"));

  // The View menu's preview items, each sending its action to the editor pane.
  QMenu* menu = window->viewMenu();
  ASSERT_TRUE(menu);
  const auto item = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
  const struct {
    const char* action;
    QKeySequence shortcut;
  } items[] = {
      {"togglePreview", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_P)},
      {"reloadPreview", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_R)},
      {"togglePreviewLock", QKeySequence(Qt::META | Qt::ALT | Qt::Key_L)},
      {"zoomPreviewIn", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal)},
      {"zoomPreviewOut", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus)},
      {"zoomPreviewDefault", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
  };
  for (const auto& expected : items) {
    QAction* action = item(expected.action);
    ASSERT_TRUE(action) << expected.action;
    EXPECT_EQ(action->shortcut(), expected.shortcut) << expected.action;
  }
  EXPECT_EQ(item("zoomPreviewIn")->parent()->objectName(), "menu.submenu.Zoom");

  ASSERT_TRUE(split->previewIsVisible());
  item("togglePreview")->trigger();
  EXPECT_FALSE(split->previewIsVisible());
  EXPECT_FALSE(defaults_.boolForKey("GWShowPreview"));
  item("togglePreview")->trigger();
  EXPECT_TRUE(split->previewIsVisible());

  item("togglePreviewLock")->trigger();
  EXPECT_TRUE(preview->locked());
  emit menu->aboutToShow();
  EXPECT_TRUE(item("togglePreviewLock")->isChecked());
  item("togglePreviewLock")->trigger();
  EXPECT_FALSE(preview->locked());

  item("zoomPreviewIn")->trigger();
  item("zoomPreviewIn")->trigger();
  item("zoomPreviewOut")->trigger();
  EXPECT_NEAR(preview->zoomFactor(), 1.1, 1e-6);
  item("zoomPreviewDefault")->trigger();
  EXPECT_NEAR(preview->zoomFactor(), 1.0, 1e-6);
}

// A note whose encoding is a guess opens read-only under a bar that says so; its Edit
// button makes the note editable and the typing is saved. A read-only file's bar says
// how to edit a copy, and typing changes nothing. Temporary files a crashed save left
// are gone once the notebook is open.
TEST_F(NotebookWindowTest, ReadOnlyNotesShowTheBarAndItsEditButtonWorks) {
  write("latin.md", "Le caf\xE9 est bon.\n");
  write("locked.md", "Locked text\n");
  fs::permissions(folder_ / "locked.md", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // What a crash during a save left goes when the notebook opens.
  write(".plans.md.0a1b2c3d.tmp", "half a save");
  fs::last_write_time(folder_ / ".plans.md.0a1b2c3d.tmp", fs::file_time_type::clock::now() - 1h);
  auto window = openWindow();
  EXPECT_FALSE(fs::exists(folder_ / ".plans.md.0a1b2c3d.tmp"));
  ZPFolderViewController* view = window->folderViewController();
  waitForIndexing(view);
  auto* bar = window->findChild<GWReadOnlyBar*>(QStringLiteral("readOnlyBar"));
  ASSERT_TRUE(bar);
  ZPNotesTableView* list = view->notesTableView();

  ASSERT_TRUE(list->selectRowWithKey("plans.md"));
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(view->textView()->isReadOnly());

  ASSERT_TRUE(list->selectRowWithKey("latin.md"));
  EXPECT_EQ(view->textView()->toPlainText(), QString::fromUtf8("Le caf\xC3\xA9 est bon.\n"));
  EXPECT_TRUE(view->textView()->isReadOnly());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->editButton()->isVisible());
  if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots) {
    QDir().mkpath(QString::fromLocal8Bit(shots));
    window->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("read-only-guessed-encoding.png"));
  }
  QTest::mouseClick(bar->editButton(), Qt::LeftButton);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(view->textView()->isReadOnly());
  view->textView()->setFocus();
  view->textView()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view->textView(), "Oui");
  view->searchField()->setFocus();
  QTRY_COMPARE(readFile(folder_ / "latin.md"), std::string("Le caf\xC3\xA9 est bon.\nOui"));

  ASSERT_TRUE(list->selectRowWithKey("locked.md"));
  EXPECT_TRUE(view->textView()->isReadOnly());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(bar->editButton()->isVisible());
  EXPECT_TRUE(bar->messageLabel()->text().contains(QStringLiteral("copy")));
  if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots)
    window->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("read-only-file.png"));
  view->textView()->setFocus();
  QTest::keyClicks(view->textView(), "typed");
  view->searchField()->setFocus();
  ASSERT_TRUE(list->selectRowWithKey("plans.md"));
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(readFile(folder_ / "locked.md"), "Locked text\n");
  EXPECT_EQ(fs::status(folder_ / "locked.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
