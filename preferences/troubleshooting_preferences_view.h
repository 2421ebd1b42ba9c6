// SPDX-License-Identifier: MIT
// The Troubleshooting pane: debug features, detailed indexing messages, the event log
// (view, clear, show its file, prune old runs) and the export of the preferences.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class TroubleshootingPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    explicit TroubleshootingPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();
};

} // namespace preferences
