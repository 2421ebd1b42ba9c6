// SPDX-License-Identifier: MIT
// Whole-note trees of the block grammar and its hooks.
#include "processor/block_hooks.h"
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/table_rows.h"
#include "processor/tests/one_export.h"
#include "processor/tests/parse_dump.h"
#include "processor/token.h"
#include "processor/token_arena.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const TreeCase kBlockCases[] = {
    {"setext header keeps its underline as one marker", "Title\n===\n", 0,
     R"(BLOCK_SETEXT_1 'Title\n===\n'
  TEXT 'Title'
  NEWLINE '\n'
  MARKER_SETEXT_1 '===\n'
    EQUAL '='
    EQUAL '='
    EQUAL '='
    NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"underline without text is a rule", "===\n", 0,
     R"(BLOCK_HR '===\n'
  MARKER_SETEXT_1 '===\n'
    EQUAL '='
    EQUAL '='
    EQUAL '='
    NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"dashes not opening metadata are a rule", "---\nx\n", 0,
     R"(BLOCK_HR '---\n'
  LINE_META_DASHES '---\n'
    DASH_M '---'
    NEWLINE '\n'
BLOCK_PARA 'x\n'
  TEXT 'x'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"indented line continues a paragraph, after a blank it is code", "a\n    b\n\n    c\n", 0,
     R"(BLOCK_PARA 'a\n    b\n'
  TEXT 'a'
  NEWLINE '\n'
  TEXT 'b'
  NEWLINE '\n'
BLOCK_EMPTY '\n'
  NEWLINE '\n'
BLOCK_CODE_INDENTED '    c\n'
  TEXT 'c'
  NEWLINE '\n'
)"},
    {"four-backtick fence ignores three, closes on five", "````\na\n```\nb\n`````\nc\n", 0,
     R"(BLOCK_CODE_FENCED '````\na\n```\nb\n`````\n'
  CODE_FENCE_LINE '````\n'
    CODE_FENCE '````'
    NEWLINE '\n'
  TEXT 'a'
  NEWLINE '\n'
  LINE_FENCE_BARE_3 '```\n'
    BACKTICK '```'
    NEWLINE '\n'
  TEXT 'b'
  NEWLINE '\n'
  CODE_FENCE_LINE '`````\n'
    CODE_FENCE '`````'
    NEWLINE '\n'
BLOCK_PARA 'c\n'
  TEXT 'c'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"unclosed fence takes the rest", "```\na\n\nb", 0,
     R"(BLOCK_CODE_FENCED '```\na\n\nb'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
  TEXT 'a'
  NEWLINE '\n'
  NEWLINE '\n'
  TEXT 'b'
)"},
    {"fence with info string ends an open fence and opens another", "```\na\n```js\nb\n```\n", 0,
     R"(BLOCK_CODE_FENCED '```\na\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
  TEXT 'a'
  NEWLINE '\n'
BLOCK_CODE_FENCED '```js\nb\n```\n'
  CODE_FENCE_LINE '```js\n'
    CODE_FENCE '```'
    TEXT 'js'
    NEWLINE '\n'
  TEXT 'b'
  NEWLINE '\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"one-line items stay lines, the list stays tight", "- a\n- b\n", 0,
     R"(BLOCK_LIST_BULLETED '- a\n- b\n'
  BLOCK_LIST_ITEM_TIGHT '- a\n'
    LINE_LIST_BULLETED '- a\n'
      MARKER_LIST_BULLET '-'
      TEXT 'a'
      NEWLINE '\n'
  BLOCK_LIST_ITEM '- b\n'
    BLOCK_PARA 'b\n'
      MARKER_LIST_BULLET '-'
      TEXT 'b'
      NEWLINE '\n'
    BLOCK_EMPTY ''
)"},
    {"blank line between items makes a loose list", "- a\n\n- b\n", 0,
     R"(BLOCK_LIST_BULLETED_LOOSE '- a\n\n- b\n'
  BLOCK_LIST_ITEM '- a\n\n'
    BLOCK_PARA 'a\n'
      MARKER_LIST_BULLET '-'
      TEXT 'a'
      NEWLINE '\n'
    BLOCK_EMPTY '\n'
      NEWLINE '\n'
  BLOCK_LIST_ITEM '- b\n'
    BLOCK_PARA 'b\n'
      MARKER_LIST_BULLET '-'
      TEXT 'b'
      NEWLINE '\n'
    BLOCK_EMPTY ''
)"},
    {"item body ends at an unindented line after a blank", "* a\n\n  b\n", 0,
     R"(BLOCK_LIST_BULLETED '* a\n\n'
  BLOCK_LIST_ITEM '* a\n\n'
    BLOCK_PARA 'a\n'
      MARKER_LIST_BULLET '*'
      TEXT 'a'
      NEWLINE '\n'
    BLOCK_EMPTY '\n'
      NEWLINE '\n'
BLOCK_PARA '  b\n'
  TEXT 'b'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"table with header, body, column span and caption",
     "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 || 4 |\n\n[Caption]\n", 0,
     R"(BLOCK_TABLE '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 || 4 |\n\n'
  BLOCK_TABLE_HEADER '| a | b |\n|---|---|\n'
    TABLE_ROW '| a | b |\n'
      TABLE_DIVIDER '|'
      TABLE_CELL ' a '
        TEXT ' a '
      TABLE_DIVIDER '|'
      TABLE_CELL ' b '
        TEXT ' b '
      TABLE_DIVIDER '|'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '|---|---|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL '---'
        DASH_M '---'
      TABLE_DIVIDER '|'
      TABLE_CELL '---'
        DASH_M '---'
      TABLE_DIVIDER '|'
      NEWLINE '\n'
  BLOCK_TABLE_SECTION '| 1 | 2 |\n| 3 || 4 |\n\n'
    TABLE_ROW '| 1 | 2 |\n'
      TABLE_DIVIDER '|'
      TABLE_CELL ' 1 '
        TEXT ' 1 '
      TABLE_DIVIDER '|'
      TABLE_CELL ' 2 '
        TEXT ' 2 '
      TABLE_DIVIDER '|'
      NEWLINE '\n'
    TABLE_ROW '| 3 || 4 |\n'
      TABLE_DIVIDER '|'
      TABLE_CELL ' 3 '
        TEXT ' 3 '
      TABLE_DIVIDER '||'
      TABLE_CELL ' 4 '
        TEXT ' 4 '
      TABLE_DIVIDER '|'
      NEWLINE '\n'
    NEWLINE '\n'
BLOCK_PARA '[Caption]\n'
  PAIR_BRACKET '[Caption]'
    BRACKET_LEFT '['
    TEXT 'Caption'
    BRACKET_RIGHT ']'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"table rows without separator are a paragraph", "| a |\n| b |\n", 0,
     R"(BLOCK_PARA '| a |\n| b |\n'
  PIPE '|'
  TEXT ' a '
  PIPE '|'
  NEWLINE '\n'
  PIPE '|'
  TEXT ' b '
  PIPE '|'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"stars in a table header pair like any others", "| *a* |\n|---|\n| *b* |\n", 0,
     R"(BLOCK_TABLE '| *a* |\n|---|\n| *b* |\n'
  BLOCK_TABLE_HEADER '| *a* |\n|---|\n'
    TABLE_ROW '| *a* |\n'
      TABLE_DIVIDER '|'
      TABLE_CELL ' *a* '
        TEXT ' '
        PAIR_EMPHASIS '*a*'
          EMPH_START '*'
          TEXT 'a'
          EMPH_STOP '*'
        TEXT ' '
      TABLE_DIVIDER '|'
      NEWLINE '\n'
    LINE_TABLE_SEPARATOR '|---|\n'
      TABLE_DIVIDER '|'
      TABLE_CELL '---'
        DASH_M '---'
      TABLE_DIVIDER '|'
      NEWLINE '\n'
  BLOCK_TABLE_SECTION '| *b* |\n'
    TABLE_ROW '| *b* |\n'
      TABLE_DIVIDER '|'
      TABLE_CELL ' *b* '
        TEXT ' '
        PAIR_EMPHASIS '*b*'
          EMPH_START '*'
          TEXT 'b'
          EMPH_STOP '*'
        TEXT ' '
      TABLE_DIVIDER '|'
      NEWLINE '\n'
)"},
    {"definition list with an indented continuation", "Term\n: def one\n: def two\n\n    more\n", 0,
     R"(BLOCK_DEFINITION_LIST 'Term\n: def one\n: def two\n\n    more\n'
  BLOCK_TERM 'Term\n'
    TEXT 'Term'
    NEWLINE '\n'
  BLOCK_DEFINITION ': def one\n'
    MARKER_DEFLIST_COLON ':'
    TEXT 'def one'
    NEWLINE '\n'
  BLOCK_DEFINITION ': def two\n\n    more\n'
    BLOCK_PARA ': def two\n'
      MARKER_DEFLIST_COLON ':'
      TEXT 'def two'
      NEWLINE '\n'
    BLOCK_EMPTY '\n'
      NEWLINE '\n'
    BLOCK_PARA 'more\n'
      TEXT 'more'
      NEWLINE '\n'
    BLOCK_EMPTY ''
)"},
    {"footnote definition with indented body", "[^1]: note\n    more\n\n    para\n\nText [^1]\n",
     EXT_NOTES,
     R"(BLOCK_DEF_FOOTNOTE '[^1]: note\n    more\n\n    para\n\n'
  BLOCK_PARA '[^1]: note\n    more\n'
    PAIR_BRACKET_FOOTNOTE '[^1]'
      BRACKET_FOOTNOTE_LEFT '[^'
      TEXT '1'
      BRACKET_RIGHT ']'
    COLON ':'
    TEXT ' note'
    NEWLINE '\n'
    TEXT 'more'
    NEWLINE '\n'
  BLOCK_EMPTY '\n'
    NEWLINE '\n'
  BLOCK_PARA 'para\n'
    TEXT 'para'
    NEWLINE '\n'
  BLOCK_EMPTY '\n'
    NEWLINE '\n'
BLOCK_PARA 'Text [^1]\n'
  TEXT 'Text '
  PAIR_BRACKET_FOOTNOTE '[^1]'
    BRACKET_FOOTNOTE_LEFT '[^'
    TEXT '1'
    BRACKET_RIGHT ']'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"metadata with a continued value", "title: x\nauthor: y\n  more\n\nText\n", 0,
     R"(BLOCK_META 'title: x\nauthor: y\n  more\n'
  LINE_META 'title: x\n'
    TEXT 'title'
    COLON ':'
    TEXT ' x'
    NEWLINE '\n'
  LINE_META 'author: y\n'
    TEXT 'author'
    COLON ':'
    TEXT ' y'
    NEWLINE '\n'
  LINE_PLAIN '  more\n'
    NON_INDENT_SPACE '  '
    TEXT 'more'
    NEWLINE '\n'
BLOCK_EMPTY '\n'
  NEWLINE '\n'
BLOCK_PARA 'Text\n'
  TEXT 'Text'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"metadata between dash lines", "---\ntitle: x\n---\n\nT\n", 0,
     R"(BLOCK_META '---\ntitle: x\n---\n'
  LINE_META_DASHES '---\n'
    DASH_M '---'
    NEWLINE '\n'
  LINE_META 'title: x\n'
    TEXT 'title'
    COLON ':'
    TEXT ' x'
    NEWLINE '\n'
  LINE_SETEXT_2 '---\n'
    DASH_M '---'
    NEWLINE '\n'
BLOCK_EMPTY '\n'
  NEWLINE '\n'
BLOCK_PARA 'T\n'
  TEXT 'T'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"compatibility mode reads no metadata, tables or fences",
     "title: x\n| a | b |\n```\ncode\n```\n", EXT_COMPATIBILITY,
     R"(BLOCK_PARA 'title: x\n| a | b |\n```\ncode\n```\n'
  TEXT 'title'
  COLON ':'
  TEXT ' x'
  NEWLINE '\n'
  PIPE '|'
  TEXT ' a '
  PIPE '|'
  TEXT ' b '
  PIPE '|'
  NEWLINE '\n'
  PAIR_BACKTICK '```\ncode\n```'
    BACKTICK '```'
    NEWLINE '\n'
    TEXT 'code'
    NEWLINE '\n'
    BACKTICK '```'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"nested blockquote with a lazy line", "> a\n> > b\nc\n\nd", 0,
     R"(BLOCK_BLOCKQUOTE '> a\n> > b\nc\n'
  BLOCK_PARA ' a\n'
    TEXT 'a'
    NEWLINE '\n'
  BLOCK_BLOCKQUOTE '> b\nc\n'
    BLOCK_PARA ' b\nc\n'
      TEXT 'b'
      NEWLINE '\n'
      TEXT 'c'
      NEWLINE '\n'
BLOCK_EMPTY '\n'
  NEWLINE '\n'
BLOCK_PARA 'd'
  TEXT 'd'
)"},
    {"HTML block ends at a blank line, comment block runs to its end",
     "<div>\nx\n</div>\n\n<!--\na\n\nb\n-->\n", 0,
     R"(BLOCK_HTML '<div>\nx\n</div>\n'
  LINE_HTML '<div>\n'
    ANGLE_LEFT '<'
    TEXT 'div'
    ANGLE_RIGHT '>'
    NEWLINE '\n'
  TEXT 'x'
  NEWLINE '\n'
  LINE_HTML '</div>\n'
    ANGLE_LEFT '<'
    SLASH '/'
    TEXT 'div'
    ANGLE_RIGHT '>'
    NEWLINE '\n'
BLOCK_EMPTY '\n'
  NEWLINE '\n'
BLOCK_HTML '<!--\na\n\nb\n-->\n'
  HTML_COMMENT_START '<!--'
  NEWLINE '\n'
  TEXT 'a'
  NEWLINE '\n'
  NEWLINE '\n'
  TEXT 'b'
  NEWLINE '\n'
  HTML_COMMENT_STOP '-->'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"paragraph that is an HTML line", "<b>\ntext\n", 0,
     R"(BLOCK_HTML '<b>\ntext\n'
  ANGLE_LEFT '<'
  TEXT 'b'
  ANGLE_RIGHT '>'
  NEWLINE '\n'
  TEXT 'text'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"lazy lines stay in the innermost paragraph while markers come and go",
     "> a\n>> b\n>>> c\nl1\n> d\nl2\n>> e\nl3\n", 0,
     R"(BLOCK_BLOCKQUOTE '> a\n>> b\n>>> c\nl1\n> d\nl2\n>> e\nl3\n'
  BLOCK_PARA ' a\n'
    TEXT 'a'
    NEWLINE '\n'
  BLOCK_BLOCKQUOTE '> b\n>>> c\nl1\n> d\nl2\n>> e\nl3\n'
    BLOCK_PARA ' b\n'
      TEXT 'b'
      NEWLINE '\n'
    BLOCK_BLOCKQUOTE '> c\nl1\n> d\nl2\n>> e\nl3\n'
      BLOCK_PARA ' c\nl1\n> d\nl2\n>> e\nl3\n'
        TEXT 'c'
        NEWLINE '\n'
        TEXT 'l1'
        NEWLINE '\n'
        TEXT 'd'
        NEWLINE '\n'
        TEXT 'l2'
        NEWLINE '\n'
        TEXT 'e'
        NEWLINE '\n'
        TEXT 'l3'
        NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"a list after nested quotes with a lazy line ends them",
     "> a\n>> b\nlazy\n> c\n>>> d\n- e\nf\n", 0,
     R"(BLOCK_BLOCKQUOTE '> a\n>> b\nlazy\n> c\n>>> d\n'
  BLOCK_PARA ' a\n'
    TEXT 'a'
    NEWLINE '\n'
  BLOCK_BLOCKQUOTE '> b\nlazy\n> c\n>>> d\n'
    BLOCK_PARA ' b\nlazy\n> c\n'
      TEXT 'b'
      NEWLINE '\n'
      TEXT 'lazy'
      NEWLINE '\n'
      TEXT 'c'
      NEWLINE '\n'
    BLOCK_BLOCKQUOTE '> d\n'
      BLOCK_PARA ' d\n'
        TEXT 'd'
        NEWLINE '\n'
BLOCK_LIST_BULLETED '- e\nf\n'
  BLOCK_LIST_ITEM '- e\nf\n'
    BLOCK_PARA 'e\nf\n'
      MARKER_LIST_BULLET '-'
      TEXT 'e'
      NEWLINE '\n'
      TEXT 'f'
      NEWLINE '\n'
    BLOCK_EMPTY ''
)"},
    {"a list, a blank and indented lines inside a quote", "> a\n> - b\n> c\n>\n>     d\ne\n", 0,
     R"(BLOCK_BLOCKQUOTE '> a\n> - b\n> c\n>\n>     d\ne\n'
  BLOCK_PARA ' a\n'
    TEXT 'a'
    NEWLINE '\n'
  BLOCK_LIST_BULLETED_LOOSE '- b\n> c\n>\n>     d\ne\n'
    BLOCK_LIST_ITEM '- b\n> c\n>\n>     d\ne\n'
      BLOCK_PARA 'b\n> c\n'
        MARKER_LIST_BULLET '-'
        TEXT 'b'
        NEWLINE '\n'
        TEXT 'c'
        NEWLINE '\n'
      BLOCK_EMPTY '\n'
        NEWLINE '\n'
      BLOCK_PARA ' d\ne\n'
        TEXT ' d'
        NEWLINE '\n'
        TEXT 'e'
        NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"nested quotes with lazy lines inside a list item", "- i\n\n    > q\n    >> r\n    s\n    t\n",
     0,
     R"(BLOCK_LIST_BULLETED '- i\n\n    > q\n    >> r\n    s\n    t\n'
  BLOCK_LIST_ITEM '- i\n\n    > q\n    >> r\n    s\n    t\n'
    BLOCK_PARA 'i\n'
      MARKER_LIST_BULLET '-'
      TEXT 'i'
      NEWLINE '\n'
    BLOCK_EMPTY '\n'
      NEWLINE '\n'
    BLOCK_BLOCKQUOTE '> q\n    >> r\n    s\n    t\n'
      BLOCK_PARA ' q\n'
        TEXT 'q'
        NEWLINE '\n'
      BLOCK_BLOCKQUOTE '> r\n    s\n    t\n'
        BLOCK_PARA ' r\n    s\n    t\n'
          TEXT 'r'
          NEWLINE '\n'
          TEXT 's'
          NEWLINE '\n'
          TEXT 't'
          NEWLINE '\n'
BLOCK_EMPTY ''
)"},
};

