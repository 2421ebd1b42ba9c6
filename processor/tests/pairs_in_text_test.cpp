// SPDX-License-Identifier: MIT
// Whole bracket pairs that a tree for one HTML export leaves in their texts, their
// places kept beside the tree: which pairs stay there, that every block but a
// paragraph the inline stages pass over gets them back as tokens, and that the HTML is
// written alike over such a tree and over the tokens as the lexer made them, wherever
// such a pair may stand and whatever follows it.
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const OneExportTreeCase kTreeCases[] = {
    {"pairs with text before them and a space and a text after stay in it", "a [b] c [d] e\n", true,
     R"(BLOCK_PARA 'a [b] c [d] e\n'
  TEXT 'a [b] c [d] e'
BLOCK_EMPTY ''
)"},
    {"one that starts its line, ends it, or has no text before it is a token",
     "[a] [b] [c]\n[d] x [e]  \nf [g]\n", true,
     R"(BLOCK_PARA '[a] [b] [c]\n[d] x [e]  \nf [g]\n'
  PAIR_BRACKET '[a]'
  TEXT ' [b] '
  PAIR_BRACKET '[c]'
  NEWLINE '\n'
  PAIR_BRACKET '[d]'
  TEXT ' x '
  PAIR_BRACKET '[e]'
  LINEBREAK '  \n'
  TEXT 'f '
  PAIR_BRACKET '[g]'
BLOCK_EMPTY ''
)"},
    {"an image, a pair before a bar, or two blanks after keep their tokens",
     "a ![b] c [d] | e\n\nf [g]  h\n", true,
     R"(BLOCK_PARA 'a ![b] c [d] | e\n'
  TEXT 'a '
  PAIR_BRACKET_IMAGE '![b]'
  TEXT ' c '
  PAIR_BRACKET '[d]'
  TEXT ' | e'
BLOCK_EMPTY '\n'
BLOCK_PARA 'f [g]  h\n'
  TEXT 'f '
  PAIR_BRACKET '[g]'
  NON_INDENT_SPACE '  '
  TEXT 'h'
BLOCK_EMPTY ''
)"},
    {"an image and its reference stay in the text together, an image alone is a token",
     "a ![b][r] c ![d] e\n", true,
     R"(BLOCK_PARA 'a ![b][r] c ![d] e\n'
  TEXT 'a ![b][r] c '
  PAIR_BRACKET_IMAGE '![d]'
  TEXT ' e'
BLOCK_EMPTY ''
)"},
    {"a header and a paragraph the inline stages read get theirs back", "# a [b] c\n\nd [e] *f*\n",
     true,
     R"(BLOCK_H1 '# a [b] c\n'
  MARKER_H1 '# '
  TEXT 'a '
  PAIR_BRACKET '[b]'
  TEXT ' c'
BLOCK_EMPTY '\n'
BLOCK_PARA 'd [e] *f*\n'
  TEXT 'd '
  PAIR_BRACKET '[e]'
  TEXT ' '
  PAIR_EMPHASIS '*f*'
    EMPH_START '*'
    TEXT 'f'
    EMPH_STOP '*'
BLOCK_EMPTY ''
)"},
    {"glossary pairs stay too, one after another across a space", "[?a] [?b] c [d] e [?f] g\n",
     true,
     R"(BLOCK_PARA '[?a] [?b] c [d] e [?f] g\n'
  PAIR_BRACKET_GLOSSARY '[?a]'
  TEXT ' [?b] c [d] e [?f] g'
BLOCK_EMPTY ''
)",
     EXT_NOTES},
    {"without notes a glossary pair is a plain one and keeps its markers", "a [?b] c\n", true,
     R"(BLOCK_PARA 'a [?b] c\n'
  TEXT 'a '
  PAIR_BRACKET '[?b]'
    BRACKET_GLOSSARY_LEFT '[?'
    TEXT 'b'
    BRACKET_RIGHT ']'
  TEXT ' c'
BLOCK_EMPTY ''
)"},
    {"a tree for another format keeps every pair a token", "a [b] c\n", false,
     R"(BLOCK_PARA 'a [b] c\n'
  TEXT 'a '
  PAIR_BRACKET '[b]'
    BRACKET_LEFT '['
    TEXT 'b'
    BRACKET_RIGHT ']'
  TEXT ' c'
  NEWLINE '\n'
BLOCK_EMPTY ''
)"},
};

TEST(PairsInText, StayOnlyInTextsOfParagraphsThatNothingElseReads) {
    expect_one_export_trees(kTreeCases);
}

// The places a pair is kept while it stays in its text: one mark for each pair of the
// paragraph, none for a header's, which its block took back as a token.
TEST(PairsInText, AParagraphKeepsAMarkForEachOfItsPairs) {
    const ArenaParse parse("a [b] c [d] e\n\n# f [g] h\n\ni [j] k ![l][m] n\n", 0, true, true,
                           true);
    orv_engine_finish_parse(parse.e.get());
    std::vector<std::string> kept;
    marked_terms& marks = parse.e->state->marked;
    for (const marked_term& m : marks.pairs_over(0, strlen(parse.source())))
        kept.emplace_back(parse.source() + m.start, m.len);
    EXPECT_EQ(kept, (std::vector<std::string>{"[b]", "[d]", "[j]", "![l]", "[m]"}));
}

