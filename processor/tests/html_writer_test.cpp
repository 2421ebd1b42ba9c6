// SPDX-License-Identifier: MIT
// The HTML writer's own pieces: escaping, obfuscation, typography by quote
// style, output ranges, the diagnostic for unknown tokens and the depth limit.
#include "processor/export.h"
#include "processor/html_writer_state.h"
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"
#include "processor/tests/tree_builder.h"
#include "processor/writer_driver.h"
#include "processor/writer_html.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string escape(const char* text, bool obfuscate, bool line_breaks) {
    DStringPtr out = make_d_string();
    ran_state coin;
    orv_print_string_html(out.get(), text, obfuscate ? &coin : nullptr, line_breaks);
    return std::string(d_string_view(out.get()));
}

TEST(HtmlEscaping, SpecialCharactersAndLineBreaks) {
    EXPECT_EQ(escape("a<b>&\"c' \xc3\xa9", false, false), "a&lt;b&gt;&amp;&quot;c' \xc3\xa9");
    EXPECT_EQ(escape("one\ntwo\rthree", false, false), "one\ntwo\rthree");
    EXPECT_EQ(escape("one\ntwo", false, true), "one<br/>\ntwo");
    // The bytes next to the special ones go out as they are.
    EXPECT_EQ(escape("\t\x0b\x0c\x0e!#%'/;=?@\x7f\xff", false, true),
              "\t\x0b\x0c\x0e!#%'/;=?@\x7f\xff");
    EXPECT_EQ(escape("", false, false), "");
    DStringPtr out = make_d_string();
    orv_print_string_html(out.get(), nullptr, nullptr, false);
    EXPECT_EQ(out->length, 0u);
}

TEST(HtmlEscaping, ObfuscationUsesBothReferenceFormsAndSparesOtherBytes) {
    const std::string text(200, 'a');
    const std::string out = escape(text.c_str(), true, false);
    EXPECT_NE(out.find("&#x61;"), std::string::npos);
    EXPECT_NE(out.find("&#97;"), std::string::npos);
    // Markup characters keep their named form; bytes above 127 stay as they are.
    EXPECT_EQ(escape("<&\xc3\xa9", true, false), "&lt;&amp;\xc3\xa9");
}

// Long texts are escaped once and copied at their later uses; the copy is used only
// while the text at that address is still the one escaped, whatever became of it.
TEST(HtmlEscaping, LongTextsEscapedOnceFollowTheTextAtTheirAddress) {
    escaped_texts known;
    char text[256] = {};
    const auto put = [&] {
        DStringPtr out = make_d_string();
        known.put(out.get(), text);
        return std::string(d_string_view(out.get()));
    };
    const auto set = [&](const std::string& s) {
        memset(text, 0, sizeof text);
        memcpy(text, s.data(), s.size());
    };
    const std::string long_text(100, 'a');
    struct Step {
        std::string text, html;
    } steps[] = {
        {long_text + "<", long_text + "&lt;"},
        {long_text + "<", long_text + "&lt;"},          // the copy
        {long_text + ">", long_text + "&gt;"},          // the same length, another text
        {long_text, long_text},                         // shorter
        {long_text + "&&", long_text + "&amp;&amp;"},   // longer
        {"a<b", "a&lt;b"},                              // short: escaped where written
        {std::string(63, 'b') + "<", std::string(63, 'b') + "&lt;"},
    };
    for (const Step& step : steps) {
        set(step.text);
        EXPECT_EQ(put(), step.html) << step.text;
    }
}

