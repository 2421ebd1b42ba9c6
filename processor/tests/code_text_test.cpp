// SPDX-License-Identifier: MIT
// Code blocks and spans whose text is joined into fewer tokens: which tokens join, and
// that every writer's output stays what it is over the tokens as the lexer made them.
#include "processor/code_text.h"
#include "processor/d_string.h"
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"
#include "processor/tests/parse_dump.h"
#include "processor/token.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first block of the text's tree with its code text joined, dumped.
std::string joined_first_block(const std::string& text, code_writers writers) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), 0));
    orv_engine_parse_string(e.get());
    std::string out = "(no tree)\n";
    if (e->root && e->root->child) {
        token* block = e->root->child;
        join_code_text(block, writers);
        // The chain's first token must name its real last one.
        EXPECT_EQ(block->child->tail(), token_chain_last(block->child)) << text;
        token* after = block->next;
        block->next = nullptr; // only the block
        out = tree_dump(block, e->source->text);
        block->next = after;
    }
    d_string_free(e->source, true);
    return out;
}

struct JoinCase {
    const char* name;
    const char* text;
    code_writers writers;
    const char* tree;
};

const JoinCase kJoinCases[] = {
    {"punctuation and spaces between words join, line ends stay",
     "```\nf(a, b) / c[1] = {x};\n    y = 'z' + `w` | #k\n```\n", code_writers::every,
     R"(BLOCK_CODE_FENCED '```\nf(a, b) / c[1] = {x};\n    y = 'z' + `w` | #k\n```\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
  TEXT 'f(a, b) / c[1] = {x};'
  NEWLINE '\n'
  TEXT '    y = 'z' + `w` | #k'
  NEWLINE '\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
)"},
    {"tabs and the characters writers escape stay on their own", "```\na\tb<c&d\"e%f\\*g\n```\n",
     code_writers::every,
     R"(BLOCK_CODE_FENCED '```\na\tb<c&d"e%f\*g\n```\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
  TEXT 'a'
  INDENT_TAB '\t'
  TEXT 'b'
  ANGLE_LEFT '<'
  TEXT 'c'
  AMPERSAND '&'
  TEXT 'd'
  QUOTE_DOUBLE '"'
  TEXT 'e'
  PERCENT '%'
  TEXT 'f'
  ESCAPED_CHARACTER '\*'
  TEXT 'g'
  NEWLINE '\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
)"},
    {"list and header markers of code lines stay, the text after them joins",
     "```\n- a/b\n# c:d\n```\n", code_writers::every,
     R"(BLOCK_CODE_FENCED '```\n- a/b\n# c:d\n```\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
  MARKER_LIST_BULLET '-'
  TEXT 'a/b'
  NEWLINE '\n'
  MARKER_H1 '# '
  TEXT 'c:d'
  NEWLINE '\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
)"},
    {"indented code joins what follows its indentation", "    x = (y) / 2\n    z\n",
     code_writers::every,
     R"(BLOCK_CODE_INDENTED '    x = (y) / 2\n    z\n'
  TEXT 'x = (y) / 2'
  NEWLINE '\n'
  TEXT 'z'
  NEWLINE '\n'
)"},
    {"for HTML alone, line ends, tabs and '%' join too; markup characters stay",
     "```\na\tb<c&d\"e%f\\*g\n\th\n```\n", code_writers::html,
     R"(BLOCK_CODE_FENCED '```\na\tb<c&d"e%f\*g\n\th\n```\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
  TEXT 'a\tb'
  ANGLE_LEFT '<'
  TEXT 'c'
  AMPERSAND '&'
  TEXT 'd'
  QUOTE_DOUBLE '"'
  TEXT 'e%f'
  ESCAPED_CHARACTER '\*'
  TEXT 'g\n\th\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
)"},
    {"for HTML alone, list markers stay and what follows them joins over lines",
     "```\n- a/b\nc\n```\n", code_writers::html,
     R"(BLOCK_CODE_FENCED '```\n- a/b\nc\n```\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
  MARKER_LIST_BULLET '-'
  TEXT 'a/b\nc\n'
  CODE_FENCE_LINE '```\n'
    CODE_FENCE '```'
    NEWLINE '\n'
)"},
};

TEST(JoinCodeText, JoinsRunsWritersWriteAsTheirSource) {
    for (const JoinCase& c : kJoinCases)
        EXPECT_EQ(joined_first_block(c.text, c.writers), c.tree) << c.name;
}

