// SPDX-License-Identifier: MIT
// Paragraphs of a tree made for one HTML export, whose line ends join their text: which
// ones join, and that the HTML stays what it is over the tokens as the lexer made them.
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
};

TEST(ParagraphLines, LineEndsJoinTheTextBefore) {
    for (const ParagraphCase& c : kParagraphCases)
        EXPECT_EQ(one_export_tree(c.text, true), c.tree) << c.name;
}

// Paragraphs over several lines, in every place a paragraph stands, with what the
// writer reads about a paragraph's line ends: hard breaks, a figure alone in its
// paragraph, a table's caption, terms marked where they are used, notes, CriticMarkup
// and quotes across lines, and line ends of "\r\n".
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
    "> a\n> b\n>\n> > c\n> > d\n",
    "Term\n: def\n  more\n\nSetext\nhead\n===\n\n# Head\nline\n",
    "a <span>\nb</span>\nc <!-- d\ne --> f\n",
    "[a\nb](c) [d\ne][f]\n\n[f]: /g\n",
};

TEST(ParagraphLines, HtmlIsWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY};
    for (const char* note : kNotes)
        for (unsigned short format : {EXPORT_HTML, EXPORT_HTML_ASSETS})
            for (uint64_t extensions : extension_sets)
                EXPECT_EQ(convert_one_export(note, extensions, format),
                          convert_kept_tree(note, extensions, format))
                    << "format " << format << ", extensions " << extensions << ":\n"
                    << note;
}

} // namespace