// Texts known by their owner are escaped at their first use and copied at every later
// one, short or long; owners with equal texts, or texts that differ only past the
// shortest length the address-keyed form escapes in place, keep their own forms.
TEST(HtmlEscaping, OwnedTextsEscapedOncePerOwner) {
    escaped_texts known;
    const std::string long_text(100, 'a');
    const std::string first = long_text + "<&";
    const std::string second = long_text + "\"";
    const struct {
        int owner;
        const char* text;
        std::string html;
    } uses[] = {
        {1, first.c_str(), long_text + "&lt;&amp;"},
        {2, second.c_str(), long_text + "&quot;"},
        {3, "a<b", "a&lt;b"},
        {4, first.c_str(), long_text + "&lt;&amp;"}, // the same text, another owner
        {1, first.c_str(), long_text + "&lt;&amp;"},
        {3, "a<b", "a&lt;b"},
        {2, second.c_str(), long_text + "&quot;"},
        {5, "", ""},
    };
    int owners[6] = {};
    for (const auto& use : uses) {
        DStringPtr out = make_d_string("x");
        known.put_owned(out.get(), &owners[use.owner], use.text);
        EXPECT_EQ(std::string(d_string_view(out.get())), "x" + use.html) << use.owner;
    }
    DStringPtr out = make_d_string();
    known.put_owned(out.get(), &owners[0], nullptr);
    EXPECT_EQ(out->length, 0u);
}

TEST(HtmlTypography, QuotesByStyle) {
    struct Case {
        unsigned short style;
        const char* quotes; // left single, right single, left double, right double
    } cases[] = {
        {QUOTES_ENGLISH, "&#8216;&#8217;&#8220;&#8221;"},
        {QUOTES_DUTCH, "&#8216;&#8217;&#8222;&#8221;"},
        {QUOTES_FRENCH, "&#39;&#8217;&#171;&#187;"},
        {QUOTES_GERMAN, "&#8218;&#8216;&#8222;&#8220;"},
        {QUOTES_GERMAN_GUILL, "&#8250;&#8249;&#187;&#171;"},
        {QUOTES_SPANISH, "&#8216;&#8217;&#171;&#187;"},
        {QUOTES_SWEDISH, "&#8217;&#8217;&#8221;&#8221;"},
    };
    for (const Case& c : cases) {
        scratch_pad pad;
        pad.quote_style = c.style;
        DStringPtr out = make_d_string();
        for (unsigned short code :
             {QUOTE_LEFT_SINGLE, QUOTE_RIGHT_SINGLE, QUOTE_LEFT_DOUBLE, QUOTE_RIGHT_DOUBLE})
            orv_print_localized_char_html(out.get(), code, &pad);
        EXPECT_EQ(d_string_view(out.get()), c.quotes) << c.style;
    }
    scratch_pad pad;
    DStringPtr out = make_d_string();
    for (unsigned short code : {DASH_M, DASH_N, ELLIPSIS, APOSTROPHE, TEXT})
        orv_print_localized_char_html(out.get(), code, &pad);
    EXPECT_EQ(d_string_view(out.get()), "&#8212;&#8211;&#8230;&#8217;");
}

TEST(HtmlTokenWriter, RecordsOutputRanges) {
    TreeBuilder b("Some *em* here\n");
    TokenPtr para(
        b.tok(BLOCK_PARA, "Some *em* here\n",
              {b.tok(TEXT, "Some "), b.pair(PAIR_EMPHASIS, 5, 4, EMPH_START, 1, EMPH_STOP, 1),
               b.tok(TEXT, " here")}));
    scratch_pad pad;
    output_ranges ranges;
    pad.ranges = &ranges;
    DStringPtr out = make_d_string("x");
    orv_export_token_html(out.get(), b.source(), para.get(), &pad);
    EXPECT_EQ(d_string_view(out.get()), "x<p>Some <em>em</em> here</p>");
    const output_range* p = ranges.find(para.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->start, 1u);
    EXPECT_EQ(p->len, out->length - 1);
    const output_range* emph = ranges.find(para->child->next);
    ASSERT_NE(emph, nullptr);
    EXPECT_EQ(std::string(out->text + emph->start, emph->len), "<em>em</em>");
}

