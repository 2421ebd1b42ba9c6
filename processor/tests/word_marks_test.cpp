// SPDX-License-Identifier: MIT
// Colons, slashes, equals signs, underscores and (with smart typography) single dashes
// inside words, which the tokenizer of a tree made for one HTML export leaves in the text: where they
// stay in it and where they stay tokens (next to a table, in a nest that may be deep,
// doubled, at a line's start), and that the HTML stays what it is over the tokens as the
// lexer made them, wherever such a mark may stand and whatever reads it. The tokenizer
// tells a text's bytes a stretch of 64 at a time, up to its last few dozen, so each note
// here ends in a paragraph of plain words, and the marks lie before it.
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#define PLAIN_END "\nThese closing words hold no mark, so the marks before them are told.\n"
// The tree that closing paragraph ends each note's tree with.
#define PLAIN_END_TREE                                                                    \
    "BLOCK_EMPTY '\\n'\n"                                                                   \
    "BLOCK_PARA 'These closing words hold no mark, so the marks before them are told.\\n'\n" \
    "  TEXT 'These closing words hold no mark, so the marks before them are told.'\n"       \
    "BLOCK_EMPTY ''\n"

const OneExportTreeCase kTreeCases[] = {
    {"marks after a letter or digit are the text of their word",
     "# built-in node:fs a/b x=1 10:30 x/2 max_old_space_2 and more words\n" PLAIN_END, true,
     R"(BLOCK_H1 '# built-in node:fs a/b x=1 10:30 x/2 max_old_space_2 and more words\n'
  MARKER_H1 '# '
  TEXT 'built-in node:fs a/b x=1 10:30 x/2 max_old_space_2 and more words'
)" PLAIN_END_TREE,
     EXT_SMART},
    {"marks after a blank or another mark, a dash after a digit, doubled marks and an "
     "underscore at a word's end stay tokens",
     "# a -b 1-2 a--b a==b :c /d x--> e_ f__g and more words to fill the stretch\n" PLAIN_END,
     true,
     R"(BLOCK_H1 '# a -b 1-2 a--b a==b :c /d x--> e_ f__g and more words to fill the stretch\n'
  MARKER_H1 '# '
  TEXT 'a '
  TEXT '-'
  TEXT 'b 1'
  DASH_N '-'
  TEXT '2 a'
  DASH_N '--'
  TEXT 'b a'
  EQUAL '='
  EQUAL '='
  TEXT 'b '
  COLON ':'
  TEXT 'c '
  SLASH '/'
  TEXT 'd x'
  HTML_COMMENT_STOP '-->'
  TEXT ' e'
  UNDERSCORE '_'
  TEXT ' f'
  UNDERSCORE '_'
  UNDERSCORE '_'
  TEXT 'g and more words to fill the stretch'
)" PLAIN_END_TREE,
     EXT_SMART},
    {"without smart typography a dash stays a token", "# built-in node:fs and more words\n" PLAIN_END,
     true,
     R"(BLOCK_H1 '# built-in node:fs and more words\n'
  MARKER_H1 '# '
  TEXT 'built'
  DASH_N '-'
  TEXT 'in node:fs and more words'
)" PLAIN_END_TREE},
    {"a tree for another format keeps them all", "# built-in node:fs and more words\n" PLAIN_END,
     false,
     R"(BLOCK_H1 '# built-in node:fs and more words\n'
  MARKER_H1 '# '
  TEXT 'built'
  TEXT '-'
  TEXT 'in node'
  COLON ':'
  TEXT 'fs and more words'
  NEWLINE '\n'
BLOCK_EMPTY '\n'
BLOCK_PARA 'These closing words hold no mark, so the marks before them are told.\n'
  TEXT 'These closing words hold no mark, so the marks before them are told.'
  NEWLINE '\n'
BLOCK_EMPTY ''
)",
     EXT_SMART},
};

TEST(WordMarks, StayInTheTextOfTheirWord) {
    expect_one_export_trees(kTreeCases);
}

