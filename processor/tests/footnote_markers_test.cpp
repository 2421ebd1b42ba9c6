// SPDX-License-Identifier: MIT
// Footnote pairs in a tree made for one HTML export keep no markers: which pairs lose
// them, and that the HTML stays what it is over a tree that keeps every marker,
// wherever a footnote may stand and whatever reads it: its key and its definition,
// its reference and its text, the text written once references no longer expand,
// code, math, links, headers, tables and nesting past the writer's depth.
#include "processor/limits.h"
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const OneExportTreeCase kTreeCases[] = {
    {"nested footnotes keep no markers: a level is one token", "[^[^a] b]\n", true,
     R"(BLOCK_PARA '[^[^a] b]\n'
  PAIR_BRACKET_FOOTNOTE '[^[^a] b]'
    PAIR_BRACKET_FOOTNOTE '[^a]'
      TEXT 'a'
    TEXT ' b'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"an empty footnote keeps its markers, which are all it holds", "[^] x\n", true,
     R"(BLOCK_PARA '[^] x\n'
  PAIR_BRACKET_FOOTNOTE '[^]'
    BRACKET_FOOTNOTE_LEFT '[^'
    BRACKET_RIGHT ']'
  TEXT ' x'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"a tree for another format keeps every marker", "[^[^a]]\n", false,
     R"(BLOCK_PARA '[^[^a]]\n'
  PAIR_BRACKET_FOOTNOTE '[^[^a]]'
    BRACKET_FOOTNOTE_LEFT '[^'
    PAIR_BRACKET_FOOTNOTE '[^a]'
      BRACKET_FOOTNOTE_LEFT '[^'
      TEXT 'a'
      BRACKET_RIGHT ']'
    BRACKET_RIGHT ']'
  NEWLINE '\n'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
};

TEST(FootnoteMarkers, GoOnlyFromPairsOfATreeForOneHtmlExport) {
    expect_one_export_trees(kTreeCases);
}

// Footnotes nested past the depth to which a writer writes chains, in a note long
// enough that the references' allowance runs out before its notes are all written:
// the deepest levels are written as text, and the deepest of them not at all.
std::string deeply_nested_footnotes() {
    const size_t levels = 3 * static_cast<size_t>(MAX_RECURSION_DEPTH);
    std::string note;
    for (size_t level = 0; level < levels; ++level)
        note += "[^";
    return note + "x" + std::string(levels, ']') + "\n";
}

TEST(FootnoteMarkers, HtmlIsWrittenAlike) {
    static const std::string deep = deeply_nested_footnotes();
    const char* const notes[] = {
        "[^[^ a] b] [^ c] [^x]\n",
        "[^*a* `b` [c](u) ![d](i.png) **e**]\n",
        "`[^a]` ``[^[^b]]`` $[^c]$ \\\\([^d]\\\\) $$[^e]$$\n\n```\n[^f]\n```\n\n    [^g]\n",
        "[^a]: A [^b]\n[^b]: B [^[^c]]\n\n[^a] [^A] [^[^a]] [^b] [^ b]\n",
        // A key keeps its caret: "^", that of a blank label, is also that of a
        // footnote holding only another one.
        "[^ ]: d\n\n[^[^x]] [^[^y]]\n",
        "# H [^a]\n\n{{TOC}}\n\n| x | [^b] |\n|---|---|\n| [^[^c]] | y |\n[cap [^d]]\n",
        "[a [^b]](u) [c [^d]] [^e][f] [f][^g] [^h](u) ![i [^j]](k)\n\n[f]: /f\n",
        "[^[^a] [^ ]] [^a\\]] \\[^b] [^\n\nc] [^[^[^d]\n",
        "[?GT]: G\n*[AB]: Alpha\n\n[^GT AB [?GT] [#c] [>AB]]\n\n[#c]: C\n",
        "[^'a' \"b\" c--d... e^f^ g~h~]\n",
        "{++[^a]++} [^{--b--}] {>>[^c]<<}\n",
        "- [^a [^b]]\n  > [^c]\n\nterm\n: [^d]\n",
        "<span>[^a]</span> <!-- [^b] --> [^<i>c</i>]\n",
        deep.c_str(),
    };
    const uint64_t extension_sets[] = {EXT_NOTES, EXT_NOTES | EXT_SMART | EXT_CRITIC,
                                       EXT_NOTES | EXT_COMPATIBILITY};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(notes, formats, extension_sets, true);
}

} // namespace
