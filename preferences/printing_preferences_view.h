// SPDX-License-Identifier: MIT
// The Printing pane: whether printed notes get a header and footer, and the two
// one-line templates they are made from.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class PrintingPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    // Wide enough to read a whole default template.
    static constexpr int kTemplateFieldWidth = 250;

    explicit PrintingPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();
};

} // namespace preferences