TEST(BlockGrammar, TreesOfBlockEdgeCases) {
    for (const TreeCase& c : kBlockCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_dump(c.text, c.extensions), c.tree);
    }
}

TEST(BlockGrammar, ParsesOnlyThousandLevelsDeep) {
    // Each '>' is one blockquote level; the document's own parse is the first level.
    const std::string text = std::string(1005, '>') + " x\n";
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), 0));
    orv_engine_parse_string(e.get());
    int quotes = 0;
    const token* t = e->root->child;
    while (t && t->type == BLOCK_BLOCKQUOTE) {
        ++quotes;
        t = t->child;
    }
    EXPECT_EQ(quotes, 1000);
    // The deepest container was not parsed into blocks: it holds its line's tokens.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, MARKER_BLOCKQUOTE);
    EXPECT_EQ(t->next->type, ANGLE_RIGHT);
    EXPECT_EQ(e->recurse_depth, 0);
    d_string_free(e->source, true);
}

// Feeds arbitrary sequences of line types straight to the parser: every sequence
// is accepted (no failure message) and every line ends up inside a block.
TEST(BlockGrammar, AcceptsEverySequenceOfLineTypes) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> type(LINE_HR, LINE_RESERVED);
    const std::string spaces(64, ' ');
    for (int round = 0; round < 300; ++round) {
        OrvEnginePtr e(orv_engine_create_with_string(spaces.c_str(), 0));
        TokenPtr container(token_new(DOCUMENT, 0, 0));
        const int lines = 1 + round % 40;
        for (int i = 0; i < lines; ++i)
            token_append_child(container.get(),
                               token_new(static_cast<unsigned short>(type(rng)), i, 1));
        testing::internal::CaptureStderr();
        orv_parse_token_chain(e.get(), container.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(container->child, nullptr);
        for (const token* b = container->child; b; b = b->next)
            EXPECT_GE(b->type, BLOCK_BLOCKQUOTE) << "round " << round;
        container.reset();
        orv_engine_reset(e.get());
        d_string_free(e->source, true);
    }
}

