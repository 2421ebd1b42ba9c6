// SPDX-License-Identifier: MIT
// A note converted to a finished document: any processor format as bytes, and HTML
// wrapped in a complete page with the chosen style sheet.
#pragma once

#include "processor/converter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

struct HtmlHeaderOptions {
    bool includeCSS = false; // "GWIncludeCSS": the style sheet's text goes into the page
    // "GWPreviewLinkKaTeX", "GWPreviewLinkMathJax", "GWPreviewLinkHighlight": the page
    // loads KaTeX, MathJax or highlight.js from Debian's packaged copies, so it renders
    // without a network.
    bool katex = false, mathJax = false, highlight = false;
    // Where the packaged scripts are found, ending in "/": the folder itself for an
    // exported file; the preview serves the same files under its own scheme.
    std::string libraryBase = kPackagedScripts;
    bool any() const { return includeCSS || katex || mathJax || highlight; }

    static constexpr const char* kPackagedScripts = "file:///usr/share/javascript/";
};

// The header lines of the math and highlighting scripts that `options` ask for.
std::string scriptHeaders(const HtmlHeaderOptions& options);

// `html` with the style sheet at `cssPath` (when given, readable and asked for) put
// right after its first "<head>", or, for a fragment, a complete page around it.
std::string addCSSToHTML(const std::optional<std::string>& cssPath, std::string_view html,
                          const HtmlHeaderOptions& options);

struct ExportResult {
    bool ok = false;
    std::string bytes;   // the document, or a package's bytes
    std::string message; // the processor's message, when !ok
};

// `text` in `format` with the user's `extensions` (no EXT_COMPLETE added): HTML (0
// and 12) as a page when EXT_COMPLETE or any header option is on, else the fragment;
// other formats as the processor writes them. `folder` is where assets are found.
ExportResult exportText(std::string_view text, unsigned short format, uint64_t extensions,
                        const HtmlHeaderOptions& options, const std::optional<std::string>& cssPath,
                       const std::optional<std::string>& folder = std::nullopt);

// An export as files: one regular file, or a folder of the members of a package.
struct FileWrapper {
    std::string preferredFilename; // a package member's stored name ("a.textbundle/text.md")
    bool directory = false;
    std::string contents;              // a regular file's bytes
    std::vector<FileWrapper> children; // a folder's entries, in stored order
};

// A folder holding each member of the zip bytes, in stored order (folder entries as
// empty folders); nothing when the bytes are no archive. A member that cannot be
// read is left out.
std::optional<FileWrapper> fileWrapperForZip(std::string_view zip);

// The export of `text` (as `exportText`) as files: a TextBundle's members, or one
// regular file; nothing when the export fails.
std::optional<FileWrapper> fileWrapperForText(std::string_view text, unsigned short format, uint64_t extensions,
                                              const HtmlHeaderOptions& options,
                                              const std::optional<std::string>& cssPath,
                                              const std::optional<std::string>& folder = std::nullopt);

} // namespace editor
