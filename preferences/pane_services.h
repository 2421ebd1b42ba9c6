// SPDX-License-Identifier: MIT
// What the preference panes use of the running application. Every pointer may be
// null (a test, or a program without that service): the buttons that need a missing
// service are disabled rather than silently doing nothing.
#pragma once

#include <QUrl>

#include <functional>

class GWResourceManager;
class KLBAnnouncementHelper;
class KLBAppDelegate;

namespace platform {
class StringTables;
class UserDefaults;
} // namespace platform

namespace preferences {

struct PaneServices {
    explicit PaneServices(platform::UserDefaults& store) : defaults(store) {}

    platform::UserDefaults& defaults;
    // Translations of the panes' texts; without them the panes show their English texts.
    const platform::StringTables* strings = nullptr;
    GWResourceManager* resources = nullptr;
    KLBAppDelegate* appDelegate = nullptr;
    KLBAnnouncementHelper* announcements = nullptr;
    // Deletes every notebook index kept in the cache folder.
    std::function<void()> clearIndexCache;
    // Opens a web page outside the application (the default browser when unset).
    std::function<void(const QUrl&)> openURL;
};

} // namespace preferences
