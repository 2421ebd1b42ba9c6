// SPDX-License-Identifier: MIT
#include "app/zp_folder_view_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <QBoxLayout>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/folder_indexer_notes_list.h"
#include "app/zp_notes_list_commands.h"
#include "app/note_key_text.h"
#include "app/interface_strings.h"
#include "app/zp_search_runner.h"
#include "appcore/event_log.h"
#include "appcore/shell/gw_resource_manager.h"
#include "appcore/shell/klb_app_delegate.h"
#include "appcore/shell/klb_view_themer.h"
#include "appcore/views/klb_array_table_view.h"
#include "appcore/views/klb_split_view_controller.h"
#include "editor/gw_read_only_bar.h"
#include "editor/gw_text_file_manager.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "editor/qt_folder_panel.h"
#include "platform/file_coordinator.h"
#include "platform/file_operations.h"
#include "platform/klb_alert_manager.h"
#include "platform/notification_center.h"
#include "platform/serial_queue.h"
#include "preview/gw_view_controller.h"
#include "search/bloom.h"
#include "search/index_file_check.h"
#include "search/note_kind.h"

namespace fs = std::filesystem;
using zephnote::search::KLBFolderIndexer;

namespace {

// The search-index version the cache files must carry to be used.
constexpr std::string_view kIndexVersion = "3.0";
// The built-in theme shown when the chosen one's file is missing.
constexpr char kFallbackTheme[] = "Modern Red";
// Smallest size of the view, and the notes list's least height when stacked.
constexpr int kMinimumWidth = 300;
constexpr int kMinimumHeight = 200;
constexpr int kNotesListMinimumHeight = 100;
// Space around the window's content, and under the header row's controls.
constexpr int kInset = 8;

// The machines take a malloc'ed copy of a key and free it.
char* payloadCopy(const std::string& text) { return ::strdup(text.c_str()); }

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Creates a note's file and the folders on its way; the reason when it could not (a
// file that exists already is never overwritten: file_exists).
std::error_code createNoteFile(const std::string& path, const std::string& data) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error))) return std::make_error_code(std::errc::file_exists);
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) return error;
  // O_EXCL: a file that appeared meanwhile is never overwritten.
  FILE* file = std::fopen(path.c_str(), "wx");
  if (!file) return {errno, std::generic_category()};
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  const int writeError = errno;
  if (std::fclose(file) != 0) return {errno, std::generic_category()};
  return written ? std::error_code() : std::error_code(writeError, std::generic_category());
}

// The one-button notice that Return (or a link) made no note.
void tellNoteNotCreated(const std::string& name, const std::string& reason) {
  KLBAlertManager::alertWithMessage(QStringLiteral("The note “%1” could not be created: %2.")
                                        .arg(QString::fromStdString(name), QString::fromStdString(reason)),
                                    QStringLiteral("Unable to create note"));
}

// A name whose extension says it is a text note keeps its name. The extensions are the
// index's own, so a note created here is indexed as text; "2.5" or ".1" are no text
// extensions, whatever the system's type database says of manual pages.
bool extensionDenotesText(const std::string& name) {
  const std::string extension = fs::path(name).extension().string();
  // With an extension the kind is decided by it alone; the file need not exist.
  return extension.size() > 1 && zephnote::search::note_kind_for_path(name) == zephnote::search::NoteKind::text;
}

// The editor as the file manager sees it. The text the manager puts in (a note read,
// emptied as it goes, reloaded or merged after another program changed it) is no edit
// of the user's: `replacing` says so while the editor announces the change.
class ManagedNoteView final : public GWTextFileView {
 public:
  ManagedNoteView(GWTextView& editor, GWTextStorage& storage, bool& replacing)
      : inner_(editor, storage), replacing_(replacing) {}
  GWTextStorage& textStorage() override { return inner_.textStorage(); }
  CharRange selectedRange() const override { return inner_.selectedRange(); }
  void setSelectedRange(CharRange range) override { inner_.setSelectedRange(range); }
  void setEditable(bool editable) override { inner_.setEditable(editable); }
  void setOwningFileURL(const QString& path) override { inner_.setOwningFileURL(path); }
  void didChangeText() override {
    const bool was = std::exchange(replacing_, true);
    inner_.didChangeText();
    replacing_ = was;
  }
  void toggleChangeTracking() override { inner_.toggleChangeTracking(); }

 private:
  GWTextEditFileView<GWTextView> inner_;
  bool& replacing_;
};

}  // namespace

ZPFolderViewController::ZPFolderViewController(platform::UserDefaults& defaults, const platform::XdgEnvironment& env,
                                               zephnote::search::FolderIndexerOptions indexerOptions,
                                               platform::FileCoordinator* coordinator, QWidget* parent)
    : QWidget(parent),
      defaults_(defaults),
      env_(env),
      indexerOptions_(std::move(indexerOptions)),
      ownCoordinator_(coordinator ? nullptr : std::make_unique<platform::FileCoordinator>()),
      coordinator_(coordinator ? coordinator : ownCoordinator_.get()) {
  fsm_list_map_clear();
  fsm_search_map_clear();
  fsm_editor_map_clear();
  fsm_list_initialize(&listFSM_, nullptr, this);
  fsm_search_initialize(&searchFSM_, nullptr, this);
  fsm_editor_initialize(&editorFSM_, nullptr, this);
  resize(800, 500);
  resources_ = std::make_unique<GWResourceManager>(defaults_, KLBResourceManager::builtInResourcesFolder(),
                                                   applicationSupportFolder());
  buildViews();
}

ZPFolderViewController::~ZPFolderViewController() {
  windowWillClose();
  // The file manager goes before the editor it serves, the editor and its preview
  // (the split holds the editor) before the storage.
  fileWatcher_.reset();
  fileView_.reset();
  delete editorSplit_;
  editorSplit_ = nullptr;
  textView_ = nullptr;
  fsm_clean(&listFSM_);
  fsm_clean(&searchFSM_);
  fsm_clean(&editorFSM_);
}

// ---- Building the views -------------------------------------------------------------