// Short token texts are copied in fixed-size blocks: near the end of a note the
// copy must not read past the text. Each prefix of each note sits in a buffer of
// exactly its size (the sanitizer build reports any read past it) and converts as
// it does with room after it.
TEST(HtmlTokenWriter, TokensAtTheEndOfTheTextAreNotReadPastIt) {
    const char* notes[] = {"a *b* c (d) e: f/g/h", "line one\nline two\n",
                           "`code` and **strong** [x] {++add++}",
                           "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/0/1/2/3/4"};
    for (const char* note : notes) {
        for (size_t n = 1; n <= strlen(note); ++n) {
            char* exact = static_cast<char*>(malloc(n + 1));
            ASSERT_NE(exact, nullptr);
            memcpy(exact, note, n);
            exact[n] = '\0';
            const std::string roomy = std::string(note, n) + std::string(64, '\0');
            CStringPtr from_exact(orv_string_convert(exact, EXT_NOTES, EXPORT_HTML, 0));
            CStringPtr from_roomy(orv_string_convert(roomy.c_str(), EXT_NOTES, EXPORT_HTML, 0));
            free(exact);
            ASSERT_TRUE(from_exact && from_roomy);
            EXPECT_STREQ(from_exact.get(), from_roomy.get()) << std::string(note, n);
        }
    }
}

// The code and math writers on their own: a chain written as code escapes what HTML
// needs and keeps every marker as it stands; math writes the delimiters MathJax reads
// and the rest as code.
TEST(HtmlTokenWriter, CodeAndMathWritersOnTheirOwn) {
    TreeBuilder b("a<b & \\(x\\)");
    TokenPtr code(b.chain({b.tok(TEXT, "a"), b.tok(ANGLE_LEFT, "<"), b.tok(TEXT, "b"),
                           b.tok(TEXT, " "), b.tok(AMPERSAND, "&")}));
    scratch_pad pad;
    DStringPtr out = make_d_string();
    orv_export_token_tree_html_raw(out.get(), b.source(), code.get(), &pad);
    EXPECT_EQ(d_string_view(out.get()), "a&lt;b &amp;");
    out = make_d_string();
    orv_export_token_html_raw(out.get(), b.source(), code->next, &pad); // one token alone
    EXPECT_EQ(d_string_view(out.get()), "&lt;");

    TokenPtr math(b.chain({b.tok(MATH_PAREN_OPEN, "\\("), b.tok(TEXT, "x"),
                           b.tok(MATH_PAREN_CLOSE, "\\)"), b.tok(ANGLE_LEFT, "<")}));
    out = make_d_string();
    orv_export_token_tree_html_math(out.get(), b.source(), math.get(), &pad);
    EXPECT_EQ(d_string_view(out.get()), "\\(x\\)&lt;");
    out = make_d_string();
    orv_export_token_html_math(out.get(), b.source(), math.get(), &pad);
    EXPECT_EQ(d_string_view(out.get()), "\\(");
}

TEST(HtmlTokenWriter, UnknownTypesAreReportedAndSkipped) {
    TreeBuilder b("ab");
    TokenPtr chain(b.chain({b.tok(LINE_PLAIN, "a"), b.tok(TEXT, "b")}));
    scratch_pad pad;
    DStringPtr out = make_d_string();
    testing::internal::CaptureStderr();
    orv_export_token_tree_html(out.get(), b.source(), chain.get(), &pad);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d_string_view(out.get()), "b");
    EXPECT_NE(err.find("Unknown token type: 6 (0:1)"), std::string::npos) << err;
}

TEST(HtmlTokenWriter, UnknownTypesGoToTheEnginesSinkWithTheirDescription) {
    TreeBuilder b("ab");
    TokenPtr chain(b.chain({b.tok(LINE_PLAIN, "a", {b.tok(TEXT, "a")}), b.tok(TEXT, "b")}));
    scratch_pad pad;
    std::string reported;
    pad.own_state.errors.report = [](void* into, const char* message) {
        *static_cast<std::string*>(into) += message;
    };
    pad.own_state.errors.context = &reported;
    DStringPtr out = make_d_string();
    testing::internal::CaptureStderr();
    orv_export_token_tree_html(out.get(), b.source(), chain.get(), &pad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d_string_view(out.get()), "b");
    EXPECT_EQ(reported, "Unknown token type: 6 (0:1)\n* (6) 0:1\t'a'\n\t* (226) 0:1\t'a'\n");
}

