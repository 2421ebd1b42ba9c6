// SPDX-License-Identifier: MIT
// Delimiter roles, the pairing passes and the emphasis step on whole notes.
#include "processor/block_hooks.h"
#include "processor/delimiters.h"
#include "processor/orvelle.h"
#include "processor/tests/parse_dump.h"
#include "processor/token.h"
#include "processor/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const TreeCase kInlineCases[] = {
    {"emphasis", "a *b* c", 0,
     R"(BLOCK_PARA 'a *b* c'
  TEXT 'a '
  PAIR_EMPHASIS '*b*'
    EMPH_START '*'
    TEXT 'b'
    EMPH_STOP '*'
  TEXT ' c'
)"},
    {"strong markers are two bytes", "**b**", 0,
     R"(BLOCK_PARA '**b**'
  PAIR_STRONG '**b**'
    STRONG_START '**'
    TEXT 'b'
    STRONG_STOP '**'
)"},
    {"strong inside emphasis", "*a **b** c*", 0,
     R"(BLOCK_PARA '*a **b** c*'
  PAIR_EMPHASIS '*a **b** c*'
    EMPH_START '*'
    TEXT 'a '
    PAIR_STRONG '**b**'
      STRONG_START '**'
      TEXT 'b'
      STRONG_STOP '**'
    TEXT ' c'
    EMPH_STOP '*'
)"},
    {"third star left over", "*a*b*", 0,
     R"(BLOCK_PARA '*a*b*'
  PAIR_EMPHASIS '*a*'
    EMPH_START '*'
    TEXT 'a'
    EMPH_STOP '*'
  TEXT 'b'
  STAR '*'
)"},
    {"three stars give strong around emphasis", "***b***", 0,
     R"(BLOCK_PARA '***b***'
  PAIR_STRONG '***b***'
    STRONG_START '**'
    PAIR_EMPHASIS '*b*'
      EMPH_START '*'
      TEXT 'b'
      EMPH_STOP '*'
    STRONG_STOP '**'
)"},
    {"unequal star runs inside a word pair nothing", "xa**b*c", 0,
     R"(BLOCK_PARA 'xa**b*c'
  TEXT 'xa'
  STAR '*'
  STAR '*'
  TEXT 'b'
  STAR '*'
  TEXT 'c'
)"},
    {"star runs of one inside words", "xa*b*c*d", 0,
     R"(BLOCK_PARA 'xa*b*c*d'
  TEXT 'xa'
  PAIR_EMPHASIS '*b*'
    EMPH_START '*'
    TEXT 'b'
    EMPH_STOP '*'
  TEXT 'c'
  STAR '*'
  TEXT 'd'
)"},
    {"underscores inside a word pair nothing", "x a_b_c _b_", 0,
     R"(BLOCK_PARA 'x a_b_c _b_'
  TEXT 'x a'
  UNDERSCORE '_'
  TEXT 'b'
  UNDERSCORE '_'
  TEXT 'c '
  PAIR_EMPHASIS '_b_'
    EMPH_START '_'
    TEXT 'b'
    EMPH_STOP '_'
)"},
    {"apostrophe and single quotes", "x don't 'a'", 0,
     R"(BLOCK_PARA 'x don't 'a''
  TEXT 'x don'
  APOSTROPHE '''
  TEXT 't '
  PAIR_QUOTE_SINGLE ''a''
    QUOTE_SINGLE '''
    TEXT 'a'
    QUOTE_SINGLE '''
)"},
    {"backticks pair by length", "`a``b`", 0,
     R"(BLOCK_PARA '`a``b`'
  PAIR_BACKTICK '`a``b`'
    BACKTICK '`'
    TEXT 'a'
    BACKTICK '``'
    TEXT 'b'
    BACKTICK '`'
)"},
    {"brackets and parentheses never cross", "[a (b] c)", 0,
     R"(BLOCK_PARA '[a (b] c)'
  PAIR_BRACKET '[a (b]'
    BRACKET_LEFT '['
    TEXT 'a '
    PAREN_LEFT '('
    TEXT 'b'
    BRACKET_RIGHT ']'
  TEXT ' c'
  PAREN_RIGHT ')'
)"},
    {"smart hyphen between digits only", "x 5-6 a-b", EXT_SMART,
     R"(BLOCK_PARA 'x 5-6 a-b'
  TEXT 'x 5'
  DASH_N '-'
  TEXT '6 a'
  TEXT '-'
  TEXT 'b'
)"},
    {"hyphens stay without smart typography", "x 5-6 a-b", 0,
     R"(BLOCK_PARA 'x 5-6 a-b'
  TEXT 'x 5'
  DASH_N '-'
  TEXT '6 a'
  DASH_N '-'
  TEXT 'b'
)"},
    {"superscript pair, superscript to the end of the word, lone tilde", "x^2^ y x^2 y a ~ b", 0,
     R"(BLOCK_PARA 'x^2^ y x^2 y a ~ b'
  TEXT 'x'
  PAIR_SUPERSCRIPT '^2^'
    SUPERSCRIPT '^'
    TEXT '2'
    SUPERSCRIPT '^'
  TEXT ' y x'
  SUPERSCRIPT '^2'
    TEXT '2'
  TEXT ' y a '
  SUBSCRIPT '~'
  TEXT ' b'
)"},
    {"substitution splits at its divider", "{~~a~>b~~}", EXT_CRITIC,
     R"(BLOCK_PARA '{~~a~>b~~}'
  PAIR_CRITIC_SUB_DEL '{~~a~'
    CRITIC_SUB_OPEN '{~~'
    TEXT 'a'
    CRITIC_SUB_DIV_A '~'
  PAIR_CRITIC_SUB_ADD '>b~~}'
    CRITIC_SUB_DIV_B '>'
    TEXT 'b'
    CRITIC_SUB_CLOSE '~~}'
)"},
    {"critic markup is text without the extension", "{~~a~>b~~}", 0,
     R"(BLOCK_PARA '{~~a~>b~~}'
  CRITIC_SUB_OPEN '{~~'
  TEXT 'a'
  CRITIC_SUB_DIV_A '~'
  CRITIC_SUB_DIV_B '>'
  TEXT 'b'
  CRITIC_SUB_CLOSE '~~}'
)"},
    {"pairs inside a list item never cross", "- a\n- *a _b* c_\n", 0,
     R"(BLOCK_LIST_BULLETED '- a\n- *a _b* c_\n'
  BLOCK_LIST_ITEM_TIGHT '- a\n'
    LINE_LIST_BULLETED '- a\n'
      MARKER_LIST_BULLET '-'
      TEXT 'a'
      NEWLINE '\n'
  BLOCK_LIST_ITEM '- *a _b* c_\n'
    BLOCK_PARA '*a _b* c_\n'
      MARKER_LIST_BULLET '-'
      PAIR_EMPHASIS '*a _b*'
        EMPH_START '*'
        TEXT 'a '
        UNDERSCORE '_'
        TEXT 'b'
        EMPH_STOP '*'
      TEXT ' c'
      UNDERSCORE '_'
      NEWLINE '\n'
    BLOCK_EMPTY ''
)"},
};

TEST(InlinePairing, TreesOfPairingEdgeCases) {
    for (const TreeCase& c : kInlineCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_dump(c.text, c.extensions), c.tree);
    }
}

// The tree of the inline stages run over the whole tree at once, after the block parse,
// which learns each block's pairing tables by walking it for the roles.
std::string sweeps_dump(const std::string& text, uint64_t extensions) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    TokenPtr root(orv_tokenize_string(e.get(), 0, e->source->length, false));
    orv_parse_token_chain(e.get(), root.get());
    StackPtr s = make_stack();
    orv_parse_inlines(e.get(), root.get(), s.get());
    std::string out = tree_dump(root->child, e->source->text);
    d_string_free(e->source, true);
    return out;
}

// The whole-text parse takes the pairing tables of a paragraph without roles to decide
// from its lines as the tokenizer made them: each table's opener and closer on lines
// of their own, one table's opener with another's closer, and lines that hold a token
// with a role beside ones without, each pairs as the stages run over the whole tree.
TEST(InlinePairing, ParagraphsWithoutRolesPairAsOverTheWholeTree) {
    const char* const notes[] = {
        "{++a\nb++} [c]\n\n{~~a~>b~~} {==c==}\n",
        "a <!-- b\nc --> d\n",
        "[a\nb](c) d\n\n![a\nb](c)\n\n[^a\nb] [c] <d\ne>\n",
        "a {b\nc} d\n\n{{a\nb}} \\(c\nd\\)\n",
        "{++a\n] b\n\n[a\n++} b\n",
        "[a\n*b* c]\n\n{++a\n'b' c++}\n",
        "[^[^[^a]\nb]\nc] d\n",
    };
    const uint64_t extension_sets[] = {0, EXT_CRITIC, EXT_NOTES | EXT_CRITIC | EXT_SMART,
                                       EXT_COMPATIBILITY};
    for (const char* note : notes)
        for (uint64_t extensions : extension_sets)
            EXPECT_EQ(parse_dump(note, extensions), sweeps_dump(note, extensions))
                << note << " with " << extensions;
}

// The tree of the inline stages run one after the other, each over the whole tree: the
// roles everywhere, then each pairing table in turn, then the emphasis step.
std::string stage_by_stage_dump(const std::string& text, uint64_t extensions) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    TokenPtr root(orv_tokenize_string(e.get(), 0, e->source->length, false));
    orv_parse_token_chain(e.get(), root.get());
    StackPtr s = make_stack();
    orv_assign_ambidextrous_tokens_in_block(e.get(), root.get(), 0);
    for (token_pair_engine* table : {e->critic_pairings, e->html_pairings,
                                     orv_bracket_pairings_for_parse(e.get()), e->emph_pairings})
        orv_pair_tokens_in_block(root.get(), table, s.get());
    pair_emphasis_tokens(root->child);
    std::string out = tree_dump(root->child, e->source->text);
    d_string_free(e->source, true);
    return out;
}

// A table's rows go through the inline stages one row at a time, those of a table in
// a quote or a list item before the rest of their block; they pair as the stages over
// the whole tree would: nothing pairs across a bar or a line end, the header rows get
// no roles where the body's do, pairs of every table (code, critic, links, notes,
// quotes, math) stay within their cell, and the text around a table pairs as before.
TEST(InlinePairing, TableRowsPairAsStageByStageOverTheWholeTable) {
    std::string many_tables; // more in one quote than are set apart from it
    for (int i = 0; i < 20; ++i)
        many_tables += "> |*a*|`b`|\n> |-|-|\n> |_c_|d*|\n>\n";
    // Emphasis nested to the stages' depth limit, in a cell of a table at the top level,
    // in a quote and in a list item.
    std::string nested;
    for (int i = 0; i < 1000; ++i)
        nested += "*a ";
    nested += "b";
    for (int i = 0; i < 1000; ++i)
        nested += " c*";
    const auto deep_in = [&](const std::string& first, const std::string& rest) {
        return first + "|x|\n" + rest + "|-|\n" + rest + "|" + nested + "|\n";
    };
    const std::string notes[] = {
        "|*a*|**b**|_c_|\n|---|---|---|\n|*a|b*|`c|d`|\n|x*y*z|__u__|***v***|\n",
        "|a*b*c|d_e_f|\n|-|-|\n|a*b*c|d_e_f|\n",
        "|*a|\n|-|\n|b*|\n\n|`c|\n|d`|\n",
        "|{++a|b++}|{~~a~>b~~}|\n|--|--|\n|{==c==}|{>>d<<}|\n",
        "|[a|b](c)|[d](e)|\n|-|-|\n|[^n]|'q'|\n|\"r|s\"|$x$|\n\n[^n]: note\n",
        "|a ^b^ ~c~|\n|-|\n|x^2 y~|<b>|\n|<!-- c|d -->|\n",
        "|*a*|\n|-|\n|*b*|\n\n|*c*|\n|-|\n\ntext *d*\n\n- |*e*|\n  |-|\n  |*f*|\n",
        "|**a *b* c**|\n|:-:|\n|**a|\n|b**|\n||*c*||\n",
        "> *a\n> |*b*|`c`|\n> |-|-|\n> |*d|e*|\n> |x*y*z|_u_|\n>\n> f* *g*\n",
        "- *a\n\n    |*b*|c|\n    |-|-|\n    |*d*|e*|\n- x\n\n    |x|\n    |-|\n    |*y*|\n\n    "
        "z*\n",
        "1. a\n\n    |**a**|\n    |:-|\n    |[b](c)|'d'|\n\n2. *e*\n\n    |f|\n    |-|\n",
        "> > |*a*|\n> > |-|\n> > |`b`|\n>\n> - a\n>\n>     |*c*|\n>     |-|\n",
        many_tables,
        deep_in("", ""),
        deep_in("> ", "> "),
        deep_in("- a\n\n    ", "    "),
    };
    const uint64_t extension_sets[] = {0, EXT_CRITIC, EXT_NOTES | EXT_CRITIC | EXT_SMART,
                                       EXT_COMPATIBILITY};
    for (const std::string& note : notes)
        for (uint64_t extensions : extension_sets) {
            const std::string whole = stage_by_stage_dump(note, extensions);
            EXPECT_EQ(sweeps_dump(note, extensions), whole) << note << " with " << extensions;
            EXPECT_EQ(parse_dump(note, extensions), whole) << note << " with " << extensions;
        }
}

// Roles of the ambiguous delimiters of a text, before any pairing: "oc" per
// delimiter with 1 or 0 for can_open and can_close.
std::string roles(const char* text, uint64_t extensions = 0) {
    OrvEnginePtr e(orv_engine_create_with_string(text, extensions));
    TokenPtr root(orv_tokenize_string(e.get(), 0, e->source->length, false));
    orv_parse_token_chain(e.get(), root.get());
    orv_assign_ambidextrous_tokens_in_block(e.get(), root.get(), 0);
    std::string out;
    std::vector<const token*> pending{root.get()};
    while (!pending.empty()) {
        const token* t = pending.back();
        pending.pop_back();
        switch (t->type) {
        case STAR:
        case UNDERSCORE:
        case QUOTE_SINGLE:
        case QUOTE_DOUBLE:
        case MATH_DOLLAR_SINGLE:
        case SUPERSCRIPT:
        case SUBSCRIPT:
        case BACKTICK:
            if (!out.empty()) out += ' ';
            out += std::to_string(t->can_open) + std::to_string(t->can_close);
            break;
        default:
            break;
        }
        std::vector<const token*> kids;
        for (const token* c = t->child; c; c = c->next)
            kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            pending.push_back(*it);
    }
    d_string_free(e->source, true);
    return out;
}

TEST(DelimiterRoles, DependOnTheCharactersAround) {
    struct {
        const char* text;
        const char* roles;
    } cases[] = {
        {"xa**b*c", "00 00 00"},  // run lengths 2 before and 1 after do not match
        {"xa*b*c*d", "10 11 01"}, // only the middle star may do both
        {"x* y", "00"},           // offset 0 is the start; a blank follows
        {"a *b* c", "10 01"},
        {"x a_b_c", "00 00"}, // inside a word an underscore does nothing
        {"x _b_ c", "10 01"},
        {"x \"a\" b", "10 01"},
        {"x 'a' b", "10 01"},
        {"x $a$ b", "10 01"},
        {"``a`` b", "10 11"}, // a double backtick at offset 0 cannot
                              // close
        {"x a ~ b", "00"},
        {"x a^b^ c", "10 01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roles(c.text), c.roles) << c.text;
}

TEST(DelimiterRoles, CompatibilityModeMakesScriptsText) {
    EXPECT_EQ(parse_dump("x^2^ y", EXT_COMPATIBILITY), "BLOCK_PARA 'x^2^ y'\n"
                                                       "  TEXT 'x'\n"
                                                       "  TEXT '^'\n"
                                                       "  TEXT '2'\n"
                                                       "  TEXT '^'\n"
                                                       "  TEXT ' y'\n");
}

TEST(DelimiterRoles, MetadataIsAParagraphWhenSkipped) {
    OrvEnginePtr e(orv_engine_create_with_string("title: x\n", 0));
    e->extensions |= EXT_SKIP_METADATA;
    TokenPtr root(orv_tokenize_string(e.get(), 0, e->source->length, false));
    orv_parse_token_chain(e.get(), root.get());
    // Line typing already refuses metadata here; a block made earlier is retyped.
    root->child->type = BLOCK_META;
    orv_assign_ambidextrous_tokens_in_block(e.get(), root.get(), 0);
    EXPECT_EQ(root->child->type, BLOCK_PARA);
    d_string_free(e->source, true);
}

} // namespace
