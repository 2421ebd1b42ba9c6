// SPDX-License-Identifier: MIT
// Whole conversions, Markdown to HTML, through the public conversion entry
// point: every feature of the HTML writer on a small note, byte for byte.
#include "processor/asset.h"
#include "processor/d_string.h"
#include "processor/orvelle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Converts small Markdown notes held as string literals and checks the HTML, either whole or by
// searching it for fragments. A table of cases runs through one helper and one loop. The tests
// after it cover what a table row can't hold: the other entry points, the engine's list of assets,
// writing to a file, and output with random parts. Random output can't be compared byte for byte,
// so those tests decode it or check that its links and ids agree with each other. The tests share
// no state, since each conversion starts from its own text.
struct GoldenCase {
    // Printed only when the case fails. The whole table runs inside one test, so this is what
    // tells the cases apart in the log.
    const char* name;
    const char* markdown;
    // EXT_ flags joined with |, or 0 for none of them.
    uint64_t extensions;
    // Passed on as a plain number; the table uses 0 to 5. It picks the quote marks and the titles
    // of note links: 2 gives &#8222; as the opening double quote and "Siehe Fußnote" on a
    // footnote. Metadata in the note can choose the quotes too while this stays 0.
    unsigned short language;
    // Compared in full, with the line ends at its end, so one "\n" too many or too few fails the
    // case.
    const char* html;
};

// Copies the result into a std::string, so that callers can compare and search it after the
// converter's own buffer has been released on return.
std::string convert(const char* markdown, uint64_t extensions, unsigned short language) {
    CStringPtr html(orv_string_convert(markdown, extensions, EXPORT_HTML, language));
    // A std::string must not be built from a null pointer. The marker turns a null result into an
    // ordinary mismatch that shows up in the failure message.
    return html ? std::string(html.get()) : std::string("<NULL>");
}

