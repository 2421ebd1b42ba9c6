// SPDX-License-Identifier: MIT
// Paragraphs, one-line tight list items and headers of a tree made for one HTML export,
// whose line ends join their text or go: which ones do, and that the HTML stays what
// it is over the tokens as the lexer made them.
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct ParagraphCase {
    const char* name;
    const char* text;
    const char* tree;
};

const ParagraphCase kParagraphCases[] = {
    {"a line end joins the texts on both sides of it; the last goes", "a b\nc *d*\ne\n",
     R"(BLOCK_PARA 'a b\nc *d*\ne\n'
  TEXT 'a b\nc '
  PAIR_EMPHASIS '*d*'
    EMPH_START '*'
    TEXT 'd'
    EMPH_STOP '*'
  TEXT '\ne'
BLOCK_EMPTY ''
)"},
    {"in a note that may define a term, whose search reads texts apart, only a line end "
     "joins the text before it",
     "[?t]: x\n\na b\nc *d*\ne\n",
     R"(BLOCK_DEF_LINK '[?t]: x\n'
  PAIR_BRACKET '[?t]'
    BRACKET_GLOSSARY_LEFT '[?'
    TEXT 't'
    BRACKET_RIGHT ']'
  COLON ':'
  TEXT ' x'
  NEWLINE '\n'
BLOCK_EMPTY '\n'
BLOCK_PARA 'a b\nc *d*\ne\n'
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
    {"the markers the writer writes as their source join the text around them; an escape, "
     "'&', '<' and pairs stay apart",
     "a\nb:c/d = e + f % g | h * i _ j\\*k\nl & m < n:o [p] q (r)\n",
     R"(BLOCK_PARA 'a\nb:c/d = e + f % g | h * i _ j\*k\nl & m < n:o [p] q (r)\n'
  TEXT 'a\nb:c/d = e + f % g | h * i _ j'
  ESCAPED_CHARACTER '\*'
  TEXT 'k\nl '
  AMPERSAND '&'
  TEXT ' m '
  ANGLE_LEFT '<'
  TEXT ' n:o '
  PAIR_BRACKET '[p]'
  TEXT ' q '
  PAIR_PAREN '(r)'
    PAREN_LEFT '('
    TEXT 'r'
    PAREN_RIGHT ')'
BLOCK_EMPTY ''
)"},
    {"a line end after a blank and a hard break stay apart", "a\nb:c \nd:e  \nf/g\n",
     R"(BLOCK_PARA 'a\nb:c \nd:e  \nf/g\n'
  TEXT 'a\nb:c'
  NEWLINE ' \n'
  TEXT 'd:e'
  LINEBREAK '  \n'
  TEXT 'f/g'
BLOCK_EMPTY ''
)"},
    {"a paragraph that starts with a bracket, which may be a table's caption, keeps its "
     "markers",
     "[cap] x:y\n",
     R"(BLOCK_PARA '[cap] x:y\n'
  PAIR_BRACKET '[cap]'
  TEXT ' x'
  COLON ':'
  TEXT 'y'
BLOCK_EMPTY ''
)"},
    // A paragraph of one line is not walked to find its line ends and comments: these
    // hold one over several lines, and one whose comment ends the note.
    {"a paragraph that starts with a bracket joins its line ends all the same",
     "[a] b\nc\n",
     R"(BLOCK_PARA '[a] b\nc\n'
  PAIR_BRACKET '[a]'
  TEXT ' b\n'
  TEXT 'c'
BLOCK_EMPTY ''
)"},
    {"and keeps no tokens inside its comments, also inside one that ends the note",
     "[b] d <!-- e -->",
     R"(BLOCK_PARA '[b] d <!-- e -->'
  PAIR_BRACKET '[b]'
  TEXT ' d '
  PAIR_HTML_COMMENT '<!-- e -->'
)"},
    {"an HTML comment keeps no tokens inside and joins the text around it",
     "a <!-- b:c\nd --> e\n",
     R"(BLOCK_PARA 'a <!-- b:c\nd --> e\n'
  TEXT 'a <!-- b:c\nd --> e'
BLOCK_EMPTY ''
)"},
    {"in a header an HTML comment keeps no tokens inside either, and stays apart",
     "# a <!-- b --> c\n",
     R"(BLOCK_H1 '# a <!-- b --> c\n'
  MARKER_H1 '# '
  TEXT 'a '
  PAIR_HTML_COMMENT '<!-- b -->'
  TEXT ' c'
BLOCK_EMPTY ''
)"},
    {"a header keeps its markers", "# a:b/c\n",
     R"(BLOCK_H1 '# a:b/c\n'
  MARKER_H1 '# '
  TEXT 'a'
  COLON ':'
  TEXT 'b'
  SLASH '/'
  TEXT 'c'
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

TEST(ParagraphLines, LineEndsAndMarkersJoinTheText) {
    for (const ParagraphCase& c : kParagraphCases)
        EXPECT_EQ(one_export_tree(c.text, true), c.tree) << c.name;
}

// HTML comments wherever they stand among a paragraph's tokens (first, in the middle,
// last, over lines, side by side, in a header, a tight item and a quote) and comments
// left open: under both ways of joining (runs of tokens written as their source, and
// line ends alone in a note whose search reads texts apart), whatever walk drops a
// comment's tokens must reach every comment of the paragraph (a comment that kept
// them would also stay apart from the text around it), and the tokens of an open one
// stay.
const char* const kCommentNotes[] = {
    "<!-- a:b -->c d\ne\n",
    "<!-- a:b --> <!-- c -->\nd\n",
    "a\n<!-- b\nc:d -->e\n",
    "a <!-- b:c --> d\ne\n",
    "a\nb <!-- c:d -->\n",
    "a\nb <!-- c:d -->",
    "a <!-- b\nc:d\ne --> f\n",
    "a <!-- b --><!-- c:d --> e\n<!--f-->\n",
    "a\n<!-- b -->\nc\n",
    "a:b<!-- c -->d/e *f* <!-- g --> h\n",
    "*a <!-- b:c -->* [d <!-- e -->](f)\n",
    "# a <!-- b:c --> d <!-- e -->\n",
    "# <!-- a -->\n",
    "- a <!-- b:c -->\n- <!-- d --> e\n",
    "> a <!-- b\n> c --> d\n",
    "a <!-- b:c\nd\n",
    "a <!-- b --> c <!-- d:e\nf\n",
    "a <!-- b\n\nc --> d\n",
};

// The comments of the dump that stand among a block's own tokens (not inside a pair),
// each with the number of tokens it kept inside.
std::vector<int> comment_children(const std::string& dump) {
    struct Open {
        size_t indent;
        bool block;       // a block or a line of one
        int comment = -1; // a comment counted: its place in `kept`
    };
    std::vector<int> kept;
    std::vector<Open> parents; // the lines the current one lies in, outermost first
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        const std::string_view line(dump.data() + at, end - at);
        at = end + 1;
        const size_t indent = line.find_first_not_of(' ');
        const std::string_view type = line.substr(indent, line.find(' ', indent) - indent);
        while (!parents.empty() && parents.back().indent >= indent)
            parents.pop_back();
        for (const Open& p : parents)
            if (p.comment >= 0) ++kept[static_cast<size_t>(p.comment)];
        Open open{indent, type.starts_with("BLOCK_") || type.starts_with("LINE_")};
        if (type == "PAIR_HTML_COMMENT" && !parents.empty() && parents.back().block) {
            open.comment = static_cast<int>(kept.size());
            kept.push_back(0);
        }
        parents.push_back(open);
    }
    return kept;
}

TEST(ParagraphLines, EveryCommentOfAParagraphLosesItsTokens) {
    const std::string term_definition = "[?t]: x\n\n"; // texts are read apart
    std::vector<std::string> notes;
    size_t comments_apart = 0; // those that stay apart from the texts around them
    for (const char* text : kCommentNotes)
        for (const std::string& before : {std::string(), term_definition}) {
            const std::string note = before + text;
            notes.push_back(note);
            const std::string tree = one_export_tree(note, true);
            const std::vector<int> comments = comment_children(tree);
            comments_apart += comments.size();
            for (int kept : comments)
                EXPECT_EQ(kept, 0) << note << "\n" << tree;
        }
    EXPECT_GT(comments_apart, 0u) << "no comment seen: the dump reads otherwise";
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
}

// Paragraphs over several lines, in every place a paragraph stands, with what the
// writer reads about a paragraph's line ends: hard breaks, a figure alone in its
// paragraph, a table's caption, terms marked where they are used, notes, CriticMarkup
// and quotes across lines, line ends of "\r\n", and headers with their labels and
// contents; and the markers a text's words hold (hyphens, colons, slashes and the
// like), also in terms, captions, notes, definitions and smart typography.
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
    "built-in: a/b = c + d % e | f * g _ h # i\nj:k\r\nl/m \nn:o  \np\\q {r} (s [t\n",
    "| a |\n|---|\n| b |\n[cap] x:y\n\n| c |\n|---|\n| d |\n[e] [f] g:h\n",
    "![a](b.png)\nc:d\n\n![e](f.png)\n\ng:h ![i](j.png)\n",
    "[?e-mail]: a term\n*[A/B]: x\n\ne-mail and A/B, x:e-mail\n",
    "[>A-B]: an abbreviation\n\nA-B and A-B:c\n",
    "a:b[^n] c/d[^o]\n\n[^n]: e:f\ng/h\n[^o]: i-j\n",
    "Term:a\n: def:b\n  c/d\n\n1. e:f\n2. g/h\n   - i=j\n",
    "{++a:b++} {--c/d--} *e-f* **g:h** 'i-j' \"k:l\" m--n o...p\n",
    "<span>a:b</span> c&amp;d:e &copy; f<g h>i `j:k` $l:m$\n",
    "a <!-- b:c\nd --> e\n\n# f <!-- g --> h\n\n- i <!-- j -->\n- k\n\n`l <!-- m -->` <!-- n\n\no -->\n"
    "[p <!-- q -->](r) *s <!-- t -->*\n",
    "[?AB]: a term\n\nAB <!-- AB --> AB:c\n",
};

TEST(ParagraphLines, HtmlIsWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_NO_LABELS, EXT_RANDOM_LABELS};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(kNotes, formats, extension_sets);
}

