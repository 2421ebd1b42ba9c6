// SPDX-License-Identifier: MIT
#include "app/web_sandbox.h"

#include <gtest/gtest.h>

namespace {

// Root without a say of its own gets the preview without the sandbox, told in one line;
// anyone else, or a root who set the variable (to anything), is left alone.
TEST(WebSandbox, OnlyRootWithTheVariableUnsetIsToldTheSandboxIsOff) {
  struct Case {
    uid_t user;
    const char* variable;
    bool notice;
  };
  for (const Case& c : {Case{0, nullptr, true}, Case{0, "1", false}, Case{0, "", false}, Case{1000, nullptr, false},
                        Case{1000, "1", false}}) {
    const std::optional<std::string_view> notice = webSandboxNoticeFor(c.user, c.variable);
    EXPECT_EQ(notice.has_value(), c.notice) << c.user << " " << (c.variable ? c.variable : "(unset)");
    if (notice) {
      EXPECT_EQ(notice->find('\n'), notice->size() - 1);  // one line
      EXPECT_NE(notice->find("root"), std::string_view::npos);
    }
  }
}

}  // namespace
