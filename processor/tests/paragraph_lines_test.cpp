// SPDX-License-Identifier: MIT
// Paragraphs, one-line tight list items and headers of a tree made for one HTML export,
// whose line ends join their text or go: which ones do, and that the HTML stays what
// it is over the tokens as the lexer made them.
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParagraphCase {
    const char* name;
    const char* text;
    const char* tree;
};

const ParagraphCase kParagraphCases[] = {
    {"a line end after a text joins it; the last goes", "a b\nc *d*\ne\n",
     R"(BLOCK_PARA 'a b\nc *d*\ne\n'
  TEXT 'a b\n'
  TEXT 'c '
  PAIR_EMPHASIS '*d*'
    EMPH_START '*'
    TEXT 'd'
    EMPH_STOP '*'
  NEWLINE '\n'
  TEXT 'e'
BLOCK_EMPTY ''
)"},
    {"a line end of \"\\r\\n\", which the writer writes as \"\\n\", stays", "a\r\nb\r\n",
     R"(BLOCK_PARA 'a\r\nb\r\n'
  TEXT 'a'
  NEWLINE '\r\n'
  TEXT 'b'
BLOCK_EMPTY ''
)"},
    {"paragraphs in lists and quotes join too", "* a\n  b\n\n> c\n> d\n",
     R"(BLOCK_LIST_BULLETED '* a\n  b\n\n'
  BLOCK_LIST_ITEM '* a\n  b\n\n'
    BLOCK_PARA 'a\n  b\n'
      MARKER_LIST_BULLET '*'
      TEXT 'a\n'
      TEXT 'b'
    BLOCK_EMPTY '\n'
BLOCK_BLOCKQUOTE '> c\n> d\n'
  BLOCK_PARA ' c\n> d\n'
    TEXT 'c\n'
    TEXT 'd'
BLOCK_EMPTY ''
)"},
    {"the line of a one-line tight list item loses its line end too", "- a\n- b\n",
     R"(BLOCK_LIST_BULLETED '- a\n- b\n'
  BLOCK_LIST_ITEM_TIGHT '- a\n'
    LINE_LIST_BULLETED '- a\n'
      MARKER_LIST_BULLET '-'
      TEXT 'a'
  BLOCK_LIST_ITEM '- b\n'
    BLOCK_PARA 'b\n'
      MARKER_LIST_BULLET '-'
      TEXT 'b'
    BLOCK_EMPTY ''
)"},
    {"a header loses its line end", "# Head [lab]\n",
     R"(BLOCK_H1 '# Head [lab]\n'
  MARKER_H1 '# '
  TEXT 'Head '
  PAIR_BRACKET '[lab]'
BLOCK_EMPTY ''
)"},
};

TEST(ParagraphLines, LineEndsJoinTheTextBefore) {
    for (const ParagraphCase& c : kParagraphCases)
        EXPECT_EQ(one_export_tree(c.text, true), c.tree) << c.name;
}

// Paragraphs over several lines, in every place a paragraph stands, with what the
// writer reads about a paragraph's line ends: hard breaks, a figure alone in its
// paragraph, a table's caption, terms marked where they are used, notes, CriticMarkup
// and quotes across lines, line ends of "\r\n", and headers with their labels and
// contents.
const char* const kNotes[] = {
    "one two\nthree four\nfive\n\nsix\nseven\n",
    "a  \nb\\\nc\nd \ne\t\nf\n",
    "a\r\nb\r\n\r\nc\r\nd\n",
    "![a](b.png)\n\n![c](d.png)  \n\n![e](f.png)\ng\n",
    "| a | b |\n|---|---|\n| c | d |\n[caption]\n\n| e |\n|---|\n| f |\n[cap] [tion]\nmore\n",
    "*[HTML]: Hyper Text\n[?term]: a term\n\nHTML\nand HTML\nterm\nterm and [?term]\n",
    "a[^n] b\nc\n\n[^n]: note one\nnote two\n",
    "{++a\nb++} {--c\nd--} {>>e\nf<<}\n\n'a\nb' \"c\nd\" *e\nf* **g\nh**\n",
    "* a\n  b\n* c\nd\n\n1. e\n   f\n\n   g\n   h\n",
    "- a\n- b *c*\n- d  \n- ![e](f.png)\n\n1. g\n2. h\r\n3. i\n   - j\n   - k\n",
    "{{TOC}}\n\n# Head [lab]\n## `code` *x* ##\n### a  \n#### b\\\n##### c #\r\n###### d[^n]\n\n"
    "[^n]: x\n",
    "> a\n> b\n>\n> > c\n> > d\n",
    "Term\n: def\n  more\n\nSetext\nhead\n===\n\n# Head\nline\n",
    "a <span>\nb</span>\nc <!-- d\ne --> f\n",
    "[a\nb](c) [d\ne][f]\n\n[f]: /g\n",
};

TEST(ParagraphLines, HtmlIsWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_NO_LABELS, EXT_RANDOM_LABELS};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(kNotes, formats, extension_sets);
}

} // namespace
