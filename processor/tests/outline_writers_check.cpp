// SPDX-License-Identifier: MIT
// OPML and ITMZ writers: outlines that nest as the headers do, notes that carry the
// Markdown between them, well-formed XML whatever the note holds, and the round
// trips back through the readers.
#include "processor/converter.h"
#include "processor/orvelle.h"
#include "processor/tests/package_fixture.h"
#include "processor/tests/zip_listing.h"
#include "processor/writer_outline.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace package_test;

// Converts a note and returns its OPML for exact comparison. The checks are EXPECT and not ASSERT
// because GoogleTest's fatal assertions need a function returning void; a failed check is recorded
// and the caller still gets whatever was produced.
std::string opml(const std::string& note, uint64_t extensions = 0) {
    const Converted c = convert(note, extensions, EXPORT_OPML);
    EXPECT_EQ(c.err, "");
    EXPECT_TRUE(well_formed_xml(c.bytes)) << c.bytes;
    // Data ends with the line end every text export gets.
    return c.bytes.substr(0, c.bytes.size() - 1);
}

// Returns the XML inside the map's archive, after checking that mapdata.xml is its one and only
// entry. Unlike opml(), nothing is trimmed from the end, since the bytes are a zip archive and the
// XML is read out of it by name.
std::string map_of(const std::string& note) {
    const Converted c = convert(note, 0, EXPORT_ITMZ);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(zip_names(c.bytes), std::vector<std::string>{"mapdata.xml"});
    const std::string xml = zip_member(c.bytes, "mapdata.xml");
    EXPECT_TRUE(well_formed_xml(xml)) << xml;
    return xml;
}

// The map with every identifier written as "ID", after checking that each is a fresh
// version-4 UUID.
std::string without_ids(const std::string& xml, std::set<std::string>* seen = nullptr) {
    // The fixed 4 that opens the third group is the UUID version, and the 8, 9, a or b that opens
    // the fourth is its variant. Only lower-case digits match, so an identifier in any other form
    // stays in the text and fails the caller's comparison with "ID".
    const std::regex id("uuid=\"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                        "[0-9a-f]{12})\"");
    // Without a set from the caller, identifiers need only differ within this one text. With one,
    // they collect in it over several calls, so a repeat between two maps is caught as well.
    std::set<std::string> own;
    std::set<std::string>& ids = seen ? *seen : own;
    // The iterator keeps a pointer to the expression, so the expression has to be a named object
    // that outlives the loop. The second part of insert's result is false when the identifier was
    // already in the set.
    for (std::sregex_iterator m(xml.begin(), xml.end(), id), end; m != end; ++m)
        EXPECT_TRUE(ids.insert((*m)[1]).second) << "repeated identifier " << (*m)[1];
    // A UUID is 32 digits and 4 hyphens, 36 characters, so this finds any value that is empty or
    // cut short. A value of full length in the wrong form is left for the caller's comparison to
    // show.
    EXPECT_EQ(std::regex_search(xml, std::regex("uuid=\"[^\"]{0,35}\"")), false);
    return std::regex_replace(xml, id, "uuid=\"ID\"");
}

// Shared by both writers and the round trips. The title's ampersand and the tag in the
// introduction need escaping, Two nests in One, and Three has to close both. The text ends without
// a blank line, so the last note ends in one line break where the others end in two.
const std::string kNote = "title: My & Note\n"
                          "author: Ann\n"
                          "\n"
                          "Intro <b> text.\n"
                          "\n"
                          "# One\n"
                          "\n"
                          "Body one.\n"
                          "\n"
                          "## Two\n"
                          "\n"
                          "Body two.\n"
                          "\n"
                          "# Three\n"
                          "\n"
                          "Last.\n";

TEST(OpmlWriter, HeadersBecomeNestedOutlinesWithTheirTextAsNotes) {
    // A note is the raw text from the line after its header up to the next header: for One that is
    // the blank line, "Body one." with its line end, and another blank line, hence one break
    // before and two after. The preamble likewise starts with the blank line that ends the
    // metadata. The title appears twice, in the head and again among the metadata.
    EXPECT_EQ(opml(kNote), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<opml version=\"1.0\">\n"
                           "<head><title>My &amp; Note</title></head>\n"
                           "<body>\n"
                           "<outline text=\"&gt;&gt;Preamble&lt;&lt;\" "
                           "_note=\"&#10;Intro &lt;b&gt; text.&#10;&#10;\"></outline>\n"
                           "<outline text=\"One\" _note=\"&#10;Body one.&#10;&#10;\">"
                           "<outline text=\"Two\" _note=\"&#10;Body two.&#10;&#10;\"></outline>\n"
                           "</outline>\n"
                           "<outline text=\"Three\" _note=\"&#10;Last.&#10;\"></outline>\n"
                           "<outline text=\"&gt;&gt;Metadata&lt;&lt;\">\n"
                           "<outline text=\"title\" _note=\"My &amp; Note\"/>\n"
                           "<outline text=\"author\" _note=\"Ann\"/>\n"
                           "</outline>\n"
                           "</body>\n"
                           "</opml>\n");
}

