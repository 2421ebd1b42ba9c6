// SPDX-License-Identifier: MIT
#pragma once

#include "platform/user_defaults.h"

// The application's registration step, run once at start-up before any window exists:
// GWAllowWikiLinks, then every preference pane's defaults but the Announcements pane's.
void registerApplicationDefaults(platform::UserDefaults& defaults);
