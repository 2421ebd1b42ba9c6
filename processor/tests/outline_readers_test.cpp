// SPDX-License-Identifier: MIT
// OPML outlines and ITMZ maps read back into Markdown, through the public entry
// points and the engine.
#include "processor/converter.h"
#include "processor/orvelle.h"
#include "processor/zip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a conversion gave. `ok` records only that the converter returned a non-null string, so an
// empty result still counts as success. `err` is what was printed to stderr during that one call.
// On failure `text` depends on the helper: `opml` puts the unchanged source there, `itmz` an empty
// string.
struct Result {
    bool ok;
    std::string text; // the Markdown, or the source as the engine kept it
    std::string err;
};

// Runs the OPML converter on a copy of `xml` with stderr captured around the call. Googletest
// allows one stderr capture at a time, so each capture has to be collected before this helper is
// called again. The input passes through `c_str()` and so ends at the first NUL, which is why zip
// bytes go through `itmz` instead.
Result opml(const std::string& xml) {
    DStringPtr d = make_d_string(xml.c_str());
    testing::internal::CaptureStderr();
    DStringPtr md(orv_d_string_convert_opml_to_text(d.get()));
    // Braced initialisers are evaluated left to right. With a null `md` the text is read from `d`,
    // so a failed conversion shows what became of the source.
    Result r{md != nullptr, std::string(d_string_view(md ? md.get() : d.get())),
             testing::internal::GetCapturedStderr()};
    EXPECT_EQ(d_string_view(d.get()), xml); // the caller's text is given back
    return r;
}

// Supplies the smallest frame the reader accepts, with no head or XML declaration. Cases about the
// frame itself spell out their own document.
std::string body(const std::string& outlines) {
    return "<opml version=\"1.0\"><body>" + outlines + "</body></opml>";
}

// Builds an archive in memory with `map` as its single member. The default name is the one the
// reader looks for; passing another name makes an archive whose map can't be found. The result is
// binary and may hold NUL bytes, so its length has to travel with it.
std::string zipped(const std::string& map, const char* name = "mapdata.xml") {
    zip_archive archive;
    zip_new_archive(&archive);
    EXPECT_TRUE(zip_add_member(&archive, name, map.data(), map.size(), kZipLevelBest));
    DStringPtr out = make_d_string();
    EXPECT_TRUE(zip_finalize_archive(&archive, out.get()));
    return std::string(d_string_view(out.get()));
}

// The ITMZ counterpart of `opml`. The bytes are appended by length because an archive can contain
// NULs. Failure leaves `text` empty, so tests must check `ok` to tell a failed read from a map
// with no topics.
Result itmz(const std::string& bytes) {
    DStringPtr d = make_d_string();
    d_string_append_c_array(d.get(), bytes.data(), bytes.size());
    testing::internal::CaptureStderr();
    DStringPtr md(orv_d_string_convert_itmz_to_text(d.get()));
    Result r{md != nullptr, md ? std::string(d_string_view(md.get())) : "",
             testing::internal::GetCapturedStderr()};
    EXPECT_EQ(d_string_view(d.get()), bytes);
    return r;
}

// The metadata outline stands last here but must come first in the Markdown, so a reader that
// simply wrote tags in document order would fail. The notes carry their own line breaks as
// `&#10;`, and the title in the head repeats the metadata title, which must appear only once.
const char* const kNoteOpml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<opml version=\"1.0\">\n"
    "<head><title>My &amp; Note</title></head>\n"
    "<body>\n"
    "<outline text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"Intro &lt;b&gt; text.&#10;&#10;\">"
    "</outline>\n"
    "<outline text=\"One\" _note=\"&#10;Body one.&#10;&#10;\"><outline text=\"Two\" "
    "_note=\"&#10;Body two.&#10;&#10;\"></outline>\n"
    "</outline>\n"
    "<outline text=\"Three\" _note=\"&#10;Last.&#10;\"></outline>\n"
    "<outline text=\"&gt;&gt;Metadata&lt;&lt;\">\n"
    "<outline text=\"title\" _note=\"My &amp; Note\"/>\n"
    "<outline text=\"author\" _note=\"Ann\"/>\n"
    "</outline>\n"
    "</body>\n"
    "</opml>\n";