TEST(OpmlWriter, Outlines) {
    // No case here sets a title, so the expected start has no head element; a case with one would
    // not fit this frame.
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\">\n"
                             "<body>\n";
    const std::string foot = "</body>\n</opml>\n";
    // Each body is only what stands between the body tags. In the skipped-level case the H2 closes
    // B but stays inside A, and A is closed at the end of the document. A lone blank line after
    // metadata still makes a preamble, whose note is one line break.
    struct {
        const char* note;
        const char* body;
    } cases[] = {
        // Without headers the whole text is the preamble's note.
        {"Just text.\n\nMore.\n",
         "<outline text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"Just text.&#10;&#10;More.&#10;\">"
         "</outline>\n"},
        // A note that starts with a header has no preamble.
        {"# A\nx\n", "<outline text=\"A\" _note=\"x&#10;\"></outline>\n"},
        // A skipped level nests directly; a later H2 closes only the H3.
        {"# A\n### B\n## C\n",
         "<outline text=\"A\" _note=\"\"><outline text=\"B\" _note=\"\"></outline>\n"
         "<outline text=\"C\" _note=\"\"></outline>\n</outline>\n"},
        // Setext headers: the text without its underline; the note after it.
        {"A\n===\n\nB\n---\nb\n",
         "<outline text=\"A\" _note=\"&#10;\"><outline text=\"B\" _note=\"b&#10;\"></outline>\n"
         "</outline>\n"},
        // Everything an attribute cannot hold as it is.
        {"# a\t\"b\" 'c' & <d> #\r\nn\t\"'&<>\r\n",
         "<outline text=\"a&#9;&quot;b&quot; &apos;c&apos; &amp; &lt;d&gt;\" "
         "_note=\"n&#9;&quot;&apos;&amp;&lt;&gt;&#13;&#10;\"></outline>\n"},
        // Trailing blanks of a header's text go, even those that make a line break.
        {"# A  \n", "<outline text=\"A\" _note=\"\"></outline>\n"},
        {"# A \t\n", "<outline text=\"A\" _note=\"\"></outline>\n"},
        // Only the document's own headers are outlines.
        {"> # Quoted\n\n# Real\n",
         "<outline text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"&gt; # Quoted&#10;&#10;\"></outline>\n"
         "<outline text=\"Real\" _note=\"\"></outline>\n"},
        // Metadata without a title: no head, but the metadata outline.
        {"author: Ann\n\n# A\n",
         "<outline text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"&#10;\"></outline>\n"
         "<outline text=\"A\" _note=\"\"></outline>\n"
         "<outline text=\"&gt;&gt;Metadata&lt;&lt;\">\n<outline text=\"author\" _note=\"Ann\"/>\n"
         "</outline>\n"},
        // An empty note is one empty block: an empty preamble.
        {"", "<outline text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"\"></outline>\n"},
    };
    // The note is printed on failure, as it is the only thing that tells the cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(opml(c.note), head + c.body + foot) << c.note;
}

TEST(OpmlWriter, WhatXmlCannotHoldBecomesAReplacementCharacter) {
    // Control characters, invalid UTF-8 and a character XML forbids, each of their
    // bytes replaced.
    const std::string note = "# A\x01"
                             "B\n\xff\xc3( \xef\xbf\xbf ok \xc3\xa9 \xf0\x9f\x8c\xb1\n";
    const std::string out = opml(note);
    // The count is per byte: one replacement for \x01, two for \xff and the \xc3 that no
    // continuation byte follows, and three for the three bytes of U+FFFF. The parenthesis after
    // \xc3 is kept, as are the valid two-byte and four-byte characters. The literals are split
    // before "B" because B is a hex digit and would be read as part of the escape.
    EXPECT_NE(out.find("<outline text=\"A\xEF\xBF\xBD"
                       "B\" _note=\"\xEF\xBF\xBD\xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
                       "ok \xc3\xa9 "
                       "\xf0\x9f\x8c\xb1&#10;\">"),
              std::string::npos)
        << out;
}

