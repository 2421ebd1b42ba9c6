// SPDX-License-Identifier: MIT
// The page of a pane whose settings are not built yet: it says so, in place of controls.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class PendingPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    PendingPreferencesView(PaneServices services, std::string topic, QWidget* parent = nullptr);
};

} // namespace preferences
