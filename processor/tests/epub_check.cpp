// SPDX-License-Identifier: MIT
// EPUB packages: the archive's members and their order, the container, package and
// navigation documents, pictures and style sheets carried or reported, and the ids
// that the navigation and the content document must share.
#include "processor/epub.h"
#include "processor/orvelle.h"
#include "processor/tests/package_fixture.h"
#include "processor/tests/zip_listing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace package_test;

const char* const kNote = "title: A & B\n"
                          "css: style.css\n"
                          "\n"
                          "Intro ![pic](img/red.png).\n"
                          "\n"
                          "# One\n"
                          "\n"
                          "## Two\n";

std::string opf_of(const std::string& epub) {
    return zip_member(epub, "OEBPS/main.opf");
}
std::string nav_of(const std::string& epub) {
    return zip_member(epub, "OEBPS/nav.xhtml");
}

// The lines of a document from the first line that starts with `from` up to and
// including the first after it that starts with `to`.
std::string lines_between(const std::string& doc, const std::string& from, const std::string& to) {
    const size_t start = doc.find(from);
    if (start == std::string::npos) return "<no " + from + ">";
    const size_t end = doc.find(to, start);
    if (end == std::string::npos) return "<no " + to + ">";
    return doc.substr(start, doc.find('\n', end) + 1 - start);
}