// Each entry is converted on its own, so their order has no effect. Adjacent literals join into
// one string, and a line ends only where "\n" is written. Some expected values follow from
// arithmetic: with a base header level of 3, "#" becomes 1 + 2 = h3 and "######" becomes 6 + 2 =
// h8, with no cap at 6. In the table case, the doubled bar after "b" makes that cell span two
// columns. A footnote used three times carries the id "fnref:1" only at its first use, since an id
// must be unique in a page.
const GoldenCase golden_cases[] = {
    {"atx and setext headers with ids",
     "# Head One #\n"
     "\n"
     "Setext\n"
     "======\n"
     "\n"
     "## Sub [lbl]\n",
     EXT_NOTES, 0,
     "<h1 id=\"headone\">Head One</h1>\n"
     "\n"
     "<h1 id=\"setext\">Setext</h1>\n"
     "\n"
     "<h2 id=\"lbl\">Sub</h2>\n"},
    {"no labels", "# No label\n", EXT_NO_LABELS, 0, "<h1>No label</h1>\n"},
    {"base header level from metadata",
     "Base Header Level: 3\n"
     "\n"
     "# One\n"
     "\n"
     "###### Six\n",
     EXT_NOTES, 0,
     "<h3 id=\"one\">One</h3>\n"
     "\n"
     "<h8 id=\"six\">Six</h8>\n"},
    {"emphasis and strong", "*em* **strong** ***both*** _u_ __s__\n", 0, 0,
     "<p><em>em</em> <strong>strong</strong> <strong><em>both</em></strong> <em>u</em> "
     "<strong>s</strong></p>\n"},
    {"smart typography, English", "\"Hello\" 'world' -- --- ... it's\n", EXT_SMART, 0,
     "<p>&#8220;Hello&#8221; &#8216;world&#8217; &#8211; &#8212; &#8230; it&#8217;s</p>\n"},
    {"smart quotes, Spanish", "\"Hola\" 'mundo'\n", EXT_SMART, 1,
     "<p>&#171;Hola&#187; &#8216;mundo&#8217;</p>\n"},
    {"smart quotes, German", "\"Hallo\" 'Welt'\n", EXT_SMART, 2,
     "<p>&#8222;Hallo&#8220; &#8218;Welt&#8216;</p>\n"},
    {"smart quotes, French", "\"Bonjour\" 'monde'\n", EXT_SMART, 3,
     "<p>&#171;Bonjour&#187; &#39;monde&#8217;</p>\n"},
    {"smart quotes, Dutch", "\"Hallo\" 'wereld'\n", EXT_SMART, 4,
     "<p>&#8222;Hallo&#8221; &#8216;wereld&#8217;</p>\n"},
    {"smart quotes, Swedish", "\"Hej\" 'värld'\n", EXT_SMART, 5,
     "<p>&#8221;Hej&#8221; &#8217;värld&#8217;</p>\n"},
    {"plain quotes without smart", "\"a\" 'b' -- ...\n", 0, 0, "<p>&quot;a&quot; 'b' -- ...</p>\n"},
    {"reference, collapsed and shortcut links",
     "[ref link][r] and [r][] and [r] and <http://a.b/?x=1&y=2>\n"
     "\n"
     "[r]: http://r.org/a?b&c \"T & t\"\n",
     EXT_NOTES, 0,
     "<p><a href=\"http://r.org/a?b&amp;c\" title=\"T &amp; t\">ref link</a> and <a "
     "href=\"http://r.org/a?b&amp;c\" title=\"T &amp; t\">r</a> and <a "
     "href=\"http://r.org/a?b&amp;c\" title=\"T &amp; t\">r</a> and <a "
     "href=\"http://a.b/?x=1&amp;y=2\">http://a.b/?x=1&amp;y=2</a></p>\n"},
    {"inline link with attribute", "[a link](http://x.org \"T\" class=big) and [missing][nope]\n",
     EXT_NOTES, 0,
     "<p><a href=\"http://x.org\" title=\"T\" class=\"big\">a link</a> and [missing][nope]</p>\n"},
    {"image alone is a figure, escaped alt and title",
     "![A \"cap\" & more](img.png \"Title & co\" width=300px height=20em)\n"
     "\n"
     "Text ![alt](b.png) after.\n",
     EXT_NOTES, 0,
     "<figure>\n"
     "<img src=\"img.png\" alt=\"A &quot;cap&quot; &amp; more\" title=\"Title &amp; co\" "
     "width=\"300\" style=\"height:20em;\" />\n"
     "<figcaption>A &quot;cap&quot; &amp; more</figcaption>\n"
     "</figure>\n"
     "\n"
     "<p>Text <img src=\"b.png\" alt=\"alt\" /> after.</p>\n"},
    {"reference image with id and style",
     "![x][p]\n"
     "\n"
     "[p]: p.png width=40 height=\"50%\"\n",
     EXT_NOTES, 0,
     "<figure>\n"
     "<img src=\"p.png\" alt=\"x\" id=\"p\" width=\"40\" style=\"height:50%;\" />\n"
     "<figcaption>x</figcaption>\n"
     "</figure>\n"},
    {"tight list item holding only an image",
     "- ![Only](i.png)\n"
     "- two\n",
     EXT_NOTES, 0,
     "<ul>\n"
     "<li><figure>\n"
     "<img src=\"i.png\" alt=\"Only\" />\n"
     "<figcaption>Only</figcaption>\n"
     "</figure></li>\n"
     "<li>two</li>\n"
     "</ul>\n"},
    {"compatibility mode: no figure, no nbsp",
     "# Compat\n"
     "\n"
     "![a](b.png)\n"
     "\n"
     "A\\ b\n",
     EXT_COMPATIBILITY, 0,
     "<h1 id=\"compat\">Compat</h1>\n"
     "\n"
     "<p><img src=\"b.png\" alt=\"a\" /></p>\n"
     "\n"
     "<p>A b</p>\n"},
    {"footnotes, citations, glossary, abbreviations",
     "A[^a] b[^a] c[^a] and [#cite] and [p. 5][#cite] and [?term] and [>ABC] again [>ABC]\n"
     "\n"
     "[^a]: Para one.\n"
     "\n"
     "    Para two.\n"
     "\n"
     "[#cite]: Author, Book.\n"
     "[?term]: The definition.\n"
     "[>ABC]: Alpha Beta Gamma\n",
     EXT_NOTES, 0,
     "<p>A<a href=\"#fn:1\" id=\"fnref:1\" title=\"see footnote\" "
     "class=\"footnote\"><sup>1</sup></a> b<a href=\"#fn:1\" title=\"see footnote\" "
     "class=\"footnote\"><sup>1</sup></a> c<a href=\"#fn:1\" title=\"see footnote\" "
     "class=\"footnote\"><sup>1</sup></a> and <a href=\"#cn:1\" id=\"cnref:1\" title=\"see "
     "citation\" class=\"citation\">(1)</a> and <a href=\"#cn:1\" title=\"see citation\" "
     "class=\"citation\">(p. 5, 1)</a> and <a href=\"#gn:1\" id=\"gnref:1\" title=\"see glossary\" "
     "class=\"glossary\">term</a> and Alpha Beta Gamma (<abbr title=\"Alpha Beta "
     "Gamma\">ABC</abbr>) again <abbr title=\"Alpha Beta Gamma\">ABC</abbr></p>\n"
     "\n"
     "<div class=\"footnotes\">\n"
     "<hr />\n"
     "<ol>\n"
     "\n"
     "<li id=\"fn:1\">\n"
     "<p>Para one.</p>\n"
     "\n"
     "<p>Para two. <a href=\"#fnref:1\" title=\"return to body\" "
     "class=\"reversefootnote\">&#160;&#8617;&#xfe0e;</a></p>\n"
     "</li>\n"
     "\n"
     "</ol>\n"
     "</div>\n"
     "\n"
     "<div class=\"glossary\">\n"
     "<hr />\n"
     "<ol>\n"
     "\n"
     "<li id=\"gn:1\">\n"
     "term: <p>The definition. <a href=\"#gnref:1\" title=\"return to body\" "
     "class=\"reverseglossary\">&#160;&#8617;&#xfe0e;</a></p>\n"
     "</li>\n"
     "\n"
     "</ol>\n"
     "</div>\n"
     "\n"
     "<div class=\"citations\">\n"
     "<hr />\n"
     "<ol>\n"
     "\n"
     "<li id=\"cn:1\">\n"
     "<p>Author, Book. <a href=\"#cnref:1\" title=\"return to body\" "
     "class=\"reversecitation\">&#160;&#8617;&#xfe0e;</a></p>\n"
     "</li>\n"
     "\n"
     "</ol>\n"
     "</div>\n"},
    {"localised note titles",
     "Text[^n].\n"
     "\n"
     "[^n]: Note.\n",
     EXT_NOTES, 2,
     "<p>Text<a href=\"#fn:1\" id=\"fnref:1\" title=\"Siehe Fußnote\" "
     "class=\"footnote\"><sup>1</sup></a>.</p>\n"
     "\n"
     "<div class=\"footnotes\">\n"
     "<hr />\n"
     "<ol>\n"
     "\n"
     "<li id=\"fn:1\">\n"
     "<p>Note. <a href=\"#fnref:1\" title=\"Zum Haupttext\" "
     "class=\"reversefootnote\">&#160;&#8617;&#xfe0e;</a></p>\n"
     "</li>\n"
     "\n"
     "</ol>\n"
     "</div>\n"},
    {"table with alignment, colspan and caption",
     "| Name | Qty |\n"
     "|:----:|----:|\n"
     "| *a* | 1 |\n"
     "| b || \n"
     "[Results][tab1]\n",
     EXT_NOTES, 0,
     "<table id=\"tab1\">\n"
     "<caption style=\"caption-side: bottom;\">Results</caption>\n"
     "<colgroup>\n"
     "<col style=\"text-align:center;\"/>\n"
     "<col style=\"text-align:right;\"/>\n"
     "</colgroup>\n"
     "\n"
     "<thead>\n"
     "<tr>\n"
     "\t<th style=\"text-align:center;\"> Name </th>\n"
     "\t<th style=\"text-align:right;\"> Qty </th>\n"
     "</tr>\n"
     "</thead>\n"
     "\n"
     "<tbody>\n"
     "<tr>\n"
     "\t<td style=\"text-align:center;\"> <em>a</em> </td>\n"
     "\t<td style=\"text-align:right;\"> 1 </td>\n"
     "</tr>\n"
     "<tr>\n"
     "\t<td style=\"text-align:center;\" colspan=\"2\"> b </td>\n"
     "</tr>\n"
     "</tbody>\n"
     "</table>\n"},
    {"fenced, raw and indented code; code spans and raw filter",
     "```{=html}\n"
     "<b>raw</b>\n"
     "```\n"
     "\n"
     "```c\n"
     "code <x> & \"q\"\n"
     "```\n"
     "\n"
     "    indented & <\n"
     "\n"
     "A `code` span and `raw`{=latex} gone.\n",
     0, 0,
     "<b>raw</b>\n"
     "\n"
     "<pre><code class=\"c\">code &lt;x&gt; &amp; &quot;q&quot;\n"
     "</code></pre>\n"
     "\n"
     "<pre><code>indented &amp; &lt;\n"
     "</code></pre>\n"
     "\n"
     "<p>A <code>code</code> span and  gone.</p>\n"},
    {"definition list",
     "Term\n"
     ": Definition one\n",
     0, 0,
     "<dl>\n"
     "<dt>Term</dt>\n"
     "<dd>Definition one</dd>\n"
     "</dl>\n"
     "\n"},
    {"math and sub/superscripts", "Math $x^2$ and \\\\(y\\\\) and $$z$$ and H~2~O x^2^\n", 0, 0,
     "<p>Math <span class=\"math\">\\(x^2\\)</span> and <span class=\"math\">\\(y\\)</span> and "
     "<span class=\"math\">\\[z\\]</span> and H<sub>2</sub>O x<sup>2</sup></p>\n"},
    {"criticmarkup", "{++add++} {--del--} {>>com<<} {~~old~>new~~} {==hi==}\n", EXT_CRITIC, 0,
     "<p><ins>add</ins> <del>del</del> <span class=\"critic comment\">com</span> "
     "<del>old</del><ins>new</ins> <mark>hi</mark></p>\n"},
    {"criticmarkup accepted", "{++add++} {--del--} {>>com<<} {~~old~>new~~} {==hi==}\n",
     EXT_CRITIC | EXT_CRITIC_ACCEPT, 0, "<p>add   new hi</p>\n"},
    {"criticmarkup rejected", "{++add++} {--del--} {>>com<<} {~~old~>new~~} {==hi==}\n",
     EXT_CRITIC | EXT_CRITIC_REJECT, 0, "<p> del  old hi</p>\n"},
    {"complete document from metadata",
     "Title: A & B\n"
     "Author: \"Me\"\n"
     "CSS: style.css?a&b\n"
     "HTML Header: <script src=\"x.js\"></script>\n"
     "HTML Footer: <p>foot</p>\n"
     "Language: de-CH\"x\n"
     "\n"
     "Body [%author] and [%missing].\n",
     EXT_NOTES, 0,
     "<!DOCTYPE html>\n"
     "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"de-CH&quot;x\">\n"
     "<head>\n"
     "\t<meta charset=\"utf-8\"/>\n"
     "\t<title>A &amp; B</title>\n"
     "\t<meta name=\"author\" content=\"&quot;Me&quot;\"/>\n"
     "\t<link type=\"text/css\" rel=\"stylesheet\" href=\"style.css?a&amp;b\"/>\n"
     "<script src=\"x.js\"></script>\n"
     "</head>\n"
     "<body>\n"
     "\n"
     "<p>Body &quot;Me&quot; and [%missing].</p><p>foot</p>\n"
     "\n"
     "\n"
     "</body>\n"
     "</html>\n"
     "\n"},
    {"quote style from metadata",
     "Title: T\n"
     "Quotes Language: germanguillemets\n"
     "\n"
     "\"Hallo\" 'Welt'\n",
     EXT_NOTES | EXT_SMART, 0,
     "<!DOCTYPE html>\n"
     "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n"
     "<head>\n"
     "\t<meta charset=\"utf-8\"/>\n"
     "\t<title>T</title>\n"
     "</head>\n"
     "<body>\n"
     "\n"
     "<p>&#187;Hallo&#171; &#8250;Welt&#8249;</p>\n"
     "\n"
     "</body>\n"
     "</html>\n"
     "\n"},
    {"table of contents",
     "{{TOC}}\n"
     "\n"
     "# One\n"
     "\n"
     "### Three\n"
     "\n"
     "## Two\n"
     "\n"
     "Setext\n"
     "------\n",
     EXT_NOTES, 0,
     "<div class=\"TOC\">\n"
     "\n"
     "<ul>\n"
     "<li><a href=\"#one\">One</a>\n"
     "<ul>\n"
     "<li><a href=\"#three\">Three</a></li>\n"
     "<li><a href=\"#two\">Two</a></li>\n"
     "<li><a href=\"#setext\">Setext</a></li>\n"
     "</ul>\n"
     "</li>\n"
     "</ul>\n"
     "</div>\n"
     "\n"
     "<h1 id=\"one\">One</h1>\n"
     "\n"
     "<h3 id=\"three\">Three</h3>\n"
     "\n"
     "<h2 id=\"two\">Two</h2>\n"
     "\n"
     "<h2 id=\"setext\">Setext</h2>\n"},
    {"table of contents with a range",
     "{{TOC:2-3}}\n"
     "\n"
     "# One\n"
     "\n"
     "## Two *em*\n"
     "\n"
     "### Three\n"
     "\n"
     "#### Four\n",
     EXT_NOTES, 0,
     "<div class=\"TOC\">\n"
     "\n"
     "<ul>\n"
     "<li><a href=\"#twoem\">Two <em>em</em></a>\n"
     "<ul>\n"
     "<li><a href=\"#three\">Three</a>\n"
     "<ul>\n"
     "</ul>\n"
     "</li>\n"
     "</ul>\n"
     "</li>\n"
     "</ul>\n"
     "</div>\n"
     "\n"
     "<h1 id=\"one\">One</h1>\n"
     "\n"
     "<h2 id=\"twoem\">Two <em>em</em></h2>\n"
     "\n"
     "<h3 id=\"three\">Three</h3>\n"
     "\n"
     "<h4 id=\"four\">Four</h4>\n"},
};

