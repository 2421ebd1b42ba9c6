// SPDX-License-Identifier: MIT
#include "platform/klb_preferences_view_controller.h"

// Keeps a pane's view with its toolbar data and, when the pane appears, clears the focus anywhere
// in the view's window, provided the view still exists.
KLBPreferencesViewController::KLBPreferencesViewController(const QString& identifier, QWidget* view,
                                                           const QString& label, const QIcon& image, QObject* parent)
    : QObject(parent), view_(view), label_(label), image_(image), viewIdentifier_(identifier) {}

void KLBPreferencesViewController::viewDidAppear() {
    if (!view_) return;
    if (QWidget* focused = view_->window()->focusWidget()) focused->clearFocus();
}
