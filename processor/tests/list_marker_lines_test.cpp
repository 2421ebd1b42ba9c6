// SPDX-License-Identifier: MIT
// An item whose marker is indented by one to three blanks keeps its marker in its first
// line when that line is typed again (the item takes the blank for its marker). A '+'
// marker then reads as a cell of an alignment row ("+ |"): such lines made an empty
// table in the item, which the writers could not write. They stay the item's text, in
// every format and without a word on standard error or to the engine's sink, while a
// real table inside an item stays a table.
#include "processor/d_string.h"
#include "processor/engine_state.h"
#include "processor/orvelle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Converted {
    std::string out;
    std::string err;      // printed on standard error
    std::string reported; // handed to the engine's sink
};

// Over a tree the engine keeps (the editor's preview), its messages routed to a sink.
Converted convert_kept(const char* text, unsigned short format) {
    Converted c;
    OrvEnginePtr e(orv_engine_create_with_string(text, 0));
    e->state->errors.report = [](void* into, const char* message) {
        *static_cast<std::string*>(into) += message;
    };
    e->state->errors.context = &c.reported;
    testing::internal::CaptureStderr();
    DStringPtr out(orv_engine_convert_to_data(e.get(), format, nullptr));
    c.err = testing::internal::GetCapturedStderr();
    c.out = out ? std::string(d_string_view(out.get())) : "<null>";
    d_string_free(e->source, true);
    return c;
}

// As a one-call conversion makes it, over a tree made for that one export.
Converted convert_once(const char* text, unsigned short format) {
    Converted c;
    testing::internal::CaptureStderr();
    DStringPtr out(orv_string_convert_to_data(text, 0, format, LANG_ENGLISH, nullptr));
    c.err = testing::internal::GetCapturedStderr();
    c.out = out ? std::string(d_string_view(out.get())) : "<null>";
    return c;
}

// The formats whose writers walk the tree; the outline and source formats write the
// text, which no line typing reaches.
constexpr unsigned short kTreeFormats[] = {EXPORT_HTML,   EXPORT_EPUB,      EXPORT_LATEX,
                                           EXPORT_BEAMER, EXPORT_MEMOIR,    EXPORT_FODT,
                                           EXPORT_ODT,    EXPORT_TEXTBUNDLE};

// What a table is in the text formats, which an item of bars must not become.
struct TableWord {
    unsigned short format;
    const char* word;
};
constexpr TableWord kTableWords[] = {{EXPORT_HTML, "<table"},
                                     {EXPORT_LATEX, "tabulary"},
                                     {EXPORT_BEAMER, "tabulary"},
                                     {EXPORT_MEMOIR, "tabulary"},
                                     {EXPORT_FODT, "<table:table>"}};

struct ItemCase {
    const char* name;
    const char* text;
    const char* item; // the item the bars are written in, in HTML
};

// The blank the item took for its marker is written at the start of the item, as in
// every item whose marker is indented so (" + a" gives "<li> a</li>").
const ItemCase kItems[] = {
    {"a bar alone, nested under a dash", "- x\n  + |\n", "<li> |</li>"},
    {"under a star, one blank before the marker, a blank after the bar", "* x\n + | \n",
     "<li> |</li>"},
    {"under a plus, three blanks", "+ x\n   + -|\n", "<li> -|</li>"},
    {"under a numbered item", "1. x\n   + :|\n", "<li> :|</li>"},
    {"under a numbered item, two blanks", "2. x\n  + |=\n", "<li> |=</li>"},
    {"a whole alignment row after the marker", "- x\n  + |---|\n", "<li> |---|</li>"},
    {"two levels down", "- x\n    * y\n     + |---|\n", "<li> |---|</li>"},
    {"at the top level", " + |\n", "<li> |</li>"},
    {"after a blank line", "- x\n\n  + |\n", "<li><p> |</p></li>"},
};

TEST(ListMarkerLines, BarsAfterAnIndentedPlusMarkerStayTheItemsText) {
    for (const ItemCase& c : kItems) {
        for (unsigned short format : kTreeFormats) {
            for (const Converted& v :
                 {convert_once(c.text, format), convert_kept(c.text, format)}) {
                EXPECT_EQ(v.err, "") << c.name << ", format " << format;
                EXPECT_EQ(v.reported, "") << c.name << ", format " << format;
            }
        }
        for (const TableWord& t : kTableWords)
            EXPECT_EQ(convert_once(c.text, t.format).out.find(t.word), std::string::npos)
                << c.name << ", format " << t.format;
        const std::string html = convert_once(c.text, EXPORT_HTML).out;
        EXPECT_NE(html.find(c.item), std::string::npos) << c.name << ":\n" << html;
        EXPECT_EQ(convert_kept(c.text, EXPORT_HTML).out, html) << c.name;
    }
}

TEST(ListMarkerLines, ATableInsideAnItemStaysATable) {
    const char* const tables[] = {
        "- x\n\n    | a | b |\n    |---|---|\n    | 1 | 2 |\n",
        "1. x\n\n    a | b\n    --|--\n",
        "- x\n  + y\n\n    | a |\n    |:-:|\n",
        // The item's first block, which holds the item's marker before the table's parts.
        "* a | b\n  -:|:-\n  1 | 2\n",
        "1. a | b\n   -:|:-:\n",
        " + a | b\n   -:|:-\n",
    };
    for (const char* text : tables) {
        for (unsigned short format : kTreeFormats) {
            for (const Converted& v : {convert_once(text, format), convert_kept(text, format)}) {
                EXPECT_EQ(v.err, "") << text << "format " << format;
                EXPECT_EQ(v.reported, "") << text << "format " << format;
            }
        }
        for (const TableWord& t : kTableWords)
            EXPECT_NE(convert_once(text, t.format).out.find(t.word), std::string::npos)
                << text << "format " << t.format;
    }
    EXPECT_NE(convert_once(tables[0], EXPORT_HTML).out.find("<th> a </th>"), std::string::npos);
    // A table that is the item's first block has its columns, and its alignment row is
    // read, not written.
    const std::string first = convert_once(tables[3], EXPORT_HTML).out;
    EXPECT_NE(first.find("<colgroup>\n<col style=\"text-align:right;\"/>\n"
                         "<col style=\"text-align:left;\"/>\n</colgroup>"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("-:"), std::string::npos) << first;
    EXPECT_NE(convert_once(tables[4], EXPORT_LATEX).out.find("{@{}rc@{}}"), std::string::npos);
}

} // namespace
