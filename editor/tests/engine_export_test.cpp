// SPDX-License-Identifier: MIT
#include "editor/engine_export.h"

#include "processor/zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using editor::HtmlHeaderOptions;

// Checks exported bytes at three stages: HTML that gets its header elements added, Markdown
// converted to a chosen format with a success flag and a message, and results presented as one
// file or as a list of archive members. Inputs are built inside each test, so no state passes
// between them. The disk is used just for a temporary style sheet and for looking up the installed
// scripts that a page names.
TEST(EngineExport, HtmlExportCarriesItsStyleSheet) {
    // The process id keeps test processes running at the same time from overwriting or removing
    // each other's style sheet.
    const auto css = std::filesystem::temp_directory_path() / ("export-" + std::to_string(::getpid()) + ".css");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the exports read it.
    std::ofstream(css) << "body { color: teal; }";
    HtmlHeaderOptions withCSS;
    withCSS.includeCSS = true;

    // A complete document: the style right after its "<head>".
    editor::ExportResult page = editor::exportText("# Hi\n", EXPORT_HTML, EXT_COMPLETE, withCSS, css.string());
    ASSERT_TRUE(page.ok) << page.message;
    const size_t head = page.bytes.find("<head>");
    ASSERT_NE(head, std::string::npos);
    // "<head>" is 6 characters long, so head + 6 is the first position after it; a style placed
    // any later in the head fails.
    EXPECT_EQ(page.bytes.find("<style type=\"text/css\">body { color: teal; }</style>\n"), head + 6);

    // A fragment with a header option on: wrapped in a page.
    editor::ExportResult wrapped = editor::exportText("# Hi\n", EXPORT_HTML, 0, withCSS, css.string());
    // Searching backwards from position 0 can match only at 0, which makes this a prefix test. The
    // fragment was exported without EXT_COMPLETE, so the doctype and head come from the wrapping.
    EXPECT_EQ(wrapped.bytes.rfind("<!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><style", 0),
              0u);
    EXPECT_NE(wrapped.bytes.find("<body><h1"), std::string::npos);

    // Nothing asked: the bare fragment.
    editor::ExportResult bare = editor::exportText("# Hi\n", EXPORT_HTML, 0, {}, css.string());
    EXPECT_EQ(bare.bytes.rfind("<h1", 0), 0u);
    std::filesystem::remove(css);
}

TEST(EngineExport, HeadersWithoutStyleSheet) {
    // With no style sheet and no options, a page that already has a head comes back unchanged,
    // while the fragment below is still wrapped. exportText differs there: with default options it
    // leaves a fragment bare.
    EXPECT_EQ(editor::addCSSToHTML(std::nullopt, "<html><head></head></html>", {}), "<html><head></head></html>");
    EXPECT_EQ(editor::addCSSToHTML(std::nullopt, "<p>x</p>", {}),
              "<!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head></head><body><p>x</p>"
              "</body></html>");
}

// Every script and style sheet a header names is a file of Debian's packages (an
// exported page then renders math and code without a network).
TEST(EngineExport, ScriptHeadersNameThePackagedCopies) {
    HtmlHeaderOptions all;
    all.katex = all.mathJax = all.highlight = true;
    const std::string page = editor::addCSSToHTML(std::nullopt, "<html><head></head><body></body></html>", all);
    // The options reach two places in the page: the math call becomes an attribute of the body
    // tag, while the highlighting call must sit directly before the closing head tag.
    EXPECT_NE(page.find("onload=\"renderMathInElement(document.body);\""), std::string::npos);
    EXPECT_NE(page.find("<script>hljs.initHighlightingOnLoad();</script>\n</head>"), std::string::npos);
    size_t named = 0;
    const std::string base = HtmlHeaderOptions::kPackagedScripts;
    for (size_t at = page.find(base); at != std::string::npos; at = page.find(base, at + 1)) {
        // A path ends at the closing quote or at a query string, which is not part of the file
        // name on disk. What follows the base is then looked up under the system's script folder.
        const size_t end = page.find_first_of("\"?", at);
        const std::string file = std::string("/usr/share/javascript/") + page.substr(at + base.size(), end - at - base.size());
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file << " (is scripts/setup's package list complete?)";
        ++named;
    }
    // Without this count the loop would also pass on a page that names no packaged file at all.
    // Adding or dropping a script in the headers means changing the 6.
    EXPECT_EQ(named, 6u);

    // A different libraryBase replaces the packaged location in the script addresses. The input
    // here is a fragment, so this also covers scripts placed in a newly built head.
    HtmlHeaderOptions served = all;
    served.libraryBase = "zpreview://app/lib/";
    EXPECT_NE(editor::addCSSToHTML(std::nullopt, "<p>x</p>", served).find("src=\"zpreview://app/lib/katex/katex.min.js\""),
              std::string::npos);
}