// Notes with code in every place code can stand, holding every kind of token a code
// line can, and with raw HTML and blank lines: each converts alike over a
// conversion's own tree, code joined and blank lines emptied, and over the tree as
// the lexer made it (an engine that keeps its tree).
const char* const kNotes[] = {
    "```c\nint main(void) { return a<b && c>d ? \"x\" : 0; } // 50% off\n"
    "  \t- item *x* _y_ [a](b) `z` {{f}} $m$ \\\\( \\( x^2~3 &amp; &lt; -- --- ... [^n] [#c] "
    "![i](j) <!-- c --> {++a++} {~~b~>c~~} {>>d<<}\n# h\n1. n\n> q\n    indented\n```\n",
    "    code | a | b\n    ----\n    x /y/ \"q\" ``a`` \\* \\\n    - bullet\n\ttab line\n",
    "````\n```\ninner fence\n```\n````\n",
    "```{=html}\n<b>raw</b> x/y\n```\n\n```{=latex}\n\\emph{x} a/b\n```\n",
    "* list\n\n    ```\n    fenced in list: a/b (c) [d]\n    ```\n",
    "> ```\n> quoted a/b {x}\n> ```\n",
    "[^n]: note\n\n    ```\n    in a note: a/b\n    ```\n\nText[^n].\n",
    "```\r\nwindows a/b\r\n  c:d\r\n```\r\n",
    "```\nno closing fence a/b (c)\n",
    "~~~ python\ndef f(x): return x ** 2  # a/b\n~~~\n",
    // Raw HTML and blank lines, whose tokens a conversion's tree keeps fewer of too.
    "<div class=\"a\">\n  <p>a/b *x* **y** &amp; 'q'</p>\n</div>\n\nText\n",
    "> <div>\n> a/b\n> </div>\n",
    // A quoted block's lines reach the inline stages after the join: stars and
    // underscores paired there are passed over, unpaired ones written.
    "> <div>\n> *a* __b__ _c\n*d\n*-\n",
    "<!-- a/b -->\n\nx\n\n<!--\nmore *x*\n-->\n",
    "* a\n\n\n* b\n\n  c\n\n\n\nd\n",
    "Para\n\n\n\n    code\n\n\n\n    more\n\n[^n]: a\n\n    b\n\nx[^n]\n",
    "Title\n===\n\n\n| a | b |\n|---|---|\n| c | d |\n\n\nTerm\n: definition\n\n\n",
    // Code spans, whose text joins for HTML: blanks, line ends and tabs at either end
    // or inside, markup characters, smart punctuation, and spans in every inline place.
    "`--v8-options=a/b` and `node [options] [--] [args]` and `a/b:c(d)` x\n",
    "` a/b ` `  --x  ` `\ta/b\t` `a/b\t` `/ ` ` /` `/` ` ` `` ` `` ``a`b/c``\n",
    "`a/b\nc:d` and `x\n  y/z` and `p --\n` end\n",
    "`x<y & \"z\" > 'q' -- --- ... a\\*b &amp; 50%` `*a* _b_ [c](d) <e>`\n",
    "# `a/b` head `--c`\n\n[`a/b c`](u) ![`a/b c`](i.png) *`a/b`* **`--x`**\n",
    "| `a/b` | `--c d` |\n|---|---|\n| `x:y` | ` z/w ` |\n",
    "* `a/b` item\n\n  > `c/d --e` quoted\n\nText[^n] `f/g`{=html} `h/i`{=latex}\n\n"
    "[^n]: note `j/k (l)`\n",
    "- ``a/b``\n- ``` c/d ```\n\n`unclosed a/b\n",
    "` ...a/b` ` 'a'/b` `  --a/b` ` \ta/b` `   x/y`\n",
    "`(a)` `f(\"b\", 'c') [d] {e} <f>` `(g [h {i}])` `'j' \"k\"` `<l/m>` `[n](o)` `((p)`\n",
    "*a `(b) *c* [d](e)` f*\n\n\"`'g' (h)`\" `[^i]` `[#j]` `{++k++}` `$l$`\n\n[^i]: x\n",
    // Spans of texts alone, which keep no children for HTML: blanks and no-break spaces
    // at their ends, blanks alone, runs of backticks inside and around.
    "`\xC2\xA0" "a\xC2\xA0` `a\xC2\xA0` `\ta ` ` \t ` `a  ` ``` a`b ``` `` ` `` `a`{=latex} `b`\n",
};

struct OneExportCase {
    const char* name;
    const char* text;
    bool html;
    const char* tree;
};

