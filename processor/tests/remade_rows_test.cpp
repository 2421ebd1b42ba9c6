// SPDX-License-Identifier: MIT
// Rows of marked cells that a tree for one HTML export lets go of once they join their
// table at the top level or in a quote there, and that its writer makes again one at a
// time: which rows do,
// which keep their tokens, and that the HTML is written alike over such a tree and over
// the tokens as the lexer made them, for tables written by hand and made at random.
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/table_rows.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The rows of a parse, in order: 'r' for one remade when written, 'k' for one that
// keeps its tokens.
std::string row_kinds(const std::string& text, uint64_t extensions, bool one_export, bool html) {
    const ArenaParse parse(text.c_str(), extensions, true, one_export, html);
    std::string kinds;
    const std::function<void(const token*)> visit = [&](const token* t) {
        for (; t; t = t->next) {
            if (t->type == TABLE_ROW) kinds += row_remade_when_written(t) ? 'r' : 'k';
            visit(t->child);
        }
    };
    visit(parse.e->root);
    return kinds;
}

struct RowCase {
    const char* name;
    const char* text;
    const char* kinds; // row_kinds of its tree for one HTML export
};

const RowCase kRowCases[] = {
    {"rows of marked cells let go, the head row too once the alignment row follows it",
     "|*a*|`b`|\n|-|-|\n|*c*|`d`|\n|_e_|**f**|\n", "rrr"},
    {"one that ends the text without a line end too", "|a|\n|-|\n|*b*|\n|`c`", "krr"},
    {"a row of text and bars stays, to be written from its bytes in a quiet table",
     "|a|\n|-|\n|*b*|\n|c|\n|d|\n", "krkk"},
    {"a bracket, a link, a note, HTML, math or a critic mark keeps the row's tokens",
     "|a|\n|-|\n|*b* [r]|\n|[^n]|\n|<i>x</i>|\n|$m$|\n|{++a++}|\n|*c*|\n", "kkkkkkr"},
    {"so does a row that a blank or text starts, or that holds a long run of no-break "
     "blanks; blanks the lexer makes tokens of alone do not",
     "|a|\n|-|\n |*b*|\n*c*|*d*|\n|*e*\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0"
     "\xC2\xA0\xC2\xA0\xC2\xA0*f*|\n|*g*       h|\n",
     "kkkkr"},
    {"head rows before the last keep theirs, and so does one that a bracket keeps",
     "|*a*|\n|*b*|\n|-|\n|*c*|\n\n|*d* [r]|\n|-|\n|*e*|\n", "krrkr"},
    {"so does a head row of a table in a list's item", "- x\n\n    |*a*|\n    |-|\n    |*b*|\n",
     "kk"},
    {"so do those of a table that a quote at the top level holds, its head row, lazy lines "
     "and rows of text and bars too",
     "> |a|\n> |-|\n> |*b*|\n>  |`c`|\n|*d*|\n> |e|\n", "rrrrr"},
    {"a quote's head row of marked cells, after a blank line of the quote too",
     "> |*a*|\n> |-|\n> |*b*|\n\n> x\n>\n> |*c*|\n> |:-:|\n", "rrr"},
    {"a quote's line of text takes the rows after it; a head row before the last keeps "
     "its tokens",
     "> x\n> |*a*|\n> |-|\n> |*b*|\n\n> |*c*|\n> |*d*|\n> |-|\n", "kr"},
    {"a quote whose marker a blank leads keeps its lines' tokens until its parse, and its "
     "table's rows, its head row too, then let theirs go",
     " > |a|\n > |-|\n > |*b*|\n", "rr"},
    {"a table in a quote in a quote keeps its rows' tokens", "> > |a|\n> > |-|\n> > |*b*|\n", "kk"},
};

TEST(RemadeRows, OnlyRowsThatNothingButTheirCellsReadLetTheirTokensGo) {
    for (const RowCase& c : kRowCases)
        EXPECT_EQ(row_kinds(c.text, EXT_NOTES | EXT_CRITIC, true, true), c.kinds) << c.name;
    // A tree for another format, or kept, keeps every row's tokens; so does one whose
    // text is searched for terms, which reads its texts.
    const std::string table = "|a|\n|-|\n|*b*|\n|`c`|\n";
    EXPECT_EQ(row_kinds(table, 0, true, false), "kkk");
    EXPECT_EQ(row_kinds(table, 0, false, true), "kkk");
    EXPECT_EQ(row_kinds(table + "\n[>AB]: a bee\n", EXT_NOTES, true, true), "kkk");
    EXPECT_EQ(row_kinds(table, EXT_COMPATIBILITY, true, true), "");
}

