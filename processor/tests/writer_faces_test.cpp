// SPDX-License-Identifier: MIT
// Standalone faces of the writers, which the exports build from the same steps: each
// must give what the export writes in its place (outline pieces, the LaTeX header list
// and labels, the OpenDocument style block, the EPUB package document), and the
// picture walk of TextBundle must keep its offset right when called on its own.
#include "processor/asset.h"
#include "processor/epub.h"
#include "processor/export.h"
#include "processor/opendocument.h"
#include "processor/orvelle.h"
#include "processor/textbundle.h"
#include "processor/token.h"
#include "processor/writer_latex.h"
#include "processor/writer_outline.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// A parsed note and an export state over it, as the dispatch prepares them.
struct Prepared {
    OrvEnginePtr e;
    ScratchPadPtr pad;
    Prepared(const std::string& text, uint64_t extensions, unsigned short format,
             unsigned short language = LANG_ENGLISH)
        : e(orv_engine_create_with_string(text.c_str(), extensions)) {
        orv_engine_set_language(e.get(), language);
        orv_engine_parse_string(e.get());
        pad.reset(scratch_pad_new(e.get(), static_cast<short>(format)));
    }
    ~Prepared() {
        if (e) d_string_free(orv_engine_d_string(e.get()), true);
    }
    const char* source() const { return e->source->text; }
};

std::string text_of(DString* d) {
    return std::string(d_string_view(d));
}

std::string convert(const std::string& text, uint64_t extensions, unsigned short format) {
    CStringPtr out(orv_string_convert(text.c_str(), extensions, format, LANG_ENGLISH));
    return out ? out.get() : "(null)";
}

// Every uuid attribute's value blanked: each topic gets a new one.
std::string without_uuids(const std::string& xml) {
    return std::regex_replace(xml, std::regex("uuid=\"[0-9a-f-]{36}\""), "uuid=\"\"");
}

// MARK: outline pieces

// Attribute text of both outline formats: the eight references, bytes XML cannot carry
// replaced (so that the document stays well-formed), everything else as it is.
TEST(OutlineFaces, SourceRangesAreEscapedForAttributes) {
    struct Row {
        std::string source;
        size_t start, len;
        const char* expected;
    };
    const Row rows[] = {
        {"a\tb\nc\rd", 0, 7, "a&#9;b&#10;c&#13;d"},
        {"\"q\" & 'a' <t>", 0, 13, "&quot;q&quot; &amp; &apos;a&apos; &lt;t&gt;"},
        {"xx caf\xC3\xA9 yy", 3, 5, "caf\xC3\xA9"}, // a range of the source
        {std::string("a\x01z\0b", 5), 0, 5,
         "a\xEF\xBF\xBDz\xEF\xBF\xBD"
         "b"},                                                           // control bytes
        {"bad \xFF\xC3 end", 0, 10, "bad \xEF\xBF\xBD\xEF\xBF\xBD end"}, // invalid UTF-8
        {"abc", 1, 0, ""},
    };
    using face = void (*)(DString*, const char*, size_t, size_t);
    for (face print : {orv_print_source_opml, orv_print_source_itmz})
        for (const Row& row : rows) {
            DStringPtr out = make_d_string();
            print(out.get(), row.source.c_str(), row.start, row.len);
            EXPECT_EQ(text_of(out.get()), row.expected) << row.source;
        }
}

