// SPDX-License-Identifier: MIT
#include "preview/preview_security.h"

#include "editor/engine_export.h"
#include "platform/web_guard.h"
#include "preview/preview_scheme.h"

#include <gtest/gtest.h>

#include <algorithm>

using preview::PageSecurity;
using Type = QWebEngineUrlRequestInfo::ResourceType;

// Checks the rules for what a preview page may load and run, without loading one. Three layers are
// covered: the decision on a single request, the kinds of file the preview scheme serves, and the
// content security policy the browser engine enforces. The same two switches, both off by default,
// drive them. The tables pair closed and opened settings, to show what a switch adds and what
// stays refused although it is on.
TEST(PreviewSecurity, RequestsAPageMayMake) {
    // The first switch allows remote content, the second the note's own scripts. Neither implies
    // the other: `remote` still refuses a remote script.
    const PageSecurity closed{}, remote{true, false}, scripts{false, true};
    struct Case {
        const char* url;
        Type type;
        PageSecurity security;
        bool allowed;
    } cases[] = {
        {"zpreview://app/files/n/note.md", Type::ResourceTypeMainFrame, closed, true},
        {"zpreview://app/files/n/pic.png", Type::ResourceTypeImage, closed, true},
        {"zpreview://app/files/n/a.css", Type::ResourceTypeStylesheet, closed, true},
        {"zpreview://app/lib/katex/fonts/KaTeX_Main-Regular.woff2", Type::ResourceTypeFontResource,
         closed, true},
        {"zpreview://app/files/n/clip.mp4", Type::ResourceTypeMedia, closed, true},
        {"zpreview://app/lib/katex/katex.min.js", Type::ResourceTypeScript, closed, true},
        // Reading a file beside the note by script or in a frame.
        {"zpreview://app/files/n/secret.txt", Type::ResourceTypeXhr, closed, false},
        {"zpreview://app/files/n/secret.txt", Type::ResourceTypeXhr, scripts, false},
        {"zpreview://app/files/n/secret.txt", Type::ResourceTypeSubFrame, closed, false},
        {"zpreview://app/files/n/secret.txt", Type::ResourceTypeSubResource, closed, false},
        {"zpreview://app/files/n/evil.js", Type::ResourceTypeScript, closed, false},
        {"zpreview://app/files/n/own.js", Type::ResourceTypeScript, scripts, true},
        {"zpreview://app/files/n/w.js", Type::ResourceTypeWorker, scripts, false},
        {"zpreview://other/files/n/pic.png", Type::ResourceTypeImage, closed, false},
        // Remote content only while allowed, and only what a page shows.
        {"https://example.org/pic.png", Type::ResourceTypeImage, closed, false},
        {"https://example.org/pic.png", Type::ResourceTypeImage, remote, true},
        {"http://127.0.0.1:8/a.css", Type::ResourceTypeStylesheet, remote, true},
        {"https://example.org/f.woff2", Type::ResourceTypeFontResource, remote, true},
        {"https://example.org/v.webm", Type::ResourceTypeMedia, remote, true},
        {"https://example.org/x", Type::ResourceTypeXhr, remote, false},
        {"https://example.org/x", Type::ResourceTypeSubFrame, remote, false},
        {"https://example.org/x.js", Type::ResourceTypeScript, remote, false},
        {"https://example.org/x", Type::ResourceTypePing, remote, false},
        {"https://example.org/x", Type::ResourceTypePrefetch, remote, false},
        {"https://example.org/x", Type::ResourceTypeCspReport, remote, false},
        {"ws://example.org/x", Type::ResourceTypeWebSocket, remote, false},
        // Every other scheme.
        {"file:///etc/passwd", Type::ResourceTypeImage, remote, false},
        {"file:///etc/passwd", Type::ResourceTypeSubFrame, remote, false},
        {"ftp://example.org/pic.png", Type::ResourceTypeImage, remote, false},
        {"qrc:/preview/preview.js", Type::ResourceTypeScript, remote, false},
        {"data:image/png;base64,AAAA", Type::ResourceTypeImage, closed, true},
        {"data:text/html,<p>x</p>", Type::ResourceTypeSubFrame, closed, false},
    };
    // Address, resource type and switches decide together: katex.min.js under /lib loads as a
    // script with both switches off, own.js under /files needs the second switch, and w.js is
    // refused as a worker even with it.
    for (const Case& c : cases)
        EXPECT_EQ(preview::mayRequest(QUrl(c.url), c.type, c.security), c.allowed)
            << c.url << " as resource type " << int(c.type);
}

