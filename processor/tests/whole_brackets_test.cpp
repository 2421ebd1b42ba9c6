// SPDX-License-Identifier: MIT
// "[a]" and "![a]" with only text inside, which the tokenizer of a tree made for one HTML
// export makes one token: which pairs are made whole, and that the HTML stays what it is
// over the tokens as the lexer made them, wherever such a pair may stand and whatever
// reads it: links and images, references and their definitions, labels and captions,
// code and math, HTML, notes, glossary terms and the terms the automatic search finds
// inside.
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

namespace {

const OneExportTreeCase kBracketCases[] = {
    // A bracket with text before it and a text after it stays in that text instead
    // (see pairs_in_text_test.cpp).
    {"a bracket and an image bracket around text are one token each", "[b] ![c] d\n", true,
     R"(BLOCK_PARA '[b] ![c] d\n'
  PAIR_BRACKET '[b]'
  TEXT ' '
  PAIR_BRACKET_IMAGE '![c]'
  TEXT ' d'
BLOCK_EMPTY ''
)"},
    {"two whole pairs side by side stay two", "[a][b](c)\n", true,
     R"(BLOCK_PARA '[a][b](c)\n'
  PAIR_BRACKET '[a]'
  PAIR_BRACKET '[b]'
  PAIR_PAREN '(c)'
    PAREN_LEFT '('
    TEXT 'c'
    PAREN_RIGHT ')'
BLOCK_EMPTY ''
)"},
    {"an empty pair, a token inside, an unclosed bracket and a note keep their markers",
     "[] [a *b*] [^c] [d\n", true,
     R"(BLOCK_PARA '[] [a *b*] [^c] [d\n'
  PAIR_BRACKET '[]'
    BRACKET_LEFT '['
    BRACKET_RIGHT ']'
  TEXT ' '
  PAIR_BRACKET '[a *b*]'
    BRACKET_LEFT '['
    TEXT 'a '
    PAIR_EMPHASIS '*b*'
      EMPH_START '*'
      TEXT 'b'
      EMPH_STOP '*'
    BRACKET_RIGHT ']'
  TEXT ' '
  PAIR_BRACKET '[^c]'
    BRACKET_FOOTNOTE_LEFT '[^'
    TEXT 'c'
    BRACKET_RIGHT ']'
  TEXT ' '
  BRACKET_LEFT '['
  TEXT 'd'
BLOCK_EMPTY ''
)"},
    {"with notes a glossary bracket is one token too", "[?a] [^b]\n", true,
     R"(BLOCK_PARA '[?a] [^b]\n'
  PAIR_BRACKET_GLOSSARY '[?a]'
  TEXT ' '
  PAIR_BRACKET_FOOTNOTE '[^b]'
    TEXT 'b'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"without notes a glossary bracket, a plain pair then, keeps its markers", "[?a]\n", true,
     R"(BLOCK_PARA '[?a]\n'
  PAIR_BRACKET '[?a]'
    BRACKET_GLOSSARY_LEFT '[?'
    TEXT 'a'
    BRACKET_RIGHT ']'
BLOCK_EMPTY ''
)"},
    {"a tree for another format keeps every marker", "a [b]\n", false,
     R"(BLOCK_PARA 'a [b]\n'
  TEXT 'a '
  PAIR_BRACKET '[b]'
    BRACKET_LEFT '['
    TEXT 'b'
    BRACKET_RIGHT ']'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
};

TEST(WholeBrackets, AreOneTokenWhenOnlyTextLiesInside) {
    expect_one_export_trees(kBracketCases);
}

// Brackets in every place one may stand and with everything that may follow them:
// inline links and images, references full, collapsed and short, their definitions
// (also where a list or a quote strips the line), figures, table captions, header
// labels, citations' locators, code, math, HTML, autolinks, CriticMarkup, emphasis,
// smart quotes, super- and subscripts, attributes, and abbreviations and glossary
// terms found inside them; brackets nested, empty, unclosed and escaped.
const char* const kNotes[] = {
    "[a](u) [b](<v> \"t\") ![c](w) ![d](x 'e'){width=20 height=3}\n",
    "[r] [r][] [s][r] ![r] ![i][r] [R]\n\n[r]: http://e.com/r \"T\"\n[s]: /s\n",
    "- [r]: /u\n> [r]: /v\n\n[r] and [x]\n\n1. > [q]: /q\n   [q]\n",
    "![a](u)\n\n![b][r]  \n\n![c]\n\n[r]: /r\n[c]: /c\n",
    "| a | b |\n|---|---|\n| [c] | ![d] |\n[cap][lab]\n\n| x |\n|---|\n| y |\n[only]\n",
    "# Head [lab]\n## b [c][d]\ne [f]\n===\n\n[lab] [d]\n",
    "[p. 23][#c] [a][#c] [b][^n] [x][#c]\n\n[#c]: Cite\n[^n]: Note\n",
    "`[a]` ``[b] `` x [`c`] $[d]$ \\\\([e]\\\\) $$[f]$$\n\n    [g]\n\n```\n[h]\n```\n",
    "<div>[a]</div>\n\nb <i>[c]</i> <a href=\"[d]\">e</a> <!--[f]--> <http://x.y/[g]>\n",
    "{++[a]++} {--[b]--} {~~[c]~>[d]~~} {>>[e]<<} {==[f]==}\n",
    "*[a]* **[b]** _[c]_ [*d*] '[e]' \"[f]\" [g]'s [h]... [i]--j x^[k]^ y~[l]~\n",
    "[[a]] [a]] [[a] \\[a] [a\\] [] [ ] [a]{#id .c} [{{b}}] {{[c]}} [d]{{e}}\n",
    "*[AB]: Alpha Beta\n[?GT]: A glossary\n\nx [AB] [x AB y] ![AB] [GT] [AB][r] AB\n\n[r]: /r\n",
    "[>AB]: Alpha\n\n[AB] [ AB ] [AB's] [ABC]\n",
    "[a\nb] [c]\n[d]  \n[e]\\\n[f]\n",
    "[%v] [a] [%v]: x\n\n[TOC] {{TOC}}\n\n# a [b]\n",
    "[?GT]: A glossary\n\n[?GT] [?gt] [?x] [?GT][r] ![?GT] [?GT](u) [a][?GT] [?GT]: b\n\n[r]: /r\n",
    "[?(GT) an inline one] [?GT] [?GT *b*]\n\n- [?GT]: in a list\n> [?Q]: in a quote\n\n[?Q]\n",
    "*[AB]: Alpha\n[?A term]: The AB term\n\n[?A term] [?AB] [?x AB] AB [^n]\n\n[^n]: [?A term] [?AB]\n",
    // A note's key and a header's label leave out the glossary pairs they hold.
    "[?g]: Gee\n[^n]: Note\n[^\\[^n]: Escaped\n\na [^[?g]\\[^n] b [^[?g] \\[^n] c\n\n# d [?g] e\n\n{{TOC}}\n",
};

TEST(WholeBrackets, HtmlIsWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(kNotes, formats, extension_sets, true);
}

// A paragraph whose lines hold whole pairs and plain text alone is passed over by the
// inline stages. Each note puts beside such lines, or among them, what those stages
// must see: emphasis, code, quotes, dashes, math, scripts, CriticMarkup, a bracket left
// open or closed alone, an inline destination, a line with a bar, metadata, a setext
// underline, a table with a pair in a cell (whose quiet rows are written from their
// bytes) and a table's caption.
const char* const kParagraphsOfPairs[] = {
    "[a] [b]\n*c* [d]\n",
    "[a] [b]\n[c] _d_\n\n[e] [f]\n",
    "[a] `b` [c]\n\n[a] 'b' \"c\" [d]\n\n[a] -- b - c [d]...\n",
    "[a] $b$ [c]\n\n[a] x^b^ y~c~ [d]\n\n[a] {++b++} [c]\n",
    "[a] [b\n[c] d]\n\n[a]] [b]\n",
    "[a](u) [b]\n[c] [d](v)\n",
    "[a] | [b]\n[c] [d]\n\n| [a] | b |\n|---|---|\n| [c] | d |\n[cap]\n",
    "title: [a] [b]\n\n[c] [d]\n",
    "[a] [b]\n---\n\n[c] [d]\n===\n",
    "[r] [r] ![r] [?g] [AB]\n\n[r]: /u \"T\"\n[?g]: A term\n*[AB]: Alpha\n",
    "[a] [b]  \n[c]\\\n[d]\n",
};

// A paragraph of one line whose only tokens written as their source are its texts is
// not walked to join them; one that holds another such token beside a text still joins
// it, whole pairs around it.
const OneExportTreeCase kJoinCases[] = {
    {"texts between whole pairs stay as they are", "![a] b [c]\n", true,
     R"(BLOCK_PARA '![a] b [c]\n'
  PAIR_BRACKET_IMAGE '![a]'
  TEXT ' b '
  PAIR_BRACKET '[c]'
BLOCK_EMPTY ''
)"},
    {"a colon beside texts joins them", "![a] b:c [d]\n", true,
     R"(BLOCK_PARA '![a] b:c [d]\n'
  PAIR_BRACKET_IMAGE '![a]'
  TEXT ' b:c '
  PAIR_BRACKET '[d]'
BLOCK_EMPTY ''
)"},
    {"a plus beside a text joins it", "![a] b+ [c]\n", true,
     R"(BLOCK_PARA '![a] b+ [c]\n'
  PAIR_BRACKET_IMAGE '![a]'
  TEXT ' b+ '
  PAIR_BRACKET '[c]'
BLOCK_EMPTY ''
)"},
};

TEST(WholeBrackets, OneLineParagraphsJoinAsTheyWould) {
    expect_one_export_trees(kJoinCases);
}

TEST(WholeBrackets, ParagraphsOfThemAloneAreWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(kParagraphsOfPairs, formats, extension_sets, true);
}

} // namespace