// The title, metadata and header pieces are what the whole export writes for them.
TEST(OutlineFaces, PiecesAreWhatTheExportWrites) {
    const std::string note = "Title: Tom & \"Jerry\"\nAuthor: <me>\n\n"
                             "Before.\n\n"
                             "# One & <two>\n\ntext\n\n"
                             "Setext 'three'\n---\n\nmore\n";
    struct Format {
        unsigned short format;
        void (*title)(DString*, scratch_pad*);
        void (*metadata)(DString*, scratch_pad*);
        void (*header)(DString*, const char*, const token*);
    };
    const Format formats[] = {
        {EXPORT_OPML, orv_export_title_opml, orv_export_metadata_opml, orv_export_header_opml},
        {EXPORT_ITMZ, orv_export_title_itmz, orv_export_metadata_itmz, orv_export_header_itmz},
    };
    for (const Format& f : formats) {
        const std::string whole = without_uuids(convert(note, 0, f.format));
        Prepared p(note, 0, f.format);
        ASSERT_TRUE(p.pad);
        DStringPtr title = make_d_string(), metadata = make_d_string();
        f.title(title.get(), p.pad.get());
        f.metadata(metadata.get(), p.pad.get());
        for (const std::string& piece :
             {without_uuids(text_of(title.get())), without_uuids(text_of(metadata.get()))}) {
            EXPECT_NE(piece, "") << f.format;
            EXPECT_NE(whole.find(piece), std::string::npos)
                << f.format << ": " << piece << "\nnot in\n"
                << whole;
        }
        std::vector<std::string> headers;
        for (const token* t = p.e->root->child; t; t = t->next)
            if (t->type == BLOCK_H1 || t->type == BLOCK_SETEXT_2) {
                DStringPtr text = make_d_string();
                f.header(text.get(), p.source(), t);
                headers.push_back(text_of(text.get()));
            }
        EXPECT_EQ(headers,
                  (std::vector<std::string>{"One &amp; &lt;two&gt;", "Setext &apos;three&apos;"}));
        for (const std::string& h : headers)
            EXPECT_NE(whole.find("text=\"" + h + "\""), std::string::npos) << h << "\nnot in\n"
                                                                           << whole;
    }
    // Without a title the head element is left out; the map's root topic is still opened.
    Prepared bare("# H\n", 0, EXPORT_OPML);
    DStringPtr none = make_d_string();
    orv_export_title_opml(none.get(), bare.pad.get());
    EXPECT_EQ(text_of(none.get()), "");
    orv_export_title_itmz(none.get(), bare.pad.get());
    EXPECT_EQ(without_uuids(text_of(none.get())), "<topic uuid=\"\" text=\"\">\n");
}

// MARK: LaTeX

// A label is escaped as any text is, but keeps its underscores: a reference target.
TEST(LatexFaces, LabelsAreEscapedTextWithTheirUnderscores) {
    const char* texts[] = {"a_b",   "x#y%z&w",      "under_score {brace} $5 ~ ^",
                           "plain", "\\back_slash", ""};
    for (const char* text : texts) {
        DStringPtr as_text = make_d_string(), as_label = make_d_string();
        orv_print_string_latex(as_text.get(), text);
        orv_print_label_latex(as_label.get(), text);
        std::string expected = text_of(as_text.get());
        for (size_t at = expected.find("\\_"); at != std::string::npos;
             at = expected.find("\\_", at))
            expected.erase(at, 1);
        EXPECT_EQ(text_of(as_label.get()), expected) << text;
    }
    DStringPtr out = make_d_string();
    orv_print_label_latex(out.get(), nullptr);
    EXPECT_EQ(text_of(out.get()), "");
}

