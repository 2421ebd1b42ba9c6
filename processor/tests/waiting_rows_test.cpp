// SPDX-License-Identifier: MIT
// A table's first part in a tree for one HTML export: a head row of text and bars that
// stands first in its block before an alignment row, and that alignment row, let their
// cells' tokens wait as the rows after them do, and get them back wherever the guess
// was wrong; and a row written from its bytes hands the output on as it goes, not
// once whole.
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/output_stream.h"
#include "processor/table_rows.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The rows of the first parts of a parse's tables, in order: 'w' for a head row whose
// cells' tokens wait, 'r' for one whose tokens are made again as it is written, 'k' for
// one that holds them, 'a' for an alignment row whose cells' tokens wait, '-' for one
// that holds them.
std::string head_kinds(const std::string& text, bool one_export = true, bool html = true) {
    const ArenaParse parse(text.c_str(), EXT_NOTES | EXT_SMART, true, one_export, html);
    std::string kinds;
    const std::function<void(const token*)> visit = [&](const token* t) {
        for (; t; t = t->next) {
            if (t->type == BLOCK_TABLE_HEADER) {
                for (const token* row = t->child; row; row = row->next)
                    if (row->type == TABLE_ROW)
                        kinds += row_lacks_cell_tokens(row)     ? 'w'
                                 : row_remade_when_written(row) ? 'r'
                                                                : 'k';
                    else if (row->type == LINE_TABLE_SEPARATOR)
                        kinds += alignment_row_waits(row) ? 'a' : '-';
                continue;
            }
            visit(t->child);
        }
    };
    visit(parse.e->root);
    return kinds;
}

struct HeadCase {
    const char* name;
    const char* text;
    const char* kinds;
};

const HeadCase kHeadCases[] = {
    {"the text's first line", "|a|b|\n|-|-|\n|c|d|\n", "wa"},
    {"after a blank line", "Text.\n\n|a|b|\n|:-|-:|\n|c|d|\n", "wa"},
    {"with CRLF line ends", "|a|b|\r\n|-|-|\r\n|c|d|\r\n", "wa"},
    {"the alignment row ending the text", "|a|b|\n|-|-|", "wa"},
    {"a row before the head row's line: neither waits, the alignment row does",
     "|a|\n|b|\n|-|\n|c|\n", "kka"},
    {"after an item and a blank line", "- x\n\n|a|\n|-|\n|c|\n", "wa"},
    {"after a paragraph's line, which takes the lines", "Text.\n|a|\n|-|\n|c|\n", ""},
    {"a blank before the head row's bar", " |a|\n|-|\n|c|\n", "ka"},
    {"a marked cell: the head row is made again as it is written, the table split but for "
     "its alignment row",
     "|*a*|b|\n|-|-|\n|c|d|\n", "ra"},
    {"a marked cell in a later row", "|a|b|\n|-|-|\n|*c*|d|\n", "ka"},
    {"in a quote, where the head row is made again as it is written", "> |a|\n> |-|\n> |c|\n",
     "ra"},
    {"in a quote after a blank line of it", "> x\n>\n> |a|\n> |:-|\n> |c|\n", "ra"},
    {"in a quote after a line of text, which takes the lines", "> x\n> |a|\n> |-|\n", ""},
    {"in a quote, a row before the head row's line", "> |a|\n> |b|\n> |-|\n", "kra"},
    {"in a quote, a run of blanks in the alignment row", "> |a|b|\n> |-|  -|\n", "r-"},
    {"in a quote whose lines a blank leads: its alignment row keeps its tokens", " > |a|\n > |-|\n",
     "r-"},
    {"in a quote in a quote", "> > |a|\n> > |-|\n", "k-"},
    {"in an item", "- x\n\n    |a|\n    |-|\n    |c|\n", "k-"},
    {"single blanks, marks and a last cell without its bar", "|a|b|c|\n| :-: |-:+|=\n", "wa"},
    {"a run of blanks in the alignment row", "|a|b|\n|-|  -|\n", "w-"},
    {"a tab in the alignment row", "|a|b|\n|-|\t-|\n", "w-"},
    {"an alignment row whose first byte is no bar", "|a|b|\n-|-\n|c|\n", "w-"},
    {"no head row", "|-|-|\n|c|d|\n", "-"},
};

