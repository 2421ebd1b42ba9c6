// SPDX-License-Identifier: MIT
// The Accessibility pane: a choice of reading-friendly font families. The preferences
// window does not show it; its default is registered at start-up all the same.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class AccessibilityPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    explicit AccessibilityPreferencesView(PaneServices services, QWidget* parent = nullptr);
    // No toolbar image: the pane is not in the window's toolbar.
    static QIcon defaultIcon() { return {}; }
};

} // namespace preferences