// Blocks nested in a container keep what they hold, and their spans stay inside
// the text.
TEST(BlockGrammar, IndentedCodeInsideAQuoteKeepsItsIndentation) {
    EXPECT_EQ(parse_dump(">       x\n"), "BLOCK_BLOCKQUOTE '>       x\\n'\n"
                                         "  BLOCK_CODE_INDENTED '       x\\n'\n"
                                         "    NON_INDENT_SPACE '   '\n"
                                         "    TEXT 'x'\n"
                                         "    NEWLINE '\\n'\n"
                                         "BLOCK_EMPTY ''\n");
}

// Every chain under `t` links both ways, each chain's first token knows its last,
// and paired tokens point at each other; a description of the first fault, or "".
std::string chain_fault(const token* t, const char* source) {
    for (const token* first = t; first; first = first->next) {
        const token* c = first->child;
        if (!c) continue;
        if (c->prev()) return "a first child with a previous token in " + tree_dump(first, source);
        const token* last = c;
        for (; last->next; last = last->next)
            if (last->next->prev() != last) return "a broken link in " + tree_dump(first, source);
        if (c->tail() != last) return "a stale tail in " + tree_dump(first, source);
        for (const token* x = c; x; x = x->next)
            if (x->mate() && x->mate()->mate() != x) return "a one-sided pair in " + tree_dump(first, source);
        std::string below = chain_fault(c, source);
        if (!below.empty()) return below;
    }
    return "";
}

