// SPDX-License-Identifier: MIT
// The Saved Searches pane: one editable table of named searches ("ZPSavedSearches"),
// numbered with the digits of their Ctrl+digit shortcuts.
#pragma once

#include "appcore/views/klb_array_table_view.h"
#include "preferences/preference_pane_view.h"

// The array table whose row numbers are the shortcut digits of the first ten rows:
// "1" to "9", then "0", then nothing.
class ZPArrayTableView : public KLBArrayTableView {
    Q_OBJECT
public:
    explicit ZPArrayTableView(QWidget* parent = nullptr);
    static QString rowNumberText(int row);
};

namespace preferences {

class SavedSearchesPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    // The table is at least this large, so a few searches and their queries show whole.
    static constexpr int kMinimumTableWidth = 550;
    static constexpr int kMinimumTableHeight = 200;

    explicit SavedSearchesPreferencesView(PaneServices services, QWidget* parent = nullptr);
    static QIcon defaultIcon();

    ZPArrayTableView* table() const { return table_; }

private:
    ZPArrayTableView* table_ = nullptr;
};

} // namespace preferences
