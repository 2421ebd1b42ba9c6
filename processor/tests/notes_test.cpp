// SPDX-License-Identifier: MIT
#include "processor/converter.h"
#include "processor/export.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/tests/engine_fixture.h"
#include "processor/tests/token_dump.h"
#include "processor/writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string or_null(const char* s) {
    return s ? s : "(null)";
}

// Text of a token chain's pieces: "TYPE'text'" separated by blanks. A text holding
// terms kept beside the tree (`marks`) shows as the pieces the writers enter.
std::string pieces(const token* t, const char* source, const marked_terms* marks = nullptr) {
    std::string out;
    const auto piece = [&](unsigned short type, size_t start, size_t len) {
        if (!out.empty()) out += ' ';
        out += token_type_label(type) + "'" + std::string(source + start, len) + "'";
    };
    for (; t; t = t->next) {
        const marked_terms::span terms =
            marks && t->type == TEXT ? marks->within(t->start, t->len) : marked_terms::span{};
        size_t at = t->start;
        for (const marked_term* m = terms.first; m != terms.last; ++m) {
            if (m->start > at) piece(TEXT, at, m->start - at);
            piece(m->type(source), m->start, m->len);
            at = m->start + m->len;
        }
        if (at < t->start + t->len || terms.first == terms.last)
            piece(t->type, at, t->start + t->len - at);
    }
    return out;
}

TEST(Notes, ThreeReferencesToOneFootnoteGiveOneNumber) {
    HandEngine h("[^note]: The text.\nA[^note] B[^Note] C[^NOTE].\n");
    token* def = h.tok(BLOCK_DEF_FOOTNOTE, "[^note]: The text.\n",
                       {h.bracket(PAIR_BRACKET_FOOTNOTE, "[^note]", 2), h.tok(COLON, ":"),
                        h.tok(TEXT, " The text."), h.tok(NEWLINE, "\n")});
    token* para = h.tok(BLOCK_PARA, "A[^note] B[^Note] C[^NOTE].\n",
                        {h.tok(TEXT, "A"), h.bracket(PAIR_BRACKET_FOOTNOTE, "[^note]", 2, {}, 1),
                         h.tok(TEXT, " B"), h.bracket(PAIR_BRACKET_FOOTNOTE, "[^Note]", 2),
                         h.tok(TEXT, " C"), h.bracket(PAIR_BRACKET_FOOTNOTE, "[^NOTE]", 2),
                         h.tok(TEXT, "."), h.tok(NEWLINE, "\n", {}, 1)});
    h.blocks({def, para});
    stack_push(h.e.definition_stack, def);
    process_definition_stack(&h.e);
    ASSERT_EQ(h.e.footnote_stack->size, 1u);
    auto* note = static_cast<footnote*>(stack_peek(h.e.footnote_stack));
    EXPECT_EQ(or_null(note->label_id), "note");
    EXPECT_EQ(or_null(note->clean_text), "^note");
    // The note's text starts after the label, colon and blank; the line end is gone.
    DStringPtr text = make_d_string("");
    print_token_tree_raw(text.get(), h.source(), note->content->child);
    EXPECT_EQ(d_string_view(text.get()), "The text.");
    EXPECT_EQ(def->type, BLOCK_EMPTY);

    ScratchPadPtr pad(scratch_pad_new(&h.e, EXPORT_HTML));
    std::vector<int64_t> numbers;
    for (token* t = para->child; t; t = t->next) {
        if (t->type != PAIR_BRACKET_FOOTNOTE) continue;
        int64_t n = 0;
        footnote_from_bracket(h.source(), pad.get(), t, &n);
        numbers.push_back(n);
    }
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 1, 1}));
    EXPECT_EQ(pad->used_footnotes->size, 1u);
    EXPECT_EQ(pad->inline_footnotes->size, 0u);
}

struct KeyCase {
    const char* name;
    token_types block;
    const char* definition; // the label as written in the definition
    const char* reference;  // key as the writers pass it: the text inside the brackets
    bool found;
};

