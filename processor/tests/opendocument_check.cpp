// SPDX-License-Identifier: MIT
// The OpenDocument writer and its two forms: the body's rules, the escaping of what a
// note may hold, the flat document and the package (members, order, compression,
// manifest, pictures), and well-formed XML (libxml2, namespaces checked) for a table of
// notes and for every note of the corpus.
#include "processor/converter.h"
#include "processor/export.h"
#include "processor/opendocument.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/tests/tree_builder.h"
#include "processor/token_types.h"
#include "processor/writer_opendocument.h"
#include "processor/zip.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kNotes = EXT_NOTES;

struct Converted {
    orv::Output out;
    std::string messages;
    // Returns a copy, because callers such as body() ask a temporary Converted for its text: a
    // view into the output would dangle once that statement ended.
    std::string text() const { return std::string(out.text()); }
};

// Every test that goes through orv::Converter comes this way. Without a directory the picture
// references have no base folder, so a package conversion reports each of them and stores none.
Converted convert(std::string_view note, uint64_t extensions, unsigned short format,
                  std::string_view directory = {}) {
    Converted c;
    // The callback appends through a reference to the local c, so all reports of one conversion
    // land in one string in the order they were made. c is declared before the converter and
    // therefore outlives it.
    orv::Converter converter([&c](std::string_view m) { c.messages += m; });
    c.out = converter.convert(note, extensions, format, LANG_ENGLISH, directory);
    return c;
}

// The body of a flat document: what stands inside "office:text".
std::string body(std::string_view note, uint64_t extensions = 0) {
    const std::string doc = convert(note, extensions, EXPORT_FODT).text();
    const size_t start = doc.find("<office:text>\n");
    // The last closing tag is searched for, not the first: a raw OpenDocument block passes
    // unescaped into the body and could hold the same tag, which must not cut the body short.
    const size_t end = doc.rfind("\n</office:text>");
    // A document without the expected frame gives this marker, which no expected text equals, so
    // the comparison fails with a readable value instead of substr throwing on a bad start.
    if (start == std::string::npos || end == std::string::npos || end < start) return "<no body>";
    // The opening tag and its newline are 13 + 1 = 14 characters. The newline before the closing
    // tag belongs to the frame as well and is left out, but one the writer puts after the last
    // block stays, as the table cases expect.
    return doc.substr(start + 14, end - start - 14);
}

// Every error libxml2 reports, namespace errors included; empty for well-formed XML.
std::string xml_errors(const std::string& xml) {
    std::string errors;
    // The lambda captures nothing, as a C function pointer requires, and reaches the string
    // through the context argument instead. Warnings are below XML_ERR_ERROR and are dropped; a
    // message may be null, which would be undefined behaviour if added to a string.
    xmlSetStructuredErrorFunc(&errors, [](void* into, xmlErrorPtr e) {
        if (e && e->level >= XML_ERR_ERROR)
            *static_cast<std::string*>(into) +=
                std::to_string(e->line) + ": " + (e->message ? e->message : "?");
    });
    // XML_PARSE_NONET keeps the parser from fetching anything over the network, so the result
    // depends on the bytes alone.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "doc.xml", nullptr,
                                  XML_PARSE_NONET);
    // A parse that fails without reporting must not look like well-formed XML, for which the
    // callers take an empty string.
    if (!doc && errors.empty()) errors = "not parsed";
    xmlFreeDoc(doc);
    // The handler is libxml2's own state and outlives this call. Left in place, it would write
    // through a pointer to a local string that is gone at the next error.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return errors;
}

// What two archives are compared by: name, whether the bytes were stored uncompressed, and the
// unpacked bytes. The modification time is left out on purpose of the comparison in
// WrittenToAFileWhole, where it may differ.
struct Member {
    std::string name;
    bool stored;
    std::string bytes;
    bool operator==(const Member&) const = default;
};

// The members of a zip archive in archive order, read with libzip.
std::vector<Member> members(const std::string& zip) {
    std::vector<Member> out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: the archive reads straight from the caller's
    // string, which has to live until zip_discard below.
    zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory, so an
    // archive whose two listings disagree fails to open here and shows as having no members.
    zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!z) {
        // An archive that opened owns its source, so only a failed open leaves it to be freed
        // here. A source that could not be made is null, which zip_source_free accepts. The empty
        // result then fails the callers' checks of the member count.
        zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        // st.size is the unpacked size, so the buffer is made large enough before reading and a
        // single zip_fread fills it, for stored and deflated members alike.
        Member m{st.name, st.comp_method == ZIP_CM_STORE, std::string(st.size, '\0')};
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, m.bytes.data(), m.bytes.size());
            zip_fclose(f);
        }
        out.push_back(std::move(m));
    }
    // Closes the archive without writing anything back, which is all that a read-only one over a
    // borrowed buffer needs.
    zip_discard(z);
    return out;
}

std::vector<std::string> names(const std::vector<Member>& ms) {
    std::vector<std::string> out;
    for (const Member& m : ms)
        out.push_back(m.name);
    return out;
}

// Gives a pointer into the vector, valid only while that vector lives unchanged, and null for a
// name that is absent. The match is exact in case, unlike the library's own unzip_file_from_data,
// and takes the first of equal names.
const Member* find(const std::vector<Member>& ms, std::string_view name) {
    for (const Member& m : ms)
        if (m.name == name) return &m;
    return nullptr;
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". For the tags and attributes counted here, which cannot overlap themselves,
// this is the plain number of occurrences.
size_t count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A folder of its own for one test, removed with all it holds when the test ends, also when an
// ASSERT leaves the test early.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp writes the name it chose over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/odt-test-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and a conversion or truncate that follows sees all of its bytes.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

  private:
    std::filesystem::path path_;
};

// ---- Escaping

