// SPDX-License-Identifier: MIT
#include "preferences/pending_preferences_view.h"

#include <QLabel>

namespace preferences {

namespace {

// The key must equal what addComment("pending") builds from the topic "Pending"; otherwise the
// page would show the key itself when no string table has the text.
constexpr PaneText kEnglish[] = {
    {"Pending.prefs.comment.pending",
     "These settings cannot be changed here yet. Their current values stay in effect."},
};

} // namespace

// The topic only names the widget. The base class gets the fixed topic "Pending", so pages for
// different topics share one text.
PendingPreferencesView::PendingPreferencesView(PaneServices services, std::string topic, QWidget* parent)
    : PreferencePaneView(std::move(services), "PendingPrefStrings", "Pending", kEnglish, parent) {
    setObjectName(QString::fromStdString(topic));
    beginColumn();
    addComment("pending");
    finishPane();
}

} // namespace preferences