// A remade row is read as its tokens were made: split into cells, paired, its code
// spans joined (a span of texts alone keeps no children).
TEST(RemadeRows, AreMadeAgainAsTheParseMadeThem) {
    EXPECT_EQ(one_export_tree("|a|\n|-|\n|*b* `c  d`|e\\|f||\n", true, true),
              R"(BLOCK_TABLE '|a|\n|-|\n|*b* `c  d`|e\|f||\n'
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
  BLOCK_TABLE_SECTION '|*b* `c  d`|e\|f||\n'
    TABLE_ROW '|*b* `c  d`|e\|f||\n'
      TABLE_DIVIDER '|'
      TABLE_CELL '*b* `c  d`'
        PAIR_EMPHASIS '*b*'
          EMPH_START '*'
          TEXT 'b'
          EMPH_STOP '*'
        TEXT ' '
        PAIR_BACKTICK '`c  d`'
      TABLE_CELL 'e\|f'
        TEXT 'e'
        ESCAPED_CHARACTER '\|'
        TEXT 'f'
      TABLE_DIVIDER '||'
      NEWLINE '\n'
)");
}

const char* const kTables[] = {
    "|*a*|`b`|\n|-|-|\n|*c*|`d`|\n|_e_|**f**|\n",
    "| *a* | b |\n|:-|-:|\n| *c* | `d|e` |\n| ***f*** | __g__ |\n",
    "|a|b|c|\n|:-:|:-|-:|\n|*x*||y|\n|`z`|||\n|*1*|2|3|4|5|\n|*q*\n",
    "|a|\n|-|\n|*b*|\r\n|`c`|  \n|*d*|\t\n|*e*",
    "|a|b|\n|-|-|\n|\\*x\\*|a\\|b|\n|*it's*|\"q\" -- ... &amp; & x|\n",
    "|a|\n|-|\n|*b*|\n|[r]|\n|*c* [^n]|\n|<b>d</b>|\n\n[r]: /r\n[^n]: a note\n",
    "|a|\n|-|\n|*b*|\n[cap]\n\nafter *x*\n",
    "|a|\n|-|\n|*b\n|c*|\n|`d\n|e`|\n",
    "|a|\n|-|\n|*b*|\n\n|*c*|\n|-|\n|`d`|\n",
    "> |a|\n> |-|\n> |*b*|\n\n- |a|\n  |-|\n  |*c*|\n",
    "> |a|\n> |-|\n> |*b*|\n|*c*|\n> text *d*\n> |*e*|\n\n> *f*\n> |*g*|\n",
    "```\n> |*a*|\n```\n\n<div>\n> |*b*|\n</div>\n\n<!--\n> |*c*|\n-->\n",
    "- a\n> |*b*|\n\ntext\n> |*c*|\n\n> |a|\n> |-|\n> |*d* `e`|\n>\n> |*f*|\n",
    "|a|\n|-|\n|**a *b* c**|_d_e_|*f* *g*|\n|*|*|**|\n|`|`|``x``|\n",
};

TEST(RemadeRows, HtmlIsWrittenAlike) {
    expect_html_tables_as_kept(kTables);
}

// A quoted table of a thousand columns of emphasis: its lines' cells are made into no
// tokens as they are read, and its head row, alignment row and body rows keep none
// until written, so that its parse takes no more than the arena's first chunk of two
// slabs. Its first two lines held 8,000 tokens as they were read, and its first part's
// rows as many again once the quote was parsed: ten slabs.
TEST(RemadeRows, AQuotedWideTableOfMarkedCellsTakesFewSlots) {
    std::string row = "> ";
    while (row.size() < 4000)
        row += "|*x*";
    row += "|\n";
    std::string rule = "> ";
    while (rule.size() < 4000)
        rule += "|-";
    rule += "|\n";
    const std::string note = row + rule + row + row;
    const ArenaParse parse(note.c_str(), EXT_NOTES | EXT_SMART, true, true, true);
    EXPECT_EQ(row_kinds(note, EXT_NOTES | EXT_SMART, true, true), "rrr");
    EXPECT_LE(parse.arena->reserved_bytes(), 2 * kTokenSlabBytes);
}

// Cells whose emphasis nests as deep as the inline stages and the writer's walk reach:
// the remade tokens stand where the row's own stood, so both stop at the same level.
TEST(RemadeRows, CellsNestedToTheLimitsAreWrittenAlike) {
    std::vector<std::string> notes;
    for (const size_t levels : {490u, 500u, 990u, 995u, 998u, 1000u, 1003u}) {
        std::string mixed;
        for (size_t i = 0; i < levels / 2; ++i)
            mixed += "*_";
        std::string closing(mixed.rbegin(), mixed.rend());
        const std::string table = "|a|\n|-|\n|" + mixed + "x" + closing + "|\n|" +
                                  std::string(2 * levels, '*') + "y" +
                                  std::string(2 * levels, '*') + "|\n";
        notes.push_back(table);
        // In a quote, a level deeper.
        std::string quoted;
        for (size_t at = 0; at < table.size();) {
            const size_t end = table.find('\n', at) + 1;
            quoted += "> " + table.substr(at, end - at);
            at = end;
        }
        notes.push_back(quoted);
    }
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
}

