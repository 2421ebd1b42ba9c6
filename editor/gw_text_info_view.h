// SPDX-License-Identifier: MIT
// The editor with its info bar: a vertical stack of the editor view (which scrolls
// itself and carries its ruler) and the GWInfoBar, which can be hidden; the choice is
// kept in "showInfoBar".
#pragma once

#include "platform/user_defaults.h"

#include <QWidget>

class GWInfoBar;
class GWTextView;
class QVBoxLayout;

class GWTextInfoView : public QWidget {
    Q_OBJECT
public:
    explicit GWTextInfoView(platform::UserDefaults& defaults, QWidget* parent = nullptr);
    ~GWTextInfoView() override;

    GWTextView* textView() const { return textView_; }
    GWInfoBar* infoBar() const { return infoBar_; }
    // Shows `view` above the bar (taking ownership; the previous view is deleted) and
    // adds its line-number ruler.
    void setTextView(GWTextView* view);
    Q_INVOKABLE void toggleInfo(); // View › Toggle Info

private:
    platform::UserDefaults& defaults_;
    QVBoxLayout* stack_;
    GWInfoBar* infoBar_;
    GWTextView* textView_ = nullptr;
};