TEST(WaitingRows, AHeadRowOfTextAndBarsAndAnAlignmentRowFirstInTheirBlockWait) {
    for (const HeadCase& c : kHeadCases)
        EXPECT_EQ(head_kinds(c.text), c.kinds) << c.name;
    // A tree for another format, or kept, holds every row's tokens.
    EXPECT_EQ(head_kinds("|a|\n|-|\n", true, false), "k-");
    EXPECT_EQ(head_kinds("|a|\n|-|\n", false, true), "k-");
}

// Lines that read as a head row and its alignment row where no table's first part
// takes them (in a fence, HTML, a comment, an item, metadata, code, after a paragraph's
// line) and tables whose head row waits: written alike over both trees.
const char* const kHeadNotes[] = {
    "|a|b|\n|-|-|\n|c|d|\n",
    "|a|b|\n|-|-|",
    "|a|b|\n|-|-|\n\n|c|d|\n|:-:|--|\n|e|\n",
    "|a|b|\r\n|-|-|\r\n|c|d|\r\n",
    "|a|b|\r|-|-|\r|c|d|\r",
    "```\n\n|a|b|\n|-|-|\n```\n",
    "```\n|a|b|\n|-|-|\n```\n",
    "<div>\n\n|a|b|\n|-|-|\n</div>\n",
    "<div>\n|a|b|\n|-|-|\n</div>\n",
    "<!--\n\n|a|b|\n|-|-|\n-->\n",
    "- x\n\n|a|b|\n|-|-|\n|c|d|\n",
    "- x\n|a|b|\n|-|-|\n",
    "1. x\n\n   |a|b|\n   |-|-|\n",
    "> x\n\n|a|b|\n|-|-|\n",
    "> x\n|a|b|\n|-|-|\n",
    "    code\n\n|a|b|\n|-|-|\n",
    "    code\n|a|b|\n|-|-|\n",
    "Title: x\n|a|b|\n|-|-|\n",
    "|a|b|\n|-|-|\n\nTitle: x\n",
    "Text\n|a|b|\n|-|-|\n|c|d|\n",
    "Text\n\n|a|b|\n    |-|-|\n",
    "|a|b|\n|-|-|\n# Header\n",
    "|a|b|\n|-|-|\n- item\n",
    "|a|b|\n|-|-|\n|a *b*|`c`|\n|d|e|\n",
    "|a [x] b|c|\n|-|-|\n\n[x]: /u\n",
    "|a|b|\n|-|-|\n[A caption][cap]\n",
    "Term\n: |a|b|\n|-|-|\n",
    "|a|b|\n|-|-|\n|-|-|\n|c|\n",
    "|a|\n|b|\n|-|\n",
    "|a  |  b|\n|-|-|\n|c|\n",
    "||a||b|\n|-|-|-|-|\n",
    "|a|b|\n|---|:-:+|\n",
    "|a|b|\n|-|-|  \n|c|\n",
    "|a|b|\n|-|-| \n|c|\n",
    "|a|b|\n|-|-|\t\n|c|\n",
    "|a|b|c|\n| :-: |-:+|=\n|d|\n",
    "|a|b|\n|-|-\n|c|\n",
    "|a|b|\n|-||-|\n|c|\n",
    "|a|b|\n|-|  -|\n|c|\n",
    "|a|b|\n|-|-|\n|*c*|d|\n",
    "|*a*|b|\n|:-|-:|\n|c|d|\n",
    "|-|-|\n|c|d|\n",
    "|a|\n|-|\n|-|\n|c|\n",
    "|a|\n|-|\n\n|-|\n|c|\n",
    "|a|\n\n|-|\n|c|\n",
    "Text\n|-|-|\n|c|d|\n",
    "> |a|\n|-|\n",
};