// EXPECT_EQ doesn't end the test, so one run reports every case that fails rather than just the
// first.
TEST(HtmlGolden, MarkdownToHtml) {
    for (const GoldenCase& c : golden_cases)
        EXPECT_EQ(convert(c.markdown, c.extensions, c.language), c.html) << c.name;
}

// Checks only that two conversions agree with each other; what such notes look like in HTML is
// pinned by the table above. The note uses a footnote, an abbreviation and a reference link, each
// of which needs a definition from further down the text.
TEST(HtmlGolden, EveryExportParsesAfresh) {
    // Writers change the tree (numbering, skipped markers); converting the
    // same text twice must give the same HTML.
    const char* md = "A[^n] and [>AB] and [link][r].\n\n[^n]: Note.\n[>AB]: A B\n[r]: /x\n";
    // C++ doesn't fix which of the two arguments is evaluated first. That does no harm here,
    // because the calls are the same.
    EXPECT_EQ(convert(md, EXT_NOTES, 0), convert(md, EXT_NOTES, 0));
}

// The metadata line "Title: T" is what makes the output a complete document with a head and a
// body; without it only the paragraph would be written.
TEST(HtmlGolden, CompleteDocumentEndsWithTwoLineEnds) {
    DStringPtr out(
        orv_string_convert_to_data("Title: T\n\nBody\n", EXT_NOTES, EXPORT_HTML, 0, nullptr));
    // ASSERT rather than EXPECT, as the next line reads through the pointer.
    ASSERT_TRUE(out);
    // Built from the text and its length, so that the check of the last bytes looks at the real
    // end of the output and not at the first zero byte.
    const std::string html(out->text, out->length);
    // 16 is the 15 characters of the doctype and its line end.
    EXPECT_EQ(html.substr(0, 16), "<!DOCTYPE html>\n");
    // 9 is the 7 characters of "</html>" and two line ends. Comparing exactly the last 9 also
    // shows that nothing follows them.
    EXPECT_EQ(html.substr(html.size() - 9), "</html>\n\n");
}

