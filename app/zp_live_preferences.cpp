// SPDX-License-Identifier: MIT
#include "app/zp_live_preferences.h"

#include "app/zp_folder_view_controller.h"
#include "app/zp_notes_table_view.h"
#include "appcore/shell/gw_resource_manager.h"
#include "appcore/views/klb_split_view_controller.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "platform/main_thread.h"
#include "search/folder_indexer.h"

ZPLivePreferences::ZPLivePreferences(ZPFolderViewController& view, platform::UserDefaults& defaults,
                                     const GWResourceManager* resources, QObject* parent)
    : QObject(parent), view_(&view), defaults_(defaults), resources_(resources) {
  const std::pair<const char*, void (ZPLivePreferences::*)()> reactions[] = {
      {"defaultTheme", &ZPLivePreferences::applyTheme},
      {"defaultZoom", &ZPLivePreferences::applyZoom},
      {"ZPVerticalLayout", &ZPLivePreferences::applyLayout},
      {"ZPFileListOnRightSide", &ZPLivePreferences::applyLayout},
      {"ZPIgnoreFiles", &ZPLivePreferences::applyIgnorePatterns},
  };
  for (const auto& [key, apply] : reactions) {
    observations_.push_back(defaults_.observe(key, [self = QPointer(this), apply](const std::string&) {
      platform::MainThread::runSync([&] {
        if (self) (self.data()->*apply)();
      });
    }));
  }
  applyTheme();
}

ZPLivePreferences::~ZPLivePreferences() = default;

void ZPLivePreferences::applyTheme() {
  if (!view_ || !view_->textView()) return;
  GWTextStorage& storage = view_->textView()->customTextStorage();
  const std::string name = defaults_.stringForKey("defaultTheme").value_or("");
  const auto path = resources_ ? resources_->filePathForTheme(QString::fromStdString(name)) : std::nullopt;
  // A theme that is not installed leaves the plain look rather than the last theme.
  storage.loadThemeFromFilePath(path ? QString::fromStdString(path->string()) : QString());
}

void ZPLivePreferences::applyZoom() {
  if (!view_ || !view_->textView()) return;
  GWTextView* editor = view_->textView();
  // An editor that fits its zoom to the line length keeps doing so.
  if (!editor->autoZoom()) editor->setZoomFactorTo(defaults_.doubleForKey("defaultZoom") / 100);
}

void ZPLivePreferences::applyLayout() {
  if (!view_ || !view_->mainSplitView()) return;
  KLBSplitViewController* split = view_->mainSplitView();
  // "Vertical layout" stacks the list above the content: Qt's vertical orientation.
  split->setOrientation(defaults_.boolForKey("ZPVerticalLayout") ? Qt::Vertical : Qt::Horizontal);
  QWidget* list = view_->notesTableView();
  int listIndex = -1;
  for (int i = 0; i < split->count(); ++i)
    if (split->widget(i) == list || split->widget(i)->isAncestorOf(list)) listIndex = i;
  const bool onRight = listIndex == split->count() - 1;
  if (listIndex >= 0 && split->count() == 2 && onRight != defaults_.boolForKey("ZPFileListOnRightSide"))
    split->swapSubViewAtIndex(0, 1);
}

void ZPLivePreferences::applyIgnorePatterns() {
  if (!view_ || !view_->indexer()) return;
  zephnote::search::KLBFolderIndexer* indexer = view_->indexer();
  indexer->setIgnorePatterns(zephnote::search::ignorePatternsFromDefaults(defaults_));
  // The indexer marks the rows again with its next search: run it now, so the list
  // shows the change without waiting for the next keystroke (a running pass searches
  // when it ends).
  if (!indexer->isIndexing()) indexer->performSearch();
}