// Tables made at random of cells of marks, code, escapes, pairs the parse's last steps
// read, HTML and blanks, with ragged rows, alignments, column spans, rows that a blank
// or a text starts, and tables in quotes and items. The seed is fixed, so a failure
// names its note.
std::vector<std::string> random_table_notes() {
    // Most pieces leave a row to be remade; one in eight is drawn from those that keep
    // its tokens.
    const std::vector<const char*> cell_pieces = {
        "*a*", "**b**", "_c_", "__d__", "`e`", "``f``",   "*",     "_",   "`",  "**",
        "x",   "yz",    " ",   " ",     "  ",  "\\|",     "\\*",   "\\`", "'",  "\"",
        "--",  "...",   "&",   "&lt;",  ":",   "-",       "=",     "#",   "%",  "+",
        "/",   "\t",    "a*b", "*c d*", "a_b", "***g***", "`h|i`", "*j_", "_k*"};
    const std::vector<const char*> keeping_pieces = {
        "[r]", "[^n]", "<i>",      "</i>",           "$m$",
        "{++", "++}",  "\xC2\xA0", "{{f}}",          "[?g]",
        "^s^", "~t~",  "[x](/u)",  "<http://e.com>", "![i]"};
    const char* const alignments[] = {"-", ":-", "-:", ":-:", "---"};
    const char* const prefixes[] = {"", "", "", "", "", "> ", "- ", " "};
    std::mt19937 random(20261217);
    const auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    std::vector<std::string> notes;
    for (int i = 0; i < 1000; ++i) {
        std::string note;
        for (size_t table = 1 + pick(3); table > 0; --table) {
            const char* prefix = prefixes[pick(std::size(prefixes))];
            const size_t columns = 1 + pick(5);
            std::string head = prefix;
            std::string rule = prefix;
            for (size_t c = 0; c < columns; ++c) {
                head += "|h";
                rule += std::string("|") + alignments[pick(std::size(alignments))];
            }
            note += head + "|\n" + rule + "|\n";
            for (size_t row = 1 + pick(8); row > 0; --row) {
                std::string line = row % 3 == 0 ? prefix : "";
                // A quote's rows keep its marker but for a lazy line now and then.
                if (line.empty() && *prefix == '>' && pick(6) != 0) line = prefix;
                if (line.empty() && *prefix == '-') line = "  ";
                if (pick(10) == 0) line += pick(2) ? " " : "a";
                for (size_t c = columns + pick(3) - 1; c > 0; --c) {
                    line += pick(6) == 0 ? "||" : "|";
                    for (size_t n = pick(4); n > 0; --n)
                        line += pick(8) == 0 ? keeping_pieces[pick(keeping_pieces.size())]
                                             : cell_pieces[pick(cell_pieces.size())];
                }
                line += pick(4) == 0 ? "" : "|";
                note += line + (pick(12) == 0 ? "\r\n" : "\n");
            }
            note += pick(3) == 0 ? "\n*a* `b` [r]\n\n" : "\n";
        }
        // A glossary's definition has the text searched for terms, which keeps every
        // row's tokens: a few notes hold one.
        notes.push_back(note + "[r]: /r \"T\"\n[^n]: note *x*\n" +
                        (i % 8 == 0 ? "[?g]: a term\n" : ""));
    }
    return notes;
}

// Each written alike over both trees.
TEST(RemadeRows, RandomTablesAreWrittenAlike) {
    const std::vector<std::string> notes = random_table_notes();
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART | EXT_CRITIC};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
    // Enough of them hold remade rows for the comparison to tell.
    int remade = 0;
    for (const char* text : texts)
        remade += row_kinds(text, EXT_NOTES | EXT_SMART | EXT_CRITIC, true, true).find('r') !=
                  std::string::npos;
    EXPECT_GT(remade, 300);
}

// The writer makes a remade row again a piece at a time (row_pieces): the pieces, one
// after the other, are the tokens of the whole row made again at once, cell for cell.
// Fails if a piece's scan reads its cell otherwise than the row's does, or a step of
// the parse reaches from one cell into the next.
TEST(RemadeRows, PiecesMakeTheWholeRow) {
    std::vector<std::string> notes = random_table_notes();
    notes.insert(notes.end(), std::begin(kTables), std::end(kTables));
    int rows = 0;
    for (const uint64_t extensions : {uint64_t{0}, uint64_t{EXT_NOTES | EXT_SMART | EXT_CRITIC}})
        for (const std::string& note : notes) {
            const ArenaParse parse(note.c_str(), extensions, true, true, true);
            row_maker maker(parse.e.get());
            const std::function<void(const token*)> visit = [&](const token* t) {
                for (; t; t = t->next) {
                    if (t->type == TABLE_ROW && row_remade_when_written(t) && !t->child) {
                        ++rows;
                        token whole{};
                        ASSERT_TRUE(maker.remake(t, whole));
                        const std::string expected = tree_dump(whole.child, parse.source());
                        release_remade_row(whole);
                        std::string pieces_made;
                        std::optional<row_pieces> pieces = maker.pieces(t);
                        ASSERT_TRUE(pieces);
                        token piece{};
                        while (pieces->next(piece)) {
                            pieces_made += tree_dump(piece.child, parse.source());
                            release_remade_row(piece);
                        }
                        EXPECT_FALSE(pieces->failed());
                        EXPECT_EQ(pieces_made, expected) << note;
                    }
                    visit(t->child);
                }
            };
            visit(parse.e->root);
        }
    EXPECT_GT(rows, 1000);
}

} // namespace