// Asking for assets must not change the HTML. The first half compares the two formats through the
// string function, the second half looks at the list of assets the engine keeps.
TEST(HtmlGolden, HtmlWithAssetsWritesTheSameHtml) {
    const char* md = "![a](one.png) and ![b](two.png)\n";
    DStringPtr plain(orv_string_convert_to_data(md, EXT_NOTES, EXPORT_HTML, 0, nullptr));
    DStringPtr assets(orv_string_convert_to_data(md, EXT_NOTES, EXPORT_HTML_ASSETS, 0, nullptr));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(assets);
    // Compares the bytes, not the pointers; both results are still owned here, so the views stay
    // valid.
    EXPECT_EQ(d_string_view(plain.get()), d_string_view(assets.get()));

    // A deleter that passes true, so that the source goes with the engine. As part of the
    // unique_ptr it also runs when a failed ASSERT leaves the test early.
    struct FreeWithSource {
        void operator()(orv_engine* e) const { orv_engine_free(e, true); }
    };
    // The string functions hand back only text. The asset list hangs on the engine, so this half
    // has to create one and keep it until the list has been read.
    std::unique_ptr<orv_engine, FreeWithSource> e(orv_engine_create_with_string(md, EXT_NOTES));
    // Must come before the reads of asset_hash, as the list is filled in the course of the
    // conversion.
    CStringPtr html(orv_engine_convert(e.get(), EXPORT_HTML_ASSETS));
    ASSERT_TRUE(html);
    ASSERT_NE(e->asset_hash, nullptr);
    // The list keeps the order of the note: the image written first comes first.
    EXPECT_STREQ(e->asset_hash->url, "one.png");
    // Stops the test if the second entry is missing, since the next line follows this pointer.
    ASSERT_NE(e->asset_hash->next, nullptr);
    EXPECT_STREQ(e->asset_hash->next->url, "two.png");
}

