// SPDX-License-Identifier: MIT
// The content of a notebook window: a header row (similarity, back and forward buttons,
// the search field, share), the notes list beside the content area (the note editor with
// its preview beside it, or a pane for files the editor does not open), and a progress bar while the notebook is
// indexed. It owns the notebook's folder indexer, the open note, the back/forward
// history and the three notebook machines (list selection, who drives the search field,
// editing), and wires them together:
//   - opening a folder picks the cached index or builds a fresh one, lists the notes in
//     the user's order and selects the note opened last;
//   - typing narrows the list (the search runs off the main thread, the newest text
//     superseding any waiting one) and then selects the note named by the shown text;
//   - Return opens the note of that name or creates it;
//   - the note is saved when editing ends, when another note is selected, when the
//     window stops being active and when it closes.
// Main thread only.
#pragma once

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/fsm.h"
#include "app/fsm_machines.h"
#include "app/zp_navigation_stack.h"
#include "app/zp_notes_table_view.h"
#include "app/zp_search_field.h"
#include "platform/app_paths.h"
#include "platform/user_defaults.h"
#include "search/folder_indexer.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class GWResourceManager;
class GWTextFileManager;
class GWTextFileView;
class GWTextStorage;
class GWTextView;
class GWViewController;
class QtFolderPanel;
class KLBSplitViewController;
class ZPFolderIndexerNotesList;
class ZPNotesListCommands;
class ZPSearchRunner;
namespace platform {
class FileCoordinator;
class NotificationCenter;
class SerialQueue;
}