// Alignment rows of more columns than the alignments held, each column's alignment
// drawn from all kinds, some rows ending without a bar or in blanks: the columns are
// read from the row's bytes as from its tokens.
TEST(WaitingRows, AlignmentsReadFromAnAlignmentRowsBytesAreThoseOfItsTokens) {
    const char* const kinds[] = {"-",  ":-",  "-:",  ":-:",  "---", "=",
                                 "-+", ":-+", "-:+", ":=:+", " - ", " :-: "};
    std::vector<std::string> notes;
    for (size_t columns : {3u, 46u, 47u, 48u, 60u})
        for (size_t shift = 0; shift < 3; ++shift) {
            std::string head;
            std::string rule;
            for (size_t c = 0; c < columns; ++c) {
                head += "|h";
                rule += std::string(c % 7 == 3 ? "||" : "|") + kinds[(c * 5 + shift) % 12];
            }
            const char* const ends[] = {"|\n", "\n", "| \n"};
            notes.push_back(head + "|\n" + rule + ends[shift] + head + "|\n");
        }
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
}

TEST(WaitingRows, LinesReadAsAHeadRowAreWrittenAlikeWhereverTheyGo) {
    expect_html_tables_as_kept(kHeadNotes);
}

// Each line of `note` quoted, as its writer's quote would have it.
std::string quoted(const std::string& note) {
    std::string out = "> ";
    for (size_t i = 0; i < note.size(); ++i) {
        out += note[i];
        const bool line_end = note[i] == '\n' || (note[i] == '\r' && note[i + 1] != '\n');
        if (line_end && i + 1 < note.size()) out += "> ";
    }
    return out;
}

// Lines of a quote that read as rows of marked cells or alignment rows once their
// markers are gone, whose cells' tokens the tokenizer does not make: where the grammar
// takes no quote's line (in a fence, HTML, a comment, metadata), where a quote starts or
// goes on (first in the text, after a block, a lazy line or a blank one), and rows that
// no table takes.
const char* const kQuoteLineNotes[] = {
    "> |*a*|\n> |-|\n> |*b*|\n",
    "```\n> |*a*|\n> |-|\n```\n",
    "```\n\n> |*a*|\n> |-|\n> |*b*|\n```\n> |*c*|\n> |-|\n",
    "<div>\n> |*a*|\n> |-|\n</div>\n",
    "<!--\n> |*a*|\n> |-|\n-->\n> |*b*|\n",
    "Title: x\n> |*a*|\n> |-|\n",
    "Title: x\n\n> |*a*|\n> |-|\n",
    "text\n> |*a*|\n> |-|\n> |*b*|\n",
    "- x\n> |*a*|\n> |-|\n",
    "- x\n\n> |*a*|\n> |-|\n",
    "    code\n> |*a*|\n> |-|\n",
    "# H\n> |*a*|\n> |-|\n",
    "Term\n: > |*a*|\n> |-|\n",
    "[^n]: > |*a*|\n> |-|\n\n[^n]\n",
    "> x\nlazy\n> |*a*|\n> |-|\n> |*b*|\n",
    "> |*a*|\nlazy |*b*|\n> |-|\n",
    "> |*a*|\n\n> |-|\n> |*b*|\n",
    "> |-|\n> |*a*|\n",
    "> |*a*|\n> |*b*|\n",
    "> |*a* [r]|\n> |-|\n> |*b*|\n\n[r]: /u\n",
    "> |*a*|   \n> |-|  \n> |*b*|\r\n",
    "> |*a*|\n> |-|-\n> |*b*|\n",
    "> |*a*|\n>|-|\n>   |*b*|\n",
    "> |*a*|\n> |-|",
    "> |*a*",
    ">> |*a*|\n> > |-|\n",
    "> |*a*|\n> > |-|\n",
    "> x\n\n> |*a*|\n> |:-:|\n",
};

// Tables and rows that read as their first parts in a quote at the top level, whose head
// rows and alignment rows wait there as they do at the top level: written alike over
// both trees.
TEST(WaitingRows, LinesOfAQuoteReadAsAHeadRowAreWrittenAlikeWhereverTheyGo) {
    std::vector<std::string> notes(std::begin(kQuoteLineNotes), std::end(kQuoteLineNotes));
    // A comment in a quote is written from its source, markers and all, in a kept tree,
    // and without them in one export, whatever lines it holds: left out.
    for (const char* note : kHeadNotes)
        if (!std::string_view(note).starts_with("<!--")) notes.push_back(quoted(note));
    expect_html_tables_as_kept(c_strings(notes));
}

