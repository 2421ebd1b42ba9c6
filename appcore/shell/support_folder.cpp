// SPDX-License-Identifier: MIT
#include "appcore/shell/support_folder.h"

#include "platform/app_paths.h"

// Resolves the application's data folder from its name and the process's XDG environment, turning
// a failed result into an empty path.
std::filesystem::path applicationSupportFolder(const QString& appName) {
    platform::AppPaths paths(appName.toStdString(), platform::XdgEnvironment::fromProcess());
    auto folder = paths.applicationSupport();
    return folder ? folder.value() : std::filesystem::path();
}
