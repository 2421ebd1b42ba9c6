// SPDX-License-Identifier: MIT
// Footnote references that the tokenizer of a tree for one HTML export pairs itself,
// nests of them folded into one pair: which it pairs and folds, that a folded pair
// unfolds to the levels the inline stages would have made, and that the HTML is
// written alike over such a tree and over the tokens as the lexer made them, wherever
// such references stand and whatever lies in and around them.
#include "processor/limits.h"
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"
#include "processor/writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const OneExportTreeCase kTreeCases[] = {
    {"a nest with text before it is one pair, holding the innermost level's text",
     "a [^[^[^x y]]] b\n", true,
     R"(BLOCK_PARA 'a [^[^[^x y]]] b\n'
  TEXT 'a '
  PAIR_BRACKET_FOOTNOTE '[^[^[^x y]]]'
    TEXT 'x y'
  TEXT ' b'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"levels with text beside the next one are pairs of their own", "a [^p [^[^q]] r] b\n", true,
     R"(BLOCK_PARA 'a [^p [^[^q]] r] b\n'
  TEXT 'a '
  PAIR_BRACKET_FOOTNOTE '[^p [^[^q]] r]'
    TEXT 'p '
    PAIR_BRACKET_FOOTNOTE '[^[^q]]'
      TEXT 'q'
    TEXT ' r'
  TEXT ' b'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"the marker starting a line stays a token, the nest inside it is folded", "[^[^[^x]]]\n", true,
     R"(BLOCK_PARA '[^[^[^x]]]\n'
  PAIR_BRACKET_FOOTNOTE '[^[^[^x]]]'
    PAIR_BRACKET_FOOTNOTE '[^[^x]]'
      TEXT 'x'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"what the inline stages read inside leaves the levels around it to them",
     "a [^[^x *y*]] [^] b\n", true,
     R"(BLOCK_PARA 'a [^[^x *y*]] [^] b\n'
  TEXT 'a '
  PAIR_BRACKET_FOOTNOTE '[^[^x *y*]]'
    PAIR_BRACKET_FOOTNOTE '[^x *y*]'
      TEXT 'x '
      PAIR_EMPHASIS '*y*'
        EMPH_START '*'
        TEXT 'y'
        EMPH_STOP '*'
  TEXT ' '
  PAIR_BRACKET_FOOTNOTE '[^]'
    BRACKET_FOOTNOTE_LEFT '[^'
    BRACKET_RIGHT ']'
  TEXT ' b'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"without notes the brackets are plain ones, which keep their markers", "a [^[^x]] b\n", true,
     R"(BLOCK_PARA 'a [^[^x]] b\n'
  TEXT 'a '
  PAIR_BRACKET '[^[^x]]'
    BRACKET_FOOTNOTE_LEFT '[^'
    PAIR_BRACKET '[^x]'
      BRACKET_FOOTNOTE_LEFT '[^'
      TEXT 'x'
      BRACKET_RIGHT ']'
    BRACKET_RIGHT ']'
  TEXT ' b'
BLOCK_EMPTY ''
)"},
};

TEST(FootnoteNests, PairedByTheTokenizerWhileOnlyTextsLieInside) {
    expect_one_export_trees(kTreeCases);
}

// The first token of a depth-first walk from `t` that `found` accepts, or NULL.
template <class Found> token* find_token(token* t, Found found) {
    std::vector<token*> rest;
    for (;;) {
        while (!t && !rest.empty()) {
            t = rest.back();
            rest.pop_back();
        }
        if (!t) return nullptr;
        if (found(t)) return t;
        if (t->child) {
            rest.push_back(t->next);
            t = t->child;
        } else {
            t = t->next;
        }
    }
}

