// SPDX-License-Identifier: MIT
// Long runs of blanks with no-break spaces among them, whose inside a tree made for one
// HTML export holds as one token: which runs become one, that the HTML stays what it is
// over the tokens as the lexer made them wherever such a run may stand, and that a
// megabyte-sized run no longer holds a token for every three blanks.
#include "processor/blank_runs.h"
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"
#include "processor/token_arena.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kNoBreak = "\u00a0";

// `text` with each "{nK}" replaced by K no-break spaces, and each "{mK}" by K blanks
// that mix them with plain spaces (two no-break spaces, then a space, over and over).
std::string with_blanks(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const bool run = text[at] == '{' && at + 2 < text.size() &&
                         (text[at + 1] == 'n' || text[at + 1] == 'm') &&
                         text[at + 2] >= '0' && text[at + 2] <= '9';
        if (!run) {
            out += text[at++];
            continue;
        }
        const bool mixed = text[at + 1] == 'm';
        char* end = nullptr;
        const long n = std::strtol(text.data() + at + 2, &end, 10);
        for (long i = 0; i < n; ++i)
            out += mixed && i % 3 == 2 ? std::string_view(" ") : kNoBreak;
        at = static_cast<size_t>(end - text.data()) + 1; // past the '}'
    }
    return out;
}

struct TreeCase {
    const char* name;
    const char* text; // with_blanks form
    bool html;
    const char* tree;
};

const TreeCase kTreeCases[] = {
    {"the inside of a run is one blank token; its first blanks and its last few stay as "
     "the lexer makes them",
     "a{n15}b\n", true,
     "BLOCK_PARA 'a\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0"
     "\u00a0\u00a0\u00a0b\\n'\n"
     "  TEXT 'a'\n"
     "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
     "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0'\n"
     "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
     "  TEXT 'b'\n"
     "BLOCK_EMPTY ''\n"},
    {"a run before a line end is one hard break, as it was", "a{n15}\nb\n", true,
     "BLOCK_PARA 'a\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0"
     "\u00a0\u00a0\u00a0\\nb\\n'\n"
     "  TEXT 'a'\n"
     "  LINEBREAK '\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0"
     "\u00a0\u00a0\u00a0\\n'\n"
     "  TEXT 'b'\n"
     "BLOCK_EMPTY ''\n"},
    {"a tree for another format keeps a token for every three blanks", "a{n12}b\n", false,
     "BLOCK_PARA 'a\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0"
     "b\\n'\n"
     "  TEXT 'a'\n"
     "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
     "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
     "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
     "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
     "  TEXT 'b'\n"
     "  NEWLINE '\\n'\n"
     "BLOCK_EMPTY ''\n"},
};

TEST(BlankRuns, TheInsideOfALongRunIsOneToken) {
    for (const TreeCase& c : kTreeCases)
        EXPECT_EQ(one_export_tree(with_blanks(c.text), c.html, true), c.tree) << c.name;
}

// What the writer is handed: the runs made one token become BLANK_RUNs, and nothing else
// does: not the blanks around them, nor the line end before a setext header's marks,
// which header cleaning makes a blank as long for a moment.
TEST(BlankRuns, TheWriterIsHandedTheRunsAlone) {
    const std::string text = with_blanks("a{n15}b\n\nc      \n===\n");
    const ArenaParse parse(text.c_str(), 0, true, true, true);
    orv_engine* e = parse.e.get();
    ASSERT_NE(e->root, nullptr);
    EXPECT_TRUE(e->state->tree_holds_blank_runs);
    orv_engine_finish_parse(e);
    hand_blank_runs_to_html_writer(e);
    EXPECT_FALSE(e->state->tree_holds_blank_runs);
    EXPECT_EQ(tree_dump(e->root->child, e->source->text),
              "BLOCK_PARA 'a\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0"
              "\u00a0\u00a0\u00a0\u00a0b\\n'\n"
              "  TEXT 'a'\n"
              "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
              "  BLANK_RUN '\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0'\n"
              "  NON_INDENT_SPACE '\u00a0\u00a0\u00a0'\n"
              "  TEXT 'b'\n"
              "BLOCK_EMPTY '\\n'\n"
              "BLOCK_SETEXT_1 'c      \\n===\\n'\n"
              "  TEXT 'c'\n"
              "  TEXT ''\n"
              "  MARKER_SETEXT_1 '===\\n'\n"
              "    EQUAL '='\n"
              "    EQUAL '='\n"
              "    EQUAL '='\n"
              "    NEWLINE '\\n'\n"
              "BLOCK_EMPTY ''\n");
}