std::string repeat(const std::string& unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// One-line list items whose texts, dashes, numbers and other tokens no inline stage
// reads join as the items are made: a dash the roles make an en dash (between digits,
// or two of them) or leave alone (without smart typography) stays apart, and so does
// every token that pairs or takes a role, in items nested
// in lists, quotes and notes, and nested so deep that the inline stages stop short of
// them (past about three hundred levels the items are no longer joined early, and at a
// thousand nothing is parsed). The HTML is the same as over the tree as the lexer made it.
TEST(ParagraphLines, OneLineItemsOfDashesAreWrittenAlike) {
    std::vector<std::string> notes = {
        "- a - b - c\n- d -- e --- f\n- 1-2 1 - 2 -1 1- x-y\n- - - a\n- b\n",
        "1. a - b\n2. - - c\n3. `d - e` *f - g* **h -** i\n4. x^a-b y~c-d~ H~2~O\n",
        "- [a - b](u) [c] - [d] [^n - 1] 'a - b' \"-\" $a - b$\n- {--x--} {++ - ++} <b>-</b>\n"
        "- <!-- - --> &amp;- \\- é- -日本 ...-. |-|\n",
        "> - a - b\n> - c - d\n>\n> - e\n\n[^n]: - f - g\n    - h - i\n\nj[^n]\n",
        "- a\n    - b - c\n    - d - e\n        - f - g\n- h - i\n",
        "1. 1. 1. a 2. b\n2. + + c # d % e | f &copy; g \\ h {x} /i/ {=j}\n"
        "3. 1.2.3 a1. [k]1. l^1. m~2.~ 4)\n",
        "+ + + a\n+ 1. - b\n* - * c *d*\n",
        "- `&amp; 1. + # a` &amp; `&copy; - %` <b>\n- ` a - b ` `x\n",
    };
    for (size_t depth : {320, 330, 331, 340, 500, 999, 1001}) {
        const std::string deep = repeat("- ", depth);
        notes.push_back(deep + "a - b\n" + deep + "c - d\n\n" + deep + "x - y\n  - p - q\n");
    }
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {EXT_SMART, EXT_NOTES | EXT_SMART,
                                       EXT_COMPATIBILITY | EXT_SMART, 0};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
}

} // namespace