// Each unfolding makes the outermost level a pair of one level holding the rest, with
// the spans the inline stages give them, down to the innermost, which holds the text.
TEST(FootnoteNests, AFoldedNestUnfoldsALevelAtATime) {
    const ArenaParse parse("a [^[^[^x y]]] b\n", EXT_NOTES, true, true, true);
    const char* source = parse.source();
    token* pair =
        find_token(parse.e->root, [](const token* t) { return t->type == PAIR_BRACKET_FOOTNOTE; });
    ASSERT_NE(pair, nullptr);
    const std::vector<std::string> levels = {"[^[^[^x y]]]", "[^[^x y]]", "[^x y]"};
    for (size_t level = 0; level < levels.size(); ++level) {
        ASSERT_EQ(pair->type, PAIR_BRACKET_FOOTNOTE);
        EXPECT_EQ(std::string(source + pair->start, pair->len), levels[level]);
        EXPECT_EQ(folded_footnote_levels(pair, source), levels.size() - 1 - level);
        ASSERT_TRUE(unfold_footnote_pair(pair, source));
        ASSERT_NE(pair->child, nullptr);
        EXPECT_EQ(pair->child->next, nullptr);
        if (level + 1 < levels.size()) pair = pair->child;
    }
    EXPECT_EQ(pair->child->type, TEXT);
    EXPECT_EQ(std::string(source + pair->child->start, pair->child->len), "x y");
}

// A nest deeper than the writer's depth, in notes long enough that the references'
// allowance runs out before its notes are all written, with text before it; one whose
// innermost level holds glossary terms and an abbreviation; one of levels that each
// hold a text besides the next.
std::string nest(size_t levels, const std::string& inside, const std::string& beside = "") {
    std::string note = "a ";
    for (size_t level = 0; level < levels; ++level)
        note += "[^" + beside;
    note += inside;
    for (size_t level = 0; level < levels; ++level)
        note += beside + "]";
    return note + " b\n";
}

TEST(FootnoteNests, HtmlIsWrittenAlike) {
    const size_t deep = 3 * static_cast<size_t>(MAX_RECURSION_DEPTH);
    static const std::string deep_nest = nest(deep, "x");
    static const std::string terms_nest =
        "[?GT]: G\n*[AB]: Alpha\n\n" + nest(deep / 2, "GT x [?GT] AB");
    static const std::string texts_nest = nest(deep / 2, "x", "t ");
    const char* const notes[] = {
        "a [^[^[^x]]] b [^[^y] z] c [^p [^q] r] d [^[^] e] f [^[^x]\n",
        "a [^x\ny] b [^[^x]  c] d [^[^x]]  \ne [^[^x]]\\\nf\n",
        "[^a]: A [^[^b]]\n[^b]: B\n\nx [^a] [^[^a]] [^[^[^b]]] y [^ [^a]] z\n",
        // "^" is the key of a footnote holding another one alone, and of a blank label.
        "[^ ]: d\n\nx [^[^x]] y [^[^[^y]]]\n",
        "# H [^[^a]] x\n\n{{TOC}}\n\n| x | a [^[^b]] |\n|---|---|\n| c [^[^c]] | y |\n"
        "[cap [^[^d]]]\n",
        "a `b [^[^c]] d` e $f [^[^g]]$ h ``[^[^i]]`` j\n\n```\nk [^[^l]]\n```\n",
        "a [b [^[^c]]](u) d [e [^[^f]]] g [^[^h]][i] [i][^[^j]] k ![l [^[^m]]](n) o\n\n[i]: /i\n",
        "a {++[^[^b]]++} c [^{--d--}] e {>>[^[^f]]<<} g\n",
        "a <span>[^[^b]]</span> c <!-- [^[^d]] --> e [^[^<i>f</i>]] g\n",
        "- a [^[^b]]\n- [^[^c]]\n  > d [^[^e]]\n\nterm [^[^f]]\n: g [^[^h]]\n",
        "a [^'b' [^\"c\" d--e...]] f^g^ [^h~i~]\n",
        "a ^[b [^[^c]]] d [^^[e]] f\n",
        "a [?GT [^[^b]]] c [#d [^[^e]]] f [>AB [^[^g]]] h\n\n[?GT]: G\n*[AB]: A\n[#d]: D\n",
        "a [^[^b]]: c\n\n[^[^d]]: e\n",
        // Headers written again in tables of contents: their nests' levels are made
        // again for each writing, around the same innermost text.
        "# H [^[^[^[^a b]]]] x\n\n{{TOC}}\n\n{{TOC}}\n",
        "{{TOC}}\n\n# H [^[^[^[^a b]]]] x\n\nSetext [^[^[^c]]]\n---\n",
        "# [^[^[^a]]]\n\n## b [^[^[^[^c]]]] d [^[^e]]\n\n{{TOC}}\n\n[^[^[^a]]]\n",
        "a ![b [^[^[^c]]]](u) d [e [^[^[^f]]]](v \"t [^[^g]]\") h\n",
        deep_nest.c_str(),
        terms_nest.c_str(),
        texts_nest.c_str(),
    };
    const uint64_t extension_sets[] = {EXT_NOTES, EXT_NOTES | EXT_SMART | EXT_CRITIC,
                                       EXT_NOTES | EXT_COMPLETE, 0};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(notes, formats, extension_sets, true);
}