TEST(HtmlTokenWriter, ChainsBeyondTheDepthLimitAreNotWritten) {
    // Blockquotes nested deeper than the limit: the innermost text is dropped,
    // the writer's stack stays bounded and the tags stay balanced.
    const int depth = MAX_RECURSION_DEPTH + 50;
    TreeBuilder b("x");
    token* inner = b.tok(TEXT, "x");
    for (int i = 0; i < depth; ++i) {
        token* quote = TreeBuilder::span(BLOCK_BLOCKQUOTE, 0, 1);
        token_append_child(quote, inner);
        inner = quote;
    }
    TokenPtr tree(inner);
    scratch_pad pad;
    DStringPtr out = make_d_string();
    orv_export_token_html(out.get(), b.source(), tree.get(), &pad);
    const std::string html(d_string_view(out.get()));
    EXPECT_EQ(html.find('x'), std::string::npos);
    size_t opened = 0;
    size_t closed = 0;
    for (size_t at = 0; (at = html.find("<blockquote>", at)) != std::string::npos; ++at)
        ++opened;
    for (size_t at = 0; (at = html.find("</blockquote>", at)) != std::string::npos; ++at)
        ++closed;
    EXPECT_EQ(opened, closed);
    // The walk holds at most the limit's number of chains, the outer one included.
    EXPECT_EQ(opened, static_cast<size_t>(MAX_RECURSION_DEPTH));
}

// A parsed note's HTML, with output ranges recorded or not, and the text of the
// first table cell's range.
struct TableHtml {
    std::string plain, recorded, first_cell;
};

TableHtml write_table_note(const std::string& note) {
    TableHtml w;
    OrvEnginePtr e(orv_engine_create_with_string(note.c_str(), EXT_NOTES | EXT_SMART));
    orv_engine_parse_string(e.get());
    DStringPtr out = make_d_string();
    EXPECT_TRUE(orv_engine_export_token_tree(out.get(), e.get(), EXPORT_HTML));
    w.plain = d_string_view(out.get());
    output_ranges ranges;
    e->ranges = &ranges;
    out = make_d_string();
    EXPECT_TRUE(orv_engine_export_token_tree(out.get(), e.get(), EXPORT_HTML));
    w.recorded = d_string_view(out.get());
    for (const output_range& r : ranges.all())
        if (r.t->type == TABLE_CELL) {
            w.first_cell = w.recorded.substr(r.start, r.len);
            break;
        }
    e->ranges = nullptr;
    d_string_free(orv_engine_d_string(e.get()), true);
    return w;
}

