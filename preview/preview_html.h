// SPDX-License-Identifier: MIT
// The texts the preview makes from the engine's HTML: the page (with the preview
// script and its three flags) and the script that replaces only the page's body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace preview {

// The page flags the preview script reads.
struct PreviewFlags {
    bool shouldHighlight = false; // "GWPreviewLinkHighlight"
    bool shouldWikiLink = false;  // "GWSupportWikiLinks"
    bool shouldRenderMath = false; // "GWPreviewLinkKaTeX", else "GWPreviewLinkMathJax"
};

// `html` with the preview script block before its first "</head>", or, without one, a
// complete page holding the block in front of it.
std::string addJSToHTML(std::string_view html, std::string_view previewScript, const PreviewFlags& flags);

// The text between the first "<body>" and the first "</body>" after it; nothing when
// either is missing.
std::optional<std::string_view> bodyOfHTML(std::string_view html);

// `text` made safe inside a double-quoted JavaScript string.
std::string escapeForJavaScriptString(std::string_view text);

// The body refresh: sets the flags, replaces the body's HTML (the nodes that changed)
// and runs the preview script's finishing. The page remembers the body as version
// `version`. Its value is null, or the text of the error it met.
std::string refreshScript(std::string_view body, const PreviewFlags& flags, uint64_t version = 0);

// How a new body differs from the last one sent: the text between an unchanged start
// and an unchanged end, both whole characters. Lengths are in UTF-16 code units, the
// page's string unit.
struct BodyChange {
    size_t prefix = 0;    // unchanged units at the start
    size_t suffix = 0;    // unchanged units at the end
    size_t oldLength = 0; // units of the old body
    std::string middle;   // what replaces the rest, UTF-8
};
BodyChange changeBetweenBodies(std::string_view oldBody, std::string_view newBody);

// Number of UTF-16 code units of UTF-8 text.
size_t utf16Length(std::string_view utf8);

// The body refresh as a change to the body the page holds as version `base`, which
// becomes `version`. Its value is null when applied, false when the page does not hold
// `base` (a fresh page, or one whose script was replaced) and needs the whole body,
// or the text of the error it met.
std::string changeScript(const BodyChange& change, const PreviewFlags& flags, uint64_t base, uint64_t version);

} // namespace preview
