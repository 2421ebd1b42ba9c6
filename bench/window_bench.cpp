// SPDX-License-Identifier: MIT
// The notebook window over a notebook of 10,000 real notes, offscreen:
//   - start-up without a cached index: the window until the list shows every name
//     (content indexing still running), and until the pass has ended;
//   - start-up with the cached index: the window until it is painted with the list filled;
//   - a keystroke in the search field until the list is reloaded and repainted;
//   - a burst of keystrokes typed faster than searches run: how many were superseded.
// The peer is what a notes list without an index does: walk the folder into a string
// list model shown in a list view, and filter the names with a proxy model as the user
// types, in the same run over the same folder.
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QListView>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/application_defaults.h"
#include "app/zp_notebook_window.h"
#include "bench/corpus.h"
#include "bench/process_tuning.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kNotes = 10000;
constexpr int kStartups = 3;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Note i: corpus note i mod C with a word of its own, in one of twenty folders, named
// after its first line.
fs::path writeNotebook(const fs::path& root) {
  const auto& corpus = corpus_notes();
  for (size_t i = 0; i < kNotes; ++i) {
    const std::string text = corpus[i % corpus.size()] + "\n\nnote" + std::to_string(i) + "\n";
    std::string title;
    for (char ch : text.substr(0, text.find('\n'))) {
      if (isalnum(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '-') title += ch;
      if (title.size() >= 40) break;
    }
    while (!title.empty() && title.front() == ' ') title.erase(0, 1);
    const fs::path file = root / ("folder " + std::to_string(i % 20)) / (title + " " + std::to_string(i) + ".md");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  return root;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// The window shown and painted once, as the user first sees it.
void paint(QWidget* window) {
  window->repaint();
  QCoreApplication::processEvents();
}

struct Startup {
  double first = 0;     // ms to the list showing its first names, painted
  double names = 0;     // ms to the list holding every note, painted
  double finished = 0;  // ms to the end of the pass
  bool cached = false;
};

Startup openAndMeasure(platform::UserDefaults& defaults, const platform::XdgEnvironment& env, const fs::path& folder,
                       bool waitForPass) {
  Startup result;
  QElapsedTimer timer;
  timer.start();
  auto window = std::make_unique<ZPNotebookWindow>(defaults, env, folder.string());
  ZPFolderViewController* view = window->folderViewController();
  QSignalSpy finished(view, &ZPFolderViewController::indexingFinished);
  window->show();
  waitFor([&] { return view->notesTableView()->model()->rowCount() > 0; });
  paint(window.get());
  result.first = timer.nsecsElapsed() / 1e6;
  waitFor([&] { return view->notesTableView()->model()->rowCount() >= static_cast<int>(kNotes); });
  paint(window.get());
  result.names = timer.nsecsElapsed() / 1e6;
  result.cached = view->usedCachedIndex();
  if (waitForPass) {
    waitFor([&] { return finished.count() > 0; }, 600000);
    result.finished = timer.nsecsElapsed() / 1e6;
  }
  window->close();
  return result;
}

double peerStartup(const fs::path& folder) {
  QElapsedTimer timer;
  timer.start();
  QStringList names;
  QDirIterator it(QString::fromStdString(folder.string()), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) names << it.next().mid(static_cast<int>(folder.string().size()) + 1);
  names.sort(Qt::CaseInsensitive);
  QStringListModel model(names);
  QListView list;
  list.setModel(&model);
  list.resize(800, 500);
  list.show();
  paint(&list);
  return timer.nsecsElapsed() / 1e6;
}

// The keys typed, one word after another, each cleared with Escape before the next.
const std::vector<QString> kTyped = {"garden", "note12", "the", "meeting", "zq"};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (const auto tuned = zephnote::bench::tune_process_for_search(); !tuned) {
    std::fprintf(stderr, "process tuning failed: %s\n", tuned.message().c_str());
    return 1;
  }
  char pattern[] = "/tmp/zephnote-window-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  for (const char* name : {"data", "config", "cache"}) fs::create_directories(root / "xdg" / name);
  setenv("XDG_DATA_HOME", (root / "xdg/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "xdg/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "xdg/cache").c_str(), 1);
  QApplication app(argc, argv);

  const fs::path folder = writeNotebook(root / "Notebook");
  platform::UserDefaults defaults{fs::path()};
  registerApplicationDefaults(defaults);
  const platform::XdgEnvironment env = platform::XdgEnvironment::fromProcess();
  std::printf("notebook: %zu notes\n", kNotes);

  // Start-up without a cache, then with it.
  const Startup fresh = openAndMeasure(defaults, env, folder, true);
  std::printf("%-44s %8.1f ms (goal 1000)\n", "start-up, no cache: first names listed", fresh.first);
  std::printf("%-44s %8.1f ms; pass ended at %.1f ms\n", "start-up, no cache: every name listed", fresh.names,
              fresh.finished);
  std::vector<double> cached, peer;
  bool usedCache = true;
  for (int i = 0; i < kStartups; ++i) {
    const Startup run = openAndMeasure(defaults, env, folder, true);
    usedCache = usedCache && run.cached;
    cached.push_back(run.names);
    peer.push_back(peerStartup(folder));
  }
  std::printf("%-44s %8.1f ms (goal 1000)%s\n", "start-up, cached index: painted, list filled", median(cached),
              usedCache ? "" : "  [cache NOT used]");
  std::printf("%-44s %8.1f ms   ratio %.2f\n", "peer: folder walk into a list view", median(peer),
              median(cached) / median(peer));

  // Keystrokes.
  auto window = std::make_unique<ZPNotebookWindow>(defaults, env, folder.string());
  ZPFolderViewController* view = window->folderViewController();
  QSignalSpy finished(view, &ZPFolderViewController::indexingFinished);
  window->show();
  waitFor([&] { return finished.count() > 0; }, 600000);
  ZPSearchField* field = view->searchField();
  QAbstractItemView* list = view->notesTableView();
  field->setFocus();
  QCoreApplication::processEvents();
  std::vector<double> ours, keyHandling, toReload, toFinished;
  QElapsedTimer* current = nullptr;
  double reloadedAt = 0, finishedAt = 0;
  QObject::connect(view->notesTableView()->model(), &QAbstractItemModel::modelReset, [&] {
    if (current && reloadedAt == 0) reloadedAt = current->nsecsElapsed() / 1e6;
  });
  QObject::connect(view, &ZPFolderViewController::searchFinished, [&] {
    if (current) finishedAt = current->nsecsElapsed() / 1e6;
  });
  for (const QString& word : kTyped) {
    QTest::keyClick(field, Qt::Key_Escape);
    waitFor([&] { return view->notesTableView()->model()->rowCount() >= static_cast<int>(kNotes); });
    for (const QChar ch : word) {
      QSignalSpy searched(view, &ZPFolderViewController::searchFinished);
      QElapsedTimer timer;
      timer.start();
      current = &timer;
      reloadedAt = finishedAt = 0;
      QTest::keyClick(field, ch.toLatin1());
      keyHandling.push_back(timer.nsecsElapsed() / 1e6);
      waitFor([&] { return searched.count() > 0; });
      list->viewport()->repaint();
      ours.push_back(timer.nsecsElapsed() / 1e6);
      current = nullptr;
      toReload.push_back(reloadedAt);
      toFinished.push_back(finishedAt);
    }
  }

  // A burst: every key sent before the first search is done.
  QTest::keyClick(field, Qt::Key_Escape);
  waitFor([&] { return view->notesTableView()->model()->rowCount() >= static_cast<int>(kNotes); });
  const uint64_t supersededBefore = view->supersededSearches();
  QSignalSpy searched(view, &ZPFolderViewController::searchFinished);
  QElapsedTimer burst;
  burst.start();
  QTest::keyClicks(field, "meeting");
  const double typed = burst.nsecsElapsed() / 1e6;
  waitFor([&] { return !searched.isEmpty() && searched.last().value(0).toString() == "meeting"; });
  const double settled = burst.nsecsElapsed() / 1e6;
  const uint64_t superseded = view->supersededSearches() - supersededBefore;

  {
    view->indexer()->setActiveQuery("");
    ZPNotesTableView* notes = view->notesTableView();
    notes->reloadData();
    const QString last = notes->fileKeyForRow(notes->model()->rowCount() - 1);
    std::vector<double> reloads, finds;
    for (int i = 0; i < 9; ++i) {
      QElapsedTimer timer;
      timer.start();
      notes->resetQuery();
      notes->reloadData();
      reloads.push_back(timer.nsecsElapsed() / 1e6);
      timer.restart();
      notes->rowForKey(last);
      finds.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("%-44s median %6.2f ms\n", "  list reload, every note listed", median(reloads));
    std::printf("%-44s median %6.2f ms\n", "  a note's row found by its key", median(finds));
  }
  // The index's own share: the same texts handed to the indexer directly.
  std::vector<double> searchAlone;
  for (const QString& word : kTyped) {
    view->indexer()->setActiveQuery("");
    for (int n = 1; n <= word.size(); ++n) {
      QElapsedTimer timer;
      timer.start();
      view->indexer()->setActiveQuery(word.left(n).toStdString());
      searchAlone.push_back(timer.nsecsElapsed() / 1e6);
    }
  }
  window->close();

  // The peer's keystroke: a proxy model filtering the names, then the repaint.
  QStringList names;
  QDirIterator it(QString::fromStdString(folder.string()), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) names << it.next();
  QStringListModel model(names);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QListView peerList;
  peerList.setModel(&proxy);
  peerList.resize(800, 500);
  peerList.show();
  std::vector<double> peerKeys;
  for (const QString& word : kTyped) {
    for (int n = 1; n <= word.size(); ++n) {
      QElapsedTimer timer;
      timer.start();
      proxy.setFilterFixedString(word.left(n));
      peerList.viewport()->repaint();
      peerKeys.push_back(timer.nsecsElapsed() / 1e6);
    }
  }
  std::sort(ours.begin(), ours.end());
  std::printf("%-44s median %6.2f ms, worst %6.2f ms (goal median 50)\n", "keystroke to repainted list", median(ours),
              ours.back());
  std::printf("%-44s median %6.2f ms\n", "  of which the key's own handling", median(keyHandling));
  std::printf("%-44s median %6.2f ms\n", "  list reloaded (first) at", median(toReload));
  std::printf("%-44s median %6.2f ms\n", "  typed note selected at", median(toFinished));
  std::printf("%-44s median %6.2f ms\n", "  the index's search alone (same texts)", median(searchAlone));
  std::printf("%-44s median %6.2f ms   ratio %.2f\n", "peer: name filter to repainted list", median(peerKeys),
              median(ours) / median(peerKeys));
  std::printf("%-44s %zu keys sent in %.1f ms, list final at %.1f ms, %llu searches superseded\n",
              "burst \"meeting\"", size_t{7}, typed, settled,
              static_cast<unsigned long long>(superseded));
  window.reset();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