// Rows are written in one loop when output ranges are not recorded, and handed back
// to the walk at the first token that loop does not write: both give the same HTML,
// wherever in the row that token stands.
TEST(HtmlTokenWriter, TableRowsAreWrittenAsTheWalkWritesThem) {
    const auto wide_row = [](const char* cell) {
        std::string row;
        for (int i = 0; i < 60; ++i)
            row += cell;
        return row + "|\n";
    };
    struct Case {
        const char* name;
        std::string note;
        const char* first_cell; // the first cell's HTML, from its recorded range
    } cases[] = {
        {"plain cells", "| a | b |\n|:-|-:|\n| c | d |\n", "\t<th style=\"text-align:left;\"> a </th>\n"},
        {"spans and empty cells", "|a||b|\n|-|-|-|\n|x|||\n||y|z|\n", "\t<th colspan=\"2\">a</th>\n"},
        {"no closing pipe", "a | b\n--|--\nc | d\n", "\t<th>a </th>\n"},
        {"emphasis in the first cell", "| *a* | b |\n|-|-|\n| *c* | d |\n", "\t<th> <em>a</em> </th>\n"},
        {"a link in the last cell", "| a | b | [c](d) |\n|-|-|-|\n| e | f | [g](h) |\n",
         "\t<th> a </th>\n"},
        {"code and quotes between", "| a | `b|c` | \"d\" | e |\n|-|-|-|-|\n| 'f' | g | -- | h |\n",
         "\t<th> a </th>\n"},
        {"entities and markup", "| &amp; < > | &copy; |\n|-|-|\n| <b>x</b> | \\| |\n",
         "\t<th> &amp; &lt; &gt; </th>\n"},
        {"a line break after the row", "| a |  \n|-|\n| b |\\\n| c |\n", "\t<th> a </th>\n"},
        {"wider than the column alignments", wide_row("|x") + wide_row("|-") + wide_row("|*y*"),
         "\t<th>x</th>\n"},
        {"a footnote in a cell", "| a | b[^n] |\n|-|-|\n| c | d |\n\n[^n]: note\n", "\t<th> a </th>\n"},
        {"centred and right-aligned columns", "|a|b|c|\n|:-:|-:|-|\n|d|e|f|\n|g||h|\n",
         "\t<th style=\"text-align:center;\">a</th>\n"},
        {"cells longer than a copied block",
         "|" + std::string(33, 'a') + "|" + std::string(32, 'b') + "|\n|-|-|\n|" +
             std::string(31, 'c') + "|" + std::string(64, 'd') + "|\n",
         "\t<th>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</th>\n"},
        {"the last cell ends the text", "|a|b|\n|-|-|\n|c|d", "\t<th>a</th>\n"},
        {"rows ending in CR LF", "a|b\r\n-|-\r\nc|d\r\n|e|f|\r\n", "\t<th>a</th>\n"},
    };
    for (const Case& c : cases) {
        const TableHtml w = write_table_note(c.note);
        EXPECT_EQ(w.plain, w.recorded) << c.name;
        EXPECT_EQ(w.first_cell, c.first_cell) << c.name;
        EXPECT_NE(w.plain.find("</table>"), std::string::npos) << c.name;
    }
}

// Near the depth limit the walk writes rows without their cells' text; so does the
// loop, or it leaves the row to the walk.
TEST(HtmlTokenWriter, TableRowsNearTheDepthLimit) {
    TreeBuilder b("|a|b|");
    for (int below = 0; below < 6; ++below) {
        token* row = b.tok(TABLE_ROW, "|a|b|",
                           {b.tok(TABLE_DIVIDER, "|"), b.tok(TABLE_CELL, "a", {b.tok(TEXT, "a")}),
                            b.tok(TABLE_DIVIDER, "|", {}, 1),
                            b.tok(TABLE_CELL, "b", {b.tok(TEXT, "b")}),
                            b.tok(TABLE_DIVIDER, "|", {}, 2)});
        token* inner = row;
        for (int i = 0; i < MAX_RECURSION_DEPTH - below; ++i) {
            token* quote = TreeBuilder::span(BLOCK_BLOCKQUOTE, 0, 5);
            token_append_child(quote, inner);
            inner = quote;
        }
        TokenPtr tree(inner);
        std::string html[2];
        for (bool record : {false, true}) {
            scratch_pad pad;
            output_ranges ranges;
            if (record) pad.ranges = &ranges;
            DStringPtr out = make_d_string();
            orv_export_token_html(out.get(), b.source(), tree.get(), &pad);
            html[record] = d_string_view(out.get());
        }
        EXPECT_EQ(html[0], html[1]) << below;
    }
}