TEST(HtmlGolden, ConvertToFileWritesTheHtml) {
    // The process id in the name keeps test processes running at the same time on one machine out
    // of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("html_golden_" + std::to_string(getpid()));
    // Doesn't fail if the directory is already there, for example from a run that was cut short
    // under the same process id.
    std::filesystem::create_directories(dir);
    // Kept in a named string because the pointer from c_str() is valid only while the string
    // lives.
    const std::string path = (dir / "note.html").string();
    orv_string_convert_to_file("# Head\n\n*a* & b\n", EXT_NOTES, EXPORT_HTML, 0, nullptr,
                               path.c_str());
    // Binary mode, so that line ends reach the comparison as they were written. If the file can't
    // be opened, nothing is read and the comparison below fails on an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "<h1 id=\"head\">Head</h1>\n\n<p><em>a</em> &amp; b</p>\n");
    // Reached after a mismatch too, because EXPECT_EQ lets the test go on; the directory doesn't
    // stay behind.
    std::filesystem::remove_all(dir);
}

// Decodes the character references of obfuscated text.
std::string decode_references(const std::string& s) {
    std::string out;
    // The index moves inside the body: past a whole reference in one branch, by one byte in the
    // other.
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "&#") == 0) {
            // Needs each "&#" in the input to be closed by a ';', since this position also decides
            // where the loop goes on.
            const size_t end = s.find(';', i);
            const bool hex = s[i + 2] == 'x';
            // Both forms are read: "&#x61;" skips 3 characters and reads 61 in base 16, "&#97;"
            // skips 2 and reads 97 in base 10, and both give 'a'. strtol stops at the ';' by
            // itself. The cast to char suits ASCII codes, which is what an address holds here.
            out += static_cast<char>(strtol(s.c_str() + i + (hex ? 3 : 2), nullptr, hex ? 16 : 10));
            i = end + 1;
        } else {
            // Anything else is copied as it stands, named references such as &amp; included.
            out += s[i++];
        }
    }
    return out;
}