TEST(OpenDocumentEscape, TextAttributesAndWhatXmlCannotCarry) {
    // An empty expectation means that this output is not checked for the row. Tabs and newlines
    // tell the functions apart: plain text keeps them, an attribute needs character references
    // because XML parsers turn a literal tab or newline there into a space, and the string printer
    // writes a text:tab element.
    struct Case {
        std::string in;
        std::string text, attribute, escaped, escaped_breaks;
    } cases[] = {
        {"a&b<c>\"d\"", "a&amp;b&lt;c&gt;&quot;d&quot;", "a&amp;b&lt;c&gt;&quot;d&quot;",
         "a&amp;b&lt;c&gt;&quot;d&quot;", "a&amp;b&lt;c&gt;&quot;d&quot;"},
        {"a\tb\nc", "a\tb\nc", "a&#9;b&#10;c", "a<text:tab/>b\nc",
         "a<text:tab/>b<text:line-break/>\nc"},
        // A control character, a stray continuation byte, a cut sequence, a surrogate,
        // an overlong form and U+FFFF: each becomes U+FFFD; good UTF-8 stays.
        {"x\x01y\x80z\xC3", "x\uFFFDy\uFFFDz\uFFFD", "x\uFFFDy\uFFFDz\uFFFD", "", ""},
        {"\xED\xA0\x80|\xC0\xAF|\xEF\xBF\xBF|\u00e9\u4e2d\U0001F600",
         "\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\u00e9\u4e2d\U0001F600", "", "", ""},
    };
    // Malformed input costs one U+FFFD for each byte, not one for each sequence: the surrogate ED
    // A0 80 gives three, the overlong C0 AF two, and the cut C3 at the end one.
    for (const Case& c : cases) {
        DStringPtr text = make_d_string(), attribute = make_d_string();
        odf_put_text(text.get(), c.in);
        EXPECT_EQ(d_string_view(text.get()), c.text) << c.in;
        if (!c.attribute.empty()) {
            odf_put_attribute(attribute.get(), c.in);
            EXPECT_EQ(d_string_view(attribute.get()), c.attribute) << c.in;
        }
        if (!c.escaped.empty()) {
            DStringPtr plain = make_d_string(), breaks = make_d_string();
            orv_print_string_opendocument(plain.get(), c.in.c_str(), false);
            // With the flag set, a newline becomes a line-break element and the newline itself
            // still follows it; without the flag only the newline is written.
            orv_print_string_opendocument(breaks.get(), c.in.c_str(), true);
            EXPECT_EQ(d_string_view(plain.get()), c.escaped);
            EXPECT_EQ(d_string_view(breaks.get()), c.escaped_breaks);
        }
    }
}

TEST(OpenDocumentEscape, SmartTypographyByQuoteStyle) {
    // One row per quote style 0-6: left single, right single, left double, right double.
    const char* const rows[7][4] = {
        {"&#8216;", "&#8217;", "&#8220;", "&#8221;"}, {"&#8216;", "&#8217;", "&#8222;", "&#8221;"},
        {"&#39;", "&#8217;", "&#171;", "&#187;"},     {"&#8218;", "&#8216;", "&#8222;", "&#8220;"},
        {"&#8250;", "&#8249;", "&#187;", "&#171;"},   {"&#8216;", "&#8217;", "&#171;", "&#187;"},
        {"&#8217;", "&#8217;", "&#8221;", "&#8221;"},
    };
    // A bare scratch pad with no engine or parse behind it is enough here: the quote style is the
    // one field the test sets before it calls the printer.
    ScratchPadPtr owned(new scratch_pad);
    scratch_pad* pad = owned.get();
    for (unsigned short style = 0; style < 7; ++style) {
        pad->quote_style = style;
        for (int i = 0; i < 4; ++i) {
            DStringPtr out = make_d_string();
            // The token types 164 to 167 run in the order of the columns, so 164 + i is matched
            // with rows[style][i]: style 3 with i = 2 asks for type 166 and expects the low double
            // quote 8222.
            orv_print_localized_char_opendocument(out.get(), static_cast<unsigned short>(164 + i),
                                                  pad);
            EXPECT_EQ(d_string_view(out.get()), rows[style][i]) << style << " " << i;
        }
    }
    DStringPtr dashes = make_d_string();
    // These four are printed after the loop, so with quote style 6 still set in the pad.
    for (unsigned short code : {DASH_M, DASH_N, ELLIPSIS, APOSTROPHE})
        orv_print_localized_char_opendocument(dashes.get(), code, pad);
    EXPECT_EQ(d_string_view(dashes.get()), "&#8212;&#8211;&#8230;&#8217;");
}

// ---- The body

