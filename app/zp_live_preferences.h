// SPDX-License-Identifier: MIT
// Keeps one notebook window in step with the preferences it would otherwise read only
// when it is built: the editor theme ("defaultTheme"), the editor zoom
// ("defaultZoom"), the notes list's side and stacking ("ZPVerticalLayout",
// "ZPFileListOnRightSide") and the ignored file patterns ("ZPIgnoreFiles"). Each
// change applies at once; the rest of the preferences are followed by the views that
// read them. Main thread only (changes made elsewhere are handed to it).
#pragma once

#include "platform/user_defaults.h"

#include <QObject>
#include <QPointer>

#include <vector>

class GWResourceManager;
class ZPFolderViewController;

class ZPLivePreferences : public QObject {
  Q_OBJECT
 public:
  // `resources` finds the theme files; without it the editor keeps its plain look.
  ZPLivePreferences(ZPFolderViewController& view, platform::UserDefaults& defaults,
                    const GWResourceManager* resources, QObject* parent = nullptr);
  ~ZPLivePreferences() override;

  void applyTheme();
  void applyZoom();
  void applyLayout();
  void applyIgnorePatterns();

 private:
  QPointer<ZPFolderViewController> view_;
  platform::UserDefaults& defaults_;
  const GWResourceManager* resources_;
  std::vector<platform::UserDefaults::Observation> observations_;
};