void ZPFolderViewController::buildViews() {
  // The content area: the editor with its preview, or a pane naming a file the editor
  // does not open.
  contentView_ = new QStackedWidget;
  // The editor hands its parses and frees to this queue at the end of an edit, before the
  // frame is drawn: its worker must not take the processor from the main thread then.
  engineQueue_ = std::make_unique<platform::SerialQueue>("engine Q", platform::QueuePriority::Background);
  textStorage_ = std::make_unique<GWTextStorage>(defaults_, engineQueue_.get());
  textView_ = new GWTextView(*textStorage_, defaults_);
  textView_->setObjectName(QStringLiteral("noteEditor"));
  textView_->setReadOnly(true);
  textView_->installEventFilter(this);
  otherPane_ = new QLabel;
  otherPane_->setAlignment(Qt::AlignCenter);
  otherPane_->setWordWrap(true);
  notifications_ = std::make_unique<platform::NotificationCenter>();
  folderPanel_ = std::make_unique<QtFolderPanel>(this);
  editorSplit_ = new GWViewController(textView_, textView_, *textStorage_, defaults_, *notifications_,
                                      folderPanel_.get());
  contentView_->addWidget(editorSplit_);
  contentView_->addWidget(otherPane_);
  connect(textView_, &GWTextView::textDidChange, this, [this] {
    if (!loadingNote_ && activeFileKey_ && editorFSM_.state != STATE_EDITOR_EDITING) textViewDidBeginEditing();
  });

  // The split view of the notes list and the content area.
  notesTableView_ = new ZPNotesTableView(defaults_);
  notesTableView_->setOptions(KLBSQLiteTableView::NoHeader);
  notesTableView_->hideRowID = true;
  // The editor classes' diagnostic lines (debug bit 2) reach the terminal; else only the log.
  notesTableView_->consoleDiagnostics = (defaults_.integerForKey("GWDebugLevel") & 2) != 0;
  notesTableView_->setOwner(this);
  notesTableView_->setAccessibleName(interfaceString("accessibility.label.notesList"));
  notesTableView_->setMinimumHeight(kNotesListMinimumHeight);
  mainSplitView_ = new KLBSplitViewController(
      defaults_.boolForKey("ZPVerticalLayout") ? Qt::Vertical : Qt::Horizontal);
  mainSplitView_->addFixedCollapsibleSplitViewItemForView(notesTableView_);
  mainSplitView_->addSplitViewItemForView(contentView_);
  mainSplitView_->setMinimumLength(150, notesTableView_);
  mainSplitView_->setMinimumLength(200, contentView_);
  if (defaults_.boolForKey("ZPFileListOnRightSide")) mainSplitView_->swapSubView(notesTableView_, contentView_);

  auto* divider = new KLBDividerView;
  auto* bottomDivider = new KLBDividerView;
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kInset, kInset, kInset, kInset);
  stack->setSpacing(kInset);
  stack->addWidget(headerView());
  stack->addWidget(divider);
  stack->addWidget(mainSplitView_, 1);
  stack->addWidget(bottomDivider);

  progressIndicator_ = new QProgressBar(this);
  progressIndicator_->setRange(0, 1000);
  progressIndicator_->setTextVisible(false);
  progressIndicator_->hide();

  setMinimumSize(kMinimumWidth, kMinimumHeight);
  fileView_ = std::make_unique<ManagedNoteView>(*textView_, *textStorage_, loadingNote_);
  fileWatcher_ = std::make_unique<GWTextFileManager>(defaults_, *coordinator_);
  // A save whenever the undo position moved, besides the saves at the end of editing.
  fileWatcher_->setSaveWithUndoCoalescing(true);
  // Under the search row: why the open note is read-only, when it is.
  stack->insertWidget(2, new GWReadOnlyBar(*fileWatcher_));
  fileWatcher_->setErrorSink([](const std::string& message) {
    event_log_add_error(EVENT_DOMAIN_APPLICATION, message.c_str(), nullptr);
  });
  connect(fileWatcher_.get(), &GWTextFileManager::noteSaved, this, &ZPFolderViewController::noteSaved);

  // Key-view order: list, search field, editor.
  setTabOrder(notesTableView_, searchField_);
  setTabOrder(searchField_, textView_);
  addObservers();
}

QWidget* ZPFolderViewController::headerView() {
  auto button = [](QStyle::StandardPixmap icon, const QString& tip) {
    auto* made = new QToolButton;
    made->setIcon(QApplication::style()->standardIcon(icon));
    made->setToolTip(tip);
    made->setAutoRaise(true);
    made->setEnabled(false);
    return made;
  };
  similarityButton_ = button(QStyle::SP_FileDialogContentsView, interfaceString("similarityButton.tooltip"));
  similarityButton_->setCheckable(true);
  backwardsButton_ = button(QStyle::SP_ArrowBack, QString());
  forwardsButton_ = button(QStyle::SP_ArrowForward, QString());
  shareButton_ = button(QStyle::SP_DialogSaveButton, interfaceString("shareButton.tooltip"));
  connect(similarityButton_, &QToolButton::clicked, this, [this] { toggleSimilarity(); });
  connect(backwardsButton_, &QToolButton::clicked, this, [this] { navigateBackwards(); });
  connect(forwardsButton_, &QToolButton::clicked, this, [this] { navigateForwards(); });

  searchField_ = new ZPSearchField(defaults_);
  searchField_->setOwner(this);
  searchField_->setPlaceholderText(tr("Search or create"));

  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* item : {static_cast<QWidget*>(similarityButton_), static_cast<QWidget*>(backwardsButton_),
                        static_cast<QWidget*>(forwardsButton_)})
    layout->addWidget(item);
  layout->addWidget(searchField_, 1);
  layout->addWidget(shareButton_);
  // Sharing has no service to hand notes to here yet: the button waits unseen.
  shareButton_->hide();
  row->setFixedHeight(searchField_->sizeHint().height() + kInset);
  return row;
}

