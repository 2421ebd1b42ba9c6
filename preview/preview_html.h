// SPDX-License-Identifier: MIT
// The texts the preview makes from the engine's HTML: the page (with the preview
// script and its three flags) and the script that replaces only the page's body.
#pragma once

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
// and runs the preview script's finishing. Its value is null, or the text of the error
// it met.
std::string refreshScript(std::string_view body, const PreviewFlags& flags);

} // namespace preview
