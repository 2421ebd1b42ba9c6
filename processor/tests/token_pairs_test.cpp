// SPDX-License-Identifier: MIT
#include "processor/tests/nested_tokens.h"
#include "processor/tests/token_dump.h"
#include "processor/token_pairs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A parent holding one token per delimiter of `text` ('*', '[', ']', '(', ')',
// runs of '`') and TEXT tokens for everything else.
token* tokens_for(const std::string& text) {
    // The parent starts with length 0 and grows as token_append_child adds the tokens, so it ends
    // up spanning the whole text.
    token* parent = token_new(BLOCK_PARA, 0, 0);
    size_t i = 0;
    while (i < text.size()) {
        // Delimiters take one byte. Backticks and plain text widen len below, so i moves on by at
        // least one byte each round and the loop ends.
        size_t len = 1;
        unsigned short type = TEXT;
        switch (text[i]) {
        case '*':
            type = STAR;
            break;
        case '[':
            type = BRACKET_LEFT;
            break;
        case ']':
            type = BRACKET_RIGHT;
            break;
        case '(':
            type = PAREN_LEFT;
            break;
        case ')':
            type = PAREN_RIGHT;
            break;
        case '`':
            type = BACKTICK;
            // A run of backticks becomes one token, so "`a``b`" yields runs of length 1, 2 and 1.
            // Those lengths are what PAIRING_MATCH_LENGTH compares.
            while (i + len < text.size() && text[i + len] == '`')
                ++len;
            break;
        default:
            // Text runs up to the next delimiter, so this set has to name the same characters as
            // the cases above. One left out here would be swallowed whenever it follows text.
            while (i + len < text.size() &&
                   std::string("*[]()`").find(text[i + len]) == std::string::npos)
                ++len;
        }
        token_append_child(parent, token_new(type, i, len));
        i += len;
    }
    return parent;
}

// Each test starts with an empty pairing table and an empty stack. It must register its pairings
// before it matches, since the matcher pairs only what the table lists.
struct Pairing : ::testing::Test {
    TokenPairEnginePtr table{token_pair_engine_new()};
    StackPtr scratch = make_stack();

    std::string pair(const std::string& text) {
        // The tree is freed when this function returns, so tests that look at mates or single
        // tokens build their own parent instead of calling this.
        TokenPtr parent(tokens_for(text));
        token_pairs_match_pairs_inside_token(parent.get(), table.get(), scratch.get(), 0);
        // The stack is shared by the calls of one test. Openers left on it would point into a
        // freed tree by the next call.
        EXPECT_EQ(scratch->size, 0u);
        return token_dump(parent->child, text.c_str());
    }
};

TEST_F(Pairing, StarsPairOutsideInWhenEmptyPairsAreRefused) {
    // Without PAIRING_PRUNE_MATCH the matcher only sets mates and leaves the tokens as siblings,
    // so the loop below still finds all four stars at the top level.
    token_pair_engine_add_pairing(table.get(), STAR, STAR, PAIR_STAR, 0);
    TokenPtr parent(tokens_for("**b**"));
    token_pairs_match_pairs_inside_token(parent.get(), table.get(), scratch.get(), 0);
    token* s[4];
    int n = 0;
    for (token* t = parent->child; t; t = t->next)
        if (t->type == STAR) s[n++] = t;
    ASSERT_EQ(n, 4);
    // The stars are at 0, 1, 3 and 4. The star at 1 can't close the one at 0 with nothing between
    // them, so both wait as openers. The star at 3 then takes the nearest, at 1, and the star at 4
    // takes the one at 0.
    EXPECT_EQ(s[0]->mate(), s[3]);
    EXPECT_EQ(s[1]->mate(), s[2]);
    EXPECT_EQ(s[3]->mate(), s[0]);
    EXPECT_EQ(s[0]->unmatched, 0);
}

TEST_F(Pairing, BackticksOfEqualLengthPairAroundAnUnequalRun) {
    token_pair_engine_add_pairing(table.get(), BACKTICK, BACKTICK, PAIR_BACKTICK,
                                  PAIRING_MATCH_LENGTH | PAIRING_PRUNE_MATCH);
    // The run of two at offset 2 matches neither single backtick and stays inside as a plain
    // token. The runs at 0 and 5 both have length 1, so the container spans 0 to 6.
    EXPECT_EQ(pair("`a``b`"), "PAIR_BACKTICK 0:6 '`a``b`'\n"
                              "  BACKTICK 0:1 '`'\n"
                              "  TEXT 1:1 'a'\n"
                              "  BACKTICK 2:2 '``'\n"
                              "  TEXT 4:1 'b'\n"
                              "  BACKTICK 5:1 '`'\n");
}

TEST_F(Pairing, EmptyBracketsPairWhenAllowed) {
    token_pair_engine_add_pairing(table.get(), BRACKET_LEFT, BRACKET_RIGHT, PAIR_BRACKET,
                                  PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH);
    EXPECT_EQ(pair("[]"), "PAIR_BRACKET 0:2 '[]'\n"
                          "  BRACKET_LEFT 0:1 '['\n"
                          "  BRACKET_RIGHT 1:1 ']'\n");
}