void ZPFolderViewController::addObservers() {
  connect(notesTableView_, &ZPNotesTableView::selectedFileKeyChanged, this,
          &ZPFolderViewController::selectedFileDidChange);
  connect(notesTableView_, &ZPNotesTableView::selectionDidChange, this,
          &ZPFolderViewController::notesTableSelectionDidChange);
  auto sortChanged = [this](const std::string&) {
    QMetaObject::invokeMethod(this, [this] { updateSortOrder(); }, Qt::QueuedConnection);
  };
  sortFilenameObserver_ = defaults_.observe("ZPFilenameMatchesFirst", sortChanged);
  sortOrderObserver_ = defaults_.observe("defaultSort", sortChanged);
  defaultCSSObserver_ = defaults_.observe("defaultCSS", [this](const std::string&) {
    QMetaObject::invokeMethod(this, [this] { defaultCSSChanged(); }, Qt::QueuedConnection);
  });
  defaultThemeObserver_ = defaults_.observe("defaultTheme", [this](const std::string&) {
    QMetaObject::invokeMethod(this, [this] { defaultThemeChanged(); }, Qt::QueuedConnection);
  });
}

// ---- Opening a notebook -------------------------------------------------------------

void ZPFolderViewController::setRepresentedObject(const std::string& folder) {
  if (folder.empty() || indexer_) return;
  std::error_code error;
  const fs::path resolved = fs::canonical(folder, error);
  baseURL_ = error ? folder : resolved.string();
  // The ignore patterns are read at every search, so that editing them reaches open notebooks.
  if (!indexerOptions_.ignorePatterns)
    indexerOptions_.ignorePatterns = [&defaults = defaults_] { return zephnote::search::ignorePatternsFromDefaults(defaults); };
  // What a crash during a save left: a save running elsewhere is younger than this.
  constexpr std::chrono::minutes kStaleSaveAge{1};
  platform::removeStaleSaveTemporaries(baseURL_, kStaleSaveAge);
  indexer_ = std::make_unique<KLBFolderIndexer>(indexerOptions_);
  indexer_->setFolderURL(baseURL_);
  indexer_->setDelegate(this);
  listIndexer_ = std::make_unique<ZPFolderIndexerNotesList>(*indexer_);
  notesTableView_->setIndexer(listIndexer_.get());
  listCommands_ = std::make_unique<ZPNotesListCommands>(*this, platform::Trash(env_.homeTrash()), ZPFileRevealer::system());
  searchRunner_ = std::make_unique<ZPSearchRunner>(*indexer_, [this](const std::string& query) {
    QMetaObject::invokeMethod(this, [this, query] { searchDidFinish(query); }, Qt::QueuedConnection);
  });
  openIndex();
  makeListQueries();
  indexer_->watchFolder();
  applyDefaultTheme();
  applyDefaultCSS();
  restoreLastNote();
}

// ---- The editor theme ----------------------------------------------------------------

void ZPFolderViewController::applyThemeNamed(const QString& name) {
  const std::optional<fs::path> path = resources_->filePathForTheme(name);
  std::error_code error;
  if (!path || !fs::is_regular_file(*path, error)) {
    KLBAppDelegate::simpleAlertWithMessage(
        QStringLiteral("Attempted to apply non-existent theme \"%1\".  Check your Appearance Preferences.").arg(name),
        QStringLiteral("Missing Theme"));
    if (const std::optional<fs::path> fallback = resources_->filePathForTheme(QString::fromLatin1(kFallbackTheme));
        fallback && fs::is_regular_file(*fallback, error))
      showTheme(*fallback);
    return;
  }
  activeTheme_ = name;
  showTheme(*path);
  const std::string key = "Theme " + baseURL_;
  const std::string defaultName = defaults_.stringForKey("defaultTheme").value_or(std::string());
  if (name.toStdString() == defaultName)
    defaults_.removeObjectForKey(key);
  else
    defaults_.setString(key, name.toStdString());
  usesDefaultTheme_ = name.toStdString() == defaultName;
}

void ZPFolderViewController::showTheme(const fs::path& path) {
  const QString file = QString::fromStdString(path.string());
  // The window's colours come from the same file as the editor's styles.
  KLBViewThemer(resources_.get()).applyThemeFromURLToWindow(path, window());
  textStorage_->loadThemeFromFilePath(file);
}

void ZPFolderViewController::applyDefaultTheme() {
  const std::string defaultName = defaults_.stringForKey("defaultTheme").value_or(std::string());
  if (!baseURL_.empty())
    if (const std::optional<std::string> own = defaults_.stringForKey("Theme " + baseURL_);
        own && *own != defaultName) {
      applyThemeNamed(QString::fromStdString(*own));
      return;
    }
  activeTheme_ = QString::fromStdString(defaultName);
  applyThemeNamed(activeTheme_);
}

void ZPFolderViewController::defaultThemeChanged() {
  if (usesDefaultTheme_ && !closed_) applyDefaultTheme();
}

// ---- The preview's style sheet and actions ---------------------------------------

void ZPFolderViewController::applyCSSNamed(const QString& name) {
  const std::optional<fs::path> path =
      resources_->filePathForResourceNamed(name, QStringLiteral("css"), GWResourceManager::kCSSFolder);
  std::error_code error;
  if (path && fs::is_regular_file(*path, error)) {
    activeCSS_ = name;
    editorSplit_->previewViewController()->setCssPath(QString::fromStdString(path->string()));
    editorSplit_->reloadPreview();
  }
  const std::string key = "CSS " + baseURL_;
  const std::string defaultName = defaults_.stringForKey("defaultCSS").value_or(std::string());
  if (name.toStdString() == defaultName)
    defaults_.removeObjectForKey(key);
  else
    defaults_.setString(key, name.toStdString());
  usesDefaultCSS_ = name.toStdString() == defaultName;
}

void ZPFolderViewController::applyDefaultCSS() {
  const std::string defaultName = defaults_.stringForKey("defaultCSS").value_or(std::string());
  if (!baseURL_.empty())
    if (const std::optional<std::string> own = defaults_.stringForKey("CSS " + baseURL_);
        own && *own != defaultName) {
      applyCSSNamed(QString::fromStdString(*own));
      return;
    }
  activeCSS_ = QString::fromStdString(defaultName);
  applyCSSNamed(activeCSS_);
}

void ZPFolderViewController::defaultCSSChanged() {
  if (usesDefaultCSS_) applyDefaultCSS();
}

bool ZPFolderViewController::validateUserInterfaceItem(QAction* item) const {
  return editorSplit_->validateUserInterfaceItem(item);
}