// Each metadata line is key, colon, tab, value and two spaces. The blank line under a header comes
// from the `&#10;` that opens the note. A note already ending in a newline gains no other, while
// one such as "n" in the `Outlines` test does.
const char* const kNoteMarkdown = "title:\tMy & Note  \n"
                                  "author:\tAnn  \n"
                                  "Intro <b> text.\n\n"
                                  "# One #\n\nBody one.\n\n"
                                  "## Two ##\n\nBody two.\n\n"
                                  "# Three #\n\nLast.\n";

TEST(OpmlReader, ANoteWithMetadataPreambleAndNestedHeadersComesBack) {
    const Result r = opml(kNoteOpml);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, kNoteMarkdown);
    EXPECT_EQ(r.err, "");
}

// Pins how one outline becomes a header. Text containing a line break can't sit between hashes, so
// it is underlined with six `=` at level one or six `-` at level two, whatever its length. A
// missing text attribute gives no header at all, but an empty one gives "#  #". References outside
// the fixed set, such as `&nbsp;` and `&#65;`, stay as written.
TEST(OpmlReader, Outlines) {
    struct {
        const char* outlines;
        const char* markdown;
    } cases[] = {
        {"<outline text=\"A&#10;B\"/>", "A\nB\n======\n"},
        {"<outline text=\"P\"><outline text=\"A&#13;B\" _note=\"n\"/></outline>",
         "# P #\nA\rB\n------\nn\n"},
        {"<outline _note=\"only the note\"/>", "only the note\n"},
        {"<outline TEXT='a &amp; b&#9;c' _NOTE=\"&lt;x&gt; &nbsp; &#65;\"/>",
         "# a & b\tc #\n<x> &nbsp; &#65;\n"},
        {"<outline text=\"\"></outline>", "#  #\n"},
        {"text <foo bar=\"1\"/><!-- a comment --><outline text=\"H\"/>", "# H #\n"},
        {"<outline text=\"A\"><outline text=\"B\"><outline text=\"C\"/></outline></outline>"
         "<outline text=\"D\"/>",
         "# A #\n## B ##\n### C ###\n# D #\n"},
    };
    for (const auto& c : cases) {
        const Result r = opml(body(c.outlines));
        EXPECT_TRUE(r.ok) << c.outlines << r.err;
        EXPECT_EQ(r.text, c.markdown) << c.outlines;
    }
}

// The opening `OPML` and closing `opml` differ in case and must still match. The title in the head
// must not leak into the Markdown, and blank lines after the closing tag are no syntax error.
TEST(OpmlReader, DeclarationsOtherElementsAndTrailingSpaceDoNotMatter) {
    const Result r = opml("<?xml version=\"1.0\"?>\n<OPML version=\"2.0\">\n <head>\n"
                          "<title>ignored</title><dateCreated>x</dateCreated></head>\n"
                          "<body>\n  <outline text=\"H\"/>\n</body>\n</opml>\n\n");
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.text, "# H #\n");
}

// A metadata outline with nothing inside is refused here, whereas the ITMZ reader accepts an empty
// metadata topic.
TEST(OpmlReader, MalformedOutlinesLeaveTheSourceAndSayWhy) {
    const char* const kFailed = "Parser failed to successfully parse.\n";
    struct {
        std::string xml;
    } cases[] = {
        {"<opml><body><outline text=\"a\"/></body>"}, // no "</opml>"
        {body("<outline text=\"&gt;&gt;Metadata&lt;&lt;\"></outline>")},
        {body("<outline text=\"a\">")},
        {"plain Markdown, no outline at all"},
        {""},
    };
    for (const auto& c : cases) {
        const Result r = opml(c.xml);
        EXPECT_FALSE(r.ok) << c.xml;
        EXPECT_EQ(r.text, c.xml);
        // Searched for rather than compared whole, because a syntax error message may be printed
        // as well, as the check after the loop shows for an unclosed outline.
        EXPECT_NE(r.err.find(kFailed), std::string::npos) << c.xml << r.err;
    }
    EXPECT_NE(opml(body("<outline text=\"a\">")).err.find("Parser syntax error.\n"),
              std::string::npos);
}