// The writer chooses between decimal and hexadecimal references at random, so the bytes differ
// from run to run. The test cuts out the link's target and its text and compares them decoded.
TEST(HtmlGolden, EmailAutolinksAreObfuscated) {
    const std::string html = convert("Write to <me@x.org>.\n", 0, 0);
    const size_t href = html.find("<a href=\"");
    // Without a link the offsets below would be computed from npos, so the test stops here and
    // shows the HTML.
    ASSERT_NE(href, std::string::npos) << html;
    // Expects the quote and the '>' side by side, which means that href is the link's last
    // attribute.
    const size_t href_end = html.find("\">", href);
    const size_t text_end = html.find("</a>", href_end);
    // 9 is the length of the searched opening up to and including its quote, so the cut starts at
    // the first character of the target.
    const std::string target = html.substr(href + 9, href_end - href - 9);
    // 2 skips the quote and the '>' that end the opening tag.
    const std::string text = html.substr(href_end + 2, text_end - href_end - 2);
    EXPECT_EQ(target.find('@'), std::string::npos) << "every ASCII character is a reference";
    // The note holds only the bare address; "mailto:" is added by the conversion and belongs to
    // the target alone, not to the visible text.
    EXPECT_EQ(decode_references(target), "mailto:me@x.org");
    EXPECT_EQ(decode_references(text), "me@x.org");
}