TEST_F(Pairing, PairsNeverCross) {
    token_pair_engine_add_pairing(table.get(), BRACKET_LEFT, BRACKET_RIGHT, PAIR_BRACKET,
                                  PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH);
    token_pair_engine_add_pairing(table.get(), PAREN_LEFT, PAREN_RIGHT, PAIR_PAREN,
                                  PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH);
    // The "]" at 5 reaches back past the pending "(" at 3 to the "[" at 0. That "(" now lies
    // inside the bracket pair, so the ")" at 8 has no opener left and stays single at the top
    // level.
    EXPECT_EQ(pair("[a (b] c)"), "PAIR_BRACKET 0:6 '[a (b]'\n"
                                 "  BRACKET_LEFT 0:1 '['\n"
                                 "  TEXT 1:2 'a '\n"
                                 "  PAREN_LEFT 3:1 '('\n"
                                 "  TEXT 4:1 'b'\n"
                                 "  BRACKET_RIGHT 5:1 ']'\n"
                                 "TEXT 6:2 ' c'\n"
                                 "PAREN_RIGHT 8:1 ')'\n");
}

TEST_F(Pairing, AdjacentOpenerOfAnEmptyRefusingPairBlocksTheSearch) {
    token_pair_engine_add_pairing(table.get(), STAR, STAR, PAIR_STAR, 0);
    // The second star finds the first directly before it. That pair would be empty, so it is
    // refused and neither star gets a mate.
    TokenPtr parent(tokens_for("a**"));
    token_pairs_match_pairs_inside_token(parent.get(), table.get(), scratch.get(), 0);
    for (token* t = parent->child; t; t = t->next)
        EXPECT_EQ(t->mate(), nullptr);
}

TEST_F(Pairing, ManyPendingOpenersStillLetAFarOpenerMatch) {
    token_pair_engine_add_pairing(table.get(), BRACKET_LEFT, BRACKET_RIGHT, PAIR_BRACKET,
                                  PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH);
    token_pair_engine_add_pairing(table.get(), PAREN_LEFT, PAREN_RIGHT, PAIR_PAREN,
                                  PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH);
    // The first "]" is at offset 1501 and has to look past 1500 waiting "(" to reach the "[" at 0,
    // which gives a pair of 1502 bytes. The 1500 "]" after it have no opener left.
    const std::string text = "[" + std::string(1500, '(') + "]" + std::string(1500, ']');
    TokenPtr parent(tokens_for(text));
    token_pairs_match_pairs_inside_token(parent.get(), table.get(), scratch.get(), 0);
    ASSERT_EQ(parent->child->type, PAIR_BRACKET);
    EXPECT_EQ(parent->child->len, 1502u);
    for (token* t = parent->child->next; t; t = t->next)
        EXPECT_EQ(t->mate(), nullptr);
}

TEST_F(Pairing, NestingStopsAtTheDepthLimit) {
    token_pair_engine_add_pairing(table.get(), STAR, STAR, PAIR_STAR, 0);
    token* deepest = nullptr;
    TokenPtr shallow(nested(999, &deepest));
    token_pairs_match_pairs_inside_token(shallow.get(), table.get(), scratch.get(), 0);
    // The innermost tokens are still matched at 999 levels. With the 1000 used below they are not,
    // which fixes the limit to the exact level.
    EXPECT_NE(deepest->child->mate(), nullptr);

    TokenPtr deep(nested(1000, &deepest));
    token_pairs_match_pairs_inside_token(deep.get(), table.get(), scratch.get(), 0);
    EXPECT_EQ(deepest->child->mate(), nullptr);
}

TEST_F(Pairing, OptionsAccumulatePerPairType) {
    // Both openers lead to the same pair type, and the options are kept per pair type. The second
    // call must add its option to the first one's instead of replacing it.
    token_pair_engine_add_pairing(table.get(), BRACKET_LEFT, BRACKET_RIGHT, PAIR_BRACKET, 1);
    token_pair_engine_add_pairing(table.get(), BRACKET_IMAGE_LEFT, BRACKET_RIGHT, PAIR_BRACKET, 4);
    EXPECT_EQ(table->empty_allowed[PAIR_BRACKET], 1);
    EXPECT_EQ(table->should_prune[PAIR_BRACKET], 1);
    EXPECT_EQ(table->match_len[PAIR_BRACKET], 0);
    EXPECT_EQ(table->pair_type[BRACKET_IMAGE_LEFT][BRACKET_RIGHT], PAIR_BRACKET);
    // Codes outside the table are ignored rather than written out of bounds.
    token_pair_engine_add_pairing(table.get(), 230, BRACKET_RIGHT, PAIR_BRACKET, 1);
    // 229 is the last valid code, so it is the entry next to where a write for 230 would land.
    EXPECT_EQ(table->can_open_pair[229], 0);
}

// The table keeps rows and columns only for the types that take part; many of them
// make it grow without losing what it held.
TEST_F(Pairing, TableHoldsManyTypes) {
    // Openers are 0 to 39 and closers 100 to 139. The 20 pair types 200 to 219 are used twice
    // each: openers 3 and 23 both give 203.
    for (unsigned i = 0; i < 40; ++i)
        token_pair_engine_add_pairing(table.get(), static_cast<unsigned short>(i),
                                      static_cast<unsigned short>(100 + i),
                                      static_cast<unsigned short>(200 + i % 20), 0);
    // Reading every combination shows that growth moved no entry: only the 40 registered pairs are
    // set, and the other 1560 read 0.
    for (unsigned i = 0; i < 40; ++i)
        for (unsigned j = 0; j < 40; ++j)
            EXPECT_EQ(table->pair_type[i][100 + j], i == j ? 200 + i % 20 : 0) << i << " " << j;
    // These are an opener that was never registered, a type registered only as an opener and used
    // here as a closer, and a closer code past the last type. Each reads 0, meaning no pair.
    EXPECT_EQ(table->pair_type[50][100], 0);
    EXPECT_EQ(table->pair_type[0][0], 0);
    EXPECT_EQ(table->pair_type[0][TOKEN_TYPE_COUNT], 0);
}

} // namespace
