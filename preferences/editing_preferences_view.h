// SPDX-License-Identifier: MIT
// The Editing pane: typing aids in the editor (smart pairs and period, label
// completion, smart Tab, elastic tab stops, pasted URLs), the desktop's text checking
// and substitutions, the smart Enter rules, clickable links and wiki links.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class EditingPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    // The pairs field shows all seven default pairs.
    static constexpr int kPairsFieldWidth = 150;
    // The list-spacing choices sit under the list switch they refine.
    static constexpr int kIndent = 20;

    explicit EditingPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();
};

} // namespace preferences
