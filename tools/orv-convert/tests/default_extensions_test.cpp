// SPDX-License-Identifier: MIT
// Without -x a note converts as the application's preview shows it on a fresh install.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/application_defaults.h"
#include "editor/orv_engine.h"
#include "platform/user_defaults.h"
#include "tools/orv-convert/options.h"

namespace {

TEST(OrvConvertDefaults, AreThePreviewsExtensionsOfAFreshInstall) {
    platform::UserDefaults defaults{std::filesystem::path()};
    registerApplicationDefaults(defaults);
    EXPECT_EQ(kApplicationExtensions, editor::orvExtensions(defaults));
}

} // namespace
