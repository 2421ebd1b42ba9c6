// SPDX-License-Identifier: MIT
// The CriticMarkup pane: whether notes' CriticMarkup is understood and shown accepted
// or rejected, and how the editor stamps the changes and comments it tracks.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class CriticMarkupPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    // The stamp fields show a whole default date format.
    static constexpr int kStampFieldWidth = 150;

    explicit CriticMarkupPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();
};

} // namespace preferences