TEST(ItmzWriter, AMapIsOneZippedDocumentOfTopicsWithFreshIdentifiers) {
    std::set<std::string> ids;
    const std::string map = map_of(kNote);
    // The comparison is exact down to spacing: topics made from headers have two spaces after the
    // identifier, the others one. One root topic holds all the rest and takes the note's title as
    // its text.
    EXPECT_EQ(without_ids(map, &ids),
              "<iThoughts>\n"
              "<topic uuid=\"ID\" text=\"My &amp; Note\">\n"
              "<topic uuid=\"ID\" text=\"&gt;&gt;Preamble&lt;&lt;\" "
              "note=\"&#10;Intro &lt;b&gt; text.&#10;&#10;\"></topic>\n"
              "<topic uuid=\"ID\"  text=\"One\" note=\"&#10;Body one.&#10;&#10;\">"
              "<topic uuid=\"ID\"  text=\"Two\" note=\"&#10;Body two.&#10;&#10;\"></topic>\n"
              "</topic>\n"
              "<topic uuid=\"ID\"  text=\"Three\" note=\"&#10;Last.&#10;\"></topic>\n"
              "<topic uuid=\"ID\" text=\"&gt;&gt;Metadata&lt;&lt;\">\n"
              "<topic uuid=\"ID\" text=\"title\" note=\"My &amp; Note\"/>\n"
              "<topic uuid=\"ID\" text=\"author\" note=\"Ann\"/>\n"
              "</topic>\n"
              "</topic></iThoughts>\n");
    // The set already holds the first map's identifiers, so any that came back for the same note
    // would fail the insertion. The eight are the root, the preamble, One, Two, Three, the
    // metadata topic and its two entries.
    without_ids(map_of(kNote), &ids); // every map has identifiers of its own
    EXPECT_EQ(ids.size(), 16u);       // eight topics a map
}

TEST(ItmzWriter, Topics) {
    struct {
        const char* note;
        const char* topics;
    } cases[] = {
        // No metadata: an empty root text and no metadata topic.
        {"# A\n## B\n# C\n",
         "<topic uuid=\"ID\"  text=\"A\" note=\"\"><topic uuid=\"ID\"  text=\"B\" note=\"\">"
         "</topic>\n</topic>\n<topic uuid=\"ID\"  text=\"C\" note=\"\"></topic>\n"},
        // A setext header's text keeps its own line end, without the underline.
        {"A\nB\n---\n\nx\n",
         "<topic uuid=\"ID\"  text=\"A&#10;B\" note=\"&#10;x&#10;\"></topic>\n"},
        {"Text first.\n\n# A\n",
         "<topic uuid=\"ID\" text=\"&gt;&gt;Preamble&lt;&lt;\" note=\"Text first.&#10;&#10;\">"
         "</topic>\n<topic uuid=\"ID\"  text=\"A\" note=\"\"></topic>\n"},
    };
    // The frame holds a root topic with empty text, so a case that set a title would not fit it.
    for (const auto& c : cases)
        EXPECT_EQ(without_ids(map_of(c.note)),
                  std::string("<iThoughts>\n<topic uuid=\"ID\" text=\"\">\n") + c.topics +
                      "</topic></iThoughts>\n")
            << c.note;
}

// The note through a writer and back through its reader.
const char* const kNoteBack = "title:\tMy & Note  \n"
                              "author:\tAnn  \n"
                              "\n"
                              "Intro <b> text.\n"
                              "\n"
                              "# One #\n"
                              "\n"
                              "Body one.\n"
                              "\n"
                              "## Two ##\n"
                              "\n"
                              "Body two.\n"
                              "\n"
                              "# Three #\n"
                              "\n"
                              "Last.\n";

