// SPDX-License-Identifier: MIT
// The preview's web engine will not start its sandbox for root (a container, a virtual
// machine): started as root, the program runs the preview without it and says so in one
// line, rather than exiting after the engine's own complaint. A user who set the engine's
// variable decides alone.
#pragma once

#include <optional>
#include <string_view>

#include <sys/types.h>

inline constexpr char kWebSandboxVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";

// The line to print when the sandbox must be turned off; nothing when it stays as it is.
// `variable` is the environment's value of kWebSandboxVariable, null when unset.
std::optional<std::string_view> webSandboxNoticeFor(uid_t effectiveUser, const char* variable);