void ZPFolderViewController::togglePreview() { editorSplit_->togglePreview(); }
void ZPFolderViewController::reloadPreview() { editorSplit_->reloadPreview(); }
void ZPFolderViewController::togglePreviewLock() { editorSplit_->togglePreviewLock(); }
void ZPFolderViewController::zoomPreviewIn() { editorSplit_->zoomPreviewIn(); }
void ZPFolderViewController::zoomPreviewOut() { editorSplit_->zoomPreviewOut(); }
void ZPFolderViewController::zoomPreviewDefault() { editorSplit_->zoomPreviewDefault(); }

void ZPFolderViewController::openIndex() {
  (void)indexer_->createNewIndex(":memory:", ":memory:");
  std::optional<std::vector<std::string>> pins;
  bool similarityCurrent = false;
  usedCachedIndex_ = false;
  if (defaults_.boolForKey("ZPCacheIndexes")) {
    const zephnote::search::CachedIndexPaths paths = zephnote::search::cachedIndexPaths(env_, baseURL_);
    similarityDBFilePath_ = paths.similarity;
    dbFilePath_ = paths.search;
    std::error_code error;
    if (fs::exists(paths.similarity, error)) {
      similarityCurrent = indexer_->similarityDB()->load_from_file(paths.similarity.string()).ok() &&
                          indexer_->similarityDB()->verify_version(kIndexVersion);
      logIndexEvent(similarityCurrent ? EVENT_PRIORITY_INFORMATION : EVENT_PRIORITY_WARNING,
                    similarityCurrent ? "Load existing similarity index"
                                      : "Outdated version of existing similarity index");
    }
    if (fs::exists(paths.search, error)) {
      const bool loaded = indexer_->db()->load_from_file(paths.search.string()).ok();
      if (loaded && indexer_->db()->verify_version(kIndexVersion)) {
        indexer_->setActiveQuery("");
        indexer_->cleanTagTable();
        logIndexEvent(EVENT_PRIORITY_INFORMATION, "Load existing index");
      } else {
        logIndexEvent(EVENT_PRIORITY_WARNING, "Outdated version of existing index");
        if (loaded) {
          const std::set<std::string> pinned = indexer_->pinnedFileKeys();
          pins.emplace(pinned.begin(), pinned.end());
        } else {
          // A cache refused as damaged or foreign still gives its pins, read without trust.
          pins = zephnote::search::pinned_keys_in_index_file(paths.search.c_str());
        }
        similarityCurrent = false;  // the search index is rebuilt from scratch, and both with it
      }
    }
    if (similarityCurrent) {
      // Files added, changed or removed since the cache was saved; when only the search
      // index was missing, the pass starts from an empty one.
      usedCachedIndex_ = true;
      indexer_->updateIndex(dbFilePath_, similarityDBFilePath_);
      return;
    }
  }
  (void)indexer_->createNewIndex(":memory:", ":memory:");
  if (pins) indexer_->pinFileKeys(*pins);
  indexer_->indexFolder(dbFilePath_, similarityDBFilePath_);
}

void ZPFolderViewController::makeListQueries() {
  sqlite3* db = indexer_->db()->connection();
  const std::string order = customOrderString();
  notesTableView_->setQuery(
      CachedQueryPtr(sqlite_cached_query_new(db, kNotesListSelectList, kNotesListTable, kNotesListWhere, order.c_str())));
  notesTableView_->setTextElideMode(Qt::ElideMiddle);
  searchField_->setQuery(
      CachedQueryPtr(sqlite_cached_query_new(db, "key", kNotesListTable, kNotesListWhere, order.c_str())));
}

void ZPFolderViewController::restoreLastNote() {
  // The cached index lists every note at once; a fresh pass only as it goes.
  restorePending_ = !selectLastNote(usedCachedIndex_ || !indexer_->isIndexing());
  if (!restorePending_) return;
  // The list reloads within a reload of its own: the next try waits for it to end.
  const auto retry = [this] { retryRestoreLastNote(false); };
  connect(notesTableView_->model(), &QAbstractItemModel::modelReset, this, retry, Qt::QueuedConnection);
  connect(notesTableView_->model(), &QAbstractItemModel::rowsInserted, this, retry, Qt::QueuedConnection);
}

bool ZPFolderViewController::selectLastNote(bool listComplete) {
  if (const std::optional<std::string> last = defaults_.stringForKey(lastFileDefaultsKey()))
    return notesTableView_->selectRowWithKey(keyText(*last));
  // A fresh pass lists the notes in the order it reads them: the first row is the
  // newest note only once the pass has listed them all.
  if (!listComplete || notesTableView_->model()->rowCount() == 0) return false;
  notesTableView_->selectRow(0);
  return true;
}

void ZPFolderViewController::retryRestoreLastNote(bool listComplete) {
  if (!restorePending_) return;
  // What the user chose meanwhile stands.
  const bool userChose = closed_ || !notesTableView_->selectionModel()->selectedRows().isEmpty() ||
                         !searchField_->userQuery().isEmpty();
  if (userChose || selectLastNote(listComplete)) {
    restorePending_ = false;
    disconnect(notesTableView_->model(), nullptr, this, nullptr);
  }
}

std::string ZPFolderViewController::customOrderString() const { return ::customOrderString(defaults_); }

void ZPFolderViewController::updateSortOrder() {
  if (!notesTableView_->query() || !similarityActive()) {
    const std::string order = customOrderString();
    if (notesTableView_->query()) sqlite_cached_query_update_sorting(notesTableView_->query(), order.c_str());
    if (searchField_->query()) sqlite_cached_query_update_sorting(searchField_->query(), order.c_str());
  }
  notesTableView_->reloadData();
}

bool ZPFolderViewController::isIndexing() const { return indexer_ && indexer_->isIndexing(); }

void ZPFolderViewController::saveIndexToDisk() {
  if (!indexer_ || !dbFilePath_ || !similarityDBFilePath_) return;
  indexer_->saveIndexesInBackground(*dbFilePath_, *similarityDBFilePath_);
}

std::string ZPFolderViewController::pathHash() const { return indexer_ ? indexer_->pathHash() : std::string(); }