// What comes back is the reader's own spelling of the note, not kNote byte for byte: metadata gets
// a tab after the colon and two trailing spaces, and headers get closing hashes. The preamble and
// metadata outlines turn back into plain text and a metadata block, without their marker names.
TEST(OutlineRoundTrip, OpmlGivesTheNoteBack) {
    DStringPtr outline = make_d_string(opml(kNote).c_str());
    // Standard error is captured around the reader alone, so that a conversion which succeeds but
    // prints a complaint fails too.
    testing::internal::CaptureStderr();
    DStringPtr back(orv_d_string_convert_opml_to_text(outline.get()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(back);
    EXPECT_EQ(d_string_view(back.get()), kNoteBack);
    // The Markdown read back gives the same outline again.
    EXPECT_EQ(opml(kNoteBack).find("<outline text=\"One\""),
              opml(kNote).find("<outline text=\"One\""));
}

TEST(OutlineRoundTrip, ItmzGivesTheNoteBackThroughEveryFaceWithALength) {
    const Converted map = convert(kNote, 0, EXPORT_ITMZ);
    DStringPtr bytes = make_d_string();
    // The archive is appended with an explicit length because it contains zero bytes, at which a C
    // string would end.
    d_string_append_c_array(bytes.get(), map.bytes.data(), map.bytes.size());
    testing::internal::CaptureStderr();
    DStringPtr back(orv_d_string_convert_itmz_to_text(bytes.get()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(back);
    EXPECT_EQ(d_string_view(back.get()), kNoteBack);

    orv::Converter converter;
    // The same bytes go in as source, marked as a map by the extension flag. Exporting the source
    // shows the Markdown the reader made of them, and the HTML below shows that this Markdown is
    // then parsed like any other note.
    const orv::Output source = converter.convert(map.bytes, EXT_SOURCE_ITMZ, EXPORT_ORV_SOURCE);
    EXPECT_TRUE(source.ok) << source.message;
    EXPECT_EQ(source.text(), kNoteBack);
    const Converted html = convert(map.bytes, EXT_SOURCE_ITMZ, EXPORT_HTML);
    EXPECT_NE(html.bytes.find("<h2 id=\"two\">Two</h2>"), std::string::npos) << html.bytes;
}

TEST(OutlineRoundTrip, StringFormsCannotCarryAMapAndSaySo) {
    const Converted map = convert(kNote, 0, EXPORT_ITMZ);
    const std::string message = "ITMZ data cannot be passed as a NUL-terminated string; use ";
    // One capture spans all three calls, so the comparison at the end also checks that each
    // complains once and in order, naming its own counterpart that takes a length.
    testing::internal::CaptureStderr();
    CStringPtr text(orv_string_convert(map.bytes.c_str(), EXT_SOURCE_ITMZ, EXPORT_HTML, 0));
    EXPECT_EQ(text, nullptr);
    DStringPtr data(
        orv_string_convert_to_data(map.bytes.c_str(), EXT_SOURCE_ITMZ, EXPORT_HTML, 0, nullptr));
    EXPECT_EQ(data, nullptr);
    TempFolder folder;
    const std::string path = folder.path("out.html");
    orv_string_convert_to_file(map.bytes.c_str(), EXT_SOURCE_ITMZ, EXPORT_HTML, 0, nullptr,
                               path.c_str());
    // This form returns nothing, so the absence of the file is what shows that the conversion was
    // refused.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              message + "orv_d_string_convert.\n" + message + "orv_d_string_convert_to_data.\n" +
                  message + "orv_d_string_convert_to_file.\n");
}

TEST(OutlineRoundTrip, AMalformedOutlineLeavesTheSourceAndSaysWhy) {
    std::string cut = opml(kNote);
    // Only the closing root tag and what follows it go, which leaves the outlines complete but the
    // XML unfinished. If the tag were not found, erase would throw and end the test.
    cut.erase(cut.find("</opml>"));
    DStringPtr outline = make_d_string(cut.c_str());
    testing::internal::CaptureStderr();
    DStringPtr back(orv_d_string_convert_opml_to_text(outline.get()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(back, nullptr);
    // The reader must not have altered its input, since the caller still owns it after a failure.
    EXPECT_EQ(d_string_view(outline.get()), cut);
    EXPECT_NE(err.find("Parser failed to successfully parse.\n"), std::string::npos) << err;
}

TEST(ItmzWriter, AMapFileIsTheArchive) {
    TempFolder folder;
    const std::string path = folder.path("note.itmz");
    testing::internal::CaptureStderr();
    orv_string_convert_to_file(kNote.c_str(), 0, EXPORT_ITMZ, LANG_ENGLISH, nullptr, path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Binary mode keeps the archive's bytes as they are on platforms that translate line ends in
    // text mode.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as the declaration
    // of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(zip_names(bytes), std::vector<std::string>{"mapdata.xml"});
}

TEST(ItmzWriter, StandalonePieces) {
    DStringPtr style(itmz_style());
    EXPECT_TRUE(well_formed_xml(d_string_view(style.get())));
    EXPECT_NE(std::string(d_string_view(style.get()))
                  .find("inheritColor=\"1\"  calloutFont=\"HelveticaNeue | Helvetica Neue |  | \""),
              std::string::npos);
    DStringPtr id = make_d_string();
    print_uuid_itmz(id.get());
    // The printed attribute ends with a space, so that another attribute can follow directly.
    EXPECT_EQ(without_ids(std::string(d_string_view(id.get()))), "uuid=\"ID\" ");
}

} // namespace