TEST(EngineExport, OtherFormatsAsTheProcessorWritesThem) {
    editor::ExportResult opml = editor::exportText("# A\n\ntext\n", EXPORT_OPML, 0, {}, std::nullopt);
    // Until the outline writer is built the processor refuses, with its message.
    if (opml.ok)
        EXPECT_NE(opml.bytes.find("<opml"), std::string::npos);
    else
        EXPECT_FALSE(opml.message.empty());
    editor::ExportResult latex = editor::exportText("# A\n", EXPORT_LATEX, 0, {}, std::nullopt);
    if (latex.ok)
        EXPECT_EQ(latex.bytes.find("<h1"), std::string::npos); // not wrapped as HTML
    else
        EXPECT_FALSE(latex.message.empty());
}

TEST(EngineExport, FileWrappersHoldAFileOrThePackagesMembers) {
    zip_archive archive;
    zip_new_archive(&archive);
    // Folder entries have a name ending in a slash and no data. For the text member, 4 is the byte
    // length of "# A\n".
    ASSERT_TRUE(zip_add_member(&archive, "pack/", nullptr, 0, kZipLevelStored));
    ASSERT_TRUE(zip_add_member(&archive, "pack/text.md", "# A\n", 4, kZipLevelBest));
    ASSERT_TRUE(zip_add_member(&archive, "pack/assets/", nullptr, 0, kZipLevelStored));
    DStringPtr bytes(d_string_new(""));
    ASSERT_TRUE(zip_finalize_archive(&archive, bytes.get()));
    const std::optional<editor::FileWrapper> folder = editor::fileWrapperForZip(d_string_view(bytes.get()));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->directory);
    // The children form a flat list in archive order, not a tree: "pack/text.md" sits beside
    // "pack/" under its full path. The size must be asserted first because the lines below index
    // into the list.
    ASSERT_EQ(folder->children.size(), 3u);
    EXPECT_EQ(folder->children[0].preferredFilename, "pack/");
    EXPECT_TRUE(folder->children[0].directory);
    EXPECT_EQ(folder->children[1].preferredFilename, "pack/text.md");
    EXPECT_FALSE(folder->children[1].directory);
    EXPECT_EQ(folder->children[1].contents, "# A\n");
    EXPECT_TRUE(folder->children[2].directory);
    // Bytes that are no archive give an empty optional rather than an empty folder, whether they
    // are long or missing entirely.
    EXPECT_FALSE(editor::fileWrapperForZip("not a zip archive, though long enough to try"));
    EXPECT_FALSE(editor::fileWrapperForZip(""));

    // A TextBundle export is its members; HTML one file.
    const auto bundle = editor::fileWrapperForText("# A\n\ntext\n", EXPORT_TEXTBUNDLE, 0, {}, std::nullopt);
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->directory);
    std::vector<std::string> names;
    for (const editor::FileWrapper& member : bundle->children)
        names.push_back(member.preferredFilename);
    // Members are looked up by name, so their order and any further members in the bundle do not
    // matter.
    EXPECT_NE(std::find(names.begin(), names.end(), "info.json"), names.end()) << ::testing::PrintToString(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "text.markdown"), names.end());
    const auto html = editor::fileWrapperForText("# A\n", EXPORT_HTML, 0, {}, std::nullopt);
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->directory);
    EXPECT_NE(html->contents.find("<h1"), std::string::npos);
}

} // namespace