void ZPFolderViewController::logIndexEvent(int priority, const char* description) const {
  event_log_add_event(static_cast<uint64_t>(priority), EVENT_DOMAIN_INDEXING, description, pathHash().c_str());
}

void ZPFolderViewController::indexerProgress(KLBFolderIndexer&, double fraction) {
  QMetaObject::invokeMethod(
      this,
      [this, fraction] {
        if (fraction >= 1) {
          progressIndicator_->hide();
          return;
        }
        if (fraction < 0) {
          progressIndicator_->setRange(0, 0);
        } else {
          progressIndicator_->setRange(0, 1000);
          progressIndicator_->setValue(static_cast<int>(fraction * 1000));
        }
        // Centred on the search field, from the middle of the view rightwards.
        const QRect field = searchField_->geometry().translated(searchField_->parentWidget()->pos());
        progressIndicator_->setGeometry(width() / 2, field.center().y() - 4, std::max(0, field.width() / 2 - 22), 8);
        progressIndicator_->show();
        progressIndicator_->raise();
      },
      Qt::QueuedConnection);
}

void ZPFolderViewController::indexerDidFinishPass(KLBFolderIndexer&) {
  QMetaObject::invokeMethod(
      this,
      [this] {
        progressIndicator_->hide();
        // The lists read the finished index once more: a reload the pass's last writes
        // asked for must not be the one that went missing, leaving the list as it was
        // read in the middle of the pass (a closed view has no queries left).
        sqlite_cached_query_note_change(notesTableView_->query());
        sqlite_cached_query_note_change(searchField_->query());
        // Every note is listed now: a note opened last that is still missing is gone.
        if (restorePending_ && notesTableView_->query() && notesTableView_->query()->reload_pending)
          notesTableView_->reloadData();
        retryRestoreLastNote(true);
        if (restorePending_) {
          restorePending_ = false;
          disconnect(notesTableView_->model(), nullptr, this, nullptr);
        }
        emit indexingFinished();
      },
      Qt::QueuedConnection);
}

void ZPFolderViewController::indexerDidSearch(KLBFolderIndexer&) {
  // The marks stay unwritten, so the update hook heard nothing: the lists are told here,
  // before the search's finish (queued after this from the same thread) looks at them.
  QMetaObject::invokeMethod(
      this,
      [this] {
        sqlite_cached_query_note_change(notesTableView_->query());
        sqlite_cached_query_note_change(searchField_->query());
      },
      Qt::QueuedConnection);
}

// ---- The window ---------------------------------------------------------------------

void ZPFolderViewController::windowLostFocus() {
  (void)saveFileIfNeeded(false);
  saveIndexToDisk();
}

void ZPFolderViewController::windowWillClose() {
  if (closed_) return;
  closed_ = true;
  sortFilenameObserver_.reset();
  sortOrderObserver_.reset();
  defaultThemeObserver_.reset();
  disconnect(notesTableView_, nullptr, this, nullptr);
  const bool editing = editorFSM_.state == STATE_EDITOR_EDITING;
  fileWatcher_->stopMonitoringWithSaveIfNeeded(true, editing && defaults_.boolForKey("syncTags"));
  // The last save is on disk before the notebook goes.
  fileWatcher_->drain();
  disconnect(fileWatcher_.get(), nullptr, this, nullptr);
  if (!indexer_) return;
  searchRunner_.reset();
  indexer_->abortIndexing();
  // A pass still running stops at its next file; the stores are saved once it has.
  indexer_->drain();
  searchField_->setOwner(nullptr);
  searchField_->setQuery(nullptr);
  notesTableView_->setOwner(nullptr);
  notesTableView_->setQuery(nullptr);
  notesTableView_->setIndexer(nullptr);
  if (dbFilePath_ && similarityDBFilePath_) {
    (void)indexer_->saveDB(*indexer_->db(), *dbFilePath_);
    (void)indexer_->saveDB(*indexer_->similarityDB(), *similarityDBFilePath_);
  }
  indexer_.reset();
  listIndexer_.reset();
  activeFileKey_.reset();
}

bool ZPFolderViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == textView_ && !closed_) {
    if (event->type() == QEvent::FocusOut && editorFSM_.state == STATE_EDITOR_EDITING) textViewDidEndEditing();
    if (event->type() == QEvent::FocusIn) textViewBecameFirstResponder();
  }
  return QWidget::eventFilter(watched, event);
}

void ZPFolderViewController::textViewBecameFirstResponder() {
  if (const std::optional<std::string> path = activeFilePath()) navigationStack_.addURLToStack(*path);
  updateNavigationStatus();
}

// ---- Searching and selecting --------------------------------------------------------

void ZPFolderViewController::searchFieldEdited() {
  const std::string query = searchField_->userQuery().toStdString();
  if (query.empty())
    fsm_search_event(&searchFSM_, EVENT_QUERY_EMPTY, nullptr);
  else
    fsm_search_event(&searchFSM_, EVENT_QUERY, payloadCopy(query));
}

void ZPFolderViewController::performSearch() {
  if (!searchRunner_) return;
  if (notesTableView_->selectionModel()->selectedRows().size() > 1) notesTableView_->clearSelection();
  searchRunner_->search(searchField_->userQuery().toStdString());
}

void ZPFolderViewController::searchDidFinish(const std::string& query) {
  // A newer text is on its way; its own search will select.
  if (closed_ || searchField_->userQuery().toStdString() != query) return;
  // The rows changed by this search are read before the note is looked up among them.
  if (notesTableView_->query() && notesTableView_->query()->reload_pending) notesTableView_->reloadData();
  loadFileKey(searchField_->text(), false);
  emit searchFinished(QString::fromStdString(query));
}

uint64_t ZPFolderViewController::supersededSearches() const {
  return searchRunner_ ? searchRunner_->supersededCount() : 0;
}

void ZPFolderViewController::finalSearchActionWithString(const QString& text) { loadOrCreateFileKey(text); }

QWidget* ZPFolderViewController::moveFocusToNotesList() {
  notesTableView_->setFocus();
  return notesTableView_;
}

QWidget* ZPFolderViewController::moveFocusToSearchField() {
  searchField_->setFocus();
  return searchField_;
}

