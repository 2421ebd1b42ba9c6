// SPDX-License-Identifier: MIT
// "{{name}}" markers with only text between them, which the tokenizer of a tree made for
// one HTML export leaves in the text: which markers stay in the text, and that the HTML
// stays what it is over the tokens as the lexer made them, wherever a marker may stand.
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

namespace {

const OneExportTreeCase kMarkerCases[] = {
    {"markers around text stay in the text with what stands beside them",
     "a {{b.md}} c\n", true,
     R"(BLOCK_PARA 'a {{b.md}} c\n'
  TEXT 'a {{b.md}} c'
BLOCK_EMPTY ''
)"},
    {"a marker that is not closed at once is a token, and the next one is text",
     "# {{{{a}} {{b\n", true,
     R"(BLOCK_H1 '# {{{{a}} {{b\n'
  MARKER_H1 '# '
  BRACE_DOUBLE_LEFT '{{'
  TEXT '{{a}} '
  BRACE_DOUBLE_LEFT '{{'
  TEXT 'b'
BLOCK_EMPTY ''
)"},
    {"in a paragraph such a marker, written as its source, joins the text around it",
     "{{{{a}} {{b\n", true,
     R"(BLOCK_PARA '{{{{a}} {{b\n'
  TEXT '{{{{a}} {{b'
BLOCK_EMPTY ''
)"},
    {"a token between the markers keeps them as tokens, and so their pair",
     "{{a_b}}\n", true,
     R"(BLOCK_PARA '{{a_b}}\n'
  PAIR_BRACE_DOUBLE '{{a_b}}'
    BRACE_DOUBLE_LEFT '{{'
    TEXT 'a'
    UNDERSCORE '_'
    TEXT 'b'
    BRACE_DOUBLE_RIGHT '}}'
BLOCK_EMPTY ''
)"},
    {"a tree for another format keeps every marker", "a {{b}}\n", false,
     R"(BLOCK_PARA 'a {{b}}\n'
  TEXT 'a '
  PAIR_BRACE_DOUBLE '{{b}}'
    BRACE_DOUBLE_LEFT '{{'
    TEXT 'b'
    BRACE_DOUBLE_RIGHT '}}'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
};

TEST(PlainMarkers, StayInTheTextWhenTheyPairAtOnce) {
    expect_one_export_trees(kMarkerCases);
}

// Markers in every place one may stand: paragraphs and their lines, headers, tables,
// code spans, emphasis, links, images and their labels, lists, quotes, code, HTML,
// math, CriticMarkup and smart quotes; markers nested, unclosed, empty and run
// together; and abbreviations and glossary terms, whose search never looks inside a
// pair of markers, named inside them and beside them.
const char* const kNotes[] = {
    "{{a.md}}\n{{b.md}}\n{{c}} d {{e}}\n",
    "{{}} {{{a}}} }}{{b}} {{c}}}} {{d {{e}} f}}\n",
    "# {{a}}\n## b {{c}} ##\nd {{e}}\n===\n",
    "| {{a}} | b{{c}} |\n|---|---|\n| {{d}}|{{e}} |\n",
    "`{{a}}` ``{{b}} `` x {{`c`}}\n",
    "*{{a}}* **{{b}}** _{{c}}_ a*{{d}}*b\n",
    "[{{a}}](b) [c]({{d}}) ![{{e}}](f) [{{g}}][h] [{{i}}]\n\n[h]: /j \"{{k}}\"\n",
    "- {{a}}\n- b {{c}}\n1. {{d}}\n\n   {{e}}\n",
    "> {{a}}\n> b {{c}}\n",
    "    {{a}}\n\n```\n{{b}}\n```\n",
    "<div>{{a}}</div>\n\nb <i>{{c}}</i>\n",
    "${{a}}$ \\\\({{b}}\\\\) $${{c}}$$\n",
    "{++{{a}}++} {--{{b}}--} {~~{{c}}~>{{d}}~~} {>>{{e}}<<}\n",
    "'{{a}}' \"{{b}}\" {{c}}'s {{d}}... {{e}}--f\n",
    "x^{{a}}^ y~{{b}}~ z^{{c}} w~{{d}}\n",
    "{{a}}  \nb {{c}}\\\n{{d}}\n",
    "[?AB]: a term\n\nAB {{AB}} {{ AB }} x{{AB}}y AB{{c}} {{c}}AB\n\n*{{AB}}* [{{AB}}]\n",
    "[>AB]: an abbreviation\n\n{{AB}} AB {{AB}}AB\n",
    "a[^n] {{b}}[^n]\n\n[^n]: {{c}} d\n",
    "{{TOC}}\n\n# a {{b}}\n",
};

TEST(PlainMarkers, HtmlIsWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(kNotes, formats, extension_sets);
}

} // namespace
