// SPDX-License-Identifier: MIT
#include "processor/critic.h"
#include "processor/token.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string run(const std::string& text, void (*f)(DString*)) {
    DStringPtr d = make_d_string(text.c_str());
    f(d.get());
    return std::string(d_string_view(d.get()));
}

std::string run_range(const std::string& text, size_t start, size_t length,
                      void (*f)(DString*, size_t, size_t)) {
    DStringPtr d = make_d_string(text.c_str());
    f(d.get(), start, length);
    return std::string(d_string_view(d.get()));
}

struct Row {
    const char* text;
    const char* accepted;
    const char* rejected;
};

const Row kRows[] = {
    {"a{++b++}c{--d--}e", "abce", "acde"},
    {"{~~old~>new~~}", "new", "old"},
    {"{==x==}{>>note<<}", "x", "x"},
    {"{~~abc~~}", "abc", ""},
    {"{~~a~>b~>e~~}", "e", "ab"},
    {"{++a{--b--}d++}", "ad", ""},
    {"{++x and more", "{++x and more", "{++x and more"},
    {"plain ~> text", "plain  text", "plain  text"},
    {"\\{++x++}", "\\{++x++}", "\\{++x++}"},
    {"{~~{++a++}b~>c{--d--}~~} end", "c end", "b end"},
    {"no markup at all", "no markup at all", "no markup at all"},
    {"{++++}{----}", "", ""},
    {"caf\xC3\xA9 {++\xC3\xA9t\xC3\xA9++}", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9", "caf\xC3\xA9 "},
};

TEST(CriticAcceptReject, WholeText) {
    for (const Row& row : kRows) {
        EXPECT_EQ(run(row.text, orv_critic_markup_accept), row.accepted) << row.text;
        EXPECT_EQ(run(row.text, orv_critic_markup_reject), row.rejected) << row.text;
    }
}

// The faces over a parsed chain: from its last token back, every change of the
// text accepted or rejected, as the text commands do.
TEST(CriticAcceptReject, ChainFacesGiveWhatTheTextCommandsGive) {
    using face = void (*)(DString*, token*);
    for (const Row& row : kRows) {
        const std::string text = row.text;
        for (const auto& [walk, expected] :
             {std::pair<face, const char*>{accept_token_tree, row.accepted},
              {reject_token_tree, row.rejected}}) {
            TokenPtr root(critic_parse_substring(text.c_str(), 0, text.size()));
            DStringPtr d = make_d_string(text.c_str());
            if (root) walk(d.get(), token_chain_last(root->child));
            EXPECT_EQ(d_string_view(d.get()), expected) << text;
        }
    }
    // A single token: only that change.
    const std::string two = "{++a++} and {--b--}";
    TokenPtr root(critic_parse_substring(two.c_str(), 0, two.size()));
    ASSERT_TRUE(root && root->child);
    DStringPtr d = make_d_string(two.c_str());
    accept_token(d.get(), root->child);
    EXPECT_EQ(d_string_view(d.get()), "a and {--b--}");
    d = make_d_string(two.c_str());
    reject_token(d.get(), token_chain_last(root->child));
    EXPECT_EQ(d_string_view(d.get()), "{++a++} and b");
}

TEST(CriticAcceptReject, Ranges) {
    // A range that cuts a change in two leaves it alone.
    EXPECT_EQ(run_range("{++a++}", 0, 4, orv_critic_markup_accept_range), "{++a++}");
    // Only the changes inside the range; everything after them moves.
    const std::string two = "{++a++} and {--b--}";
    EXPECT_EQ(run_range(two, 0, 7, orv_critic_markup_accept_range), "a and {--b--}");
    EXPECT_EQ(run_range(two, 12, 7, orv_critic_markup_reject_range), "{++a++} and b");
    // Ranges past the end are cut to it; a start past the end does nothing.
    EXPECT_EQ(run_range(two, 12, 1000, orv_critic_markup_accept_range), "{++a++} and ");
    EXPECT_EQ(run_range(two, 1000, 3, orv_critic_markup_accept_range), two);
    orv_critic_markup_accept(nullptr);
    orv_critic_markup_reject_range(nullptr, 0, 1);
}

TEST(CriticAcceptReject, TokenizerAndPairing) {
    const std::string text = "x{++y++}z";
    TokenPtr flat(orv_critic_tokenize_string(text.c_str(), 0, text.size()));
    ASSERT_TRUE(flat);
    int count = 0;
    for (token* t = flat->child; t; t = t->next)
        ++count;
    EXPECT_EQ(count, 5); // x, {++, y, ++}, z
    TokenPtr paired(critic_parse_substring(text.c_str(), 0, text.size()));
    ASSERT_TRUE(paired);
    token* change = paired->child->next;
    ASSERT_TRUE(change);
    EXPECT_EQ(change->type, CM_ADDITION);
    EXPECT_EQ(change->start, 1u);
    EXPECT_EQ(change->len, 7u);
    EXPECT_EQ(orv_critic_tokenize_string("plain", 0, 5), nullptr);
}

TEST(CriticAcceptReject, DeepNestingAndManyChanges) {
    // A note is outside input: nesting of any depth must neither exhaust the stack nor
    // make the work grow faster than the text.
    constexpr int kDepth = 100000;
    std::string deep;
    for (int i = 0; i < kDepth; ++i)
        deep += "{++";
    deep += "x";
    for (int i = 0; i < kDepth; ++i)
        deep += "++}";
    EXPECT_EQ(run(deep, orv_critic_markup_accept), "x");
    EXPECT_EQ(run(deep, orv_critic_markup_reject), "");

    std::string many, accepted;
    for (int i = 0; i < 50000; ++i) {
        many += "a{--b--}{~~c~>d~~}";
        accepted += "ad";
    }
    EXPECT_EQ(run(many, orv_critic_markup_accept), accepted);
}

} // namespace