// Tables made at random whose head rows hold marked cells (a head row that lets its
// tokens go is made again as it is written, with no roles, as a section's rows are with
// them), over the rows and alignments of every kind, at the top level, in quotes and
// items: each written alike over both trees. The seed is fixed, so a failure names its
// note.
TEST(WaitingRows, RandomTablesWithMarkedHeadRowsAreWrittenAlike) {
    const char* const pieces[] = {"*a*",   "**b**", "_c_", "`e`", "``f``", "*",   "_",
                                  "`",     "x",     "yz",  " ",   "  ",    "\\|", "'",
                                  "\"",    "--",    "...", "&",   ":",     "-",   "a*b",
                                  "*c d*", "`h|i`", "[r]", "<i>", "$m$",   "h"};
    const char* const alignments[] = {"-", ":-", "-:", ":-:", "---", " - "};
    const char* const prefixes[] = {"", "", "", "", "> ", "- ", " "};
    std::mt19937 random(20261217);
    const auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const auto row = [&](const std::string& prefix, size_t columns) {
        std::string line = prefix;
        for (size_t c = columns + pick(3) - 1; c > 0; --c) {
            line += pick(6) == 0 ? "||" : "|";
            for (size_t n = pick(4); n > 0; --n)
                line += pieces[pick(std::size(pieces))];
        }
        return line + (pick(4) == 0 ? "" : "|") + (pick(12) == 0 ? "\r\n" : "\n");
    };
    std::vector<std::string> notes;
    for (int i = 0; i < 600; ++i) {
        std::string note;
        for (size_t table = 1 + pick(3); table > 0; --table) {
            const std::string prefix = prefixes[pick(std::size(prefixes))];
            const size_t columns = 1 + pick(5);
            for (size_t head = 1 + pick(2); head > 0; --head)
                note += row(prefix, columns);
            std::string rule = prefix;
            for (size_t c = 0; c < columns; ++c)
                rule += std::string("|") + alignments[pick(std::size(alignments))];
            note += rule + "|\n";
            for (size_t n = pick(4); n > 0; --n)
                note += row(prefix == "- " ? "  " : prefix, columns);
            note += pick(3) == 0 ? "text\n\n" : "\n";
        }
        notes.push_back(note + "[r]: /r\n");
    }
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART | EXT_CRITIC};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
    // Enough of them hold remade head rows for the comparison to tell.
    int remade = 0;
    for (const char* text : texts)
        remade += head_kinds(text).find('r') != std::string::npos;
    EXPECT_GT(remade, 200);
}

// A sink that keeps the pieces' sizes and their bytes.
struct Pieces {
    std::vector<size_t> sizes;
    std::string all;
    output_sink sink() { return {&Pieces::put, this}; }
    static bool put(void* context, const char* bytes, size_t n) {
        auto* p = static_cast<Pieces*>(context);
        p->sizes.push_back(n);
        p->all.append(bytes, n);
        return true;
    }
};

// A row of thousands of cells written from its bytes (about 140 KB of HTML) is handed
// on a few cells at a time once the output holds the flush size, not past its end.
TEST(WaitingRows, ARowWrittenFromItsBytesIsHandedOnAsItIsWritten) {
    std::string row;
    while (row.size() < 8000)
        row += "|x";
    row += "|\n";
    const std::string table = "|a|b|\n|-|-|\n" + row + row + row;
    constexpr size_t kFlush = 4096;
    OrvEnginePtr e(orv_engine_create_with_string(table.c_str(), EXT_NOTES));
    e->state->tree_for_one_export = true; // as a conversion's: its rows are left unsplit
    Pieces pieces;
    ASSERT_TRUE(orv_engine_convert_to_sink(e.get(), EXPORT_HTML, nullptr, pieces.sink(), kFlush));
    d_string_free(e->source, true);
    EXPECT_EQ(pieces.all, convert_one_export(table, EXT_NOTES, EXPORT_HTML));
    ASSERT_GT(pieces.sizes.size(), 10u);
    // The last piece is the rest, handed on at the end; the others, the flush size and
    // the HTML of at most some 128 bytes of the row, 36 bytes a cell of two.
    EXPECT_LT(*std::max_element(pieces.sizes.begin(), pieces.sizes.end() - 1), kFlush + 3000);
}

} // namespace
