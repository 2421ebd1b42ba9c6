// SPDX-License-Identifier: MIT
#include "preferences/announcements_preferences_view.h"

#include "appcore/shell/klb_announcement_helper.h"
#include "preferences/toolbar_icon.h"

#include <QPushButton>

namespace preferences {

namespace {

// Builds a single-column pane with one checkbox for the daily check and two buttons that hand
// their work to the announcement helper. The table gives the English texts under the identifiers
// the constructor uses. The helper may be missing when the pane is built or go away later, and
// both cases are handled where the button actions are made.
constexpr PaneText kEnglish[] = {
    {"Announcements.prefs.header.announcements", "Announcements"},
    {"Announcements.prefs.buttontitle.KLBAnnouncementCheck", "Check for announcements once a day"},
    {"Announcements.prefs.button.KLBAnnouncementlastMessage", "Show Latest Announcement"},
    {"Announcements.prefs.button.KLBAnnouncementMailingListSignup", "Join the Mailing List…"},
};

} // namespace

AnnouncementsPreferencesView::AnnouncementsPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "AnnouncementsPrefStrings", "Announcements", kEnglish, parent) {
    KLBAnnouncementHelper* helper = this->services().announcements;
    // Binds a helper method to a button. With no helper the action is empty; otherwise a QPointer
    // is tested at each click, so a helper destroyed while the pane is open is not called.
    const auto send = [helper](void (KLBAnnouncementHelper::*method)()) -> std::function<void()> {
        if (!helper) return {};
        return [helper = QPointer(helper), method] {
            if (helper) (helper.data()->*method)();
        };
    };
    beginColumn();
    beginSection("announcements");
    addRow(checkbox("KLBAnnouncementCheck"));
    QPushButton* latest = pushButton("KLBAnnouncementlastMessage", send(&KLBAnnouncementHelper::showLastMessage));
    QPushButton* signup = pushButton("KLBAnnouncementMailingListSignup", send(&KLBAnnouncementHelper::loadSignup));
    // The wider hint serves both buttons, so neither text is cut and their edges line up.
    const int width = std::max(latest->sizeHint().width(), signup->sizeHint().width());
    latest->setFixedWidth(width);
    signup->setFixedWidth(width);
    addRow(latest);
    addRow(signup);
    finishPane();
}

QIcon AnnouncementsPreferencesView::defaultIcon() {
    return toolbarIcon("dialog-information", QStyle::SP_MessageBoxInformation);
}

} // namespace preferences