// The header list nests as the headers do, names each header's own label (random
// labels included: the list repeats the body's), and leaves the label counter as it
// found it.
TEST(LatexFaces, TheHeaderListNestsAndNamesTheBodysLabels) {
    const std::string note = "# One\n\ntext\n\n## Two\n\n### Three\n\n## Four\n\n# Five\n";
    for (const uint64_t extensions : {uint64_t{0}, uint64_t{EXT_RANDOM_LABELS}}) {
        Prepared p(note, extensions, EXPORT_LATEX);
        ASSERT_TRUE(p.pad);
        DStringPtr out = make_d_string();
        std::vector<std::string> body_labels;
        {
            // The body first, in the same export state, as an export writes it.
            latex_export body(out.get(), p.source(), p.pad.get());
            body.driver.write_chain(p.e->root->child, kLatexText);
            const std::string text = text_of(out.get());
            const std::regex label("\\\\label\\{([^}]*)\\}");
            for (std::sregex_iterator m(text.begin(), text.end(), label), end; m != end; ++m)
                body_labels.push_back((*m)[1]);
        }
        ASSERT_EQ(body_labels.size(), 5u) << text_of(out.get());
        p.pad->label_counter = 42;
        DStringPtr list = make_d_string();
        latex_export toc(list.get(), p.source(), p.pad.get());
        orv_export_toc_latex(toc.writer);
        EXPECT_EQ(p.pad->label_counter, 42);
        const std::string l = body_labels[0], two = body_labels[1], three = body_labels[2],
                          four = body_labels[3], five = body_labels[4];
        EXPECT_EQ(text_of(list.get()), "\\begin{itemize}\n\n"
                                       "\\item One(\\autoref{" +
                                           l +
                                           "})\n\n"
                                           "\\begin{itemize}\n\n"
                                           "\\item Two(\\autoref{" +
                                           two +
                                           "})\n\n"
                                           "\\begin{itemize}\n\n"
                                           "\\item Three(\\autoref{" +
                                           three +
                                           "})\n\n"
                                           "\\end{itemize}\n\n"
                                           "\\item Four(\\autoref{" +
                                           four +
                                           "})\n\n"
                                           "\\end{itemize}\n\n"
                                           "\\item Five(\\autoref{" +
                                           five +
                                           "})\n\n"
                                           "\\end{itemize}\n\n")
            << "extensions " << extensions;
    }
}

// MARK: OpenDocument

// The style block is the one the styles member and the flat document carry.
TEST(OpenDocumentFaces, TheStyleBlockIsTheOneThePackagesCarry) {
    DStringPtr style = opendocument_style();
    ASSERT_TRUE(style);
    const std::string block = text_of(style.get());
    EXPECT_EQ(block, std::string(opendocument_style_block()));
    EXPECT_NE(block.find("<office:styles>"), std::string::npos);
    DStringPtr file = opendocument_style_file();
    EXPECT_NE(text_of(file.get()).find(block), std::string::npos);
    DStringPtr flat(orv_string_convert_to_data("# A\n\ntext\n", 0, EXPORT_FODT, LANG_ENGLISH, "."));
    ASSERT_TRUE(flat);
    EXPECT_NE(text_of(flat.get()).find(block), std::string::npos);
    DStringPtr again = opendocument_style(); // a copy each time
    EXPECT_NE(again.get(), style.get());
    EXPECT_EQ(text_of(again.get()), block);
}

// MARK: EPUB