// Cells are made from the tokens of their row: each one's text moves below it, the
// row's chain and the cell's own stay linked, whatever the cell holds and however
// the row ends; with tokens from the heap, and from an arena's slots, where a cell's
// text is copied into a slot of the same arena (a wide row's copies run past the end
// of a slab); and in a tree made for one HTML export, where the copy takes the slot of
// the divider after it.
// A wide table of plain cells, which a tree for one HTML export leaves unsplit
// (table_rows.h), is split there too once a stray star keeps it from being quiet.
TEST(BlockGrammar, TableCellsKeepTheirChainsLinked) {
    std::string wide;
    for (const char* line : {"|x", "|-", "|y"}) {
        for (int i = 0; i < 3000; ++i)
            wide += line;
        wide += "|\n";
    }
    const std::string starred = wide + "|*\n";
    const std::string notes[] = {
        "|a|b|\n|-|-|\n|c|d|\n",
        "| a *b* c | `d|e` |\n|---|---|\n| [f](g) | h |\n",
        "|a|b|\n|-|-|\nc|d",
        "a|b\n-|-\nc|\n",
        "|a||b|\n|-|-|-|\n|c|||\n",
        "|x\n|-\n|y",
        "|a|b|\n|-|-|\n|c|d|",
        wide,
        starred,
    };
    for (const std::string& note : notes)
        for (const bool in_arena : {false, true})
        for (const bool for_html : {false, true}) {
            SCOPED_TRACE(note.substr(0, 60) + (in_arena ? " in an arena" : " on the heap") +
                         (for_html ? ", for one HTML export" : ""));
            const ArenaParse parse(note.c_str(), EXT_NOTES | EXT_SMART, in_arena, for_html, for_html);
            token_arena* arena = parse.arena.get();
            const orv_engine* e = parse.e.get();
            ASSERT_NE(e->root, nullptr);
            // The star's row lets its tokens go in a tree for one HTML export: its cells
            // are read as the writer makes them again.
            give_remade_rows_their_tokens(parse.e.get(), e->root);
            EXPECT_EQ(chain_fault(e->root, parse.source()), "");
            size_t cells = 0;
            size_t unsplit = 0;
            const std::function<void(const token*)> visit = [&](const token* t) {
                for (; t; t = t->next) {
                    if (t->type == TABLE_CELL && t->child) {
                        ++cells;
                        EXPECT_EQ(t->child->in_arena, t->in_arena);
                        if (in_arena) {
                            EXPECT_EQ(token_arena::of(t->child), arena);
                        }
                    }
                    if (row_left_unsplit(t)) ++unsplit;
                    visit(t->child);
                }
            };
            visit(e->root);
            // Three rows of 3000, and one of the star in the last.
            if (note == wide) {
                EXPECT_EQ(cells, for_html ? 0u : 9000u);
                EXPECT_EQ(unsplit, for_html ? 3u : 0u);
            }
            // Made for one HTML export in an arena's slots (on the heap but under
            // AddressSanitizer), its alignment row is read from its bytes: its cells'
            // tokens wait.
            const bool waits = for_html && e->root->in_arena == kTokenInArena;
            if (note == starred) {
                EXPECT_EQ(cells, waits ? 6001u : 9001u);
                EXPECT_EQ(unsplit, waits ? 1u : 0u);
            }
        }
}

