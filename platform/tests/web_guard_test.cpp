// SPDX-License-Identifier: MIT
#include "platform/web_guard.h"

#include <gtest/gtest.h>

// Checks three text-level guards on fixed inputs: which URL schemes may be handed to the desktop,
// which inline script text is found in markup and how a script is hashed for a policy, and where
// the policy tag lands in a page. Each test compares complete results and shares no state with the
// others.
TEST(WebGuard, OnlyWebMailAndOurOwnLinksGoToTheDesktop) {
    // QUrl lowercases the scheme when it parses, so the upper-case address counts as https.
    for (const char* url : {"https://example.org/", "http://example.org/a", "mailto:a@example.org",
                            "x-zephnote://open?notebook=a&note=b", "HTTPS://EXAMPLE.ORG/"})
        EXPECT_TRUE(platform::mayOpenOutside(QUrl(url))) << url;
    for (const char* url :
         {"file:///etc/passwd", "zpreview://app/files/n/other.md", "javascript:alert(1)",
          "smb://host/share", "ssh://host", "data:text/html,x", "", "apt:foo"})
        EXPECT_FALSE(platform::mayOpenOutside(QUrl(url))) << url;
}

TEST(WebGuard, InlineScriptsOfOurMarkupAndTheirHashes) {
    // The known SHA-256 of nothing.
    EXPECT_EQ(platform::scriptHashSource(""),
              "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    // Script text is expected exactly as written, with "<" and "&&" left alone, and an element
    // that loads its script by src contributes nothing.
    const struct {
        const char* markup;
        std::vector<std::string> scripts;
    } cases[] = {
        {"<script>a < b && c > d</script>", {"a < b && c > d"}},
        {"<script src=\"s.js\"></script><script type=\"module\">m()</script>", {"m()"}},
        {"<img src=x onload=\"go()\" ONCLICK='stop()'>", {"go()", "stop()"}},
        // Not handlers: a name that only ends in "on…", an unquoted value, a data attribute.
        {"<p button=\"x\" data-onload=\"y\" onclick=z>t</p>", {}},
        {"<script>unclosed", {}},
        {"<p>no scripts</p>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::inlineScriptsOf(c.markup), c.scripts) << c.markup;
}

TEST(WebGuard, ThePolicyIsTheFirstThingThePageReads) {
    // A policy given in a meta tag governs just what follows it, so it must come before even a
    // script placed ahead of the html element.
    const std::string page = platform::withContentSecurityPolicy(
        "<script>evil()</script><html><head>", "default-src 'none'");
    EXPECT_EQ(page, "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" "
                    "content=\"default-src 'none'\">"
                    "<script>evil()</script><html><head>");
}