TEST(EpubPackage, MembersComeInOrderWithTheMimetypeFirstAndStored) {
    TempFolder folder;
    folder.write("img/red.png", kPng);
    folder.write("style.css", "p { color: red }\n");
    const Converted c = convert(kNote, 0, EXPORT_EPUB, folder.dir.c_str());
    ASSERT_EQ(c.err, "");

    const std::vector<zip_entry> entries = zip_listing(c.bytes);
    ASSERT_EQ(entries.size(), 9u);
    const std::vector<std::string> fixed = {
        "mimetype",       "OEBPS/",          "META-INF/",       "META-INF/container.xml",
        "OEBPS/main.opf", "OEBPS/nav.xhtml", "OEBPS/main.xhtml"};
    for (size_t i = 0; i < fixed.size(); ++i)
        EXPECT_EQ(entries[i].name, fixed[i]);
    // A reader finds the type in the archive's first bytes: the member is first and
    // stored, its bytes right after its 38-byte local header and name.
    EXPECT_EQ(entries[0].local_header, 0u);
    EXPECT_EQ(entries[0].method, 0);
    EXPECT_EQ(c.bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(c.bytes.substr(30 + 8 + zip_read_le(c.bytes, 28, 2), 20), "application/epub+zip");
    EXPECT_EQ(entries[3].method, 8);

    EXPECT_EQ(zip_member(c.bytes, "META-INF/container.xml"),
              "<?xml version=\"1.0\"?>\n"
              "<container version=\"1.0\" "
              "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
              "<rootfiles>\n"
              "<rootfile full-path=\"OEBPS/main.opf\" "
              "media-type=\"application/oebps-package+xml\" />\n"
              "</rootfiles>\n"
              "</container>\n");
    // The content document is the EPUB export, byte for byte; the picture and the
    // style sheet are carried under the stored names it refers to.
    const std::string xhtml = zip_member(c.bytes, "OEBPS/main.xhtml");
    EXPECT_EQ(xhtml, exported(kNote, 0, EXPORT_EPUB));
    const std::string css_name = entries[7].name.substr(std::string("OEBPS/").size());
    const std::string png_name = entries[8].name.substr(std::string("OEBPS/").size());
    EXPECT_NE(xhtml.find("href=\"" + css_name + "\""), std::string::npos) << xhtml;
    EXPECT_NE(xhtml.find("<img src=\"" + png_name + "\""), std::string::npos) << xhtml;
    EXPECT_EQ(zip_member(c.bytes, entries[7].name.c_str()), "p { color: red }\n");
    EXPECT_EQ(zip_member(c.bytes, entries[8].name.c_str()), kPng);
    // ... and declared, with the types their bytes and names show.
    const std::string opf = opf_of(c.bytes);
    EXPECT_NE(opf.find("<item id=\"asset1\" href=\"" + css_name + "\" media-type=\"text/css\"/>"),
              std::string::npos)
        << opf;
    EXPECT_NE(opf.find("<item id=\"asset2\" href=\"" + png_name + "\" media-type=\"image/png\"/>"),
              std::string::npos)
        << opf;

    for (const char* xml :
         {"META-INF/container.xml", "OEBPS/main.opf", "OEBPS/nav.xhtml", "OEBPS/main.xhtml"})
        EXPECT_TRUE(well_formed_xml(zip_member(c.bytes, xml))) << xml;
}

TEST(EpubPackage, PackageDocumentTakesTheNotesMetadata) {
    const Converted c = convert("title: Tom & Jerry\n"
                                "author: <Ann>\n"
                                "uuid: 1234&5\n"
                                "language: fr-CA\n"
                                "date: 2020-01-02\n"
                                "\n"
                                "Text.\n",
                                0, EXPORT_EPUB);
    ASSERT_EQ(c.err, "");
    const std::string opf = opf_of(c.bytes);
    const std::regex modified("<meta property=\"dcterms:modified\">"
                              "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</meta>\n");
    EXPECT_EQ(std::regex_replace(opf, modified, "MODIFIED\n"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
              "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
              "unique-identifier=\"pub-id\">\n"
              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
              "<dc:identifier id=\"pub-id\">urn:uuid:1234&amp;5</dc:identifier>\n"
              "<dc:title>Tom &amp; Jerry</dc:title>\n"
              "<dc:creator>&lt;Ann&gt;</dc:creator>\n"
              "<dc:language>fr-CA</dc:language>\n"
              "<dc:date>2020-01-02</dc:date>\n"
              "MODIFIED\n"
              "</metadata>\n"
              "<manifest>\n"
              "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
              "media-type=\"application/xhtml+xml\"/>\n"
              "<item id=\"main\" href=\"main.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
              "</manifest>\n"
              "<spine>\n"
              "<itemref idref=\"main\"/></spine>\n"
              "</package>\n");
    EXPECT_NE(nav_of(c.bytes).find("<title>Tom &amp; Jerry</title>"), std::string::npos);
}

TEST(EpubPackage, WithoutMetadataABookIsUntitledAndGetsAFreshIdentifier) {
    const std::regex identifier("<dc:identifier id=\"pub-id\">urn:uuid:([0-9a-f]{8}-[0-9a-f]{4}-"
                                "4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})</dc:identifier>");
    std::vector<std::string> ids;
    for (unsigned short language : {LANG_ENGLISH, LANG_GERMAN}) {
        const Converted c = convert("Text.\n", 0, EXPORT_EPUB, nullptr, language);
        const std::string opf = opf_of(c.bytes);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(opf, m, identifier)) << opf;
        ids.push_back(m[1]);
        EXPECT_NE(opf.find("<dc:title>Untitled</dc:title>\n"), std::string::npos);
        EXPECT_EQ(opf.find("<dc:creator>"), std::string::npos);
        EXPECT_EQ(opf.find("<dc:date>"), std::string::npos);
        EXPECT_NE(opf.find(language == LANG_GERMAN ? "<dc:language>de</dc:language>"
                                                   : "<dc:language>en</dc:language>"),
                  std::string::npos);
        // Without headers the navigation still needs an entry: the document.
        EXPECT_EQ(lines_between(nav_of(c.bytes), "<h2>", "</nav>"),
                  "<h2>Table of Contents</h2>\n\n<ol>\n<li><a href=\"main.xhtml\">Untitled</a>"
                  "</li>\n</ol>\n</nav>\n");
    }
    EXPECT_NE(ids[0], ids[1]); // two books are never taken for one
}

TEST(EpubNav, ListsNestAsTheHeaderLevelsDo) {
    struct {
        const char* note;
        const char* list;
    } cases[] = {
        {"# A\n## B\n## C\n# D\n",
         "<ol>\n<li><a href=\"main.xhtml#a\">A</a>\n<ol>\n"
         "<li><a href=\"main.xhtml#b\">B</a></li>\n<li><a href=\"main.xhtml#c\">C</a></li>\n"
         "</ol>\n</li>\n<li><a href=\"main.xhtml#d\">D</a></li>\n</ol>\n"},
        // Setext headers nest like ATX headers of their level.
        {"A\n===\n\nB\n---\n\n# C\n",
         "<ol>\n<li><a href=\"main.xhtml#a\">A</a>\n<ol>\n<li><a href=\"main.xhtml#b\">B</a>"
         "</li>\n</ol>\n</li>\n<li><a href=\"main.xhtml#c\">C</a></li>\n</ol>\n"},
        // A skipped level nests directly; a shallower header closes only what is deeper.
        {"# A\n### B\n## C\n# D\n",
         "<ol>\n<li><a href=\"main.xhtml#a\">A</a>\n<ol>\n<li><a href=\"main.xhtml#b\">B</a>"
         "</li>\n<li><a href=\"main.xhtml#c\">C</a></li>\n</ol>\n</li>\n"
         "<li><a href=\"main.xhtml#d\">D</a></li>\n</ol>\n"},
        // A first header deeper than a later one: the later one ends the outer list.
        {"## A\n# B\n",
         "<ol>\n<li><a href=\"main.xhtml#a\">A</a></li>\n<li><a href=\"main.xhtml#b\">B</a>"
         "</li>\n</ol>\n"},
        // An entry is a link into the book: a header's links and pictures are left
        // out of it, their text kept.
        {"# A [l](http://x.org) ![p](p.png)\n",
         "<ol>\n<li><a href=\"main.xhtml#alhttp:x.orgpp.png\">A l </a></li>\n</ol>\n"},
        // Entries are written as the content writes headers.
        {"# *Em* & `x<y`\n",
         "<ol>\n<li><a href=\"main.xhtml#emxy\"><em>Em</em> &amp; <code>x&lt;y</code></a></li>\n"
         "</ol>\n"},
    };
    for (const auto& c : cases) {
        const Converted epub = convert(c.note, 0, EXPORT_EPUB);
        const std::string nav = nav_of(epub.bytes);
        EXPECT_EQ(lines_between(nav, "<ol>", "</nav>"), std::string(c.list) + "</nav>\n") << c.note;
    }
}

TEST(EpubNav, EveryEntryLeadsToItsHeaderInTheContent) {
    // Random labels, with a manual label in between that draws no number.
    const std::string note = "# One\n\n## Two [own]\n\n## Three\n\nFour\n----\n\n# Five\n";
    for (uint64_t extensions : {uint64_t{0}, uint64_t{EXT_RANDOM_LABELS}}) {
        const Converted c = convert(note, extensions, EXPORT_EPUB);
        const std::string nav = nav_of(c.bytes);
        const std::string xhtml = zip_member(c.bytes, "OEBPS/main.xhtml");
        const std::regex target("href=\"main.xhtml#([^\"]+)\""), id("<h[1-6] id=\"([^\"]+)\"");
        std::vector<std::string> targets, ids;
        for (std::sregex_iterator m(nav.begin(), nav.end(), target), end; m != end; ++m)
            targets.push_back((*m)[1]);
        for (std::sregex_iterator m(xhtml.begin(), xhtml.end(), id), end; m != end; ++m)
            ids.push_back((*m)[1]);
        ASSERT_EQ(ids.size(), 5u) << xhtml;
        EXPECT_EQ(targets, ids) << nav;
        EXPECT_EQ(ids[1], "own");
    }
}

TEST(EpubPackage, FilesThatCannotBeCarriedAreReportedAndLeftOut) {
    TempFolder folder;
    folder.write("empty.png", "");
    folder.write("sub/x.png", kPng);
    const std::string note = "![a](missing.png) ![b](empty.png) ![c](sub) ![d](/dev/zero)\n";
    const Converted c = convert(note, 0, EXPORT_EPUB, folder.dir.c_str());
    EXPECT_EQ(c.err, "Unable to store 'missing.png' in EPUB\n"
                     "Unable to store 'empty.png' in EPUB\n"
                     "Unable to store 'sub' in EPUB\n"
                     "Unable to store '/dev/zero' in EPUB\n");
    EXPECT_EQ(zip_listing(c.bytes).size(), 7u);
    // The content still refers to each under "assets/".
    EXPECT_EQ(count_of(zip_member(c.bytes, "OEBPS/main.xhtml"), "src=\"assets/"), 4u);
    EXPECT_EQ(opf_of(c.bytes).find("asset1"), std::string::npos);

    // Without a folder nothing is looked up.
    const Converted bare = convert("![a](sub/x.png)\n", 0, EXPORT_EPUB);
    EXPECT_EQ(bare.err, "Unable to store 'sub/x.png' in EPUB\n");
    EXPECT_EQ(zip_listing(bare.bytes).size(), 7u);
}

TEST(EpubPackage, AFileOfThePackageIsWrittenOrTheReasonGiven) {
    TempFolder folder;
    folder.write("red.png", kPng);
    const std::string path = folder.path("book.epub");
    testing::internal::CaptureStderr();
    orv_string_convert_to_file("# A\n\n![r](red.png)\n", 0, EXPORT_EPUB, LANG_ENGLISH,
                               folder.dir.c_str(), path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(zip_names(bytes).size(), 8u);
    EXPECT_EQ(zip_names(bytes)[0], "mimetype");

    const std::string nowhere = folder.path("no/such/folder/book.epub");
    testing::internal::CaptureStderr();
    orv_string_convert_to_file("# A\n", 0, EXPORT_EPUB, LANG_ENGLISH, nullptr, nowhere.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), nowhere + ": No such file or directory\n");
}

TEST(EpubPackage, StandalonePiecesMatchThePackage) {
    CStringPtr mimetype(epub_mimetype());
    EXPECT_STREQ(mimetype.get(), "application/epub+zip");
    CStringPtr container(epub_container_xml());
    const Converted c = convert("x\n", 0, EXPORT_EPUB);
    EXPECT_EQ(container.get(), zip_member(c.bytes, "META-INF/container.xml"));
}

} // namespace