// The numbers can't be known in advance, so each one is read from the HTML and its counterpart is
// looked up: the link to a note needs that note's id, and the id at the place of use needs the
// link back.
TEST(HtmlGolden, RandomFootnoteNumbersMatchTheirTargets) {
    const std::string html =
        convert("A[^a] b[^b].\n\n[^a]: One.\n[^b]: Two.\n", EXT_NOTES | EXT_RANDOM_FOOT, 0);
    for (const char* prefix : {"href=\"#fn:", "id=\"fnref:"}) {
        size_t at = 0;
        int seen = 0;
        while ((at = html.find(prefix, at)) != std::string::npos) {
            // Moves to the first character of the number, which also makes the next search start
            // after this match instead of finding it again.
            at += strlen(prefix);
            const std::string n = html.substr(at, html.find('"', at) - at);
            // The first letter tells the prefixes apart, 'h' for the link. For example,
            // href="#fn:52" asks for id="fn:52", and id="fnref:52" asks for href="#fnref:52". The
            // closing quote keeps 5 from matching 52.
            const std::string back =
                std::string(prefix[0] == 'h' ? "id=\"fn:" : "href=\"#fnref:") + n + "\"";
            EXPECT_NE(html.find(back), std::string::npos) << back << " in " << html;
            // Without random numbers the first note would be 1, so this shows that the extension
            // took effect.
            EXPECT_NE(n, "1");
            ++seen;
        }
        // Two notes, each used once. Without the count, a loop that found nothing would pass.
        EXPECT_EQ(seen, 2) << prefix;
    }
}

// The body never mentions [^b]; its only use is in the text of the first footnote. The list of
// notes must therefore take in an entry that the body didn't announce.
TEST(HtmlGolden, FootnoteFirstUsedInsideAFootnoteIsListedToo) {
    const std::string html = convert("Body[^a].\n\n[^a]: One[^b].\n[^b]: Two.\n", EXT_NOTES, 0);
    EXPECT_NE(html.find("<li id=\"fn:1\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<li id=\"fn:2\">"), std::string::npos) << html;
}