// Pairs in their texts beside everything a rule may read next to them, in every block
// that holds texts: a destination, a reference or a citation after the space, a line
// break, smart quotes and dashes, emphasis and code spans over several lines, notes,
// glossary terms, headers (ATX and setext) and their labels, lists, quotes, tables with
// a bar after the pair, captions, code blocks, HTML blocks, metadata, definitions and
// their titles, definition lists, CriticMarkup, math, autolinks, transclusion markers,
// and references that are written until the allowance for expansions runs out.
const char* const kNotes[] = {
    "a [r] b [s] c [x] d\n\n[r]: http://e.com/r \"T\"\n[s]: /s\n",
    "a ![i][r] b ![j][x] c ![k][r](u) d ![l][r]  \ne ![m][r]\n\n# f ![n][r] g\n\n[r]: /r \"T\"\n",
    "a [r] (u) b [r] [s](v) c [r] d(e) f [r] [#c] g [p. 2] [#c]\n\n[r]: /r\n[#c]: Cite\n",
    "a [r] b\nc [r] d  \ne [r] f\\\ng [r] h\n\n[r]: /r\n",
    "'a [r] b' \"c [r] d\" e -- [r] f... [r] g's\n\n[r]: /r\n",
    "*a [r] b\nc [r] d* e\n\n`f [r] g\nh [r] i` j\n\n[r]: /r\n",
    "a [^n] b [r] c [^x [r] y] d\n\n[^n]: n [r] m\n[r]: /r\n",
    "a [?g] b [?h] c [?(t) an inline [r] one] d\n\n[r]: /r\n",
    "# a [r] b #\n\n## c [r] d [lab]\n\ne [r] f\n===\n\ng [r] h\n---\n\n[r]: /r\n",
    "- a [r] b\n- c [r] d\n\n  e [r] f\n\n1. > g [r] h\n   > i [r] j\n\n> k [r] l\n\n[r]: /r\n",
    "a [r] b | c\n--- | ---\nd [r] e | f [r] g\n[cap [r] x]\n\nh [r] i\n\n[r]: /r\n",
    "```\na [r] b\n```\n\n    c [r] d\n\n<div>\ne [r] f\n</div>\n\ng [r] h\n\n[r]: /r\n",
    "title: a [r] b\nauthor: c [r] d\n\ne [r] f\n\n[r]: /r\n",
    "[r]: /r \"a [s] b\"\n[s]: /s\n\nc [r] d [s] e\n",
    "a [r] b\n: c [r] d\n\ne [r] f\n\n[r]: /r\n",
    "{++a [r] b++} c [r] d {--e\nf [r] g--}\n\n[r]: /r\n",
    "$a [r] b$ c [r] d <http://x.y/[r] z> e [r] f {{g [r] h}} i\n\n[r]: /r\n",
    "a [r] b [ r ] c [R] d [r ] e [] f [r]] g [[r] h\n\n[r]: /r\n",
    "*[AB]: Alpha\n\nx [AB] y [r] z AB\n\n[r]: /r\n",
    "[?GT]: A glossary\n\nx [?GT] y [r] z GT\n\n[r]: /r\n",
    "[?GT]: A glossary\n*[AB]: Alpha\n\nx [?GT] y [?g] z [a GT] b [?AB c] d GT [?g] e\n\n"
    "f [?g] g [?g] h [r] i\n\n[?g]: Gee [r]\n[r]: /r\n",
};

TEST(PairsInText, HtmlIsWrittenAlike) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_NOTES | EXT_SMART | EXT_COMPLETE};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(kNotes, formats, extension_sets, true);
}

// A long definition used from every few bytes: the references expand until the
// allowance runs out, and the rest are written as their bytes, pairs in their texts and
// pairs that are tokens alike; and the same of a glossary's long term.
TEST(PairsInText, ReferencesPastTheAllowanceAreWrittenAlike) {
    std::string note = "[r]: http://e.com/" + std::string(2000, 'a') + "\n\nx";
    while (note.size() < 300000)
        note += " [r] b";
    note += "\n";
    // A glossary's long term, whose label is "a", used from a text every few bytes:
    // its first uses write the term, the rest their bytes.
    std::string glossary = "[?a" + std::string(20000, '!') + "]: a term\n\nx";
    while (glossary.size() < 300000)
        glossary += " [?a] b";
    glossary += "\n";
    const char* const notes[] = {note.c_str(), glossary.c_str()};
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(notes, formats, extension_sets, true);
}