TEST(Notes, KeysIgnoreCaseForFootnotesAndCitationsOnly) {
    const std::vector<KeyCase> cases = {
        {"footnote case", BLOCK_DEF_FOOTNOTE, "[^Note]", "^note", true},
        {"citation case", BLOCK_DEF_CITATION, "[#Smith2000]", "#smith2000", true},
        {"glossary through the label form", BLOCK_DEF_GLOSSARY, "[?Term One]", "termone", true},
        {"glossary blanks and punctuation", BLOCK_DEF_GLOSSARY, "[?Term One]", "term, ONE!", true},
        {"glossary keeps hyphens in labels", BLOCK_DEF_GLOSSARY, "[?Term One]", "Term-One", false},
        {"glossary as written", BLOCK_DEF_GLOSSARY, "[?Term One]", "Term One", true},
        {"abbreviation lower-case key misses upper-case", BLOCK_DEF_ABBREVIATION, "[>ABC]", "abc",
         false},
        {"abbreviation upper-case key finds lower-case", BLOCK_DEF_ABBREVIATION, "[>abc]", "ABC",
         true},
        {"abbreviation as written", BLOCK_DEF_ABBREVIATION, "[>ABC]", "ABC", true},
    };
    for (const auto& c : cases) {
        const std::string label = c.definition;
        HandEngine h(label + ": the definition text\n");
        token* def = TreeBuilder::span(c.block, 0, h.src.size());
        def->child = TreeBuilder::chain(
            {TreeBuilder::pair(PAIR_BRACKET_FOOTNOTE, 0, label.size(), BRACKET_FOOTNOTE_LEFT, 2,
                               BRACKET_RIGHT, 1),
             h.tok(COLON, ":"), h.tok(TEXT, " the definition text"), h.tok(NEWLINE, "\n")});
        h.blocks({def});
        process_definition_block(&h.e, def);
        ScratchPadPtr pad(scratch_pad_new(&h.e, EXPORT_HTML));
        int64_t n = -1;
        switch (c.block) {
        case BLOCK_DEF_FOOTNOTE:
            n = extract_footnote_from_stack(pad.get(), c.reference);
            break;
        case BLOCK_DEF_CITATION:
            n = extract_citation_from_stack(pad.get(), c.reference);
            break;
        case BLOCK_DEF_GLOSSARY:
            n = extract_glossary_from_stack(pad.get(), c.reference);
            break;
        default:
            n = extract_abbreviation_from_stack(pad.get(), c.reference);
        }
        EXPECT_EQ(n, c.found ? 1 : -1) << c.name;
    }
}

TEST(Notes, AbbreviationDefinitionGivesAbbreviationAndExpansion) {
    HandEngine h("[>ABC]: Alpha  Beta\nGamma\n");
    token* def = h.tok(BLOCK_DEF_ABBREVIATION, h.src,
                       {h.bracket(PAIR_BRACKET_ABBREVIATION, "[>ABC]", 2), h.tok(COLON, ":"),
                        h.tok(TEXT, " Alpha  Beta"), h.tok(NEWLINE, "\n"), h.tok(TEXT, "Gamma"),
                        h.tok(NEWLINE, "\n", {}, 1)});
    h.blocks({def});
    process_definition_block(&h.e, def);
    ASSERT_EQ(h.e.abbreviation_stack->size, 1u);
    auto* note = static_cast<footnote*>(stack_peek(h.e.abbreviation_stack));
    EXPECT_EQ(or_null(note->label_id), "ABC");
    EXPECT_EQ(or_null(note->clean_text), "Alpha Beta Gamma");
}

