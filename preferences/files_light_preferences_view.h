// SPDX-License-Identifier: MIT
// The Files pane: the extension of new notes, tags kept in step with the file's tags,
// outside changes merged into the open note, and the line endings plain-text notes
// are written with.
#pragma once

#include "preferences/preference_pane_view.h"

namespace preferences {

class FilesLightPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    // The extension field shows a few characters more than any common extension.
    static constexpr int kExtensionFieldWidth = 150;

    explicit FilesLightPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();
};

} // namespace preferences