// In a tree made for one HTML export, a cell keeps no divider of one column after it. The HTML over such a tree is the HTML over a kept one: the columns
// (and with them each cell's alignment) count on past cells of several bytes that no
// divider follows, in the row's loop and in the walk, which writes rows the loop
// hands back; spans, rows without a closing bar and the other writers stay as they are.
TEST(HtmlTokenWriter, TableCellsWithoutTheirDividersKeepTheirColumns) {
    // The stray star keeps the table split: the inline stages read it.
    EXPECT_EQ(one_export_tree("|a|bb|\n|-|-|\n|c||d*\n", true, true),
              R"(BLOCK_TABLE '|a|bb|\n|-|-|\n|c||d*\n'
  BLOCK_TABLE_HEADER '|a|bb|\n|-|-|\n'
    TABLE_ROW '|a|bb|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'a'
        TEXT 'a'
      TABLE_CELL 'bb'
        TEXT 'bb'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '|-|-|\n'
      PIPE '|'
      PIPE '|'
      NEWLINE '\n'
  BLOCK_TABLE_SECTION '|c||d*\n'
    TABLE_ROW '|c||d*\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'c'
        TEXT 'c'
      TABLE_DIVIDER '||'
      TABLE_CELL 'd*'
        TEXT 'd'
        STAR '*'
      NEWLINE '\n'
)");
    // Wider than the column alignments held, with cells of one and two bytes.
    std::string wide;
    for (const char* row : {"|x|yy|z", "|:-|-:|:-:", "|yy|x|z"}) {
        for (int i = 0; i < 20; ++i)
            wide += row;
        wide += "|\n";
    }
    const char* const notes[] = {
        "|a|bb|ccc|d|\n|:-:|-:|:-|-|\n|ee|f|gg|h|\n|i||jj|k|\n",
        "|*a*|b|cc|d|\n|:-|-:|:-:|-|\n|*e*|f|gg|h|\n|i|jj|*k*|l|\n",
        "a|bb|c\n:-|:-:|-:\ndd|e|ff\n",
        "|a|b|\r\n|-:|:-|\r\n|cc|d|\r\n",
        "|a|b|\n|-|-|\n|c|d",
        "| a |b|\n|-|-|\n|c| d |\n",
        "|&|<|\n|-|-|\n|\"|'|\n",
        "|a|b|\n|-|-|\n|c[^n]|d|\n\n[^n]: note\n",
        wide.c_str(),
    };
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS, EXPORT_LATEX, EXPORT_FODT};
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART, EXT_COMPATIBILITY};
    expect_one_export_as_kept(notes, formats, extension_sets, /*also_in_arena=*/true);
}

// In a tree made for one HTML export, a quiet table leaves its rows of text and bars as
// their line's tokens, and its alignment row whatever it holds (one whose first bar
// starts its line without its cells' tokens); a row with any other
// token (a dash, a line break) is split, and so is every row of a tree for another
// export. The HTML over such rows is the HTML over split ones: spans, rows without a
// leading or closing bar, CR LF, the tokens such rows keep, more columns than the
// alignments held, and terms the automatic search finds in a cell, which splits the row.
TEST(HtmlTokenWriter, QuietTableRowsStayUnsplitAndWriteAsSplitRows) {
    // Made in an arena's slots, as a conversion makes them, where a split row's cells keep
    // no dividers of one column after them.
    const char* const text = "|a-b|c-d|\n|:-|-:|\n|1%||x\n";
    const OneExportTreeCase trees[] = {
        {"for HTML", text, true, R"(BLOCK_TABLE '|a-b|c-d|\n|:-|-:|\n|1%||x\n'
  BLOCK_TABLE_HEADER '|a-b|c-d|\n|:-|-:|\n'
    TABLE_ROW '|a-b|c-d|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'a-b'
        TEXT 'a'
        DASH_N '-'
        TEXT 'b'
      TABLE_CELL 'c-d'
        TEXT 'c'
        DASH_N '-'
        TEXT 'd'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '|:-|-:|\n'
      PIPE '|'
      PIPE '|'
      NEWLINE '\n'
  BLOCK_TABLE_SECTION '|1%||x\n'
    TABLE_ROW '|1%||x\n'
      PIPE '|'
      TEXT '1'
      PERCENT '%'
      PIPE '||'
      TEXT 'x'
      NEWLINE '\n'
)"},
        {"for another export", "x|y\n-|-\n", false, R"(BLOCK_TABLE 'x|y\n-|-\n'
  BLOCK_TABLE_HEADER 'x|y\n-|-\n'
    TABLE_ROW 'x|y\n'
      TABLE_CELL 'x'
        TEXT 'x'
      TABLE_DIVIDER '|'
      TABLE_CELL 'y'
        TEXT 'y'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '-|-\n'
      TABLE_CELL '-'
        DASH_N '-'
      TABLE_DIVIDER '|'
      TABLE_CELL '-'
        DASH_N '-'
      NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    };
    for (const OneExportTreeCase& c : trees)
        EXPECT_EQ(one_export_tree(c.text, c.html, /*in_arena=*/true), c.tree) << c.name;

    std::string wide;
    for (const char* row : {"|x|y z|1%", "|:-|-:|:-:", "|a/b|c+d|e=f"}) {
        for (int i = 0; i < 20; ++i)
            wide += row;
        wide += "|\n";
    }
    const char* const notes[] = {
        text,
        "|a|bb|ccc|\n|:-:|-:|:-|\n|d||e|\n||f|g|\n|h|i|||\n",
        "a|b\n-|-\nc|d",
        "|a|b|\r\n|-:|:-|\r\n|c|d|\r\n",
        "| x = 1 | #2 | a & b |\n|---|---|---|\n| 3: | 4/5 | 6+7 |\n",
        "|a|b|  \n|-|-|\n|c|d|\t\n",
        "|AB|term|\n|-|-|\n|x AB|the term|\n\n[>AB]: A Bee\n\n[?term]: a word\n",
        wide.c_str(),
    };
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS, EXPORT_LATEX, EXPORT_FODT};
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART, EXT_COMPATIBILITY};
    expect_one_export_as_kept(notes, formats, extension_sets, /*also_in_arena=*/true);
}