// A syntax error the parser recovers from still yields Markdown, so `ok` is true while stderr
// holds exactly one message. In the first case the preamble itself counts as a level, so its child
// "a" comes out at level two.
TEST(OpmlReader, TagsTheGrammarThrowsAwayAreReportedAndStillCounted) {
    struct {
        std::string xml;
        const char* markdown;
    } cases[] = {
        // A preamble outline with a child: the child is dropped by the parse, yet the
        // conversion walks every tag.
        {body("<outline text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"x\"><outline text=\"a\"/>"
              "</outline>"),
         "x\n## a ##\n"},
        // Nothing may follow "</opml>".
        {body("<outline text=\"a\"/>") + "<opml></opml>", "# a #\n"},
        // An unbalanced close lowers the depth below zero: a header without hashes.
        {body("<outline text=\"a\"/></outline></outline><outline text=\"b\"/>"), "# a #\n b \n"},
    };
    for (const auto& c : cases) {
        const Result r = opml(c.xml);
        EXPECT_TRUE(r.ok) << c.xml;
        EXPECT_EQ(r.text, c.markdown) << c.xml;
        EXPECT_EQ(r.err, "Parser syntax error.\n") << c.xml;
    }
}

TEST(OpmlReader, HostileOutlines) {
    // Nesting deeper than the parser's stack is refused, not followed.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<outline text=\"x\">";
    for (int i = 0; i < 5000; ++i) deep += "</outline>";
    EXPECT_FALSE(opml(body(deep)).ok);
    // Nesting within it is read at every level.
    std::string nested, expected;
    // Level `i` expects `i` hashes on both sides, so level 40 has forty: the reader doesn't stop
    // at Markdown's six header levels.
    for (int i = 1; i <= 40; ++i) {
        nested += "<outline text=\"x\">";
        expected += std::string(i, '#') + " x " + std::string(i, '#') + "\n";
    }
    // Turns the innermost `<outline text="x">` into a self-closing tag, leaving 39 outlines open
    // for the loop below to close.
    nested.pop_back();
    nested += "/>";
    for (int i = 1; i < 40; ++i) nested += "</outline>";
    Result r = opml(body(nested));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.text, expected);
    // A huge attribute is read whole.
    const std::string big(4 << 20, 'w');
    r = opml(body("<outline text=\"" + big + "\"/>"));
    EXPECT_EQ(r.text, "# " + big + " #\n");
    // A declared entity is never expanded; neither is any reference not in the fixed set.
    r = opml("<!DOCTYPE opml [<!ENTITY boom \"BOOM BOOM\">]>" +
             body("<outline text=\"&boom;&#x41;\"/>"));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.text, "# &boom;&#x41; #\n");
    // Unfinished tags by the hundred thousand are passed over in one pass.
    std::string unfinished;
    // Each fragment is 48 characters and stops inside an open quote, making about 4.8 million
    // characters in all. Rescanning the remainder for every fragment would show up as a very long
    // run, not as a failed check.
    for (int i = 0; i < 100000; ++i) unfinished += "<outline text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"";
    r = opml(body(unfinished + "<outline text=\"end\"/>"));
    EXPECT_EQ(r.text, "# end #\n");
}

// Covers both routes through the engine: the converter asked for Markdown source as its output,
// and a bare engine whose `source` is replaced by the Markdown during parsing.
TEST(OpmlReader, TheEngineReadsOpmlBeforeItParses) {
    orv::Converter converter;
    const orv::Output md = converter.convert(kNoteOpml, EXT_SOURCE_OPML, EXPORT_ORV_SOURCE);
    EXPECT_TRUE(md.ok) << md.message;
    EXPECT_EQ(md.text(), kNoteMarkdown);
    // The temporary string behind `c_str()` is gone when this statement ends, yet parsing happens
    // afterwards, so the test relies on the engine having its own copy.
    OrvEnginePtr e(orv_engine_create_with_string(body("<outline text=\"H\"/>").c_str(),
                                                 EXT_SOURCE_OPML));
    orv_engine_parse_string(e.get());
    ASSERT_NE(e->root, nullptr);
    EXPECT_EQ(d_string_view(e->source), "# H #\n");
    // Frees the source by hand while `e` is still alive, so nothing after this may read
    // `e->source`.
    d_string_free(e->source, true);
}

// The first central topic gives neither header nor note; its children start at level one. The
// second central topic and the relationships must leave no trace, nor must attributes such as
// `uuid`, `position` and `color`. As in the OPML note, metadata comes late in the source and first
// in the result.
const char* const kMap =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<iThoughts version=\"5.0\"><topics>\n"
    "<topic uuid=\"r\" text=\"My Title\" note=\"never read\">\n"
    "<topic uuid=\"a\" text=\"&gt;&gt;Preamble&lt;&lt;\" note=\"Intro.\"></topic>\n"
    "<topic uuid=\"b\" text=\"One\" note=\"Body &amp; one.\"><topic uuid=\"c\" "
    "text=\"Two&#10;lines\" note=\"x\"/><topic uuid=\"d\" text=\"Three\"><topic text=\"Four\"/>"
    "</topic></topic>\n"
    "<topic text=\"Five&#10;\"/>"
    "<topic position=\"{1, 2}\" text=\"&gt;&gt;Metadata&lt;&lt;\" color=\"ff0000\">"
    "<topic text=\"title\" note=\"My Title\"/></topic>\n"
    "</topic>\n"
    "<topic text=\"second central\"/>\n"
    "</topics><relationships>text <relationship b1=\"a\"/></relationships></iThoughts>";

