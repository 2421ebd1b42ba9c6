// SPDX-License-Identifier: MIT
// The factory defaults of every preference pane. Each function registers its pane's
// keys in one registerDefaults call: registered values answer reads of keys the user
// never set and never overwrite what the user stored. Keys a pane binds but does not
// register read as NO, 0 or nil until the user changes them.
#pragma once

#include "platform/user_defaults.h"

namespace preferences {

void registerGeneralDefaults(platform::UserDefaults& defaults);
void registerSavedSearchesDefaults(platform::UserDefaults& defaults);
void registerAppearanceDefaults(platform::UserDefaults& defaults);
void registerAdvancedDefaults(platform::UserDefaults& defaults);
void registerTroubleshootingDefaults(platform::UserDefaults& defaults);
// Not part of the start-up sequence: KLBAnnouncementCheck stays absent until set.
void registerAnnouncementsDefaults(platform::UserDefaults& defaults);
void registerAccessibilityDefaults(platform::UserDefaults& defaults);
void registerEditingDefaults(platform::UserDefaults& defaults);
void registerORVDefaults(platform::UserDefaults& defaults);
void registerPreviewDefaults(platform::UserDefaults& defaults);
void registerCriticMarkupDefaults(platform::UserDefaults& defaults);
void registerFilesLightDefaults(platform::UserDefaults& defaults);
void registerPrintingDefaults(platform::UserDefaults& defaults);

// Every pane's registration but the Announcements pane's, in the start-up order:
// General, Saved Searches, Accessibility, Advanced, Appearance, CriticMarkup, Editing,
// Files, ORV, Preview, Printing, Troubleshooting.
void registerEveryPaneDefaults(platform::UserDefaults& defaults);

}  // namespace preferences
