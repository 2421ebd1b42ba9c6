// SPDX-License-Identifier: MIT
#include "appcore/query_token.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A single token already counts as a chain of one, so its tail is the token itself and not null.
// The append tests below start from that state.
TEST(QueryToken, NewTokenIsItsOwnChain) {
    QueryTokenPtr t(simple_token_new(query::WORD, 3, 4));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, query::WORD);
    EXPECT_EQ(t->start, 3u);
    EXPECT_EQ(t->length, 4u);
    EXPECT_EQ(t->tail, t.get());
    EXPECT_EQ(t->next, nullptr);
    EXPECT_EQ(t->prev, nullptr);
    EXPECT_EQ(t->child, nullptr);
}

TEST(QueryToken, AppendLinksWholeChainsAndKeepsTail) {
    QueryTokenPtr a(simple_token_new(query::WORD, 0, 1));
    query_token* b = simple_token_new(query::WORD, 2, 1);
    query_token* c = simple_token_new(query::WORD, 4, 1);
    query_token* d = simple_token_new(query::WORD, 6, 1);
    // Joining c and d first makes the later append of c add a chain of two. The tail of a must
    // then move to d, the end of the added chain, and not to c.
    simple_token_chain_append(c, d); // c d
    simple_token_chain_append(a.get(), b);
    simple_token_chain_append(a.get(), c); // a b c d
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a.get());
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(c->next, d);
    EXPECT_EQ(a->tail, d);
    // Null arguments are ignored.
    simple_token_chain_append(nullptr, b);
    simple_token_chain_append(a.get(), nullptr);
    EXPECT_EQ(a->tail, d);
}

TEST(QueryToken, ParentSpansItsChain) {
    query_token* a = simple_token_new(query::WORD, 5, 2);
    // The token becomes the first child of a parent below, where a leftover prev would make it
    // look like a later member of some chain.
    a->prev = a; // stale link from an earlier chain is cleared
    simple_token_chain_append(a, simple_token_new(query::WORD, 10, 3));
    // The parent takes over a and everything linked after it, which is why a is a raw pointer and
    // only p is held by an owning one.
    QueryTokenPtr p(simple_token_new_parent(a, query::AND));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, query::AND);
    EXPECT_EQ(p->start, 5u);
    // The length runs from the start of the first child to the end of the last, 10 + 3 - 5 = 8, so
    // the gap between 7 and 10 is included.
    EXPECT_EQ(p->length, 8u); // 5 .. 13
    EXPECT_EQ(p->child, a);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(p->tail, p.get());

    QueryTokenPtr one(simple_token_new_parent(simple_token_new(query::WORD, 7, 4), query::NOT));
    EXPECT_EQ(one->start, 7u);
    EXPECT_EQ(one->length, 4u);

    // A parent without children is still a valid token, with an empty span at 0.
    QueryTokenPtr none(simple_token_new_parent(nullptr, query::GROUP));
    EXPECT_EQ(none->type, query::GROUP);
    EXPECT_EQ(none->start, 0u);
    EXPECT_EQ(none->length, 0u);
    EXPECT_EQ(none->child, nullptr);
}

TEST(QueryToken, FreeReleasesChildrenButNotFollowingTokens) {
    // Leak checking (ASan) verifies that nothing is lost or freed twice.
    query_token* first = simple_token_new(query::WORD, 0, 1);
    query_token* inner = simple_token_new(query::WORD, 2, 1);
    simple_token_chain_append(inner, simple_token_new(query::WORD, 4, 1));
    query_token* group = simple_token_new_parent(inner, query::GROUP);
    simple_token_chain_append(first, group);
    simple_token_free(group); // the group and its two children
    // Freeing the group does not unlink it, so first still points to it through next and tail.
    // Both are reset before the tree is freed, or the group would be visited again.
    first->next = nullptr;
    first->tail = first;
    simple_token_tree_free(first);
    simple_token_free(nullptr);
    simple_token_tree_free(nullptr);
}

TEST(QueryToken, DeepTreesFreeWithoutRecursion) {
    query_token* t = simple_token_new(query::WORD, 0, 1);
    // Each pass wraps the tree in one more level. A free that used a stack frame per level could
    // run out of stack at this depth.
    for (int i = 0; i < 200000; ++i)
        t = simple_token_new_parent(t, query::NOT);
    simple_token_tree_free(t);
}

TEST(QueryToken, DescribePrintsOneLinePerTokenWithDepth) {
    const char* text = "ab OR c";
    query_token* a = simple_token_new(query::WORD, 0, 2);
    query_token* p = simple_token_new_parent(a, query::OR);
    // The second child joins after the parent was made, and the parent's span is not widened: p
    // stays at 0:2 in the expected text although "c" lies at 6:1.
    simple_token_chain_append(a, simple_token_new(query::WORD, 6, 1));
    query_token* root = simple_token_new(query::QUERY, 0, 7);
    simple_token_chain_append(root, p);

    testing::internal::CaptureStderr();
    simple_token_tree_describe(root, text);
    // Without the source text the quoted part is left out. This call also prints just the token
    // and its children, without the arrow lines of the tree version.
    simple_token_describe(p, nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "=====>\n"
                   "* (0) 0:7\t'ab OR c'\n"
                   "* (3) 0:2\t'ab'\n"
                   "\t* (1) 0:2\t'ab'\n"
                   "\t* (1) 6:1\t'c'\n"
                   "<=====\n"
                   "* (3) 0:2\n"
                   "\t* (1) 0:2\n"
                   "\t* (1) 6:1\n");
    simple_token_tree_free(root);
}

} // namespace