// "Five" has a blank line before its underline because its text ends in a newline and the header
// adds another. "Two" and "lines" get dashes, being one level deeper.
const char* const kMapMarkdown = "title:\tMy Title  \n"
                                 "Intro.\n"
                                 "# One #\nBody & one.\n"
                                 "Two\nlines\n------\nx\n"
                                 "## Three ##\n### Four ###\n"
                                 "Five\n\n======\n";

// The second archive names its member in capitals, so the lookup must ignore case.
TEST(ItmzReader, AMapComesBackAsHeadersUnderItsCentralTopic) {
    const Result r = itmz(zipped(kMap));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.text, kMapMarkdown);
    EXPECT_EQ(itmz(zipped(kMap, "MAPDATA.XML")).text, kMapMarkdown);
    // Through the engine's face, which takes bytes.
    orv::Converter converter;
    const orv::Output md = converter.convert(zipped(kMap), EXT_SOURCE_ITMZ, EXPORT_ORV_SOURCE);
    EXPECT_TRUE(md.ok) << md.message;
    EXPECT_EQ(md.text(), kMapMarkdown);
}

TEST(ItmzReader, Topics) {
    struct {
        const char* map;
        const char* markdown;
    } cases[] = {
        // Topics straight inside the map, no relationships.
        {"<iThoughts><topic text=\"c\"><topic text=\"a\"/></topic></iThoughts>", "# a #\n"},
        // A ">" in a quoted value ends a plain topic tag; the scan goes on after it,
        // while the attributes are read from the tag's start.
        {"<iThoughts><topic text=\"c\"><topic note=\"x>y\" text=\"a\"></topic></topic></iThoughts>",
         "# a #\nx>y\n"},
        // The marker followed by white space is a plain topic.
        {"<iThoughts><topic text=\"c\"><topic text=\"&gt;&gt;Preamble&lt;&lt;\" note=\"p\" >"
         "</topic></topic></iThoughts>",
         "p\n"},
        // An empty metadata topic; what follows it is metadata too.
        {"<iThoughts><topic text=\"c\"><topic text=\"&gt;&gt;Metadata&lt;&lt;\"></topic>"
         "<topic text=\"h\"/></topic></iThoughts>",
         "h:\t  \n"},
        {"<iThoughts><topics></topics></iThoughts>", ""},
    };
    for (const auto& c : cases) {
        const Result r = itmz(zipped(c.map));
        // An empty map expects empty text, which is also what a failure leaves, so only this check
        // tells them apart.
        EXPECT_TRUE(r.ok) << c.map << r.err;
        EXPECT_EQ(r.text, c.markdown) << c.map;
    }
}

// Each archive fails at a later stage or for a different reason: not a zip, no such member, an
// unclosed topic, and a member one byte over the size limit. That last one is all spaces and packs
// small, so the limit has to apply to the unpacked size.
TEST(ItmzReader, BadArchivesAndMapsFail) {
    struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"no archive", "mz_zip_reader_init_mem() failed.\n"},
        {zipped("<iThoughts></iThoughts>", "other.xml"),
         "The archive holds no member 'mapdata.xml'.\n"},
        {zipped("<iThoughts><topic text=\"a\">"), "Parser failed to successfully parse.\n"},
        {zipped(std::string(kMaxZipMemberBytes + 1, ' ')), "mz_zip_validate_archive failed.\n"},
    };
    for (const auto& c : cases) {
        const Result r = itmz(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The application shows the converter's message: it names the missing member.
    orv::Converter converter;
    const orv::Output md = converter.convert(zipped("<iThoughts></iThoughts>", "map.xml"),
                                             EXT_SOURCE_ITMZ, EXPORT_ORV_SOURCE);
    EXPECT_FALSE(md.ok);
    // Compared whole, unlike the searches above: the message handed to the application must hold
    // this sentence and nothing else.
    EXPECT_EQ(md.message, "The archive holds no member 'mapdata.xml'.\n");
}

} // namespace