// A table's lines and the line after it keep them: its head gets no roles, which would
// make a dash a text, and that line is the table's caption when it holds few tokens.
// The lines further on do not (those a stretch reaching a table's lines reaches too
// keep them as well). Only these blocks are looked at: how the alignment row is split
// is no concern here.
TEST(WordMarks, StayTokensNextToATable) {
    const std::string tree = one_export_tree(
        "| built-in | a:b |\n|---|---|\n| c-d | e/f |\n[cap] x:y\n\nA paragraph of plain "
        "words.\n\nAnd another, the two long enough to lie past the stretches that reach "
        "the lines near the table.\n\n# g-h i:j and more words\n" PLAIN_END,
        true, /*in_arena=*/true, EXT_SMART);
    // (In an arena's slots, as a conversion makes them, no divider of one column follows
    // a cell.)
    for (const char* part : {
             R"(      TABLE_CELL ' built-in '
        TEXT ' built'
        DASH_N '-'
        TEXT 'in '
      TABLE_CELL ' a:b '
        TEXT ' a'
        COLON ':'
        TEXT 'b '
)",
             R"(      TABLE_CELL ' c-d '
        TEXT ' c'
        TEXT '-'
        TEXT 'd '
      TABLE_CELL ' e/f '
        TEXT ' e'
        SLASH '/'
        TEXT 'f '
)",
             R"(BLOCK_PARA '[cap] x:y\n'
  PAIR_BRACKET '[cap]'
  TEXT ' x'
  COLON ':'
  TEXT 'y'
)",
             R"(BLOCK_H1 '# g-h i:j and more words\n'
  MARKER_H1 '# '
  TEXT 'g-h i:j and more words'
)"})
        EXPECT_NE(tree.find(part), std::string::npos) << part << "\nnot in\n" << tree;
}