// Runs of blank lines in a tree for one export, for HTML or for another format, with
// tokens from the heap and from an arena's slots, wherever a run stands: at the top,
// first in the note, in an item, a quote, a note's text, after code (which keeps its
// own blank lines) and at the end. Each run's block spans its lines and keeps none of
// their tokens, the chains it stands in stay linked, and the note is written as over a
// kept tree.
TEST(BlockGrammar, BlankRunsOfATreeForOneExportKeepNothing) {
    struct BlankRuns {
        const char* text;
        std::vector<std::string> spans; // of the blank blocks, in the order of the text
    };
    const BlankRuns cases[] = {
        {"a\n\n\n\nb\n", {"\n\n\n", ""}},
        {"\n \n\t\na\n", {"\n \n\t\n", ""}},
        {"a\r\n\r\n \r\nb", {"\r\n \r\n"}},
        {"a\n\n", {"\n"}},
        {"- a\n\n\n- b\n\n  c\n", {"\n\n", "\n", ""}},
        {"> a\n>\n> b\n\n\nc\n", {"\n", "\n\n", ""}},
        {"    code\n\n\n    more\n\nc\n", {""}},
        {"[^n]: a\n\n    b\n\nc[^n]\n", {"\n", "\n", ""}},
        {"Term\n: a\n\n    b\n\n\n# H\n", {"\n", "\n\n", ""}},
    };
    std::vector<const char*> texts;
    for (const BlankRuns& c : cases) {
        texts.push_back(c.text);
        for (const bool in_arena : {false, true})
            for (const bool for_html : {false, true}) {
                SCOPED_TRACE(std::string(c.text) + (in_arena ? " in an arena" : " on the heap") +
                             (for_html ? ", for one HTML export" : ", for one other export"));
                const ArenaParse parse(c.text, EXT_NOTES, in_arena, true, for_html);
                const orv_engine* e = parse.e.get();
                ASSERT_NE(e->root, nullptr);
                const char* source = parse.source();
                EXPECT_EQ(chain_fault(e->root, source), "");
                std::vector<std::string> spans;
                const std::function<void(const token*)> visit = [&](const token* t) {
                    for (; t; t = t->next) {
                        if (t->type == BLOCK_EMPTY) {
                            spans.emplace_back(source + t->start, t->len);
                            EXPECT_EQ(t->child, nullptr) << tree_dump(t, source);
                        }
                        visit(t->child);
                    }
                };
                visit(e->root->child);
                EXPECT_EQ(spans, c.spans);
            }
    }
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_LATEX};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
}