// Gives an empty string for a count of zero or less.
std::string repeat(const std::string& unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Steps on by one character, not by the length of the match, so overlapping matches count as
    // well: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A long text a reference writes (a definition's destination or title, a glossary
// term) is the same, escaped, at every use; an inline link's own destination is its
// own, though each such link is gone after its use and the next may take its memory.
TEST(HtmlGolden, LongReferenceTextsAtEveryUse) {
    const std::string path(80, 'p');
    // The '&' is there on purpose. Without a character to escape, raw text, escaped text and text
    // escaped twice would all look the same.
    const std::string url = "http://example.com/" + path + "?a=1&b=2";
    const std::string html_url = "http://example.com/" + path + "?a=1&amp;b=2";
    const std::string title(70, 't');
    std::string inline_links;
    // The destinations are alike up to the number at their end, and those with equally many digits
    // have the same length. A copy wrongly kept from an earlier link would show as a wrong number.
    for (int i = 0; i < 20; ++i)
        inline_links += "[l" + std::to_string(i) + "](" + url + std::to_string(i) + ") ";
    const struct {
        const char* name;
        std::string markdown;
        std::string each; // what every use writes
        // The exact count catches a use that was written differently as well as one that is
        // missing.
        size_t uses;
    } cases[] = {
        {"defined link", "[r] [r] [x][r]\n\n[r]: " + url + " \"" + title + " & q\"\n",
         "href=\"" + html_url + "\" title=\"" + title + " &amp; q\">", 3},
        {"defined image", "![a][r] and ![b][r]\n\n[r]: " + url + "\n",
         "<img src=\"" + html_url + "\" alt=\"", 2},
        {"glossary term",
         repeat("[?" + path + " & more] ", 3) + "\n\n[?" + path + " & more]: a term\n",
         ">" + path + " &amp; more</a>", 3},
    };
    for (const auto& c : cases) {
        const std::string html = convert(c.markdown.c_str(), EXT_NOTES, 0);
        EXPECT_EQ(occurrences(html, c.each), c.uses) << c.name << ": " << html;
    }
    const std::string html = convert(inline_links.c_str(), EXT_NOTES, 0);
    for (int i = 0; i < 20; ++i) {
        // The quote after the number and the tag after the label keep link 1 from matching inside
        // link 11, so each anchor is expected exactly once.
        const std::string anchor =
            "<a href=\"" + html_url + std::to_string(i) + "\">l" + std::to_string(i) + "</a>";
        EXPECT_EQ(occurrences(html, anchor), 1u) << anchor;
    }
}

// Covers the places where note text lands inside quotes in the HTML: alt text, destination, title,
// an extra attribute and the language of a fenced block. A bare quote there would end the
// attribute early.
TEST(HtmlGolden, EscapesWhatTheNoteWritesIntoAttributes) {
    const std::string html =
        convert("![a \"b\" & c](x.png?a=1&b=\"2\" \"t & \\\"q\\\"\" data-x=\"1&2\")\n\n"
                "```lang\"x&y\ncode\n```\n",
                EXT_NOTES, 0);
    // The destination holds "&b", which reads "&amp;b" once escaped. Nothing else in this output
    // starts a reference with b, so any "&b" left is an unescaped one.
    EXPECT_EQ(html.find("&b"), std::string::npos) << html;
    EXPECT_NE(html.find("alt=\"a &quot;b&quot; &amp; c\""), std::string::npos) << html;
    EXPECT_NE(html.find("class=\"lang&quot;x&amp;y\""), std::string::npos) << html;
}

} // namespace

namespace {

// With random labels, each contents link goes to the id its header carries in the
// body, also after headers with a manual label (which draw no random number).
TEST(HtmlGolden, ContentsLinksMatchRandomHeaderIds) {
    const std::string html = convert("{{TOC}}\n\n# One [first]\n\n# Two\n\n## Three [third]\n\n"
                                     "## Four\n\n# Five\n",
                                     EXT_NOTES | EXT_RANDOM_LABELS, 0);
    std::vector<std::string> links;
    std::vector<std::string> ids;
    for (size_t at = 0; (at = html.find("<li><a href=\"#", at)) != std::string::npos;) {
        // 14 is the length of the searched text up to and including the '#', so the cut holds the
        // bare label.
        at += 14;
        links.push_back(html.substr(at, html.find('"', at) - at));
    }
    // The contents block carries a class but no id, so the matches are the headers' ids, in the
    // order of the body.
    for (size_t at = 0; (at = html.find(" id=\"", at)) != std::string::npos;) {
        at += 5;
        ids.push_back(html.substr(at, html.find('"', at) - at));
    }
    // Two empty lists would be equal, so the number of links is checked before the lists are
    // compared.
    EXPECT_EQ(links.size(), 5u) << html;
    // Compares order as well as content: the first link must lead to the first header, and so on.
    EXPECT_EQ(links, ids) << html;
    // Headers one and three keep the labels written in the note. If the contents drew a number for
    // them as well, the links of the headers after them would fall out of step with the body.
    EXPECT_EQ(ids[0], "first");
    EXPECT_EQ(ids[2], "third");
}

} // namespace
