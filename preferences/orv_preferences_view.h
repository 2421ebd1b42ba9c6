// SPDX-License-Identifier: MIT
// The ORV pane: the Orvelle dialect's extension switches, syntax highlighting and the
// file extensions that invert it, the document language, and the markers the editor's
// Markdown commands write. It keeps "EXT_SNIPPET" and "EXT_COMPLETE" from being on
// together, whoever writes them, while the pane exists.
#pragma once

#include "platform/klb_observer.h"
#include "preferences/preference_pane_view.h"

#include <memory>

class KLBArrayTableView;

namespace preferences {

class ORVPreferencesView : public PreferencePaneView {
    Q_OBJECT
public:
    explicit ORVPreferencesView(PaneServices services, QWidget* parent = nullptr);
    ~ORVPreferencesView() override;
    static QIcon defaultIcon();

    KLBArrayTableView* extensionsTable() const { return extensionsTable_; }

    // A snippet is never a complete document, and the other way round.
    Q_INVOKABLE void snippetChanged();
    Q_INVOKABLE void completeChanged();

private:
    KLBArrayTableView* extensionsTable_ = nullptr;
    std::unique_ptr<KLBObserver> snippetObserver_;
    std::unique_ptr<KLBObserver> completeObserver_;
};

} // namespace preferences