void ZPFolderViewController::moveFocusToContentView() {
  if (contentView_->currentWidget() == editorSplit_)
    moveFocusToTextView();
  else
    contentView_->currentWidget()->setFocus();
}

void ZPFolderViewController::moveFocusToTextView() { textView_->setFocus(); }

void ZPFolderViewController::selectNotesListRow(int row) {
  if (row >= 0 && row < notesTableView_->model()->rowCount()) notesTableView_->selectRow(row);
}

void ZPFolderViewController::notesTableSelectionDidChange() {
  if (closed_) return;
  const int selected = static_cast<int>(notesTableView_->selectionModel()->selectedRows().size());
  const bool similarity = similarityActive();
  if (selected == 1) {
    shareButton_->setEnabled(true);
    similarityButton_->setEnabled(true);
    const std::string key = keyBytes(notesTableView_->selectedFileKey());
    fsm_list_event(&listFSM_, EVENT_ONE_ROW, payloadCopy(key));
    fsm_search_event(&searchFSM_, EVENT_ONE_ROW, payloadCopy(key));
    return;
  }
  shareButton_->setEnabled(selected > 0);
  similarityButton_->setEnabled(similarity);
  const int event = selected == 0 ? EVENT_NO_ROW : EVENT_SEVERAL_ROWS;
  fsm_list_event(&listFSM_, event, nullptr);
  fsm_search_event(&searchFSM_, event, nullptr);
}

void ZPFolderViewController::selectedFileDidChange() {
  if (!notesTableView_->query()) return;
  const QString key = notesTableView_->selectedFileKey();
  selectedFileChanged(key.isNull() ? std::nullopt : std::optional<std::string>(keyBytes(key)));
}

bool ZPFolderViewController::similarityActive() const { return indexer_ && indexer_->similarityActive(); }

void ZPFolderViewController::toggleSimilarity() {
  if (!indexer_) return;
  if (!activeFileKey_ && !indexer_->similarityActive()) {
    similarityButton_->setChecked(false);
    return;
  }
  sqlite_cached_query* query = notesTableView_->query();
  if (!query) return;
  if (sqlite_cached_query_db(query) == indexer_->db()->connection()) {
    similarityButton_->setChecked(true);
    indexer_->setSimilarityActive(true);
    (void)indexer_->similarityDB()->update_similarity(*activeFileKey_);
    sqlite_cached_query_set_db(query, indexer_->similarityDB()->connection());
    sqlite_cached_query_set_where(query, "WHERE BINDEX.similarity > 0.1 AND BINDEX.ignore = 0", 0);
    sqlite_cached_query_update_sorting(query, "ORDER BY BINDEX.similarity DESC");
  } else {
    similarityButton_->setChecked(false);
    indexer_->setSimilarityActive(false);
    sqlite_cached_query_set_db(query, indexer_->db()->connection());
    sqlite_cached_query_set_where(query, kNotesListWhere, 0);
    sqlite_cached_query_update_sorting(query, customOrderString().c_str());
  }
  notesTableView_->reloadData();
}

// ---- The machines' values -----------------------------------------------------------

void ZPFolderViewController::setListFileKey(std::optional<std::string> key) {
  if (key) tagsChecked_ = false;
  listFileKey_ = std::move(key);
}

void ZPFolderViewController::setSearchQuery(std::optional<std::string> query) { searchQuery_ = std::move(query); }

void ZPFolderViewController::setEditorFileKey(std::optional<std::string> key) {
  editorFileKey_ = key;
  if (indexer_) indexer_->setActiveFileKey(std::move(key));
}

void ZPFolderViewController::showSelectionInSearchField(const std::string& key) {
  searchField_->setStringValue(keyText(key), false);
}

bool ZPFolderViewController::isIgnoringSelectionChanges() const { return notesTableView_->ignoreNoteSelectionChange; }

// ---- Opening and closing notes ------------------------------------------------------

std::optional<std::string> ZPFolderViewController::activeFilePath() const {
  if (!activeFileKey_ || !indexer_) return std::nullopt;
  return indexer_->absolutePathForRelativePath(*activeFileKey_);
}

QWidget* ZPFolderViewController::visiblePane() const { return contentView_->currentWidget(); }
QWidget* ZPFolderViewController::editorPane() const { return editorSplit_; }

void ZPFolderViewController::transitionToEditor() { contentView_->setCurrentWidget(editorSplit_); }

void ZPFolderViewController::transitionToOther(const std::string& path) {
  otherPane_->setText(QFileInfo(QString::fromStdString(path)).fileName());
  contentView_->setCurrentWidget(otherPane_);
}

void ZPFolderViewController::selectedFileChanged(const std::optional<std::string>& key) {
  if (!indexer_) return;
  if (activeFileKey_ && activeFileKey_ != key) closeOpenFile();
  if (!key) {
    emptyEditor();
    textView_->setReadOnly(true);
    defaults_.removeObjectForKey(lastFileDefaultsKey());
    return;
  }
  if (activeFileKey_ == key) return;
  const std::optional<std::string> path = indexer_->absolutePathForRelativePath(*key);
  if (!path) return;
  const bool opened = fileWatcher_->monitorFileAtURL(QString::fromStdString(*path), *fileView_, false);
  if (opened) {
    activeFileKey_ = key;
    activeNoteEdited_ = false;
    indexer_->setActiveFileKey(*key);
    textView_->setReadOnly(fileWatcher_->readOnlyReason() != GWTextFileManager::ReadOnlyReason::None);
    textView_->moveCursor(QTextCursor::Start);
    textView_->verticalScrollBar()->setValue(0);
    // Relative links and pictures in the preview resolve beside the note.
    if (const std::optional<std::string> notePath = activeFilePath())
      editorSplit_->setBaseURL(QUrl::fromLocalFile(QString::fromStdString(*notePath)));
    transitionToEditor();
    defaults_.setString(lastFileDefaultsKey(), *key);
    // A note the user chose (a click, the list's keys, a link, the window's first note)
    // is history; notes the search field only shows while the user types are not (those
    // opened with the focus moving record themselves), nor the list's own reselection.
    // Walking the history selects notes already current in it, which adds nothing.
    if (!notesTableView_->ignoreNoteSelectionChange) {
      navigationStack_.addURLToStack(*path);
      updateNavigationStatus();
    }
    return;
  }
  activeFileKey_.reset();
  indexer_->setActiveFileKey(std::nullopt);
  textView_->setReadOnly(true);
  transitionToOther(*path);
  defaults_.removeObjectForKey(lastFileDefaultsKey());
}

