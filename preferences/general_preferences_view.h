// SPDX-License-Identifier: MIT
// The General pane: window layout, the tray and taskbar presence, the global shortcut,
// two editor switches, the notes list's sort order and names, the file patterns
// notebooks leave out, and the notebook-index cache with a button that empties it.
#pragma once

#include "preferences/preference_pane_view.h"

class KLBArrayTableView;
class QKeySequenceEdit;

namespace preferences {

class GeneralPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    explicit GeneralPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();

    KLBArrayTableView* ignoreTable() const { return ignoreTable_; }
    QKeySequenceEdit* shortcutRecorder() const { return shortcutRecorder_; }

private:
    KLBArrayTableView* ignoreTable_ = nullptr;
    QKeySequenceEdit* shortcutRecorder_ = nullptr;
    platform::UserDefaults::Observation shortcutObservation_;
};

} // namespace preferences
