// SPDX-License-Identifier: MIT
#include "app/web_sandbox.h"

// Gives the notice only for user id 0 with `variable` null; even an empty value suppresses it.
std::optional<std::string_view> webSandboxNoticeFor(uid_t effectiveUser, const char* variable) {
  if (effectiveUser != 0 || variable) return std::nullopt;
  return "zephnote: running as root, so the preview runs without its web sandbox "
         "(start zephnote as an ordinary user to keep it)\n";
}