void ZPFolderViewController::trashFileRows() {
  if (listCommands_) listCommands_->trashFileRows();
}

void ZPFolderViewController::closeOpenFile() {
  if (!activeFileKey_) return;
  const std::optional<std::string> path = activeFilePath();
  const bool editing = editorFSM_.state == STATE_EDITOR_EDITING && visiblePane() == editorPane();
  // A note whose last save failed holds text found nowhere else: it is saved once more
  // as it goes, and when that fails too the user decides where the text goes.
  if (editing || fileWatcher_->hasUnsavedChanges()) {
    fileWatcher_->stopMonitoringWithSaveIfNeeded(true, editing && defaults_.boolForKey("syncTags"));
    // The save is written on the file manager's queue; noteSaved indexes what it wrote.
    if (path && indexer_) indexer_->indexFileURL(*path);
  } else {
    fileWatcher_->stopMonitoringWithSaveIfNeeded(false, false);
  }
  activeFileKey_.reset();
  if (indexer_) {
    // A note only looked at is as the index has it (changes by other programs arrive as
    // folder events): leaving it needs no re-indexing, which on the search road would
    // cost a read, a write and a list reload per keystroke.
    if (activeNoteEdited_)
      indexer_->setActiveFileKey(std::nullopt);
    else
      indexer_->removeActiveFileKey();
  }
  textView_->setReadOnly(true);
}

void ZPFolderViewController::loadSelectedNote() {
  if (notesTableView_->selectionModel()->selectedRows().size() != 1) return;
  loadFileKey(notesTableView_->selectedFileKey(), true);
}

std::string ZPFolderViewController::relativePathWithExtension(const std::string& text) const {
  if (indexer_) {
    const std::optional<std::string> path = indexer_->absolutePathForRelativePath(text);
    if (path && exists(*path)) return text;
  }
  if (extensionDenotesText(text)) return text;
  const std::string extension = defaults_.stringForKey("defaultTextFileExtension").value_or("md");
  return text + "." + extension;
}

std::string ZPFolderViewController::relativePathForText(const QString& text) const {
  const std::string typed = keyBytes(text);
  const std::string relative = relativePathWithExtension(typed);
  if (!indexer_) return relative;
  // The field shows names precomposed: a note whose name is decomposed (copied from a Mac)
  // is opened by its own bytes, never created again beside itself.
  for (const std::string& name : {relative, typed})
    if (std::optional<std::string> key = indexer_->indexedKeyForName(name)) return *key;
  return relative;
}

void ZPFolderViewController::selectRowIgnoringSelectionChange(const QString& key) {
  notesTableView_->ignoreNoteSelectionChange = true;
  notesTableView_->selectRowWithKey(key);
  notesTableView_->ignoreNoteSelectionChange = false;
}

void ZPFolderViewController::loadFileKey(const QString& text, bool moveFocusToEditor) {
  if (!indexer_ || text.isEmpty()) return;
  const std::string relative = relativePathForText(text);
  const std::string key = indexer_->canonicalRelativePathForRelativePath(relative).value_or(relative);
  const std::optional<std::string> path = indexer_->absolutePathForRelativePath(key);
  if (!path) return;
  if (isRegularFile(*path)) selectRowIgnoringSelectionChange(keyText(key));
  if (moveFocusToEditor) {
    navigationStack_.addURLToStack(*path);
    updateNavigationStatus();
    moveFocusToTextView();
  }
}

void ZPFolderViewController::loadOrCreateFileKey(const QString& text) {
  if (!indexer_ || text.isEmpty()) return;
  const std::string relative = relativePathForText(text);
  const std::string key = indexer_->canonicalRelativePathForRelativePath(relative).value_or(relative);
  const std::optional<std::string> path = indexer_->absolutePathForRelativePath(key);
  if (!path) return;
  if (exists(*path)) {
    selectRowIgnoringSelectionChange(keyText(key));
    navigationStack_.addURLToStack(*path);
    updateNavigationStatus();
    moveFocusToContentView();
  } else if (text.endsWith(QLatin1Char('/'))) {
    // A folder's name: the extension would make a note named only by it.
    tellNoteNotCreated(text.toStdString(), "a note needs a name after the last \"/\"");
  } else {
    (void)createFileWithKey(key, "");
  }
  searchField_->setStringValue(keyText(relative), false);
}

bool ZPFolderViewController::createTextFileAtPath(const std::string& path, const std::string& data) {
  return !createNoteFile(path, data);
}

bool ZPFolderViewController::createFileWithKey(const std::string& key, const std::string& text) {
  if (!indexer_) return false;
  const std::string relative = relativePathWithExtension(key);
  const std::optional<std::string> path = indexer_->absolutePathForRelativePath(relative);
  if (!path) return false;
  // A note of this notebook lies inside its folder, whatever ".." the name holds.
  if (!indexer_->canonicalRelativePathForRelativePath(relative)) {
    tellNoteNotCreated(relative, "it would lie outside the notebook");
    return false;
  }
  if (const std::error_code error = createNoteFile(*path, text)) {
    // A note that exists already is left as it is; any other failure the user hears of.
    if (error != std::errc::file_exists) tellNoteNotCreated(relative, error.message());
    return false;
  }
  indexer_->rememberOwnWrite(*path);
  indexer_->indexFileURL(*path);
  // The new note's match is computed by searching again with the same text.
  indexer_->setActiveQuery(kForceSearchPlaceholder);
  indexer_->setActiveQuery(searchField_->userQuery().toStdString());
  notesTableView_->resetQuery();
  notesTableView_->reloadData();
  notesTableView_->selectRowWithKey(QString::fromStdString(relative));
  transitionToEditor();
  moveFocusToTextView();
  return true;
}

