// SPDX-License-Identifier: MIT
#include "editor/engine_export.h"

#include "processor/zip.h"

#include <fstream>
#include <sstream>

namespace editor {

// Converts note text and packs the result for saving. exportText runs the converter and, for HTML,
// may pass the bytes to addCSSToHTML, which puts the style sheet and the tags from scriptHeaders
// into the page head. fileWrapperForText builds on exportText and returns either one file or, for
// a text bundle, the folder that fileWrapperForZip unpacks. A failed conversion skips the HTML
// step and ends as an empty optional there.
std::string scriptHeaders(const HtmlHeaderOptions& options) {
    // The base is joined to the paths as it stands, so a non-empty one must end in a slash: "lib/"
    // gives lib/katex/katex.min.css.
    const std::string& base = options.libraryBase;
    std::string header;
    // Both scripts are deferred and so run in document order: KaTeX is ready before the onload
    // handler of auto-render calls it.
    if (options.katex) // Debian ships the auto-render extension unminified
        header += "<link rel=\"stylesheet\" href=\"" + base + "katex/katex.min.css\"><script defer src=\"" + base +
                  "katex/katex.min.js\"></script><script defer src=\"" + base +
                  "katex/contrib/auto-render.js\" onload=\"renderMathInElement(document.body);\"></script>\n";
    if (options.mathJax)
        header += "<script type=\"text/javascript\" src=\"" + base +
                  "mathjax/MathJax.js?config=TeX-AMS-MML_HTMLorMML\"></script>\n";
    if (options.highlight)
        header += "<link rel=\"stylesheet\" href=\"" + base + "highlight.js/styles/github.css\">\n" +
                  "<script type=\"text/javascript\" src=\"" + base + "highlight.js/highlight.min.js\"></script>\n" +
                  "<script>hljs.initHighlightingOnLoad();</script>\n";
    return header;
}

std::string addCSSToHTML(const std::optional<std::string>& cssPath, std::string_view html,
                         const HtmlHeaderOptions& options) {
    std::string header;
    if (cssPath && options.includeCSS) {
        std::ifstream in(*cssPath, std::ios::binary);
        // A style sheet that cannot be opened is left out without an error, and the script tags
        // are still added.
        if (in) {
            std::ostringstream css;
            css << in.rdbuf();
            header = "<style type=\"text/css\">" + css.str() + "</style>\n";
        }
    }
    header += scriptHeaders(options);
    std::string out(html);
    // The 6 is the length of "<head>". Inserting right after the tag puts these styles before the
    // page's own, which then win at equal specificity. Without that exact tag the HTML is treated
    // as a fragment and wrapped in a new page.
    if (const size_t head = out.find("<head>"); head != std::string::npos) {
        out.insert(head + 6, header);
        return out;
    }
    return "<!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head>" + header +
           "</head><body>" + out + "</body></html>";
}

ExportResult exportText(std::string_view text, unsigned short format, uint64_t extensions,
                        const HtmlHeaderOptions& options, const std::optional<std::string>& cssPath,
                        const std::optional<std::string>& folder) {
    orv::Converter converter;
    const orv::Output out = converter.convert(text, extensions, format, LANG_ENGLISH, folder.value_or(""));
    ExportResult result{out.ok, std::string(out.text()), out.message};
    const bool html = format == EXPORT_HTML || format == EXPORT_HTML_ASSETS;
    // An HTML fragment stays bare unless a complete document or some header option was asked for.
    // The new string is finished before the assignment replaces the bytes it was read from.
    if (result.ok && html && ((extensions & EXT_COMPLETE) || options.any()))
        result.bytes = addCSSToHTML(cssPath, result.bytes, options);
    return result;
}

std::optional<FileWrapper> fileWrapperForZip(std::string_view zip) {
    FileWrapper folder;
    folder.directory = true;
    const bool read = zip_for_each_member(zip.data(), zip.size(), [&](std::string_view name, bool isFolder,
                                                                       std::string_view bytes) {
        FileWrapper member;
        member.preferredFilename = std::string(name);
        member.directory = isFolder;
        member.contents = std::string(bytes);
        // Members form one flat list under the root, each with the name the archive gives it.
        folder.children.push_back(std::move(member));
    });
    if (!read)
        return std::nullopt;
    return folder;
}

std::optional<FileWrapper> fileWrapperForText(std::string_view text, unsigned short format, uint64_t extensions,
                                              const HtmlHeaderOptions& options,
                                              const std::optional<std::string>& cssPath,
                                              const std::optional<std::string>& folder) {
    ExportResult result = exportText(text, format, extensions, options, cssPath, folder);
    // The converter's message is dropped here; a caller that needs it must use exportText.
    if (!result.ok)
        return std::nullopt;
    if (format == EXPORT_TEXTBUNDLE)
        return fileWrapperForZip(result.bytes);
    FileWrapper file;
    file.contents = std::move(result.bytes);
    return file;
}

} // namespace editor
