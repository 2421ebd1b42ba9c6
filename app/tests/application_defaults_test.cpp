// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/application_defaults.h"

TEST(ApplicationDefaults, WikiLinksAllowedAndEveryPaneRegistered) {
  platform::UserDefaults defaults{std::filesystem::path()};
  registerApplicationDefaults(defaults);
  EXPECT_TRUE(defaults.boolForKey("GWAllowWikiLinks"));
  EXPECT_EQ(defaults.stringForKey("defaultTextFileExtension"), "md");
  EXPECT_TRUE(defaults.boolForKey("KLBPurgeEventLog"));
  EXPECT_FALSE(defaults.objectForKey("KLBAnnouncementCheck"));
  // 84 of the panes, and the preview's two for remote content and a note's scripts.
  EXPECT_EQ(defaults.registeredDomain().size(), 86u);
}
