// SPDX-License-Identifier: MIT
#include "app/application_defaults.h"

#include "preferences/pane_defaults.h"

// Adds one default itself, then passes the same store on for the panes' own.
void registerApplicationDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({{"GWAllowWikiLinks", true}});
  preferences::registerEveryPaneDefaults(defaults);
}