const OneExportCase kOneExportCases[] = {
    {"blank lines keep their span and nothing else", "a\n\n\nb\n", false,
     R"(BLOCK_PARA 'a\n'
  TEXT 'a'
  NEWLINE '\n'
BLOCK_EMPTY '\n\n'
BLOCK_PARA 'b\n'
  TEXT 'b'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"for HTML, an HTML block is one text", "<div>\n<p>a/b</p>\n</div>\n", true,
     R"(BLOCK_HTML '<div>\n<p>a/b</p>\n</div>\n'
  TEXT '<div>\n<p>a/b</p>\n</div>\n'
BLOCK_EMPTY ''
)"},
    {"for HTML, a paragraph of HTML is one text too", "<p>\n</p>\n", true,
     R"(BLOCK_HTML '<p>\n</p>\n'
  TEXT '<p>\n</p>\n'
BLOCK_EMPTY ''
)"},
    {"for other formats, an HTML block stays as it was", "<div>\n</div>\n", false,
     R"(BLOCK_HTML '<div>\n</div>\n'
  LINE_HTML '<div>\n'
    ANGLE_LEFT '<'
    TEXT 'div'
    ANGLE_RIGHT '>'
    NEWLINE '\n'
  LINE_HTML '</div>\n'
    ANGLE_LEFT '<'
    SLASH '/'
    TEXT 'div'
    ANGLE_RIGHT '>'
    NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"for HTML, a code span's text joins, over the pairs inside it too; a first token "
     "that begins with a blank and the last token stay, and a span of a first token "
     "written as its bytes and a text keeps no children",
     "` a/b:c(d[e]) &x` `--e/f g &` `--h`\n", true,
     R"(BLOCK_PARA '` a/b:c(d[e]) &x` `--e/f g &` `--h`\n'
  PAIR_BACKTICK '` a/b:c(d[e]) &x`'
    BACKTICK '`'
    TEXT ' a'
    TEXT '/b:c(d[e]) '
    AMPERSAND '&'
    TEXT 'x'
    BACKTICK '`'
  TEXT ' '
  PAIR_BACKTICK '`--e/f g &`'
    BACKTICK '`'
    TEXT '--e/f g '
    AMPERSAND '&'
    BACKTICK '`'
  TEXT ' '
  PAIR_BACKTICK '`--h`'
BLOCK_EMPTY ''
)"},
    {"for HTML, a code span left with texts alone inside keeps no children, blanks at its "
     "ends or not; one with a token written otherwise, or before a raw filter, keeps them",
     "` a/b:c(d[e]) x` `--e/f g ` ` ` `c  d` `e`{=html}\n", true,
     R"(BLOCK_PARA '` a/b:c(d[e]) x` `--e/f g ` ` ` `c  d` `e`{=html}\n'
  PAIR_BACKTICK '` a/b:c(d[e]) x`'
  TEXT ' '
  PAIR_BACKTICK '`--e/f g `'
  TEXT ' '
  PAIR_BACKTICK '` `'
  TEXT ' '
  PAIR_BACKTICK '`c  d`'
  TEXT ' '
  PAIR_BACKTICK '`e`'
    BACKTICK '`'
    TEXT 'e'
    BACKTICK '`'
  PAIR_RAW_FILTER '{=html}'
    RAW_FILTER_LEFT '{='
    TEXT 'html'
    BRACE_RIGHT '}'
BLOCK_EMPTY ''
)"},
    {"for other formats, a code span stays as it was", "`a/b`\n", false,
     R"(BLOCK_PARA '`a/b`\n'
  PAIR_BACKTICK '`a/b`'
    BACKTICK '`'
    TEXT 'a'
    SLASH '/'
    TEXT 'b'
    BACKTICK '`'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
    {"code in a list item is joined too", "* a\n\n        x/y\n", false,
     R"(BLOCK_LIST_BULLETED '* a\n\n        x/y\n'
  BLOCK_LIST_ITEM '* a\n\n        x/y\n'
    BLOCK_PARA 'a\n'
      MARKER_LIST_BULLET '*'
      TEXT 'a'
      NEWLINE '\n'
    BLOCK_EMPTY '\n'
    BLOCK_CODE_INDENTED '    x/y\n'
      TEXT 'x/y'
      NEWLINE '\n'
BLOCK_EMPTY ''
)"},
};

TEST(OneExportTree, KeepsWhatItsWriterReadsApart) {
    for (const OneExportCase& c : kOneExportCases)
        EXPECT_EQ(one_export_tree(c.text, c.html), c.tree) << c.name;
}

TEST(JoinCodeText, EveryWriterWritesJoinedCodeAlike) {
    const unsigned short formats[] = {EXPORT_HTML,   EXPORT_HTML_ASSETS, EXPORT_LATEX,
                                      EXPORT_BEAMER, EXPORT_MEMOIR,      EXPORT_FODT,
                                      EXPORT_OPML};
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY};
    expect_one_export_as_kept(kNotes, formats, extension_sets);
}

} // namespace