void ZPFolderViewController::loadOrCreateFileWithAbsolutePath(const std::string& path) {
  const std::string prefix = baseURL_ + "/";
  if (baseURL_.empty() || path.compare(0, prefix.size(), prefix) != 0) return;
  clearSearchNow();
  loadOrCreateFileKey(QString::fromStdString(path.substr(prefix.size())));
}

void ZPFolderViewController::loadOrCreateFileWithRelativePathToCurrentFile(const std::string& path) {
  const std::optional<std::string> current = activeFilePath();
  if (baseURL_.empty() || !current || path.empty()) return;
  const QUrl resolved = QUrl::fromLocalFile(QString::fromStdString(*current)).resolved(QUrl(QString::fromStdString(path)));
  if (resolved.isLocalFile()) loadOrCreateFileWithAbsolutePath(resolved.toLocalFile().toStdString());
}

QString ZPFolderViewController::noteLink() const {
  const std::optional<std::string> path = activeFilePath();
  if (!path || baseURL_.empty()) return QString();
  std::string note = path->substr(std::min(path->size(), baseURL_.size()));
  if (!note.empty() && note.front() == '/') note.erase(0, 1);
  // The characters a URL path may hold stay as they are; everything else is escaped.
  const QByteArray pathCharacters = "/:@!$&'()*+,;=-._~";
  auto encode = [&](const std::string& text) {
    return QString::fromLatin1(QByteArray::fromStdString(text).toPercentEncoding(pathCharacters));
  };
  return QStringLiteral("x-zephnote://open?notebook=%1&note=%2").arg(encode(baseURL_), encode(note));
}

void ZPFolderViewController::copyUrlForCurrentNote() {
  if (notesTableView_->selectionModel()->selectedRows().size() != 1) return;
  const QString link = noteLink();
  if (!link.isEmpty()) QGuiApplication::clipboard()->setText(link);
}

// ---- Saving -------------------------------------------------------------------------

short ZPFolderViewController::saveFileIfNeeded(bool withTags) {
  if (!activeFileKey_) return -2;
  if (editorFSM_.state != STATE_EDITOR_EDITING) return -2;
  const short result = saveOpenFile(withTags);
  if (indexer_) indexer_->updateIndexWithFileAtRelativePath(*activeFileKey_);
  return result;
}

short ZPFolderViewController::saveOpenFile(bool withTags) {
  if (!activeFileKey_ || editorFSM_.state != STATE_EDITOR_EDITING || visiblePane() != editorPane()) return -2;
  const std::optional<std::string> path = activeFilePath();
  const short result = withTags && path ? ensureMatchingTags(*path) : -2;
  fileWatcher_->saveTextViewToFile();
  return result;
}

short ZPFolderViewController::ensureMatchingTags(const std::string& path) {
  std::unique_lock lock(tagsLock_, std::try_to_lock);
  if (!lock.owns_lock() || syncingTags_ || tagsChecked_) return 0;
  syncingTags_ = true;
  const short result =
      defaults_.boolForKey("syncTags") ? fileWatcher_->ensureMatchingTagsForFile(QString::fromStdString(path), *fileView_) : 0;
  tagsChecked_ = true;
  syncingTags_ = false;
  return result;
}

void ZPFolderViewController::noteSaved(const QString& path) {
  if (!indexer_) return;
  indexer_->rememberOwnWrite(path.toStdString());
  // The index follows what was written, whenever the write happened.
  if (const std::optional<std::string> key = indexer_->relativePathForFileURL(path.toStdString()))
    indexer_->updateIndexWithFileAtRelativePath(*key);
}

void ZPFolderViewController::emptyEditor() {
  const int64_t length = textStorage_->charLength();
  if (length == 0) return;
  loadingNote_ = true;
  textStorage_->setIsTyping(false);
  textStorage_->replaceCharactersInRange({0, static_cast<uint64_t>(length)}, QString());
  textStorage_->resetUndoStack();
  textView_->didChangeTextWithoutChangingSelectedRange();
  loadingNote_ = false;
}

void ZPFolderViewController::textViewDidBeginEditing() {
  tagsChecked_ = false;
  activeNoteEdited_ = true;
  fsm_editor_event(&editorFSM_, EVENT_EDIT_BEGIN, activeFileKey_ ? payloadCopy(*activeFileKey_) : nullptr);
}

void ZPFolderViewController::textViewDidEndEditing() {
  (void)saveFileIfNeeded(true);
  tagsChecked_ = false;
  fsm_editor_event(&editorFSM_, EVENT_EDIT_END, nullptr);
}

// ---- History ------------------------------------------------------------------------

bool ZPFolderViewController::navigateToURL(const std::string& path) {
  if (!indexer_) return false;
  const std::optional<std::string> key = indexer_->relativePathForFileURL(path);
  if (!key) return false;
  const QString wanted = QString::fromStdString(*key);
  if (notesTableView_->selectRowWithKey(wanted)) return true;
  clearSearchNow();
  return notesTableView_->selectRowWithKey(wanted);
}

void ZPFolderViewController::clearSearchNow() {
  searchField_->setUserQuery(QString());
  searchField_->setStringValue(QString(), false);
  fsm_search_event(&searchFSM_, EVENT_QUERY_EMPTY, nullptr);
  // Searches run off the main thread; the rows of this one are needed at once.
  indexer_->setActiveQuery("");
  // The runner may still hold the text typed before, or have set the empty query itself
  // with its note of the change still queued: it is handed the empty text too, so that no
  // older search narrows the list after this one, and the lists re-read their rows now.
  if (searchRunner_) searchRunner_->search("");
  sqlite_cached_query_note_change(notesTableView_->query());
  sqlite_cached_query_note_change(searchField_->query());
  notesTableView_->reloadData();
}

void ZPFolderViewController::navigateBackwards() {
  while (std::optional<std::string> previous = navigationStack_.navigateBackwards())
    if (navigateToURL(*previous)) break;
  updateNavigationStatus();
}

void ZPFolderViewController::navigateForwards() {
  while (std::optional<std::string> next = navigationStack_.navigateForwards())
    if (navigateToURL(*next)) break;
  updateNavigationStatus();
}

void ZPFolderViewController::updateNavigationStatus() {
  backwardsButton_->setEnabled(canNavigateBackwards());
  forwardsButton_->setEnabled(canNavigateForwards());
}
