// SPDX-License-Identifier: MIT
// Where the application keeps its files, by the XDG base-directory rules: the data
// folder stands for "Application Support" (resources, event log), the cache folder for
// "Caches" (index databases), the config folder holds the user-defaults file. The
// environment is read once into a value, so tests and tools can pass their own.
#pragma once

#include "platform/status.h"

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

struct XdgEnvironment {
    std::filesystem::path dataHome;   // $XDG_DATA_HOME or ~/.local/share
    std::filesystem::path configHome; // $XDG_CONFIG_HOME or ~/.config
    std::filesystem::path cacheHome;  // $XDG_CACHE_HOME or ~/.cache

    // From a variable lookup (nullptr for unset). Relative values are ignored, as the
    // base-directory rules ask.
    static XdgEnvironment from(const std::function<const char*(const char*)>& lookup);
    static XdgEnvironment fromProcess();

    std::filesystem::path homeTrash() const { return dataHome / "Trash"; }
};

class AppPaths {
public:
    AppPaths(std::string applicationName, XdgEnvironment environment);

    // Each folder is created (with its parents) on first use, mode 0700 since it holds
    // the user's data; a failure says why.
    Result<std::filesystem::path> applicationSupport() const; // data home / name
    Result<std::filesystem::path> caches() const;             // cache home / name
    Result<std::filesystem::path> config() const;             // config home / name
    // The user-defaults file inside config().
    Result<std::filesystem::path> defaultsFile() const;

    const std::string& applicationName() const { return name_; }
    const XdgEnvironment& environment() const { return env_; }

private:
    std::string name_;
    XdgEnvironment env_;
};

inline constexpr const char* kDefaultsFileName = "defaults.json";

} // namespace platform