std::string repeated(const std::string& unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Marks in every place a word may stand and before everything that reads the tokens
// near them: headers and their labels, lists, quotes, links, images, references and
// their definitions (with addresses full of them), notes, glossary terms, code and the
// language words of fences, math, HTML and its comments, CriticMarkup, emphasis, smart
// quotes, super- and subscripts, metadata, tables (their heads, bodies and captions,
// also in lists and quotes), line ends of every kind, nests deep enough that roles stop
// short of them, and marks on both sides of the tokenizer's stretches.
std::vector<std::string> notes() {
    std::vector<std::string> notes = {
        "Title: a-b c:d\nAuthor: e/f\n\n# Built-in modules: node:fs [lab-el]\n\nText a-b "
        "[lab-el] c/d e=f.\n",
        "## x-y z:w ##\n\nSetext-head a:b\n===\n\n- item-one a:b\n- item/two\n  - nested-x "
        "y:z\n\n1. one-a\n2. two:b\n\n> quote-d a/b\n> > deeper-e c:d\n",
        "[link-a](http://a.b/c-d:e) ![img-b](f/g-h.png \"T-t\") [ref-c][r-d] [r-d] "
        "<http://x.y/z-w> [x:y]\n\n[r-d]: https://nodejs.org/en/docs/guides/a-b/#c-d 'T-x'\n"
        "[x:y]: /p/q-r\n",
        "Text[^n-1] and[^n2] a-b[#cite-x].\n\n[^n-1]: note-one a:b\n    more-two c/d\n[^n2]: "
        "x-y\n[#cite-x]: Cite-y a:b\n",
        "*[HT-ML]: Hyper-text\n[?term-a]: a-b term\n\nHT-ML and term-a, x:HT-ML term-a:b\n",
        "`--v8-options=a/b` `a-b` `x:y` ``--a-b`` `-- a` `a-` `a-b ` ` a-b`\n\n```\ncode-a "
        "b:c d/e\n```\n\n    indented-code a:b\n",
        "$a-b:c$ $$x-y/z$$ \\\\(p-q\\\\) a-b {--del-a--} {++add-b:c++} {~~s-a~>s-b~~} "
        "{>>com-a<<} {==hi-a==}\n",
        "a<!--x-y-->b c-->d <!-- e-f:g --> <span a-b=\"c:d\">e-f</span> a&amp;b-c &x-y;\n",
        "*em-a b:c* **strong-d e/f** _u-a_ __u-b:c__ 'quo-ted' \"dou-ble:x\" it's-a a^sup-x^ "
        "b~sub-y~ c...d-e\n",
        "snake_case_name _a_b_ _x_ a_b_ _c_d x_*y*_z *a_b* __a_b__ a__b `max_old_space` "
        "[a_b](u_v) $a_b$ x^a_b^ H~2_o~ {++a_b++} <i>a_b</i> &a_b; 1_2 é_a a_é\n",
        "| built-in | a:b | c/d |\n|---|:-:|---|\n| e-f | g:h | i/j |\n[cap-tion] x:y\n\nAfter "
        "the-table a:b\n\n| k-l |\n|---|\n| m-n |\n[cap] [tion-x]\n\n| o-p | q |\n|---|---|\n"
        "a-b | c:d\n",
        "- | in-list | a:b |\n  |---|---|\n  | c-d | e/f |\n\n> | in-quote | x:y |\n> "
        "|---|---|\n> | z-w | v/u |\n",
        "a-b\r\nc:d e/f\r\n\r\ng-h\ri:j\rk/l\r\r# m-n\r",
        "Term-a\n: defi-nition a:b\n: second-c d/e\n\nx-y\n: z:w\n",
        "{{TOC}}\n\n# Head-a [lab-b]\n## Head-c:d\n### e/f-g\n\n[lab-b] [Head-c:d] "
        "[#head-cd]\n",
        // A fence's language word is the token after it, and the tokens after that are
        // written as code.
        "``` a:b c-d [e](f/g)\ncode-a b:c\n```\n\n* ``` js:title=a-b x/y\n  z-w\n  ```\n\n"
        "~~~ c/d e=f g-h\ni:j\n~~~\n\n> ```` k-l m:n\n> o/p\n> ````\n",
    };
    // A fence whose run of backticks lies in a stretch that reaches a table's lines, and
    // whose first mark lies in the next one.
    notes.push_back("| a-b |\n|---|\n| c |\n\n* ``` " + repeated("x", 70) +
                    ":y z-w\n  code\n  ```\n");
    // Nests: a quote of one '>' a level and lists of two bytes a level, around the depth
    // at which a line's start is long enough to be told apart, up to past the depth the
    // stages reach; each with a line of its own and a lazy one.
    for (size_t depth : {200, 255, 256, 257, 300, 340, 999, 1001}) {
        const std::string quote = repeated(">", depth);
        notes.push_back(quote + " a-b c:d\nlazy-e f/g\n\n" + quote + " h-i\n");
        const std::string list = repeated("- ", depth / 2);
        notes.push_back(list + "a-b c:d\n" + list + "e-f\nlazy-g h:i\n");
    }
    // A mark on each side of a stretch's first byte, and at the text's start.
    for (size_t at = 58; at < 72; ++at)
        notes.push_back(repeated("x", at) + "-y:z a/b c=d e-f\n");
    notes.push_back("-a b-c :d e:f\n");
    // An underscore at the text's second byte may still open emphasis.
    notes.push_back("a_b c_ and more words " + repeated("x", 60) + " _d\n");
    notes.push_back("_a_b c_ and more words " + repeated("x", 60) + " _d\n");
    for (std::string& note : notes)
        note += PLAIN_END;
    return notes;
}

TEST(WordMarks, HtmlIsWrittenAlike) {
    const std::vector<std::string> texts = notes();
    std::vector<const char*> view;
    for (const std::string& text : texts)
        view.push_back(text.c_str());
    const uint64_t extension_sets[] = {0, EXT_SMART, EXT_NOTES | EXT_CRITIC | EXT_SMART,
                                       EXT_COMPATIBILITY | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(view, formats, extension_sets, true);
}

} // namespace
