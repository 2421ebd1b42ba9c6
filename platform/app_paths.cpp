// SPDX-License-Identifier: MIT
#include "platform/app_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace fs = std::filesystem;

namespace {

// An empty HOME counts as unset. The path returned is a copy, so it outlives both the looked-up
// string and the local buffer.
fs::path homeFolder(const std::function<const char*(const char*)>& lookup) {
    if (const char* home = lookup("HOME"); home && *home) return home;
    // No HOME: the password database, as the shell would.
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, so found needs its own test; pw_dir
    // points into buffer.
    if (getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// An unset, empty or relative value gives the fallback: XDG_CACHE_HOME=cache yields ~/.cache.
fs::path baseFolder(const std::function<const char*(const char*)>& lookup, const char* variable,
                    const fs::path& fallback) {
    const char* value = lookup(variable);
    if (value && *value && fs::path(value).is_absolute()) return value;
    return fallback;
}

Result<fs::path> ensureFolder(const fs::path& folder) {
    std::error_code ec;
    // A folder that already exists is returned with its mode unchanged. An error here is not
    // final, because create_directories sets ec anew.
    if (fs::is_directory(folder, ec)) return folder;
    fs::create_directories(folder, ec);
    if (ec) return Status::failure(ec.value(), "cannot create " + folder.string() + ": " + ec.message());
    // Sets the mode whatever the umask left, on the last folder only; parents made above keep the
    // mode they were created with.
    if (::chmod(folder.c_str(), 0700) != 0) return Status::fromErrno(errno, "cannot protect " + folder.string());
    return folder;
}

} // namespace

XdgEnvironment XdgEnvironment::from(const std::function<const char*(const char*)>& lookup) {
    const fs::path home = homeFolder(lookup);
    return {baseFolder(lookup, "XDG_DATA_HOME", home / ".local" / "share"),
            baseFolder(lookup, "XDG_CONFIG_HOME", home / ".config"),
            baseFolder(lookup, "XDG_CACHE_HOME", home / ".cache")};
}

XdgEnvironment XdgEnvironment::fromProcess() {
    return from([](const char* name) { return std::getenv(name); });
}

AppPaths::AppPaths(std::string applicationName, XdgEnvironment environment)
    : name_(std::move(applicationName)), env_(std::move(environment)) {}

Result<fs::path> AppPaths::applicationSupport() const { return ensureFolder(env_.dataHome / name_); }
Result<fs::path> AppPaths::caches() const { return ensureFolder(env_.cacheHome / name_); }
Result<fs::path> AppPaths::config() const { return ensureFolder(env_.configHome / name_); }

// Makes the folder but not the file, so the path returned may name a file that does not exist yet.
Result<fs::path> AppPaths::defaultsFile() const {
    auto folder = config();
    if (!folder) return folder.status();
    return *folder / kDefaultsFileName;
}

} // namespace platform
