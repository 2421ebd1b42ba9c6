// SPDX-License-Identifier: MIT
// The folder that stands for "Application Support": the application's own folder under
// the XDG data folder (created 0700 on first use). The event log and the resource
// folders live in it.
#pragma once

#include <QString>

#include <filesystem>

// Empty when the folder cannot be made (the callers then do nothing).
std::filesystem::path applicationSupportFolder(const QString& appName);