TEST(OpenDocumentBody, BlocksGolden) {
    // Each expectation is compared byte for byte, newlines between blocks included. The level of
    // "## Deep" is 3 because the base level 2 shifts it: 2 + 2 - 1. Cells of a table's header row
    // take the heading style even in a centred column; alignment shows only in the body rows. A
    // raw block for odt passes through as it stands, and one for html is dropped.
    struct Case {
        const char* note;
        uint64_t extensions;
        std::string expected;
    } cases[] = {
        {"# Intro\n", 0,
         "<text:h text:outline-level=\"1\"><text:bookmark text:name=\"intro\"/>Intro</text:h>"},
        {"# Intro\n", EXT_NO_LABELS, "<text:h text:outline-level=\"1\">Intro</text:h>"},
        {"Base Header Level: 2\n\n## Deep [manual]\t\n", 0,
         "<text:h text:outline-level=\"3\"><text:bookmark text:name=\"manual\"/>Deep</text:h>"},
        {"> quote\n\nText[^a]\n\n[^a]: Note.\n\nAfter\n", kNotes,
         "<text:p text:style-name=\"Quotations\">quote</text:p>\n\n"
         "<text:p text:style-name=\"Standard\">Text<text:note text:id=\"fn1\" "
         "text:note-class=\"footnote\"><text:note-body><text:p text:style-name=\"Footnote\">Note."
         "</text:p></text:note-body></text:note></text:p>\n\n"
         "<text:p text:style-name=\"Standard\">After</text:p>"},
        {"- one\n- two\n", 0,
         "<text:list text:style-name=\"L1\">\n<text:list-item>\n<text:p text:style-name=\"P1\">\n"
         "one</text:p></text:list-item>\n\n<text:list-item>\n<text:p "
         "text:style-name=\"Standard\">two</text:p></text:list-item>\n\n</text:list>"},
        {"1. one\n\n2. two\n", 0,
         "<text:list text:style-name=\"L2\">\n<text:list-item>\n<text:p "
         "text:style-name=\"Standard\">one</text:p></text:list-item>\n\n<text:list-item>\n"
         "<text:p text:style-name=\"Standard\">two</text:p></text:list-item>\n\n</text:list>"},
        {"| a | b |\n|:-:|---|\n| 1 | 2 |\n", 0,
         "<table:table>\n<table:table-column/>\n<table:table-column/>\n\n<table:table-row>\n"
         "<table:table-cell>\n<text:p text:style-name=\"Table_20_Heading\"> a </text:p>\n"
         "</table:table-cell>\n<table:table-cell>\n<text:p text:style-name=\"Table_20_Heading\"> b "
         "</text:p>\n</table:table-cell>\n</table:table-row>\n\n<table:table-row>\n"
         "<table:table-cell>\n<text:p text:style-name=\"ORV-Table-Center\"> 1 </text:p>\n"
         "</table:table-cell>\n<table:table-cell>\n<text:p text:style-name=\"ORV-Table\"> 2 "
         "</text:p>\n</table:table-cell>\n</table:table-row>\n\n</table:table>\n"},
        {"```js\nx < y\n```\n", 0,
         "<text:p text:style-name=\"Preformatted_20_Text\">x &lt; y<text:line-break/></text:p>"},
        {"    a < b\n    c\n", 0,
         "<text:p text:style-name=\"Preformatted_20_Text\">a &lt; b<text:line-break/>c"
         "<text:line-break/></text:p>"},
        {"```{=odt}\n<text:p>raw</text:p>\n```\n\n```{=html}\n<b>no</b>\n```\n", 0,
         "<text:p>raw</text:p>\n\n"},
        {"Term\n: Definition\n", 0,
         "<text:p><text:span text:style-name=\"ORV-Bold\">Term</text:span></text:p>\n"
         "<text:p text:style-name=\"Quotations\">Definition</text:p>\n"},
        {"***\n", 0, "<text:p text:style-name=\"Horizontal_20_Line\"/>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body(c.note, c.extensions), c.expected) << c.note;
}

TEST(OpenDocumentBody, InlineGolden) {
    // The no-break space is spelled in octal, "\302\240", because a hex escape has no length limit
    // and would swallow the letter b after it. An escaped space gives it only outside
    // compatibility mode. A metadata reference without a matching key, such as [%none], stays as
    // text.
    struct Case {
        const char* note;
        uint64_t extensions;
        std::string expected;
    } cases[] = {
        {"*a* **b** `c & <d>` ^x^ ~y~\n", 0,
         "<text:p text:style-name=\"Standard\"><text:span text:style-name=\"ORV-Italic\">a"
         "</text:span> <text:span text:style-name=\"ORV-Bold\">b</text:span> <text:span "
         "text:style-name=\"Source_20_Text\">c &amp; &lt;d&gt;</text:span> <text:span "
         "text:style-name=\"ORV-Superscript\">x</text:span> <text:span "
         "text:style-name=\"ORV-Subscript\">y</text:span></text:p>"},
        {"\"Hi\" -- it's ...\n", EXT_SMART,
         "<text:p text:style-name=\"Standard\">&#8220;Hi&#8221; &#8211; it&#8217;s "
         "&#8230;</text:p>"},
        {"a\\ b\n", 0, "<text:p text:style-name=\"Standard\">a\302\240b</text:p>"},
        {"a\\ b\n", EXT_COMPATIBILITY, "<text:p text:style-name=\"Standard\">a b</text:p>"},
        {"[text]() and <http://x.org/?a=1&b=2>\n", 0,
         "<text:p text:style-name=\"Standard\"><text:a xlink:type=\"simple\" xlink:href=\"\">text"
         "</text:a> and <text:a xlink:type=\"simple\" xlink:href=\"http://x.org/?a=1&amp;b=2\">"
         "http://x.org/?a=1&amp;b=2</text:a></text:p>"},
        {"[a](http://x.org/?a&b \"T & <t>\") <me@x.org>\n", 0,
         "<text:p text:style-name=\"Standard\"><text:a xlink:type=\"simple\" "
         "xlink:href=\"http://x.org/?a&amp;b\" office:name=\"T &amp; &lt;t&gt;\">a</text:a> "
         "<text:a xlink:type=\"simple\" xlink:href=\"mailto:me@x.org\">me@x.org</text:a></text:p>"},
        {"$x<y$ and \\\\(a\\\\)\n", 0,
         "<text:p text:style-name=\"Standard\"><text:span text:style-name=\"math\">$x&lt;y$"
         "</text:span> and <text:span text:style-name=\"math\">\\(a\\)</text:span></text:p>"},
        {"Title: T\n\n[%title] [%none]\n", 0,
         "<text:p text:style-name=\"Standard\">T [%none]</text:p>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body(c.note, c.extensions), c.expected) << c.note;
}

TEST(OpenDocumentBody, NotesCitationsGlossaryAbbreviations) {
    const std::string twice = body("A[^n] B[^n]\n\n[^n]: Note.\n", kNotes);
    // Both references carry the same id, fn1: a footnote that is used again is written out in full
    // again, and is not numbered as a new note.
    EXPECT_EQ(count(twice, "<text:note text:id=\"fn1\" text:note-class=\"footnote\">"), 2u);
    EXPECT_EQ(count(twice, ">Note.</text:p>"), 2u); // the whole note at each reference

    // Citations differ from footnotes on a second use: the first [#doe] holds the endnote and the
    // next one only a note-ref to cite1. The notcited form still brings its source into the
    // document, so #roe takes the next number and appears once as cite2.
    const std::string cited =
        body("A [#doe]. B [#doe]. C [notcited][#roe].\n\n[#doe]: Doe.\n\n[#roe]: Roe.\n", kNotes);
    EXPECT_NE(cited.find("A <text:note text:id=\"cite1\" text:note-class=\"endnote\">"
                         "<text:note-body><text:p text:style-name=\"Footnote\">Doe.</text:p>"),
              std::string::npos)
        << cited;
    EXPECT_NE(cited.find("B <text:span text:style-name=\"Footnote_20_anchor\"><text:note-ref "
                         "text:note-class=\"endnote\" text:reference-format=\"text\" "
                         "text:ref-name=\"cite1\">1</text:note-ref></text:span>"),
              std::string::npos)
        << cited;
    EXPECT_EQ(count(cited, "text:id=\"cite2\""), 1u);

    // The first use and the later ones differ for both kinds. The first [?tree] carries the
    // glossary note gn1 and the second is the bare word; the first [>ABC] is spelled out with the
    // short form in brackets and the second is the short form alone.
    const std::string terms = body("[?tree] [?tree] [>ABC] [>ABC]\n\n[?tree]: A plant.\n\n"
                                   "[>ABC]: Alpha Beta\n",
                                   kNotes);
    EXPECT_EQ(terms, "<text:p text:style-name=\"Standard\">tree<text:note text:id=\"gn1\" "
                     "text:note-class=\"glossary\"><text:note-body><text:p "
                     "text:style-name=\"Footnote\">A plant.</text:p></text:note-body></text:note> "
                     "tree Alpha Beta (ABC) ABC</text:p>");

    // A note cannot stand inside a note: one referenced from a note's text shows its
    // number there and follows the outer note, once, however the notes refer to each
    // other.
    const std::string nested =
        body("X[^a]\n\n[^a]: See [^b] and [^a] and [#c].\n\n[^b]: B [^a].\n\n[#c]: Cit.\n", kNotes);
    // Traced: while fn1 is being written, its references to b, to itself and to #c give only the
    // numbers 2, 1 and 1. When fn1 is closed, fn2 and cite1 follow it in the same paragraph. The
    // reference back to a inside fn2 gives a number as well and does not queue fn1 again, which is
    // what ends the cycle.
    EXPECT_EQ(nested, "<text:p text:style-name=\"Standard\">X<text:note text:id=\"fn1\" "
                      "text:note-class=\"footnote\"><text:note-body><text:p "
                      "text:style-name=\"Footnote\">See <text:span "
                      "text:style-name=\"Footnote_20_anchor\"><text:note-ref "
                      "text:note-class=\"footnote\" text:reference-format=\"text\" "
                      "text:ref-name=\"fn2\">2</text:note-ref></text:span> and <text:span "
                      "text:style-name=\"Footnote_20_anchor\"><text:note-ref "
                      "text:note-class=\"footnote\" text:reference-format=\"text\" "
                      "text:ref-name=\"fn1\">1</text:note-ref></text:span> and <text:span "
                      "text:style-name=\"Footnote_20_anchor\"><text:note-ref "
                      "text:note-class=\"endnote\" text:reference-format=\"text\" "
                      "text:ref-name=\"cite1\">1</text:note-ref></text:span>.</text:p>"
                      "</text:note-body></text:note><text:note text:id=\"fn2\" "
                      "text:note-class=\"footnote\"><text:note-body><text:p "
                      "text:style-name=\"Footnote\">B <text:span "
                      "text:style-name=\"Footnote_20_anchor\"><text:note-ref "
                      "text:note-class=\"footnote\" text:reference-format=\"text\" "
                      "text:ref-name=\"fn1\">1</text:note-ref></text:span>.</text:p>"
                      "</text:note-body></text:note><text:note text:id=\"cite1\" "
                      "text:note-class=\"endnote\"><text:note-body><text:p "
                      "text:style-name=\"Footnote\">Cit.</text:p></text:note-body></text:note>"
                      "</text:p>");

    // Without notes, the brackets are text.
    EXPECT_EQ(body("A[^n]\n\n[^n]: Note.\n", 0).find("text:note"), std::string::npos);
}

TEST(OpenDocumentBody, CriticMarkup) {
    // One of each of the five marks, with single spaces between them. A mark that leaves nothing
    // behind shows as two spaces in a row: accepting gives "a add", nothing for the deletion, then
    // "new", hence the double space between them. With either choice made, comments vanish and
    // highlighted text stays without its span.
    const char* note = "a {++add++} {--del--} {~~old~>new~~} {>>com<<} {==hi==}\n";
    struct Case {
        uint64_t extensions;
        std::string expected;
    } cases[] = {
        {EXT_CRITIC,
         "a <text:span text:style-name=\"Underline\">add</text:span> <text:span "
         "text:style-name=\"Strike\">del</text:span> <text:span text:style-name=\"Strike\">old"
         "</text:span><text:span text:style-name=\"Underline\">new</text:span> <text:span "
         "text:style-name=\"Comment\">com</text:span> <text:span "
         "text:style-name=\"Highlight\">hi</text:span>"},
        {EXT_CRITIC | EXT_CRITIC_ACCEPT, "a add  new  hi"},
        {EXT_CRITIC | EXT_CRITIC_REJECT, "a  del old  hi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body(note, c.extensions),
                  "<text:p text:style-name=\"Standard\">" + c.expected + "</text:p>")
            << c.extensions;
}

TEST(OpenDocumentBody, TableOfContentsByLevel) {
    // The number selects a single level and is no upper limit: with {{TOC:2}} the level 1 heading
    // One is left out as well as the level 3 heading Three.
    const char* note = "{{TOC:2}}\n\n# One\n\n## Two\n\n### Three\n\n## Four\n";
    const std::string only = body(note);
    EXPECT_NE(only.find("<text:p text:style-name=\"TOC_Item\"><text:a xlink:type=\"simple\" "
                        "xlink:href=\"#two\" text:style-name=\"Index_20_Link\" "
                        "text:visited-style-name=\"Index_20_Link\">Two <text:tab/>1</text:a>"
                        "</text:p>\n"),
              std::string::npos)
        << only;
    // body() has cut off the styles, so the name is counted in the entries alone and not where a
    // style might be defined.
    EXPECT_EQ(count(only, "TOC_Item"), 2u); // Two and Four
    const std::string all = body("{{TOC}}\n\n# One\n\n## Two\n\n### Three\n\n## Four\n");
    EXPECT_EQ(count(all, "TOC_Item"), 4u);
    EXPECT_NE(all.find("<text:table-of-content text:style-name=\"Sect1\" text:protected=\"true\" "
                       "text:name=\"Table of Contents1\">"),
              std::string::npos);
}

TEST(OpenDocumentBody, ImagesEscapeTheirReferencesAndSizes) {
    // An inline image, no width: 95%, no caption; its URL and sizes are note text.
    const std::string inline_image = body("See ![alt](a.png?x=1&y=\"2\") here.\n");
    EXPECT_NE(inline_image.find("svg:width=\"95%\">\n"), std::string::npos);
    EXPECT_NE(inline_image.find("<draw:image xlink:href=\"a.png?x=1&amp;y=&quot;2&quot;\""),
              std::string::npos)
        << inline_image;
    EXPECT_EQ(inline_image.find("Figure"), std::string::npos);

    // An image that stands alone in its paragraph becomes a figure with a caption, unlike the
    // inline one above. The height 20PX is written as 20pt, while a width with no unit the writer
    // knows is kept as it was given and escaped.
    const std::string sized = body("![Cap](p.png width=\"3<&>\" height=20PX)\n");
    EXPECT_NE(sized.find(" svg:width=\"3&lt;&amp;&gt;\">\n"), std::string::npos) << sized;
    EXPECT_NE(sized.find("svg:height=\"20pt\" svg:width=\"3&lt;&amp;&gt;\" "), std::string::npos);
    EXPECT_NE(sized.find("<text:p>Figure <text:sequence text:name=\"Figure\""), std::string::npos);
    EXPECT_NE(sized.find("</text:sequence>: Cap</text:p>"), std::string::npos);

    // A body on its own declares no namespaces, and xml_errors also reports undeclared prefixes.
    // The wrapping element binds the prefixes used by images to made-up names, so that only real
    // faults in the fragment are left to report.
    for (const std::string& b : {inline_image, sized})
        EXPECT_EQ(
            xml_errors("<r xmlns:text=\"t\" xmlns:draw=\"d\" xmlns:svg=\"s\" xmlns:style=\"y\" "
                       "xmlns:xlink=\"x\">" +
                       b + "</r>"),
            "");
}

TEST(OpenDocumentBody, UnknownTokensAreReportedAndTheRestIsWritten) {
    // No parse gives a line type inside a paragraph: a tree built by hand does.
    TreeBuilder b("one two three");
    TokenPtr root(
        b.tok(DOCUMENT, "one two three",
              {b.tok(BLOCK_PARA, "one two three",
                     {b.tok(TEXT, "one "), b.tok(LINE_PLAIN, "two"), b.tok(TEXT, " three")})}));
    // The writer reports through the engine state that hangs off the scratch pad. Reports are
    // collected here because no converter with its callback is involved.
    ScratchPadPtr pad(new scratch_pad);
    std::string messages;
    pad->engine_state->errors.context = &messages;
    pad->engine_state->errors.report = [](void* into, const char* m) {
        *static_cast<std::string*>(into) += m;
    };
    DStringPtr out = make_d_string();
    orv_export_opendocument(out.get(), b.source(), root.get(), pad.get());
    // Both neighbours keep their own space, so two spaces remain where the unknown token was left
    // out.
    EXPECT_EQ(d_string_view(out.get()), "<text:p text:style-name=\"Standard\">one  three</text:p>");
    // The report names the type and then dumps the token as start:length with its text: "two"
    // begins at offset 4 of "one two three" and is 3 bytes long.
    EXPECT_EQ(messages, "Unknown token type: " + std::to_string(LINE_PLAIN) + "\n* (" +
                            std::to_string(LINE_PLAIN) + ") 4:3\t'two'\n");
    // Unmatched note and image openers are text.
    EXPECT_EQ(body("Loose [^ and [? and ![ end\n", kNotes),
              "<text:p text:style-name=\"Standard\">Loose [^ and [? and ![ end</text:p>");
}

TEST(OpenDocumentBody, ATreeWrittenTwiceGivesTheSameBody) {
    // The note gathers constructs whose writing could leave traces in the tree or the engine: a
    // heading with a manual label, a code span with inner backticks, a table with a caption, a
    // footnote. The abbreviation is spelled out only on first use, so a use remembered from one
    // export would shorten it in the next.
    const char* note = "# H [lab]\n\n`` `a` `` and [l](u) and ![i](p.png) [^n] [>A] {++x++}\n\n"
                       "| a |\n|---|\n| b |\n\n[Cap][t]\n\n[^n]: N.\n\n[>A]: Alpha\n";
    DStringPtr text = make_d_string(note);
    OrvEnginePtr e(orv_engine_create_with_dstring(text.get(), kNotes | EXT_CRITIC));
    // Parsed once and then exported three times from the same tree, with HTML in between, so that
    // changes made by another writer would show in the second OpenDocument body too.
    orv_engine_parse_string(e.get());
    DStringPtr first = make_d_string(), second = make_d_string(), html = make_d_string();
    ASSERT_TRUE(orv_engine_export_token_tree(first.get(), e.get(), EXPORT_FODT));
    ASSERT_TRUE(orv_engine_export_token_tree(html.get(), e.get(), EXPORT_HTML));
    ASSERT_TRUE(orv_engine_export_token_tree(second.get(), e.get(), EXPORT_ODT));
    EXPECT_EQ(d_string_view(first.get()).substr(0, 40), d_string_view(second.get()).substr(0, 40));
    // The package form differs only in its image reference.
    std::string a(d_string_view(first.get())), b(d_string_view(second.get()));
    const size_t image = b.find("Pictures/");
    ASSERT_NE(image, std::string::npos);
    // A stored picture is named "Pictures/", 9 characters, and a UUID of 36. Replacing these 45
    // characters with the name from the note turns the package's reference into the flat
    // document's, after which the two bodies have to be equal.
    b.replace(image, 9 + 36, "p.png");
    EXPECT_EQ(a, b);
}

// ---- The flat document and the package

TEST(OpenDocumentDocument, FlatDocumentMetadataAfterTheStyles) {
    // Title and author have Dublin Core elements of their own; other keys become user-defined
    // fields under their lower-case names, with the value escaped and a tab turned into a space.
    // CSS and LaTeX Config are settings for other formats and must leave no trace.
    const std::string doc = convert("Title: Report\nAuthor: Ann\nProject: X & <Y>\nCSS: a.css\n"
                                    "LaTeX Config: x\nNote: a\tb\n\nText\n",
                                    0, EXPORT_FODT)
                                .text();
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
                        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n",
                        0),
              0u);
    EXPECT_NE(doc.find("\noffice:version=\"1.2\"\noffice:mimetype=\"application/"
                       "vnd.oasis.opendocument.text\">\n"),
              std::string::npos);
    const size_t styles = doc.find(" </office:master-styles>\n<office:meta>\n");
    ASSERT_NE(styles, std::string::npos);
    EXPECT_NE(doc.find("<office:meta>\n\t<dc:title>Report</dc:title>\n\t<dc:creator>Ann"
                       "</dc:creator>\n\t<meta:user-defined meta:name=\"project\">X &amp; "
                       "&lt;Y&gt;</meta:user-defined>\n\t<meta:user-defined meta:name=\"note\">"
                       "a b</meta:user-defined>\n</office:meta>\n<office:body>\n<office:text>\n"),
              std::string::npos)
        << doc.substr(styles);
    EXPECT_EQ(doc.find("a.css"), std::string::npos);
    EXPECT_EQ(doc.find("LaTeX"), std::string::npos);
    const std::string end = "\n</office:text>\n</office:body>\n</office:document>\n";
    // The size is tested first because the subtraction in the next line would wrap around for a
    // document shorter than the expected ending.
    EXPECT_TRUE(doc.size() > end.size() &&
                doc.compare(doc.size() - end.size(), end.size(), end) == 0);
    EXPECT_EQ(count(doc, "\nxmlns:"), 34u); // 35 declarations, the first beside the tag
    EXPECT_EQ(xml_errors(doc), "");
}

TEST(OpenDocumentPackage, MembersInOrderMimetypeStoredFirstAndManifest) {
    const Converted c = convert("Title: T\n\n# Head\n\nText\n", 0, EXPORT_ODT);
    ASSERT_TRUE(c.out.ok) << c.messages;
    EXPECT_EQ(c.messages, "");
    const std::string zip = c.text();
    // A zip local header has 30 fixed bytes, followed by the name. With the 8 letters of
    // "mimetype" and no extra field, the data starts at 38 and is the 39 characters of the media
    // type. Programs recognise the file type by these bytes at this fixed place, so the member
    // must come first, uncompressed and without an extra field.
    EXPECT_EQ(zip.substr(30, 8), "mimetype"); // the first local header's name
    EXPECT_EQ(zip.substr(38, 39), "application/vnd.oasis.opendocument.text"); // stored bytes
    const std::vector<Member> ms = members(zip);
    EXPECT_EQ(names(ms), (std::vector<std::string>{"mimetype", "meta.xml", "styles.xml",
                                                   "settings.xml", "META-INF/", "Pictures/",
                                                   "META-INF/manifest.xml", "content.xml"}));
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(ms.size(), 8u);
    EXPECT_TRUE(ms[0].stored);
    EXPECT_FALSE(ms[7].stored); // content is deflated
    // Without pictures the manifest does not mention the Pictures/ folder, although the archive
    // has the empty entry; the next test shows it declared once a picture is stored.
    EXPECT_EQ(find(ms, "META-INF/manifest.xml")->bytes,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
              "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
              "manifest:version=\"1.2\">\n"
              "\t<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
              "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
              "\t<manifest:file-entry manifest:full-path=\"content.xml\" "
              "manifest:media-type=\"text/xml\"/>\n"
              "\t<manifest:file-entry manifest:full-path=\"styles.xml\" "
              "manifest:media-type=\"text/xml\"/>\n"
              "\t<manifest:file-entry manifest:full-path=\"settings.xml\" "
              "manifest:media-type=\"text/xml\"/>\n"
              "\t<manifest:file-entry manifest:full-path=\"meta.xml\" "
              "manifest:media-type=\"text/xml\"/>\n\n</manifest:manifest>");
    for (const Member& m : ms) {
        // The comparison with the last four characters needs the length check before it, as the
        // subtraction would wrap for a shorter name.
        if (m.name.size() > 4 && m.name.compare(m.name.size() - 4, 4, ".xml") == 0) {
            EXPECT_EQ(xml_errors(m.bytes), "") << m.name;
        }
    }
    const std::string& content = find(ms, "content.xml")->bytes;
    EXPECT_NE(content.find("<office:body>\n<office:text>\n<text:h"), std::string::npos);
    EXPECT_NE(find(ms, "meta.xml")->bytes.find("\t<dc:title>T</dc:title>\n"), std::string::npos);
    // The library's own reader finds members without regard to case.
    DStringPtr read = make_d_string();
    // A result other than 0 means that the member was found and unpacked into the string.
    EXPECT_NE(unzip_file_from_data(zip.data(), zip.size(), "MIMETYPE", read.get()), 0);
    EXPECT_EQ(d_string_view(read.get()), "application/vnd.oasis.opendocument.text");
}

TEST(OpenDocumentPackage, PicturesStoredOnceDeclaredAndMissingOnesKeptOutside) {
    TempFolder dir;
    const std::string png = "\x89PNG\r\n\x1a\nnot really";
    dir.write("a.png", png);
    // One byte more than a.png, so the two files are different pictures and their members can be
    // told apart by content.
    dir.write("b.png", png + "b");
    const char* note = "![x](a.png) ![y](a.png) ![z](b.png) ![w](gone.png) ![v](/nowhere/v.png)\n";
    const Converted c = convert(note, 0, EXPORT_ODT, dir.path().string());
    ASSERT_TRUE(c.out.ok);
    EXPECT_EQ(c.messages, "Unable to store 'gone.png' in OpenDocument\n"
                          "Unable to store '/nowhere/v.png' in OpenDocument\n");
    const std::vector<Member> ms = members(c.text());
    // The 8 members of every package and 2 pictures: a.png is referenced twice but stored once,
    // and the two missing files add none.
    ASSERT_EQ(ms.size(), 10u);
    const std::string& manifest = find(ms, "META-INF/manifest.xml")->bytes;
    const std::string& content = find(ms, "content.xml")->bytes;
    EXPECT_EQ(count(manifest, "manifest:media-type=\"image/png\""), 2u);
    EXPECT_NE(manifest.find("full-path=\"Pictures/\" manifest:media-type=\"\""), std::string::npos);
    // Pictures follow the fixed members in the order in which the note first names them: index 8
    // is a.png with two references, index 9 is b.png with one, which makes the 3 counted below.
    for (size_t i = 8; i < 10; ++i) {
        ASSERT_EQ(ms[i].name.rfind("Pictures/", 0), 0u);
        EXPECT_EQ(ms[i].name.size(), 9u + 36u); // a UUID
        EXPECT_NE(manifest.find("full-path=\"" + ms[i].name + "\""), std::string::npos);
        EXPECT_EQ(count(content, "xlink:href=\"" + ms[i].name + "\""), i == 8 ? 2u : 1u);
    }
    EXPECT_EQ(ms[8].bytes, png);
    EXPECT_EQ(ms[9].bytes, png + "b");
    // Pictures not in the package are referenced where they are: a package that names
    // a member it lacks cannot be opened.
    EXPECT_NE(content.find("xlink:href=\"../gone.png\""), std::string::npos);
    EXPECT_NE(content.find("xlink:href=\"/nowhere/v.png\""), std::string::npos);
    EXPECT_EQ(count(content, "xlink:href=\"Pictures/"), 3u);

    // What is no regular file is refused before anything is read: a note naming
    // "/dev/zero" or a pipe must not read without end.
    const std::filesystem::path fifo = dir.path() / "pipe.png";
    // Nothing ever writes to this pipe, so merely opening it for reading would block the test: the
    // kind of file has to be known before it is opened.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nor is a picture of more than 64 MiB (a sparse file: nothing is written).
    ASSERT_EQ(truncate((dir.path() / "huge.png").c_str(), 0), -1);
    // truncate does not create files, and its failure above proves that the name was free; the
    // file therefore has to be made here before it can be extended.
    dir.write("huge.png", "");
    // 64 << 20 is 67108864, and one byte more is the smallest size over the limit.
    ASSERT_EQ(truncate((dir.path() / "huge.png").c_str(), (off_t{64} << 20) + 1), 0);
    const Converted devices = convert("![z](/dev/zero) ![p](pipe.png) ![d](.) ![h](huge.png)\n", 0,
                                      EXPORT_ODT, dir.path().string());
    ASSERT_TRUE(devices.out.ok);
    EXPECT_EQ(devices.messages, "Unable to store '/dev/zero' in OpenDocument\n"
                                "Unable to store 'pipe.png' in OpenDocument\n"
                                "Unable to store '.' in OpenDocument\n"
                                "Unable to store 'huge.png' in OpenDocument\n");
    EXPECT_EQ(members(devices.text()).size(), 8u);

    // Without a base folder every picture is reported and the package still made.
    const Converted none = convert("![x](a.png) ![y](b.png)\n", 0, EXPORT_ODT);
    ASSERT_TRUE(none.out.ok);
    EXPECT_EQ(none.messages, "Unable to store 'a.png' in OpenDocument\n"
                             "Unable to store 'b.png' in OpenDocument\n");
    EXPECT_EQ(members(none.text()).size(), 8u);
}

TEST(OpenDocumentPackage, WrittenToAFileWhole) {
    TempFolder dir;
    for (unsigned short format : {EXPORT_FODT, EXPORT_ODT}) {
        // Both formats are written to the same path, so the package replaces the flat document: an
        // output file not cut to its new length could keep bytes of the earlier one, and the size
        // would differ.
        const std::filesystem::path path = dir.path() / "out";
        orv_string_convert_to_file("# Head\n", 0, format, LANG_ENGLISH, nullptr, path.c_str());
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        const std::string made = convert("# Head\n", 0, format).text();
        if (format == EXPORT_FODT) {
            EXPECT_EQ(written, made);
            continue;
        }
        // A package's members carry the time they were made, which may tick between the
        // two conversions: the same size and the same members make the same package.
        EXPECT_EQ(written.size(), made.size());
        EXPECT_EQ(members(written), members(made));
    }
}

// ---- Well-formed XML

// The XML members of a conversion to both forms; empty when every one is well formed.
std::string errors_of(const std::string& note, uint64_t extensions) {
    // Problems of both forms are gathered into one text that says where each was found. Only a
    // failed conversion or an unreadable archive returns early, as there is nothing left to check
    // then.
    std::string errors;
    const Converted flat = convert(note, extensions, EXPORT_FODT);
    if (!flat.out.ok) return "flat: " + flat.out.message;
    const std::string flat_errors = xml_errors(flat.text());
    if (!flat_errors.empty()) errors += "flat: " + flat_errors + "\n";
    // Every token a parse gives has a rule: none is reported unknown (and left out).
    if (flat.messages.find("Unknown token type") != std::string::npos)
        errors += "flat: " + flat.messages;
    // The messages of the package are not looked at: this conversion has no base folder, so every
    // picture in a note is reported as not stored, which is no fault here. Unknown tokens were
    // already looked for in the flat form.
    const Converted package = convert(note, extensions, EXPORT_ODT);
    if (!package.out.ok) return errors + "package: " + package.out.message;
    const std::vector<Member> ms = members(package.text());
    // members() gives an empty list for an archive it cannot open, and a complete package has at
    // least its 8 fixed members.
    if (ms.size() < 8) return errors + "package: no archive";
    for (const Member& m : ms)
        if (m.name.size() > 4 && m.name.compare(m.name.size() - 4, 4, ".xml") == 0) {
            const std::string e = xml_errors(m.bytes);
            if (!e.empty()) errors += m.name + ": " + e + "\n";
        }
    return errors;
}

// The extensions that add syntax. Those that choose between readings, accepting changes or
// compatibility, are left out and tried separately below.
constexpr uint64_t kAllExtensions = EXT_NOTES | EXT_SMART | EXT_CRITIC;

TEST(OpenDocumentXml, HostileNotesStayWellFormed) {
    // Each row aims at another place where note text reaches the XML: metadata keys and values,
    // bytes that XML or UTF-8 forbids, link and image attributes, raw HTML, unclosed and crossing
    // marks, notes that refer to each other, uneven table rows, math and code, nested lists, and
    // escapes.
    const char* const notes[] = {
        "Title: a\tb & <c>\nAuthor: \"q\"\nKey\x01: v\x02\n\nText\n",
        "bytes \x01\x02\x0b\x0c\x1b\x7f \xff\xfe \xc3 \xe2\x82 \xed\xa0\x80 end\n",
        "[a](http://x/?a=1&b=<2> \"t\t\") ![i](p&q.png width=\"1&2\" height=\"<3>\")\n",
        "<a href=\"x\">html</a> <!-- comment & stuff --> <x@y.z>\n",
        "`unclosed *emph **strong [link(x)` and *a **b* c** and ^a ~b\n",
        "[^a] [^a]\n\n[^a]: See [^a] and [^b].\n\n[^b]: Back to [^a].\n",
        "{++a {--b++} c--} {~~x~>y {==z~~==}\n",
        "| a | b |\n|---|\n| 1 | 2 | 3 | 4 |\n\n[cap & <x>][l&m]\n",
        "# H &amp; <h> [lab&el]\n\n{{TOC}}\n\n## Two \t\n",
        "$$a<b$$ \\\\[x&y\\\\] $c\n\n```\n<code> & \"q\"\n```\n\n    \tindented <x>\n",
        "- a\n  - b\n    - c\n\n1. x\n\n   > quote\n\n2. y\n",
        "Term\n: def <x>\n\n: more\n",
        "\\<not\\> \\& \\\" \\\t x\n",
    };
    for (const char* note : notes) {
        // The list needs one element type for all its values, hence the explicit uint64_t around
        // the plain constants. Each note runs under four sets, and each run makes both the flat
        // document and the package.
        for (uint64_t ext : {uint64_t{0}, kAllExtensions, kAllExtensions | EXT_CRITIC_ACCEPT,
                             uint64_t{EXT_COMPATIBILITY}})
            EXPECT_EQ(errors_of(note, ext), "") << note << " ext " << ext;
    }
}

TEST(OpenDocumentXml, EveryCorpusNoteIsWellFormedInBothForms) {
    // A copy that the test can extend; it also holds the project's own notes, so there is
    // something to check when no corpus is present.
    auto notes = test_notes();
    // The note of every feature the writer has, which the conformance script also uses.
    notes.push_back(std::filesystem::path(ZEPHNOTE_SOURCE_DIR) / "processor" / "tests" /
                    "opendocument" / "features.md");
    size_t checked = 0;
    for (const auto& path : notes) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(errors_of(text.str(), kAllExtensions), "") << path;
        ++checked;
    }
    // This comes after the loop, so the own notes have been checked by now. Skipping only marks
    // that the corpus was absent: a failure already recorded still fails the test.
    if (corpus_notes().empty()) GTEST_SKIP() << kNoCorpusSkip << " (" << checked << " own notes)";
}

} // namespace
