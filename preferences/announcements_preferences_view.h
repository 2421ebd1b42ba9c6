// SPDX-License-Identifier: MIT
// The Announcements pane: the periodic check for the maker's announcements, the latest
// announcement shown again, and the mailing-list sign-up page.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class AnnouncementsPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    explicit AnnouncementsPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();
};

} // namespace preferences
