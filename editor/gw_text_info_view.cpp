// SPDX-License-Identifier: MIT
#include "editor/gw_text_info_view.h"

#include "editor/gw_info_bar.h"
#include "editor/gw_text_view.h"

#include <QVBoxLayout>

// Keeps an info bar observing whichever editor view is stacked above it, detaching it before that
// view is deleted; the bar's visibility is read from the defaults here and written back by each
// toggle.
GWTextInfoView::GWTextInfoView(platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults), stack_(new QVBoxLayout(this)), infoBar_(new GWInfoBar(defaults, this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    stack_->addWidget(infoBar_);
    infoBar_->setHidden(!defaults_.boolForKey("showInfoBar"));
}

GWTextInfoView::~GWTextInfoView() {
    // Child widgets are deleted later, in the QWidget destructor, so both still exist here.
    if (textView_) infoBar_->stopObservingTextView(textView_);
}

void GWTextInfoView::setTextView(GWTextView* view) {
    if (textView_) {
        infoBar_->stopObservingTextView(textView_);
        stack_->removeWidget(textView_);
        delete textView_;
        textView_ = nullptr;
    }
    if (!view) return;
    view->setParent(this);
    // Index 0 is above the bar; stretch 1 against its 0 gives the view the spare height.
    stack_->insertWidget(0, view, 1);
    infoBar_->observeTextView(view);
    infoBar_->matchColorsWithTextView(view);
    view->addRulerViewToEnclosingScrollView();
    textView_ = view;
    infoBar_->updateData();
}

void GWTextInfoView::toggleInfo() {
    infoBar_->setHidden(!infoBar_->isHidden());
    // isHidden() reads the bar's own flag, so this holds even while the window is not shown.
    defaults_.setBool("showInfoBar", !infoBar_->isHidden());
}
