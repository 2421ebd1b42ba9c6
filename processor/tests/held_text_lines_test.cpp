// SPDX-License-Identifier: MIT
// Lines of text that a run of plain lines holds without their tokens in a tree for one
// HTML export (kTextLinesHeld): whatever block the run becomes, its lines are what the
// lexer made of them, or one text where the paragraph joins them anyway.
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three lines of text after a first line, in every place a run of plain lines can go:
// a paragraph's start and its continuation, a header's and a term's text, the lazy
// lines of a list item, a quote and a note, a fence's, a comment's, an HTML block's and
// a metadata block's lines; with the paragraph made lively later (a pair, a line end
// other than '\n', a bar, an indented line), or by its first line; and lines of text
// that are not held as they are ("\r\n", a last line without its '\n', two spaces).
const char* const kNotes[] = {
    "a\nb c\nd\ne.\n",
    "a\nb\nc\nd",
    "a\nb\nc\nd\n\ne\nf\ng\n\n# h\ni\nj\nk\n",
    "a\nb\nc\nd\n===\n\ne\nf\ng\nh\n---\n",
    "a\nb\nc\nd\n: e\n: f\n\ng\n",
    "- a\nb\nc\nd\n- e\n  f\n  g\n  h\n\n1. i\nj\nk\nl\n",
    "> a\nb\nc\nd\n\n> e\n> f\ng\nh\ni\n",
    "x[^n]\n\n[^n]: a\nb\nc\nd\n\n    e\nf\ng\nh\n",
    "```\na\nb\nc\nd\n\ne\nf\ng\n```\n\n````\n```\nh\ni\nj\n````\n",
    "<!--\na\nb\nc\nd\n\ne\nf\ng\n-->\nh\ni\nj\n",
    "<div>\na\nb\nc\nd\n</div>\n\n<p>e\nf\ng\nh\n",
    "title: a\nb\nc\nd\nkey: e\n\nf\ng\nh\ni\n",
    "a\nb\nc\nd *e*\nf\n",
    "a\nb\nc\nd\n    e\nf\ng\nh\n",
    "a\nb\nc\nd\n| e | f |\n|---|---|\n| g | h |\n",
    "*a*\nb\nc\nd\n",
    "a\nb\r\nc\r\nd\ne  \nf\ng\nh",
    "[a\nb\nc\nd](u) e\nf\ng\nh\n[i\nj\nk\nl][]\n\n[i j k l]: v\n",
    "a <b\nc\nd\ne> f\n\n`g\nh\ni\nj` k\nl\nm\nn\n",
    "[?t]: term\n\na\nt\nb\nt\n",
    "{{a.md}}\n{{b.md}}\n{{c.md}}\n{{d.md}}\n\n[>AB]: x\n\nAB\nAB\nAB\nAB\n",
    "a\nb [r] c\nd [r] e\nf\n\n[r]: u\n",
    "  a\n b\n  c\n   d\n\ta\nb\n",
};

TEST(HeldTextLines, WrittenAsTheLinesAsTheLexerMadeThem) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART, EXT_NOTES | EXT_CRITIC | EXT_SMART,
                                       EXT_COMPATIBILITY, EXT_NOTES | EXT_SMART | EXT_COMPLETE};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(kNotes, formats, extension_sets, true);
}

// The trees the HTML writer reads, made in an arena's slots, as a conversion's are:
// where the inline stages pass the paragraph by, its lines of text are one text.
const OneExportTreeCase kTrees[] = {
    {"a paragraph of lines of text is one text", "a\nb\nc\nd\n\ne\n", true,
     R"(BLOCK_PARA 'a\nb\nc\nd\n'
  TEXT 'a\nb\nc\nd'
BLOCK_EMPTY '\n'
BLOCK_PARA 'e\n'
  TEXT 'e'
BLOCK_EMPTY ''
)"},
    {"a pair among them makes them the lexer's lines again, which join around it",
     "a\nb\nc *d*\ne\n", true,
     R"(BLOCK_PARA 'a\nb\nc *d*\ne\n'
  TEXT 'a\nb\nc '
  PAIR_EMPHASIS '*d*'
    EMPH_START '*'
    TEXT 'd'
    EMPH_STOP '*'
  TEXT '\ne'
BLOCK_EMPTY ''
)"},
    {"each line of terms is a term", "a\nb\nc\n: d\n", true,
     R"(BLOCK_DEFINITION_LIST 'a\nb\nc\n: d\n'
  BLOCK_TERM 'a\n'
    TEXT 'a'
    NEWLINE '\n'
  BLOCK_TERM 'b\n'
    TEXT 'b'
    NEWLINE '\n'
  BLOCK_TERM 'c\n'
    TEXT 'c'
    NEWLINE '\n'
  BLOCK_DEFINITION ': d\n'
    BLOCK_PARA ': d\n'
      MARKER_DEFLIST_COLON ':'
      TEXT 'd'
      NEWLINE '\n'
    BLOCK_EMPTY ''
)"},
};

TEST(HeldTextLines, TreesOfTheirBlocks) {
    expect_one_export_trees(kTrees, true);
}

// A paragraph of thousands of lines of text holds a record for them, not three tokens
// a line: its parse takes no more than the arena's first chunk of two slabs, where it
// took three times 40 bytes a line, 720 KB for 6,000 lines.
TEST(HeldTextLines, AParagraphOfManyLinesTakesFewSlots) {
    std::string note;
    for (int i = 0; i < 6000; ++i)
        note += "{{missing" + std::to_string(i) + ".md}}\n";
    ArenaParse parse(note.c_str(), EXT_NOTES | EXT_SMART, true, true, true);
    ASSERT_NE(parse.e->root, nullptr);
    ASSERT_NE(parse.e->root->child, nullptr);
    EXPECT_EQ(parse.e->root->child->type, BLOCK_PARA);
    EXPECT_LE(parse.arena->reserved_bytes(), 2 * kTokenSlabBytes);
}

} // namespace