TEST(PreviewSecurity, ThePreviewSchemeServesOnlyWhatAPageShows) {
    // The test creates none of these files, so the path has to decide. Case does not matter
    // (pic.PNG), a name without a suffix is refused (Makefile), and the script switch adds .js but
    // not .md.
    struct Case {
        const char* path;
        bool scripts, served;
    } cases[] = {
        {"/n/pic.PNG", false, true},    {"/n/a.jpeg", false, true},
        {"/n/a.svg", false, true},      {"/n/a.css", false, true},
        {"/n/f.woff2", false, true},    {"/n/v.webm", false, true},
        {"/n/note.md", false, false},   {"/n/secret.txt", false, false},
        {"/n/page.html", false, false}, {"/n/Makefile", false, false},
        {"/n/x.js", false, false},      {"/n/x.js", true, true},
        {"/n/note.md", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preview::isPageResourceFile(QString::fromLatin1(c.path), c.scripts), c.served)
            << c.path;
}

TEST(PreviewSecurity, OurOwnInlineScriptsAreAllowedByTheirHashAndNothingElse) {
    editor::HtmlHeaderOptions all;
    // With all three libraries on, the headers' inline scripts are collected together. The
    // comparison below is exact and ordered, so adding or rewording one of them has to be matched
    // here.
    all.katex = all.mathJax = all.highlight = true;
    all.libraryBase = preview::libraryBase();
    const std::vector<std::string> scripts = platform::inlineScriptsOf(editor::scriptHeaders(all));
    EXPECT_EQ(scripts, (std::vector<std::string>{"renderMathInElement(document.body);",
                                                 "hljs.initHighlightingOnLoad();"}))
        << "the script files are allowed by their address, not by hash";

    const std::string closed = preview::contentSecurityPolicy({}, scripts);
    // A hash source covers the exact text of one script; a single added space gives another hash,
    // and the browser would then block the script.
    EXPECT_NE(closed.find(platform::scriptHashSource("hljs.initHighlightingOnLoad();")),
              std::string::npos);
    // A bare http: or https: source would admit any host, so neither may appear while remote
    // content is off.
    for (const char* refused : {"'unsafe-inline' 'unsafe-eval'", "http:", "https:"})
        EXPECT_EQ(closed.find(refused), std::string::npos) << refused;
    // default-src is the fallback for fetch directives such as connect-src, but not for
    // form-action and base-uri, which stay unrestricted unless they are named.
    for (const char* directive : {"default-src 'none'", "connect-src 'none'", "frame-src 'none'",
                                  "object-src 'none'", "form-action 'none'", "base-uri 'none'"})
        EXPECT_NE(closed.find(directive), std::string::npos) << directive;
    const std::string open = preview::contentSecurityPolicy({true, true}, scripts);
    // Remote schemes are added behind the page's own sources and do not replace them, so local
    // pictures keep loading.
    EXPECT_NE(open.find("img-src zpreview://app data: http: https:"), std::string::npos) << open;
    EXPECT_NE(open.find("'unsafe-inline'"), std::string::npos);
    EXPECT_EQ(open.find("'sha256-"), std::string::npos)
        << "a hash would switch 'unsafe-inline' off";
    // connect-src governs fetch, XMLHttpRequest and WebSocket, so these stay closed even with both
    // switches on.
    EXPECT_NE(open.find("connect-src 'none'"), std::string::npos);
}
