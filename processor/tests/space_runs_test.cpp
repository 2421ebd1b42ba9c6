// SPDX-License-Identifier: MIT
// Runs of four-space tokens of a tree made for one HTML export, which the tokenizer
// makes one token at a line's start and after a text: which runs it joins, and that the
// HTML stays what it is over the tokens as the lexer made them, wherever such a run may
// stand.
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const OneExportTreeCase kRunCases[] = {
    {"a run after a text is one token, whatever is left over after it",
     "a          b\n", true,
     R"(BLOCK_PARA 'a          b\n'
  TEXT 'a'
  INDENT_SPACE '        '
  NON_INDENT_SPACE '  '
  TEXT 'b'
BLOCK_EMPTY ''
)"},
    {"a run after another token stays a token a level (the parenthesis then joins the "
     "text before it)",
     "a)        b\n", true,
     R"(BLOCK_PARA 'a)        b\n'
  TEXT 'a)'
  INDENT_SPACE '    '
  INDENT_SPACE '    '
  TEXT 'b'
BLOCK_EMPTY ''
)"},
    {"a line's indentation is one token, which each level of nesting shortens by four: "
     "the item takes one level, its code another, and the code keeps the rest",
     "- a\n\n          b\n", true,
     R"(BLOCK_LIST_BULLETED '- a\n\n          b\n'
  BLOCK_LIST_ITEM '- a\n\n          b\n'
    BLOCK_PARA 'a\n'
      MARKER_LIST_BULLET '-'
      TEXT 'a'
    BLOCK_EMPTY '\n'
    BLOCK_CODE_INDENTED '      b\n'
      TEXT '  b\n'
BLOCK_EMPTY ''
)"},
    {"a tree for another format keeps every token", "a        b\n", false,
     R"(BLOCK_PARA 'a        b\n'
  TEXT 'a'
  INDENT_SPACE '    '
  INDENT_SPACE '    '
  TEXT 'b'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
};

TEST(SpaceRuns, ARunAfterATextIsOneToken) {
    expect_one_export_trees(kRunCases);
}

// Runs of 4 to 13 spaces after a text in every place one may stand: paragraphs and
// their hard breaks, code spans (whose last blank token is passed over), tables,
// headers and their closing hashes, emphasis, links and their labels, lists, quotes,
// indented and fenced code, HTML, math, notes and CriticMarkup; and lines indented by
// as many levels as they are nested, or more.
const char* const kNotes[] = {
    "a    b     c        d         e            f\n",
    "a        \nb    \\\nc\n",
    "`a    ` `b     ` `c        ` `d         ` `e    f    ` `    g        `\n",
    "``a        `` x `a        b`\n",
    "| a        | b     |\n|---|---|\n| c        |  d         |\n",
    "# a        \n## b        ##\n### c        d     ###     \n",
    "*a        *b **c        ** _d        _\n",
    "[a        b](c        d) [e        ] [f        ][g]\n\n[g]: /h        \"t        \"\n",
    "- a        b\n-     c        \n1. d        e\n\n   f        g\n",
    "> a        b\n> c        \n>         d\n",
    "    a        b\n        c        \n\n```\nd        e\n```\n",
    "<div>a        b</div>\n\nc        <b>d        </b>\n",
    "$a        b$ and \\\\(c        d\\\\) $$e        f$$\n",
    "a[^n]        b [?term]        c\n\n[^n]: d        e\n[?term]: f        g\n",
    "{++a        b++} {--c        --} {~~d        ~>e        ~~} {>>f        <<}\n",
    "'a        ' \"b        \" c        'd\n",
    // Indentation: lists nested ever deeper, code in them, quotes and definitions.
    "- a\n  - b\n    - c\n      - d\n        - e\n          - f\n            - g\n",
    "- a\n\n        b\n\n            c\n\n  1. d\n\n             e\n",
    "        a\n            b\n    c\n\n-     d\n\n          e\n",
    "> a\n>\n>         b\n>             c\n",
    "Term\n:        a\n\n            b\n",
    "a\n        b\n            c\n\n# d\n        e\n",
    "<div>\n        a\n            b\n</div>\n",
    "- a\n\n    ```\n            b\n    ```\n",
    "| a |\n|---|\n        | b |\n",
    "    \t    a\n\t        b\n",
};

TEST(SpaceRuns, HtmlIsWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(kNotes, formats, extension_sets);
}

} // namespace
