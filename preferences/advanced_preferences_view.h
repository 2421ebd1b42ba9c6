// SPDX-License-Identifier: MIT
// The Advanced pane: the undo model and grouping, overscrolling, word completion and
// its sources, the text-expansion switches, and the folders of word lists and
// expansion files.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class AdvancedPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    explicit AdvancedPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();
};

} // namespace preferences