class ZPFolderViewController : public QWidget,
                               public ZPSearchFieldOwner,
                               public ZPNotesListOwner,
                               public FsmNotebookOwner,
                               public zephnote::search::KLBFolderIndexerDelegate {
  Q_OBJECT
 public:
  // The placeholder search that forces the indexer to search again with an unchanged
  // text (it searches only when the text changes).
  static constexpr char kForceSearchPlaceholder[] = "XXXXXXXXXXXXXXXXXXXXXXXZZZZZZZZZZZZZ";

  // Builds the views; the folder comes with setRepresentedObject. `env` says where the
  // index cache lives. `coordinator` is the application's file coordinator (one per
  // process, so windows on the same note see each other's saves); without one the view
  // makes its own. All must outlive the view.
  ZPFolderViewController(platform::UserDefaults& defaults, const platform::XdgEnvironment& env,
                         zephnote::search::FolderIndexerOptions indexerOptions = {},
                         platform::FileCoordinator* coordinator = nullptr, QWidget* parent = nullptr);
  ~ZPFolderViewController() override;

  // Opens the notebook folder (once per view).
  void setRepresentedObject(const std::string& folder);
  const std::string& baseURL() const { return baseURL_; }

  // The index.
  zephnote::search::KLBFolderIndexer* indexer() const { return indexer_.get(); }
  bool isIndexing() const;
  // Whether the last opening started from the cached index files.
  bool usedCachedIndex() const { return usedCachedIndex_; }
  const std::optional<std::filesystem::path>& dbFilePath() const { return dbFilePath_; }
  const std::optional<std::filesystem::path>& similarityDBFilePath() const { return similarityDBFilePath_; }
  void saveIndexToDisk();
  std::string customOrderString() const;
  void updateSortOrder();

  // The window.
  void windowLostFocus();
  void windowWillClose();
  bool isClosed() const { return closed_; }

  // Searching and selecting.
  void performSearch() override;
  void searchFieldEdited() override;
  void finalSearchActionWithString(const QString& text) override;
  QWidget* moveFocusToNotesList() override;
  void moveFocusToContentView() override;
  void selectNotesListRow(int row) override;
  bool similarityActive() const override;
  void toggleSimilarity() override;
  QWidget* moveFocusToSearchField() override;
  void trashFileRows() override;
  // The notes list's context menu and commands.
  ZPNotesListCommands* listCommands() const { return listCommands_.get(); }
  void notesTableSelectionDidChange();
  void selectedFileDidChange();

  // Opening, creating and saving notes.
  void selectedFileChanged(const std::optional<std::string>& key);
  void closeOpenFile();
  void loadSelectedNote() override;
  void loadFileKey(const QString& text, bool moveFocusToEditor);
  void loadOrCreateFileKey(const QString& text);
  bool createFileWithKey(const std::string& key, const std::string& text);
  static bool createTextFileAtPath(const std::string& path, const std::string& data);
  std::string relativePathWithExtension(const std::string& text) const;
  // The key the text names: an indexed note's own bytes where one has that name once both
  // are precomposed, else the text with the default extension where it needs one.
  std::string relativePathForText(const QString& text) const;
  void loadOrCreateFileWithAbsolutePath(const std::string& path);
  void loadOrCreateFileWithRelativePathToCurrentFile(const std::string& path);
  // "x-zephnote://open?notebook=…&note=…" for the open note; empty without one.
  QString noteLink() const;
  void copyUrlForCurrentNote();
  short saveFileIfNeeded(bool withTags);
  short saveOpenFile(bool withTags);
  short ensureMatchingTags(const std::string& path);
  const std::optional<std::string>& activeFileKey() const { return activeFileKey_; }
  std::optional<std::string> activeFilePath() const;

  // Editing periods of the editor.
  void textViewDidBeginEditing();
  void textViewDidEndEditing();
  void textViewBecameFirstResponder();

  // The preview's style sheet: the notebook's own ("CSS <folder>") or "defaultCSS",
  // looked up among the user's and the application's style sheets. A missing file
  // applies nothing; the choice is stored all the same.
  void applyCSSNamed(const QString& name);
  void applyDefaultCSS();
  void selectCSS(const QString& name) { applyCSSNamed(name); }
  void defaultCSSChanged();
  const QString& activeCSS() const { return activeCSS_; }
  bool usesDefaultCSS() const { return usesDefaultCSS_; }
  // The editor theme: the notebook's own ("Theme <folder>") or "defaultTheme", applied to
  // the window and to the editor's highlighting. A missing theme file is said in an alert
  // and the built-in "Modern Red" shown instead, the choice left as it was.
  void applyThemeNamed(const QString& name);
  void applyDefaultTheme();
  void selectTheme(const QString& name) { applyThemeNamed(name); }
  void defaultThemeChanged();
  const QString& activeTheme() const { return activeTheme_; }
  bool usesDefaultTheme() const { return usesDefaultTheme_; }
  // The style sheets and themes, from the user's folders and the application's.
  GWResourceManager& resourceManager() const { return *resources_; }
  // The user's resources: "Orvelle Software/…" in this folder.
  std::filesystem::path applicationSupportFolder() const { return env_.dataHome / kSupportFolderName; }
  static constexpr char kSupportFolderName[] = "Zephnote";

  // Menu items send these by name; the editor pane answers them.
  Q_INVOKABLE bool validateUserInterfaceItem(QAction* item) const;

 public slots:
  void togglePreview();
  void reloadPreview();
  void togglePreviewLock();
  void zoomPreviewIn();
  void zoomPreviewOut();
  void zoomPreviewDefault();

 public:
  // History.
  bool navigateToURL(const std::string& path);
  void navigateBackwards();
  void navigateForwards();
  bool canNavigateBackwards() const { return navigationStack_.canNavigateBackwards(); }
  bool canNavigateForwards() const { return navigationStack_.canNavigateForwards(); }
  void updateNavigationStatus();
  const ZPNavigationStack& navigationStack() const { return navigationStack_; }

  // The machines' setters (FsmNotebookOwner).
  void setListFileKey(std::optional<std::string> key) override;
  void setSearchQuery(std::optional<std::string> query) override;
  void setEditorFileKey(std::optional<std::string> key) override;
  void showSelectionInSearchField(const std::string& key) override;
  bool isIgnoringSelectionChanges() const override;
  uint8_t listState() const { return listFSM_.state; }
  uint8_t searchState() const { return searchFSM_.state; }
  uint8_t editorState() const { return editorFSM_.state; }

  // The views, for the window and for tests.
  ZPSearchField* searchField() const { return searchField_; }
  ZPNotesTableView* notesTableView() const { return notesTableView_; }
  // The split of the notes list and the content area (the layout preferences move them).
  KLBSplitViewController* mainSplitView() const { return mainSplitView_; }
  GWTextView* textView() const { return textView_; }
  // The editor and the preview beside it.
  GWViewController* editorSplit() const { return editorSplit_; }
  GWTextFileManager* fileManager() const { return fileWatcher_.get(); }
  QWidget* visiblePane() const;
  QWidget* editorPane() const;
  QToolButton* backwardsButton() const { return backwardsButton_; }
  QToolButton* forwardsButton() const { return forwardsButton_; }
  QToolButton* similarityButton() const { return similarityButton_; }
  QToolButton* shareButton() const { return shareButton_; }
  QProgressBar* progressIndicator() const { return progressIndicator_; }
  uint64_t supersededSearches() const;

  // Indexer events, on its threads.
  void indexerProgress(zephnote::search::KLBFolderIndexer&, double fraction) override;
  void indexerDidFinishPass(zephnote::search::KLBFolderIndexer&) override;
  void indexerDidSearch(zephnote::search::KLBFolderIndexer&) override;

 signals:
  // A whole-folder pass (fresh or update) has finished and both cache files are written.
  void indexingFinished();
  // The search for this text has run and the note it names, if any, is selected.
  void searchFinished(const QString& query);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildViews();
  QWidget* headerView();
  void addObservers();
  void openIndex();
  void makeListQueries();
  void restoreLastNote();
  // Selects the note opened last here, or the first row of a complete list when none is
  // stored; false when the list does not show it (yet).
  bool selectLastNote(bool listComplete);
  // Tries again once the list has new rows, until the user selects or searches first.
  void retryRestoreLastNote(bool listComplete);
  void searchDidFinish(const std::string& query);
  void transitionToEditor();
  void transitionToOther(const std::string& path);
  void moveFocusToTextView();
  void selectRowIgnoringSelectionChange(const QString& key);
  void emptyEditor();
  // Gives the theme file to the window and to the editor's highlighting.
  void showTheme(const std::filesystem::path& path);
  void noteSaved(const QString& path);
  // Empties the search field and lists every note before returning.
  void clearSearchNow();
  std::string lastFileDefaultsKey() const { return baseURL_ + "-lastFile"; }
  std::string pathHash() const;
  void logIndexEvent(int priority, const char* description) const;

  platform::UserDefaults& defaults_;
  const platform::XdgEnvironment& env_;
  zephnote::search::FolderIndexerOptions indexerOptions_;

  std::string baseURL_;
  std::unique_ptr<zephnote::search::KLBFolderIndexer> indexer_;
  std::unique_ptr<ZPFolderIndexerNotesList> listIndexer_;
  std::unique_ptr<ZPNotesListCommands> listCommands_;
  std::unique_ptr<ZPSearchRunner> searchRunner_;
  std::unique_ptr<platform::FileCoordinator> ownCoordinator_;
  platform::FileCoordinator* coordinator_;
  std::unique_ptr<platform::SerialQueue> engineQueue_;
  std::unique_ptr<GWTextStorage> textStorage_;
  // The preview's engine and page post here; both outlive the editor split.
  std::unique_ptr<platform::NotificationCenter> notifications_;
  std::unique_ptr<QtFolderPanel> folderPanel_;
  std::unique_ptr<GWTextFileView> fileView_;
  std::unique_ptr<GWTextFileManager> fileWatcher_;
  std::optional<std::filesystem::path> dbFilePath_, similarityDBFilePath_;
  bool usedCachedIndex_ = false;
  bool closed_ = false;
  // The note opened last waits for the index to list it (a fresh pass lists notes only
  // as it goes).
  bool restorePending_ = false;

  std::optional<std::string> activeFileKey_;
  std::optional<std::string> listFileKey_, searchQuery_, editorFileKey_;
  bool tagsChecked_ = false;
  bool syncingTags_ = false;
  std::mutex tagsLock_;  // one tag comparison at a time
  bool loadingNote_ = false;        // the editor's text is being replaced, not edited (by us or the file manager)
  bool activeNoteEdited_ = false;   // the open note was edited since it was opened
  ZPNavigationStack navigationStack_;

  fsm listFSM_{};
  fsm searchFSM_{};
  fsm editorFSM_{};

  ZPSearchField* searchField_ = nullptr;
  ZPNotesTableView* notesTableView_ = nullptr;
  KLBSplitViewController* mainSplitView_ = nullptr;
  QStackedWidget* contentView_ = nullptr;
  GWTextView* textView_ = nullptr;
  GWViewController* editorSplit_ = nullptr;  // page 0 of contentView_, holding textView_
  QLabel* otherPane_ = nullptr;
  QToolButton* similarityButton_ = nullptr;
  QToolButton* backwardsButton_ = nullptr;
  QToolButton* forwardsButton_ = nullptr;
  QToolButton* shareButton_ = nullptr;
  QProgressBar* progressIndicator_ = nullptr;

  platform::UserDefaults::Observation sortFilenameObserver_, sortOrderObserver_, defaultCSSObserver_,
      defaultThemeObserver_;
  std::unique_ptr<GWResourceManager> resources_;
  QString activeCSS_;
  bool usesDefaultCSS_ = true;
  QString activeTheme_;
  bool usesDefaultTheme_ = true;
};