// Nests met once the references' allowance has run out are only text, written as the
// levels would write themselves one inside another: nests of a few levels either side
// of the writer's depth limit, in blocks that start them at different depths, whose
// innermost text is a text or holds other references, nested too.
TEST(FootnoteNests, NestsPastTheAllowanceAreWrittenAlikeAroundTheDepthLimit) {
    std::string spent = "[r]: /" + std::string(3000, 'u') + "\n\n";
    for (int use = 0; use < 120; ++use)
        spent += "[r] ";
    spent += "\n\n";
    const auto limit = static_cast<size_t>(MAX_RECURSION_DEPTH);
    const char* const blocks[] = {"", "- ", "> ", "> - "};
    const char* const insides[] = {"x", "x [^y] z", "x [^[^y]] z"};
    bool whole = false;
    bool cut = false;
    for (size_t levels = limit - 8; levels <= limit + 1; ++levels)
        for (const char* block : blocks)
            for (const char* inside : insides)
                for (uint64_t extensions : {uint64_t{EXT_NOTES}, uint64_t{EXT_NOTES | EXT_SMART}}) {
                    const std::string note = spent + block + nest(levels, inside);
                    const std::string one = convert_one_export(note, extensions, EXPORT_HTML);
                    ASSERT_NE(one.find("References are not expanded"), std::string::npos);
                    EXPECT_EQ(one, convert_kept_tree(note, extensions, EXPORT_HTML))
                        << levels << " levels in '" << block << "' around '" << inside
                        << "', extensions " << extensions;
                    (one.find("[^x") != std::string::npos ? whole : cut) = true;
                }
    // Both sides of the limit were met: nests written to their innermost text, and
    // nests that stop at the limit.
    EXPECT_TRUE(whole);
    EXPECT_TRUE(cut);
}

// Notes made at random of footnote markers, references, definitions, inline notes,
// words and everything that may stand inside, beside or around a reference or start
// a block, each written alike over both trees. The seed is fixed, so a failure names
// its note.
TEST(FootnoteNests, RandomNotesAreWrittenAlike) {
    const std::vector<const char*> pieces = {
        "a",    "bc",   " ",   " ",      " ",       "[^",       "[^",      "[^",   "[^", "]",
        "]",    "]",    "]",   "[^n]",   "[^x y]",  "[^[^n]]",  "x [^",    "] y",  "\n", "\n",
        "\n\n", "  \n", "^[",  "[^n]: ", "\n[^n]:", "[",        "[r]",     "[?g]", "GT", "*",
        "`",    "|",    "  ",  "\n- ",   "\n> ",    "\n# ",     "{{TOC}}", "(u)",  "'",  "--",
        "$",    "{++",  "++}", "<i>",    "\\",      "\xC2\xA0", "\t",      "[#c]"};
    const char* const tail =
        "\n\n[^n]: note [^x] [r]\n[r]: /r\n[?GT]: A glossary\n[?g]: Gee\n[#c]: Cite\n";
    std::mt19937 random(20261219);
    const std::vector<std::string> notes = random_notes(pieces, tail, random, 1000, 50);
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {EXT_NOTES, EXT_NOTES | EXT_SMART | EXT_CRITIC};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets);
    // Enough of them hold nests the tokenizer folded for the comparison to tell.
    int folded = 0;
    for (const char* text : texts) {
        const ArenaParse parse(text, EXT_NOTES, true, true, true);
        const char* source = parse.source();
        folded += find_token(parse.e->root, [source](const token* t) {
                      return folded_footnote_levels(t, source) > 0;
                  }) != nullptr;
    }
    EXPECT_GT(folded, 40);
}

} // namespace