// Runs of 7 to 50 blanks, no-break alone or mixed with spaces, in every place one may
// stand: at a line's start (alone, before a list mark, a quote mark, a rule's marks, a
// header's hashes), inside paragraphs, headers and before their closing hashes, a
// header's label, emphasis and its flanking, code spans and their ends, links, their
// titles and labels, reference definitions, tables and their cells' ends, lists,
// quotes, code, HTML, math, notes, CriticMarkup, smart quotes, and a line that holds
// nothing else.
const char* const kNotes[] = {
    "a{n7}b{n8}c{n9}d{n10}e{n13}f{n31}g{n50}h\n",
    "a{m7}b{m11}c{m20}d{m49}e\tf{n12}\tg\n",
    "{n12}a\n{n20}b\n{m30}c\n\n{n40}\n\nd\n{n12}\n",
    "{n12}- a{n12}b\n{n20}- c\n{n9}1. d{n12}\n\n{m13}+ e\n",
    "{n12}> a{n12}b\n>{n20}c\n> {m13}\n",
    "{n12}* * *\n\n*{n12}*{n12}*\n\n-{m20}-{n9}-{n9}\n\n_{n12}_{n12}_{n12}\n",
    "#{n12}a{n12}b{n12}#\n## c{n12}##{n12}\n### d [e{n12}f]{n12}\n{n12}# g\n",
    "h{n12}i\n==={n12}\n\nj{n12}\n---\n",
    "*a{n12}b* *{n12}c* d{n12}*e{n12}* **f{n12}**{n12}g _h{n12}_ i{n12}_j_\n",
    "`a{n12}b` `{n12}c` `d{n12}` `{n12}` ``{n12}`{n12}`` `e{m20}`\n",
    "[a{n12}b](c \"d{n12}e\") [f{n12}][g] [{n12}h] ![i{n12}j](k.png{n12}\"l\")\n\n"
    "[g]:{n12}/m{n12}\"n{n12}o\"\n",
    "<http://p.q/{n12}r> <a{n12}href=\"s\">t{n12}u</a>\n\n<div>{n12}v</div>\n",
    "| a{n12}| b{n12}c |\n|---{n12}|{n12}:-:|\n|{n12}d{n12}|{m20}e{n12}|\n",
    "- a{n12}b\n\n  c{n12}d\n\n      e{n12}f\n",
    "    a{n12}b\n    {n12}c\n\n```\n{n12}d{n12}\n```\n",
    "$a{n12}b$ and \\\\(c{n12}d\\\\) $${n12}e{n12}$$ x^a{n12}b^ y~c{n12}~\n",
    "a[^n]{n12}b [?term]{n12}c [>abbr]{n12}\n\n[^n]:{n12}d{n12}e\n[?term]:{n12}f\n"
    "[>abbr]:{n12}g\n",
    "{++a{n12}b++} {--{n12}c--} {~~d{n12}~>{n12}e~~} {>>f{n12}<<} {=={n12}g==}\n",
    "'a{n12}' \"{n12}b\" c{n12}'d ' e{n12}\"f\" g{n12}--{n12}h{n12}...{n12}\n",
    "Term{n12}\n:{n12}a{n12}b\n\nTitle:{n12}x{n12}\n",
    "a{n12}    b{n12}        c{n9}    {n12}d\n",
    "a{n12}\\\nb{n12}  \nc{n12}\n",
    "> a\n{n20}> b\n{m13}>{n12}c\n",
    // At the text's end, where no line end follows the run.
    "# a #{n20}",
    "> a\n>{n20}",
    "- a{n20}",
    "a\n\n{n20}",
};

TEST(BlankRuns, HtmlIsWrittenAlike) {
    std::vector<std::string> notes;
    for (const char* note : kNotes)
        notes.push_back(with_blanks(note));
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(texts, formats, extension_sets, true);
}

// 60,000 no-break spaces (120 KB, below the size for which the arena readies room
// ahead): a token for every three would take 800 KB of slabs, nearly seven bytes a
// byte of text; the run's few tokens take the arena's first slabs alone.
TEST(BlankRuns, ALongRunHoldsFewTokens) {
    const std::string text = with_blanks("a{n60000}b\n");
    {
        const ArenaParse parse(text.c_str(), 0, true, true, true);
        ASSERT_NE(parse.e->root, nullptr);
        EXPECT_LE(parse.arena->reserved_bytes(), text.size());
    }
    EXPECT_EQ(convert_one_export(text, 0, EXPORT_HTML),
              "<p>a" + std::string(20000, ' ') + "b</p>\n");
}

} // namespace