// The package document's lines, in order, from the metadata or their defaults. The
// modification time is the package's own full UTC time (EPUB requires that form), and
// the note's date, when it has one, is its "dc:date".
TEST(EpubFaces, ThePackageDocumentTakesEachLineFromTheMetadataOrItsDefault) {
    const std::string any_uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
    const std::string modified = "<meta "
                                 "property=\"dcterms:modified\">[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}"
                                 ":[0-9]{2}:[0-9]{2}Z</meta>\n";
    struct Row {
        const char* note;
        std::string metadata_lines; // a pattern: the lines between <metadata ...> and </metadata>
    };
    const Row rows[] = {
        {"UUID: 1234 & <5>\nTitle: Tom & \"Jerry\"\nAuthor: <Me>\nLanguage: fr-CA\nDate: 2001 "
         "<1>\n\nBody\n",
         "<dc:identifier id=\"pub-id\">urn:uuid:1234 &amp; &lt;5&gt;</dc:identifier>\n"
         "<dc:title>Tom &amp; &quot;Jerry&quot;</dc:title>\n"
         "<dc:creator>&lt;Me&gt;</dc:creator>\n"
         "<dc:language>fr-CA</dc:language>\n"
         "<dc:date>2001 &lt;1&gt;</dc:date>\n" +
             modified},
        {"Body only\n", "<dc:identifier id=\"pub-id\">urn:uuid:" + any_uuid +
                            "</dc:identifier>\n"
                            "<dc:title>Untitled</dc:title>\n"
                            "<dc:language>en</dc:language>\n" +
                            modified},
    };
    const std::string before = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
                               "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                               "unique-identifier=\"pub-id\">\n"
                               "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    const std::string after =
        "</metadata>\n<manifest>\n"
        "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
        "media-type=\"application/xhtml+xml\"/>\n"
        "<item id=\"main\" href=\"main.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        "</manifest>\n<spine>\n<itemref idref=\"main\"/></spine>\n</package>\n";
    const auto quoted = [](const std::string& text) {
        return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    for (const Row& row : rows) {
        Prepared p(row.note, 0, EXPORT_EPUB);
        CStringPtr document(epub_package_document(p.pad.get()));
        ASSERT_TRUE(document);
        const std::regex pattern(quoted(before) + row.metadata_lines + quoted(after));
        EXPECT_TRUE(std::regex_match(std::string(document.get()), pattern)) << document.get();
    }
    // Without a language in the metadata, the export's language chooses the code.
    const std::pair<unsigned short, const char*> languages[] = {
        {LANG_SPANISH, "es"}, {LANG_GERMAN, "de"}, {LANG_FRENCH, "fr"}, {LANG_DUTCH, "nl"},
        {LANG_SWEDISH, "sv"}, {LANG_HEBREW, "he"}, {LANG_ENGLISH, "en"}};
    for (const auto& [language, code] : languages) {
        Prepared p("Body\n", 0, EXPORT_EPUB, language);
        CStringPtr document(epub_package_document(p.pad.get()));
        ASSERT_TRUE(document);
        EXPECT_NE(std::string(document.get())
                      .find(std::string("<dc:language>") + code + "</dc:language>\n"),
                  std::string::npos)
            << code;
    }
}

// MARK: TextBundle

struct Folder {
    std::filesystem::path dir;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "imagesXXXXXX").string();
        dir = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

// Called on its own, the walk rewrites picture destinations and link definitions of
// a chain where the copy has them now: the offset it is given says how far earlier
// rewrites moved the copy, and it comes back moved by the walk's own.
TEST(TextBundleFaces, ThePictureWalkStartsAndEndsAtTheOffsetItIsGiven) {
    Folder folder;
    std::ofstream(folder.dir / "red.png", std::ios::binary) << "png";
    std::ofstream(folder.dir / "blue.png", std::ios::binary) << "png";
    const std::string note =
        "A ![a](red.png) and ![b](blue.png).\n\n> ![c](red.png)\n\n![d][r]\n\n[r]: blue.png\n";
    OrvEnginePtr e(orv_engine_create_with_string(note.c_str(), 0));
    DStringPtr bundle(orv_engine_convert_to_data(e.get(), EXPORT_TEXTBUNDLE, folder.dir.c_str()));
    ASSERT_TRUE(bundle && e->root);
    std::string red, blue;
    for (const asset* a = e->asset_hash; a; a = a->next)
        (std::string(a->url) == "red.png" ? red : blue) = std::string("assets/") + a->asset_path;
    ASSERT_FALSE(red.empty() || blue.empty());

    const std::string prefix = "moved by twelve"; // what earlier rewrites added before the chain
    for (const long given : {0L, static_cast<long>(prefix.size())}) {
        DStringPtr copy = make_d_string(((given ? prefix : "") + note).c_str());
        long offset = given;
        traverse_for_images(e->root->child, copy.get(), e.get(), &offset);
        const std::string expected = (given ? prefix : "") + "A ![a](" + red + ") and ![b](" +
                                     blue + ").\n\n> ![c](" + red + ")\n\n![d][r]\n\n[r]: " + blue +
                                     "\n";
        EXPECT_EQ(text_of(copy.get()), expected) << "offset " << given;
        EXPECT_EQ(offset, static_cast<long>(expected.size() - note.size())) << "offset " << given;
    }
    d_string_free(orv_engine_d_string(e.get()), true);
}

} // namespace