// Notes made at random of words, pairs and everything that may stand beside a pair or
// start a block, each written alike over both trees: the cases above are those people
// write, these the combinations nobody thought of. Half are of words, pairs and the
// markers that start blocks alone, whose paragraphs keep their pairs; the other half
// mix in what makes the inline stages read a paragraph, which then gives them back.
// The seed is fixed, so a failure names its note.
TEST(PairsInText, RandomNotesAreWrittenAlike) {
    // Markers that start blocks stand at the starts of lines here: inside a line they
    // are tokens the inline stages read.
    const std::vector<const char*> plain = {
        "a",       "bc",      " ",          " ",          " ",    "[r]",     "[r]",      "[x]",
        "[s]",     "![i]",    "\n",         "\n",         "\n\n", "  \n",    "[r][s]",   ": ",
        "[r] ",    " [s]",    "x",          "\n- ",       "\n> ", "\n# ",    "\n1. ",    "\n    ",
        "\n===\n", "\n---\n", "\n\n- ",     "\n\n> ",     "\n\t", "a [r] b", " c [x] d", "e [s] f",
        " [r] g",  "![i][r]", " ![i][r] h", "j ![i][s] k"};
    std::vector<const char*> mixed = plain;
    for (const char* p : {"[^n]",  "[?g]",  "|",  "`",   "*", "_",   "  ",  "\t",      "(u)",
                          "'",     "\"",    "--", "...", "$", "{++", "++}", "<i>",     "</i>",
                          "```\n", "{{f}}", "&",  "\\",  "[", "]",   "!",   "\xC2\xA0"})
        mixed.push_back(p);
    const char* const tail = "\n\n[r]: /r \"T\"\n[s]: /s\n[^n]: note [r] x\n";
    std::mt19937 random(20261217);
    std::vector<std::string> notes = random_notes(plain, tail, random, 1000, 40);
    for (std::string& note : random_notes(mixed, tail, random, 1000, 40))
        notes.push_back(std::move(note));
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART | EXT_CRITIC};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets);
    // Enough of them keep pairs in their texts for the comparison to tell.
    int keeping = 0;
    for (const char* text : texts) {
        const ArenaParse parse(text, 0, true, true, true);
        orv_engine_finish_parse(parse.e.get());
        keeping += !parse.e->state->marked.empty();
    }
    EXPECT_GT(keeping, 40);
}

// The same with glossary pairs and definitions, so that the automatic search reads
// the notes: it skips the pairs left in texts, searching each text as the texts on
// either side of its pairs, and gives back those whose own text holds a term (a
// glossary's, an abbreviation's) as the tokens they would have been.
TEST(PairsInText, RandomNotesSearchedForTermsAreWrittenAlike) {
    const std::vector<const char*> pieces = {
        "a",        "bc",     " ",        " ",         " ",        "[?g]",    "[?g]",
        "[r]",      "[x]",    "\n",       "\n",        "\n\n",     "  \n",    "GT",
        " GT ",     "AB",     "GT.",      "[GT]",      "[?GT]",    "[x AB]",  "[?g AB]",
        "[?AB GT]", " [?g] ", "a [?g] b", "c [?GT] d", " e [r] f", "![i][r]", " ![i][r] h",
        "\n- ",     "\n> ",   "\n# ",     "*",         "`",        "|",       "{{f}}",
        "[^n]",     "[",      "]",        "\xC2\xA0",  "GTAB"};
    const char* const tail = "\n\n[?GT]: A glossary\n[?g]: Gee\n*[AB]: Alpha\n[r]: /r\n[^n]: n\n";
    std::mt19937 random(20261218);
    const std::vector<std::string> notes = random_notes(pieces, tail, random, 1000, 40);
    const std::vector<const char*> texts = c_strings(notes);
    const uint64_t extension_sets[] = {EXT_NOTES, EXT_NOTES | EXT_SMART | EXT_CRITIC};
    const unsigned short formats[] = {EXPORT_HTML};
    expect_one_export_as_kept(texts, formats, extension_sets);
    // Enough of them keep glossary pairs in their texts, and give some back to the
    // search, for the comparison to tell.
    int keeping = 0;
    int given_back = 0;
    for (const char* text : texts) {
        const ArenaParse parse(text, EXT_NOTES, true, true, true);
        const marked_terms& marks = parse.e->state->marked;
        size_t glossary_pairs = 0;
        for (size_t i = 0; i != marks.size(); ++i)
            glossary_pairs += marks[i].pair && marks[i].type(text) == PAIR_BRACKET_GLOSSARY;
        // The search starts from the pairs their blocks kept: those it gave back are
        // the pairs left with no length.
        orv_engine_finish_parse(parse.e.get());
        bool searched_back = false;
        for (size_t i = 0; i != marks.size(); ++i)
            searched_back |= marks[i].pair && marks[i].len == 0;
        keeping += glossary_pairs > 0;
        given_back += searched_back;
    }
    EXPECT_GT(keeping, 100);
    EXPECT_GT(given_back, 10);
}

} // namespace