// In a tree for one HTML export that nothing searches for terms, a table line of text
// and bars after a table's alignment row or one of its body rows keeps only its first
// and last bar of the cells between them, which its writer reads as bytes. A line that
// turns out to be anything else gets all its tokens back: one with other tokens (split
// into cells), a row of a table the inline stages read (its emphasis paired), a line
// after an alignment row that makes no table (a header's, a paragraph's, a quote's), a
// definition list's term after a table's first part that a plain line ended.
TEST(HtmlTokenWriter, TableRowsKeepTheirBytesAndLinesThatAreNoneKeepTheirTokens) {
    const OneExportTreeCase trees[] = {
        {"rows kept as bytes", "|a|b|\n|-|-|\n|c|d|\n|e|f\n", true,
         R"(BLOCK_TABLE '|a|b|\n|-|-|\n|c|d|\n|e|f\n'
  BLOCK_TABLE_HEADER '|a|b|\n|-|-|\n'
    TABLE_ROW '|a|b|\n'
      PIPE '|'
      PIPE '|'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '|-|-|\n'
      PIPE '|'
      PIPE '|'
      NEWLINE '\n'
  BLOCK_TABLE_SECTION '|c|d|\n|e|f\n'
    TABLE_ROW '|c|d|\n'
      PIPE '|'
      PIPE '|'
      NEWLINE '\n'
    TABLE_ROW '|e|f\n'
      PIPE '|'
      PIPE '|'
      TEXT 'f'
      NEWLINE '\n'
)"},
        {"a row with a dash", "|a|\n|-|\n|c|d|\n|e|f-g|\n", true,
         R"(BLOCK_TABLE '|a|\n|-|\n|c|d|\n|e|f-g|\n'
  BLOCK_TABLE_HEADER '|a|\n|-|\n'
    TABLE_ROW '|a|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'a'
        TEXT 'a'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '|-|\n'
      PIPE '|'
      PIPE '|'
      NEWLINE '\n'
  BLOCK_TABLE_SECTION '|c|d|\n|e|f-g|\n'
    TABLE_ROW '|c|d|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'c'
        TEXT 'c'
      TABLE_CELL 'd'
        TEXT 'd'
      NEWLINE '\n'
    TABLE_ROW '|e|f-g|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'e'
        TEXT 'e'
      TABLE_CELL 'f-g'
        TEXT 'f'
        DASH_N '-'
        TEXT 'g'
      NEWLINE '\n'
)"},
        {"a table with emphasis", "|a|\n|-|\n|c|d|\n|*e*|\n", true,
         R"(BLOCK_TABLE '|a|\n|-|\n|c|d|\n|*e*|\n'
  BLOCK_TABLE_HEADER '|a|\n|-|\n'
    TABLE_ROW '|a|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'a'
        TEXT 'a'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '|-|\n'
      PIPE '|'
      PIPE '|'
      NEWLINE '\n'
  BLOCK_TABLE_SECTION '|c|d|\n|*e*|\n'
    TABLE_ROW '|c|d|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL 'c'
        TEXT 'c'
      TABLE_CELL 'd'
        TEXT 'd'
      NEWLINE '\n'
    TABLE_ROW '|*e*|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL '*e*'
        PAIR_EMPHASIS '*e*'
          EMPH_START '*'
          TEXT 'e'
          EMPH_STOP '*'
      NEWLINE '\n'
)"},
        {"a header's line after an alignment row", "text\n|-|-|\n|c|d|\n===\n", true,
         R"(BLOCK_SETEXT_1 'text\n|-|-|\n|c|d|\n===\n'
  TEXT 'text'
  NEWLINE '\n'
  PIPE '|'
  DASH_N '-'
  PIPE '|'
  DASH_N '-'
  PIPE '|'
  NEWLINE '\n'
  PIPE '|'
  TEXT 'c'
  PIPE '|'
  TEXT 'd'
  PIPE '|'
  NEWLINE '\n'
  MARKER_SETEXT_1 '===\n'
    EQUAL '='
    EQUAL '='
    EQUAL '='
    NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    };
    // In an arena's slots, as a conversion makes them, a split row's cells keep no
    // dividers of one column.
    for (const OneExportTreeCase& c : trees)
        EXPECT_EQ(one_export_tree(c.text, c.html, /*in_arena=*/true), c.tree) << c.name;

    std::string wide;
    for (const char* row : {"|x|y z|1%", "|:-|-:|:-:", "|a/b|c+d|e=f", "|g|h|i"}) {
        for (int i = 0; i < 20; ++i)
            wide += row;
        wide += "|\n";
    }
    const char* const notes[] = {
        "|a|b|\n|-|-|\n|c|d|\n|e|f\n",
        "|a|b|\n|-|-|\n|c|d|\n|*e*|f|\n",
        "text\n|-|-|\n|c|d|\n|e|f|\n",
        "- a\n|-|-|\n|c|d|\n|e|f|\n",
        "> a\n|-|-|\n|c|d|\n",
        "|a|\n|-|\nTerm\n|b|\n|-|\n|c|d|\n: def\n",
        "> |a|b|\n> |-|-|\n> |c|d|\n|e|f|\n",
        "|a|\n|-|\n\n|c|d|\n|e|f|\n",
        "|a|b|\n|-|-|\n|c|d|\n|-|-|\n|e|f|\n|g|h|\n",
        "|a|b|\n|:-|-:|\n||c|||d||\n|e|f|  \n|g|h|\r\n|i|j|",
        "|a|b|\n|-|-|\n|c|d|\n- e|f|\n+ g|h|\n: i|j\n=|=\n",
        "|a|b|\n|-|-|\n|c|d|\n|e|f|\n===\n",
        "|a|b|\n|-|-|\n|c|d|\n|e|f|\n\n[^n]: a note |x|y|\n|-|-|\n|z|w|\n",
        wide.c_str(),
    };
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_LATEX};
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART};
    expect_one_export_as_kept(notes, formats, extension_sets, /*also_in_arena=*/true);
}

TEST(HtmlTokenWriter, TableOfContentsIsLeftToTheEpubPackage) {
    TreeBuilder b("{{TOC}}\n");
    TokenPtr toc(
        b.tok(BLOCK_TOC, "{{TOC}}\n", {b.tok(LINE_TOC, "{{TOC}}\n", {b.tok(TOC, "{{TOC}}")})}));
    StackPtr headers = make_stack();
    scratch_pad pad;
    pad.header_list = headers.get();
    pad.output_format = EXPORT_EPUB;
    DStringPtr out = make_d_string();
    orv_export_token_html(out.get(), b.source(), toc.get(), &pad);
    EXPECT_EQ(out->length, 0u);
    pad.output_format = EXPORT_HTML;
    orv_export_token_html(out.get(), b.source(), toc.get(), &pad);
    EXPECT_EQ(d_string_view(out.get()), "<div class=\"TOC\">\n\n<ul>\n</ul>\n</div>");
}

} // namespace