// Paragraphs and headers of a tree for one export are flattened as the grammar makes
// them, most of them into their first line's record: with tokens from the heap and from
// an arena's slots, a paragraph of one line or of several, led by a blank or a tab, with
// indented or lazy lines, ending a comment, opening HTML, as a table or a term, at the
// top, in an item, a quote and a note's text, and with CRLF; headers of a hash line, led
// by blanks, closed by hashes, empty, of underlined lines, in an item and a quote. Each
// one's block, its span and what it holds, is the kept tree's, the chains stay linked,
// and the note is written alike.
TEST(BlockGrammar, ParagraphsAndHeadersOfATreeForOneExportAreFlattenedAsKept) {
    const char* const notes[] = {
        "a\n",
        "one line",
        "a\nb\nc\n\nd\n",
        " lead\n  two\n\tthree\n",
        "  a *b\n   c* d\n\n   e\n",
        "a\r\n b\r\n\r\nc",
        "x -->\nmore\n\ny\n",
        "<div>\nhtml\n</div>\n\npara\n",
        "<span>inline</span> text\n",
        "<!-- a comment -->\n\ntext\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\n\np\n",
        "Term\n: a definition\n\nq\n",
        "- a\n  b\n\n  c\n- d\n",
        "> a\nlazy\n>\n> b\n",
        "[^n]: a\n\n    b\n    c\n\nt[^n]\n",
        "a  \nb\\\nc\n",
        "# H\ntext\n***\nmore\n",
        "  ## Lead and close ##  \n#\tTab\n###### \n",
        "Setext\n===\n\n  two\nlines\n---\n",
        "- # In an item\n\n  Under\n  ---\n",
        "> ### Quoted *em*\n> text\n",
        "#5 is no header\n",
    };
    // The blocks of paragraphs, headers and HTML, each dumped alone, in the order of the
    // text.
    const auto paragraphs = [](const token* root, const char* source) {
        std::vector<std::string> out;
        const std::function<void(const token*)> visit = [&](const token* t) {
            for (; t; t = t->next) {
                if (t->type == BLOCK_PARA || t->type == BLOCK_HTML ||
                    (t->type >= BLOCK_H1 && t->type <= BLOCK_H6) ||
                    t->type == BLOCK_SETEXT_1 || t->type == BLOCK_SETEXT_2)
                    out.push_back(token_dump(t, source, false));
                visit(t->child);
            }
        };
        visit(root);
        return out;
    };
    for (const char* note : notes) {
        const ArenaParse kept(note, EXT_NOTES, false, false, false);
        ASSERT_NE(kept.e->root, nullptr);
        const std::vector<std::string> expected = paragraphs(kept.e->root->child, kept.source());
        EXPECT_FALSE(expected.empty()) << note;
        for (const bool in_arena : {false, true}) {
            SCOPED_TRACE(std::string(note) + (in_arena ? " in an arena" : " on the heap"));
            // The HTML writer's joins aside.
            const ArenaParse parse(note, EXT_NOTES, in_arena, true, false);
            ASSERT_NE(parse.e->root, nullptr);
            EXPECT_EQ(chain_fault(parse.e->root, parse.source()), "");
            EXPECT_EQ(paragraphs(parse.e->root->child, parse.source()), expected);
        }
    }
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_LATEX};
    expect_one_export_as_kept(notes, formats, extension_sets, true);
}

TEST(BlockGrammar, BlocksArePushedOnTheEngineStacks) {
    OrvEnginePtr e(
        orv_engine_create_with_string("# A\n\nB\n---\n\n[x]: http://a\n\n| a |\n|---|\n", 0));
    orv_engine_parse_string(e.get());
    ASSERT_EQ(e->header_stack->size, 2u);
    EXPECT_EQ(static_cast<token*>(e->header_stack->item[0])->type, BLOCK_H1);
    EXPECT_EQ(static_cast<token*>(e->header_stack->item[1])->type, BLOCK_SETEXT_2);
    ASSERT_EQ(e->definition_stack->size, 1u);
    EXPECT_EQ(static_cast<token*>(e->definition_stack->item[0])->type, BLOCK_DEF_LINK);
    ASSERT_EQ(e->table_stack->size, 1u);
    EXPECT_EQ(static_cast<token*>(e->table_stack->item[0])->type, BLOCK_TABLE);
    d_string_free(e->source, true);
}

} // namespace