TEST(Notes, InlineNotesAreNumberedButNeverFound) {
    HandEngine h("[>(ABC) Alpha Beta Gamma] [>ABC] [>(ABC) Again] [?(term) a word] [^inline text] "
                 "[#Undef]\n");
    auto abbr = [&](std::string_view piece, std::string_view paren, std::string_view rest) {
        return h.bracket(PAIR_BRACKET_ABBREVIATION, piece, 2,
                         {h.pair1(PAIR_PAREN, paren, PAREN_LEFT, PAREN_RIGHT), h.tok(TEXT, rest)});
    };
    TokenPtr first(abbr("[>(ABC) Alpha Beta Gamma]", "(ABC)", " Alpha Beta Gamma"));
    TokenPtr plain(h.bracket(PAIR_BRACKET_ABBREVIATION, "[>ABC]", 2));
    TokenPtr second(abbr("[>(ABC) Again]", "(ABC)", " Again"));
    ScratchPadPtr pad(scratch_pad_new(&h.e, EXPORT_HTML));
    const char* src = h.source();

    int64_t n = 0;
    abbreviation_from_bracket(src, pad.get(), first.get(), &n);
    EXPECT_EQ(n, 1);
    auto* record = static_cast<footnote*>(stack_peek(pad->used_abbreviations.get()));
    EXPECT_EQ(or_null(record->label_id), "ABC");
    EXPECT_EQ(or_null(record->clean_text), "Alpha Beta Gamma");
    EXPECT_NE(first->child->type, SKIPPED); // the tree is only read
    abbreviation_from_bracket(src, pad.get(), plain.get(), &n);
    EXPECT_EQ(n, -1); // inline notes are not in the tables
    EXPECT_EQ(plain->child->type, BRACKET_FOOTNOTE_LEFT);
    abbreviation_from_bracket(src, pad.get(), second.get(), &n);
    EXPECT_EQ(n, 2);

    TokenPtr gloss(h.bracket(
        PAIR_BRACKET_GLOSSARY, "[?(term) a word]", 2,
        {h.pair1(PAIR_PAREN, "(term)", PAREN_LEFT, PAREN_RIGHT), h.tok(TEXT, " a word")}));
    glossary_from_bracket(src, pad.get(), gloss.get(), &n);
    EXPECT_EQ(n, 1);
    record = static_cast<footnote*>(stack_peek(pad->used_glossaries.get()));
    EXPECT_EQ(or_null(record->clean_text), "term");

    TokenPtr foot(h.bracket(PAIR_BRACKET_FOOTNOTE, "[^inline text]", 2));
    footnote_from_bracket(src, pad.get(), foot.get(), &n);
    EXPECT_EQ(n, 1);
    record = static_cast<footnote*>(stack_peek(pad->inline_footnotes.get()));
    EXPECT_EQ(record->label, nullptr);
    // The record's paragraph holds the bracket's tokens as they are: the writer
    // passes over the markers.
    ASSERT_NE(record->content, nullptr);
    EXPECT_EQ(record->content->child, foot->child);
    EXPECT_NE(foot->child->type, SKIPPED);
    CStringPtr html(orv_string_convert("Text[^inline *text*].\n", EXT_NOTES, EXPORT_HTML, 0));
    ASSERT_TRUE(html);
    EXPECT_NE(std::string(html.get()).find("<li id=\"fn:1\">\n<p>inline <em>text</em>"),
              std::string::npos)
        << html.get();

    // An undefined citation is made inline unless a bibliography is named.
    TokenPtr cite(h.bracket(PAIR_BRACKET_CITATION, "[#Undef]", 2));
    citation_from_bracket(src, pad.get(), cite.get(), &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(or_null(static_cast<footnote*>(stack_peek(pad->used_citations.get()))->clean_text),
              "#undef");
    ScratchPadPtr with_bib(scratch_pad_new(&h.e, EXPORT_LATEX));
    with_bib->bibtex_value.reset(strdup("refs.bib"));
    TokenPtr cite2(h.bracket(PAIR_BRACKET_CITATION, "[#Undef]", 2));
    citation_from_bracket(src, with_bib.get(), cite2.get(), &n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(with_bib->used_citations->size, 0u);
}

// Engine with the abbreviations "AB" and "A" and the glossary term "gloss".
struct MarkingNote : HandEngine {
    explicit MarkingNote(std::string text) : HandEngine(std::move(text)) {
        for (const char* a : {"AB", "A"}) {
            footnote* note = footnote_new(source(), nullptr, nullptr, false);
            note->label_id = strdup(a);
            stack_push(e.abbreviation_stack, note);
        }
        footnote* term = footnote_new(source(), nullptr, nullptr, false);
        term->clean_text = strdup("gloss");
        stack_push(e.glossary_stack, term);
    }
};

TEST(Notes, AutomaticMarkingOfAbbreviationsAndGlossaryTerms) {
    struct Case {
        const char* text;
        const char* marked;
    } cases[] = {
        {"CAB. x", "TEXT'C' PAIR_BRACKET_ABBREVIATION'AB' TEXT'. x'"}, // may start inside a word
        {"AB, ABC AB", "PAIR_BRACKET_ABBREVIATION'AB' TEXT', ABC ' PAIR_BRACKET_ABBREVIATION'AB'"},
        {"A a gloss!", "TEXT'A a ' PAIR_BRACKET_GLOSSARY'gloss' TEXT'!'"}, // one letter: never
        {"glossy", "TEXT'glossy'"},
    };
    for (const auto& c : cases) {
        MarkingNote h(c.text);
        token* para = h.tok(BLOCK_PARA, h.src, {h.tok(TEXT, h.src)});
        h.blocks({para});
        identify_global_search_terms(&h.e);
        EXPECT_EQ(pieces(para->child, h.source(), &h.state.marked), c.marked) << c.text;
    }
}

// A text that is not its chain's first token is split before itself, and the chain
// keeps its links, its first token's tail and whatever follows the text.
TEST(Notes, AutomaticMarkingAfterTheFirstTokenKeepsTheChainLinked) {
    struct Case {
        const char* text;   // after "*x*"
        const char* marked; // the chain after the emphasis
    } cases[] = {
        {" AB AB, AB", "TEXT' ' PAIR_BRACKET_ABBREVIATION'AB' TEXT' ' PAIR_BRACKET_ABBREVIATION'AB'"
                       " TEXT', ' PAIR_BRACKET_ABBREVIATION'AB'"},
        {"AB gloss", "PAIR_BRACKET_ABBREVIATION'AB' TEXT' ' PAIR_BRACKET_GLOSSARY'gloss'"},
        {" ABC glossy AB.", "TEXT' ABC glossy ' PAIR_BRACKET_ABBREVIATION'AB' TEXT'.'"},
        {" none", "TEXT' none'"},
    };
    for (bool line_end : {false, true}) {
        for (const auto& c : cases) {
            const std::string text = std::string("*x*") + c.text + (line_end ? "\n" : "");
            MarkingNote h(text);
            token* emph = h.tok(PAIR_EMPHASIS, "*x*",
                                {h.tok(EMPH_START, "*"), h.tok(TEXT, "x"), h.tok(EMPH_STOP, "*", {}, 1)});
            std::vector<token*> children{emph, h.tok(TEXT, c.text)};
            if (line_end) children.push_back(h.tok(NEWLINE, "\n"));
            token* para = h.tok(BLOCK_PARA, text, {});
            for (token* child : children)
                token_append_child(para, child);
            h.blocks({para});
            identify_global_search_terms(&h.e);
            EXPECT_EQ(pieces(para->child->next, h.source(), &h.state.marked),
                      std::string(c.marked) + (line_end ? " NEWLINE'\n'" : ""))
                << c.text;
            const token* last = para->child;
            for (; last->next; last = last->next)
                EXPECT_EQ(last->next->prev(), last) << c.text;
            EXPECT_EQ(para->child->tail(), last) << c.text;
            EXPECT_EQ(para->child, emph);
        }
    }
}

TEST(Notes, NoAutomaticMarkingInHeadersOrEmphasis) {
    MarkingNote h("# AB gloss\n*AB* AB\n");
    token* header = h.tok(BLOCK_H1, "# AB gloss\n",
                          {h.tok(MARKER_H1, "# "), h.tok(TEXT, "AB gloss"), h.tok(NEWLINE, "\n")});
    token* emph =
        h.tok(PAIR_EMPHASIS, "*AB*",
              {h.tok(EMPH_START, "*"), h.tok(TEXT, "AB", {}, 1), h.tok(EMPH_STOP, "*", {}, 1)});
    token* para =
        h.tok(BLOCK_PARA, "*AB* AB\n", {emph, h.tok(TEXT, " AB"), h.tok(NEWLINE, "\n", {}, 1)});
    h.blocks({header, para});
    identify_global_search_terms(&h.e);
    EXPECT_EQ(pieces(header->child, h.source()), "MARKER_H1'# ' TEXT'AB gloss' NEWLINE'\n'");
    EXPECT_EQ(pieces(emph->child, h.source()), "EMPH_START'*' TEXT'AB' EMPH_STOP'*'");
    EXPECT_EQ(pieces(para->child->next, h.source(), &h.state.marked),
              "TEXT' ' PAIR_BRACKET_ABBREVIATION'AB' NEWLINE'\n'");

    // A marked term resolves through its own text; a one-letter abbreviation
    // is still found when written as a reference.
    ScratchPadPtr pad(scratch_pad_new(&h.e, EXPORT_HTML));
    int64_t n = 0;
    ASSERT_EQ(h.state.marked.size(), 1u);
    const marked_term m = *h.state.marked.within(0, h.src.size()).first;
    token term;
    token_init(&term, m.type(h.source()), m.start, m.len);
    abbreviation_from_bracket(h.source(), pad.get(), &term, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(extract_abbreviation_from_stack(pad.get(), "A"), 2);
}

// A term the automatic search marked resolves through its own text at every use, as
// a reference written with that text does: one number per note, none for a text no
// note has, wherever and however often it stands.
TEST(Notes, MarkedTermsResolveAtEveryUse) {
    MarkingNote h("A AB gloss XY AB gloss XY AB A");
    ScratchPadPtr pad(scratch_pad_new(&h.e, EXPORT_HTML));
    struct Use {
        unsigned short type;
        const char* text;
        int n; // its occurrence in the text
        int64_t number;
    } uses[] = {
        {PAIR_BRACKET_ABBREVIATION, "AB", 0, 1},  {PAIR_BRACKET_GLOSSARY, "gloss", 0, 1},
        {PAIR_BRACKET_ABBREVIATION, "XY", 0, -1}, {PAIR_BRACKET_ABBREVIATION, "AB", 1, 1},
        {PAIR_BRACKET_GLOSSARY, "gloss", 1, 1},   {PAIR_BRACKET_ABBREVIATION, "XY", 1, -1},
        {PAIR_BRACKET_ABBREVIATION, "A", 0, 2},   {PAIR_BRACKET_GLOSSARY, "AB", 2, -1},
        {PAIR_BRACKET_ABBREVIATION, "AB", 2, 1},  {PAIR_BRACKET_ABBREVIATION, "A", 4, 2},
    };
    for (const Use& u : uses) {
        TokenPtr marked(h.tok(u.type, u.text, {}, u.n));
        int64_t n = 0;
        if (u.type == PAIR_BRACKET_GLOSSARY)
            glossary_from_bracket(h.source(), pad.get(), marked.get(), &n);
        else
            abbreviation_from_bracket(h.source(), pad.get(), marked.get(), &n);
        EXPECT_EQ(n, u.number) << u.text << " " << u.n;
    }
    EXPECT_EQ(pad->used_abbreviations->size, 2u);
    EXPECT_EQ(pad->used_glossaries->size, 1u);
    EXPECT_EQ(extract_abbreviation_from_stack(pad.get(), "AB"), 1);
}

// Whether the text may define a term for the automatic search: it must say so for every
// note whose parse fills the stacks of abbreviations or glossary terms (a tree for one
// HTML export joins a paragraph's texts only where it says no), and reads no byte past
// the length it is given.
TEST(Notes, TextsThatMayDefineSearchTerms) {
    const char* const defining[] = {
        "[>AB]: an abbreviation\n",   "[?term]: a term\n",
        "x\n\n  [?term]: indented\n", "* a\n\n  [>AB]: in an item\n",
        "> [?term]: in a quote\n",    "a [^n]\n\n[?term]: after a note\n",
    };
    for (const char* text : defining) {
        OrvEnginePtr e(orv_engine_create_with_string(text, EXT_NOTES));
        orv_engine_parse_string(e.get());
        orv_engine_finish_parse(e.get());
        EXPECT_GT(e->abbreviation_stack->size + e->glossary_stack->size, 0u) << text;
        EXPECT_TRUE(text_may_define_search_terms(text, strlen(text))) << text;
        d_string_free(e->source, true);
    }
    struct Case {
        const char* text;
        size_t len;
        bool may;
    } cases[] = {
        {"", 0, false},
        {"a [b] [c]: d", 12, false},
        {"[", 1, false},
        {"[>", 1, false},
        {"[>", 2, true},
        {"[?", 2, true},
        {"[[[?", 4, true},
        {"a [\n?", 5, false},
        {"x [^n]: y", 9, false},
        // Across and at the ends of the eight-byte words the text is read in.
        {"aaaaaaa[>", 9, true},
        {"aaaaaaa[>", 8, false},
        {"aaaaaaaaaaaaaaa[?", 17, true},
        {"aaaaaaaa[[[[[[[[ ]", 18, false},
        {"aaaaaaaa[[[[[[[[?", 17, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_may_define_search_terms(c.text, c.len), c.may) << c.text << " " << c.len;
    // A marker at every place of the blocks the text is read in, and across their ends,
    // with the text cut before its second byte, right after it, or well after it: each
    // cut in a heap block of its size, where the sanitizer sees a read past it.
    const auto may = [](const std::string& text, size_t len) {
        const std::vector<char> block(text.begin(), text.begin() + static_cast<ptrdiff_t>(len));
        return text_may_define_search_terms(block.data(), len);
    };
    for (size_t before = 0; before < 100; ++before)
        for (const char* marker : {"[>", "[?"}) {
            const std::string text = std::string(before, 'a') + marker + std::string(40, '[');
            EXPECT_FALSE(may(text, before + 1)) << before;
            EXPECT_TRUE(may(text, before + 2)) << before;
            EXPECT_TRUE(may(text, text.size())) << before;
            EXPECT_FALSE(may(std::string(before, 'a') + std::string(40, '['), before + 40));
        }
}

// The search passes over a block of the document whose bytes hold no term without
// walking its tokens: a block that holds one, of any kind and wherever it stands among
// blocks that hold none, still has each of its terms marked.
TEST(Notes, TermsAreMarkedInEveryKindOfBlockAmongBlocksWithout) {
    using namespace std::string_literals;
    const std::string definitions = "[>AB]: Alpha Beta\n[?gloss]: a term\n\n";
    struct Case {
        const char* where;
        std::string blocks;
        int abbreviations, glossary; // uses marked
    } cases[] = {
        {"a block that starts with its term", "AB\n\nx\n", 1, 0},
        {"the last block, which ends with its term", "x\n\ny\n\nlast gloss", 0, 1},
        {"a nested list item", "x\n\n- a\n  - b AB\n\ny\n", 1, 0},
        {"a table's cells", "x\n\n| a | b |\n|---|---|\n| c | gloss AB |\n\ny\n", 1, 1},
        {"a nested quote", "x\n\n> q\n> > AB\n\ny\n", 1, 0},
        {"a definition list", "x\n\nTerm\n: AB def\n\ny\n", 1, 0},
        {"a bracket pair", "x [AB] [gloss] y\n\nz\n", 1, 1},
        // A search stops at a NUL; the text after the emphasis is searched from its start.
        {"a text after a NUL", "x\0 *e* AB\n\ny\n"s, 1, 0},
        {"no block", "x\n\n| a |\n|---|\n| b |\n\n- ABC glossy\n", 0, 0},
    };
    const auto count = [](std::string_view html, std::string_view what) {
        int n = 0;
        for (size_t at = html.find(what); at != std::string_view::npos; at = html.find(what, at + 1))
            ++n;
        return n;
    };
    orv::Converter converter;
    for (const Case& c : cases) {
        const orv::Output out = converter.convert(std::string_view(definitions + c.blocks),
                                                  EXT_NOTES, EXPORT_HTML);
        ASSERT_TRUE(out.ok) << c.where;
        EXPECT_EQ(count(out.text(), "<abbr title=\"Alpha Beta\">AB</abbr>"), c.abbreviations)
            << c.where << ":\n"
            << out.text();
        EXPECT_EQ(count(out.text(), "class=\"glossary\">gloss</a>"), c.glossary)
            << c.where << ":\n"
            << out.text();
    }
}

} // namespace
