// SPDX-License-Identifier: MIT
#include "processor/tests/token_dump.h"
#include "processor/token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// A chain of tokens with the given (type, start, len) triples.
token* make_chain(std::initializer_list<std::tuple<unsigned short, size_t, size_t>> items) {
    // The caller owns the returned chain. An empty list gives null.
    token* first = nullptr;
    for (auto [type, start, len] : items) {
        token* t = token_new(type, start, len);
        // Appending to a null chain does nothing, so the first token has to become the head by
        // hand.
        if (first)
            token_chain_append(first, t);
        else
            first = t;
    }
    return first;
}

// Writes one level only, as label@start:len with a space between tokens. Children don't show, so
// tests that need them call this on the child chain or use token_dump.
std::string spans(const token* t) {
    std::string out;
    for (; t; t = t->next) {
        if (!out.empty()) out += ' ';
        out += token_type_label(t->type) + "@" + std::to_string(t->start) + ":" +
               std::to_string(t->len);
    }
    return out;
}

// Checks prev links against next links and the first token's tail.
void expect_consistent_chain(const token* first) {
    // A failed ASSERT returns from this helper only, not from the test that called it, but it does
    // keep the lines below from reading through a null pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->prev(), nullptr);
    const token* last = first;
    while (last->next) {
        EXPECT_EQ(last->next->prev(), last);
        last = last->next;
    }
    // Only the head's tail is checked, because a token further on uses the same field for its
    // preceding sibling.
    EXPECT_EQ(first->tail(), last);
}

TEST(TokenTypes, CodesAndNamesAgree) {
    struct Case {
        unsigned code;
        const char* name;
    };
    const Case cases[] = {
        {DOCUMENT, "DOCUMENT"},
        {LINE_HR, "LINE_HR"},
        {LINE_META_DASHES, "LINE_META_DASHES"},
        {LINE_FALLBACK, "LINE_FALLBACK"},
        {LINE_DEF_LINK, "LINE_DEF_LINK"},
        {LINE_FENCE_INFO_5, "LINE_FENCE_INFO_5"},
        {LINE_RESERVED, "LINE_RESERVED"},
        {BLOCK_BLOCKQUOTE, "BLOCK_BLOCKQUOTE"},
        {STYLE_HEADING, "STYLE_HEADING"},
        {BLOCK_TOC, "BLOCK_TOC"},
        {CRITIC_ADD_OPEN, "CRITIC_ADD_OPEN"},
        {CRITIC_HI_CLOSE, "CRITIC_HI_CLOSE"},
        {PAIR_CRITIC_ADD, "PAIR_CRITIC_ADD"},
        {PAIR_EMPHASIS, "PAIR_EMPHASIS"},
        {STYLE_MARKUP, "STYLE_MARKUP"},
        {STAR, "STAR"},
        {PAIR_HTML_COMMENT, "PAIR_HTML_COMMENT"},
        {HASH_6, "HASH_6"},
        {MARKER_DEFLIST_COLON, "MARKER_DEFLIST_COLON"},
        {BRACE_RIGHT, "BRACE_RIGHT"},
        {SKIPPED, "SKIPPED"},
        {TEXT, "TEXT"},
        {BLANK_RUN, "BLANK_RUN"},
    };
    // The numbers are written out in the order of the cases above. A type added or removed in the
    // middle of the enum shifts the later codes and fails here: one more before TEXT would move it
    // from 226 to 227.
    const unsigned codes[] = {0,  1,   4,   11,  26,  36,  40,  50,  61,  84,  85, 97,
                              98, 115, 129, 130, 173, 194, 206, 216, 217, 226, 229};
    // The loop indexes both arrays with one counter, so a case added without its code must stop
    // the test here.
    ASSERT_EQ(std::size(cases), std::size(codes));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].code, codes[i]) << cases[i].name;
        EXPECT_STREQ(token_type_name(cases[i].code), cases[i].name);
    }
}

TEST(TokenTypes, EveryCodeOutsideTheGapHasOneUniqueName) {
    std::set<std::string> names;
    for (unsigned code = 0; code < TOKEN_TYPE_COUNT; ++code) {
        const char* name = token_type_name(code);
        // Codes 41 to 49 belong to no type and must have no name.
        if (code >= 41 && code <= 49) {
            EXPECT_EQ(name, nullptr) << code;
            continue;
        }
        // Stops before the insert below, which would build a std::string from a null pointer.
        ASSERT_NE(name, nullptr) << code;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    // 230 codes less the 9 in the gap leave 221, so no two types share a name.
    EXPECT_EQ(names.size(), 221u);
    EXPECT_EQ(token_type_name(TOKEN_TYPE_COUNT), nullptr);
    EXPECT_EQ(token_type_name(65535), nullptr);
}

TEST(Token, NewTokenIsItsOwnTailWithOpenFlags) {
    TokenPtr t(token_new(TEXT, 5, 7));
    EXPECT_EQ(t->type, TEXT);
    EXPECT_EQ(t->start, 5u);
    EXPECT_EQ(t->len, 7u);
    // A new token may open and close a pair and counts as unmatched. token_pair_mate clears
    // unmatched, and token_prune_graft clears the other two on a container.
    EXPECT_EQ(t->can_open, 1);
    EXPECT_EQ(t->can_close, 1);
    EXPECT_EQ(t->unmatched, 1);
    EXPECT_EQ(t->tail(), t.get());
    EXPECT_EQ(t->next, nullptr);
    EXPECT_EQ(t->prev(), nullptr);
    EXPECT_EQ(t->child, nullptr);
    EXPECT_EQ(t->mate(), nullptr);
}

// Offsets a token cannot hold are stored as the largest it can, never wrapped.
TEST(Token, OffsetsSaturateAtTheWidthOfTheirFields) {
    // The values lie on both sides of the limit: the largest offset that fits is kept, and one
    // more gives that same largest offset.
    EXPECT_EQ(token_offset(0), 0u);
    EXPECT_EQ(token_offset(kMaxTokenOffset), kMaxTokenOffset);
    EXPECT_EQ(token_offset(uint64_t{kMaxTokenOffset} + 1), kMaxTokenOffset);
    EXPECT_EQ(token_offset(UINT64_MAX), kMaxTokenOffset);
    // Cut to 32 bits, a length of 2^32 would become 0 and the token would look empty. Saturating
    // keeps it at the maximum.
    TokenPtr t(token_new(TEXT, SIZE_MAX, uint64_t{1} << 32));
    EXPECT_EQ(t->start, kMaxTokenOffset);
    EXPECT_EQ(t->len, kMaxTokenOffset);
}

TEST(Token, AppendingAChainMovesTheTail) {
    TokenPtr head(token_new(TEXT, 0, 1));
    token* appended = make_chain({{STAR, 1, 1}, {TEXT, 2, 1}, {STAR, 3, 1}});
    // Taken before the append, because afterwards the head of the appended chain holds its
    // preceding sibling in that field and no longer knows its tail.
    token* last = appended->tail();
    token_chain_append(head.get(), appended);
    EXPECT_EQ(head->tail(), last);
    expect_consistent_chain(head.get());
    // With null on either side the call does nothing, so the four tokens below are unchanged.
    token_chain_append(head.get(), nullptr);
    token_chain_append(nullptr, head.get());
    EXPECT_EQ(spans(head.get()), "TEXT@0:1 STAR@1:1 TEXT@2:1 STAR@3:1");
}

TEST(Token, AppendChildExtendsParentToLastChildEnd) {
    TokenPtr parent(token_new(BLOCK_PARA, 10, 0));
    token_append_child(parent.get(), token_new(TEXT, 10, 5));
    EXPECT_EQ(parent->len, 5u);
    token_append_child(parent.get(), token_new(TEXT, 25, 5));
    EXPECT_EQ(parent->start, 10u);
    // The length runs from the parent's start to the end of the last child: 25 + 5 - 10 = 20. The
    // gap from 15 to 25 between the children counts too.
    EXPECT_EQ(parent->len, 20u);
    EXPECT_EQ(parent->child->tail()->start, 25u);
    expect_consistent_chain(parent->child);
}

TEST(Token, NewParentSpansItsChain) {
    TokenPtr p(
        token_new_parent(make_chain({{TEXT, 4, 2}, {STAR, 6, 1}, {TEXT, 9, 3}}), LINE_PLAIN));
    EXPECT_EQ(p->type, LINE_PLAIN);
    EXPECT_EQ(p->start, 4u);
    // From the first token's start to the last one's end: 9 + 3 - 4 = 8, including the gap at 7
    // and 8.
    EXPECT_EQ(p->len, 8u);
    EXPECT_EQ(p->tail(), p.get());
    EXPECT_EQ(p->child->prev(), nullptr);

    TokenPtr single(token_new_parent(token_new(TEXT, 3, 4), BLOCK_PARA));
    EXPECT_EQ(single->start, 3u);
    EXPECT_EQ(single->len, 4u);

    // Without children there is nothing to take a span from, so start and length are both 0.
    TokenPtr empty(token_new_parent(nullptr, BLOCK_PARA));
    EXPECT_EQ(empty->start, 0u);
    EXPECT_EQ(empty->len, 0u);
    EXPECT_EQ(empty->child, nullptr);
}

TEST(Token, RemovingChildrenKeepsTheTail) {
    TokenPtr p(
        token_new_parent(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}}), LINE_PLAIN));
    // The second token now heads the chain, so it must drop its link to the freed one and learn
    // the tail, which until now only the old head knew.
    token_remove_first_child(p.get());
    EXPECT_EQ(spans(p->child), "STAR@1:1 TEXT@2:1");
    expect_consistent_chain(p->child);
    token_remove_last_child(p.get());
    EXPECT_EQ(spans(p->child), "STAR@1:1");
    expect_consistent_chain(p->child);
    // Removing the only child has to clear the parent's child pointer, or it would go on pointing
    // at a freed token.
    token_remove_last_child(p.get());
    EXPECT_EQ(p->child, nullptr);
    // A parent without children and a null parent are both accepted and left as they are.
    token_remove_last_child(p.get());
    token_remove_first_child(p.get());
    token_remove_first_child(nullptr);
    token_remove_last_child(nullptr);
}

TEST(Token, RemoveTailLeavesAOneTokenChainAlone) {
    TokenPtr chain(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}}));
    token_remove_tail(chain.get());
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1 STAR@1:1");
    expect_consistent_chain(chain.get());
    // One token is left after this call, and the next one changes nothing. A lone token has no
    // predecessor to become the tail, and the caller's own pointer must stay valid.
    token_remove_tail(chain.get());
    token_remove_tail(chain.get());
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1");
    EXPECT_EQ(chain->tail(), chain.get());
}

TEST(Token, FixTailFromAnyMember) {
    TokenPtr chain(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}}));
    // Sets a wrong tail on the head on purpose. The repair is then called on the middle token, so
    // it has to find its way back to the head, where the tail is kept.
    chain->set_tail(chain.get());
    fix_token_chain_tail(chain->next);
    expect_consistent_chain(chain.get());
}

TEST(Token, PopLinkJoinsNeighbours) {
    TokenPtr chain(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}, {STAR, 3, 1}}));
    // A popped token no longer belongs to the chain and isn't freed with it, so it gets an owner
    // of its own.
    TokenPtr middle(chain->next);
    token_pop_link_from_chain(middle.get());
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1 TEXT@2:1 STAR@3:1");
    EXPECT_EQ(middle->next, nullptr);
    EXPECT_EQ(middle->prev(), nullptr);
    EXPECT_EQ(middle->tail(), middle.get());
    expect_consistent_chain(chain.get());

    // When the last token is popped, the head's tail has to move back to the one before it.
    TokenPtr last(chain->tail());
    token_pop_link_from_chain(last.get());
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1 TEXT@2:1");
    expect_consistent_chain(chain.get());

    // Saved first, because popping clears the token's next pointer and the rest of the chain could
    // no longer be reached. The rest then needs its own owner, since chain keeps only the popped
    // token.
    token* rest = chain->next;
    token_pop_link_from_chain(chain.get()); // the first: the neighbour becomes a chain
    TokenPtr rest_owner(rest);
    expect_consistent_chain(rest);
    EXPECT_EQ(spans(rest), "TEXT@2:1");
}

// A token keeps its preceding sibling and its chain's tail in one field: a token that
// stops heading a chain must not take its old tail for a sibling, and one that comes to
// head a chain must not take its old sibling for the chain's end.
TEST(Token, HeadingAChainAndFollowingInItShareOneField) {
    TokenPtr chain(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}}));
    token* first = chain.get();
    token* middle = first->next;
    token* last = middle->next;

    // The middle is cut off and heads the rest: its former sibling, now the end of the
    // other chain, is not its tail.
    first->next = nullptr;
    // The first token is now a chain of one. Its tail has to be set by hand, because writing next
    // directly doesn't update it.
    first->set_tail(first);
    middle->set_prev(nullptr);
    EXPECT_EQ(middle->prev(), nullptr);
    // Nothing has told middle where its chain ends, yet token_chain_last still finds the right
    // token.
    EXPECT_EQ(token_chain_last(middle), last);
    EXPECT_EQ(token_chain_last(first), first);

    // A head that is set to have no sibling again keeps the tail it knows.
    middle->set_tail(last);
    middle->set_prev(nullptr);
    EXPECT_EQ(middle->tail(), last);

    // Appended, the head of the rest follows: its sibling is the end of the first chain,
    // not its own former tail.
    token_chain_append(first, middle);
    EXPECT_EQ(middle->prev(), first);
    EXPECT_EQ(first->tail(), last);
    expect_consistent_chain(first);

    // A parent made over a token in the middle of a chain heads the chain from there.
    token* rest = first->next;
    first->next = nullptr;
    first->set_tail(first);
    // The rest still records first as its preceding sibling when it is handed over, and the new
    // parent has to clear that. From here on the parent owns these two tokens.
    TokenPtr parent(token_new_parent(rest, LINE_PLAIN));
    // The two tokens at 1 and 2 span 1 to 3, so the length is 2.
    EXPECT_EQ(parent->len, 2u);
    expect_consistent_chain(parent->child);

    // A token of zeros, like a stand-in parent on the stack, heads a chain of its own.
    token zeros{};
    EXPECT_EQ(zeros.prev(), nullptr);
    EXPECT_EQ(zeros.tail(), nullptr);
    EXPECT_EQ(token_chain_last(&zeros), &zeros);
}

TEST(Token, PruneRemovesARunAndFixesTheTail) {
    TokenPtr chain(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}, {STAR, 3, 1}}));
    token_append_child(chain->next, token_new(TEXT, 1, 1)); // pruned subtrees are freed too
    // Removes the tokens at 1 and 2 and links the first to the one at 3. The tail stays the same
    // here.
    tokens_prune(chain->next, chain->next->next);
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1 STAR@3:1");
    expect_consistent_chain(chain.get());
    // The run is a single token and also the chain's end, so the head must become its own tail.
    tokens_prune(chain->next, chain->next);
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1");
    expect_consistent_chain(chain.get());
}

TEST(Token, RunsThatAreNotRunsAreLeftAlone) {
    // A last token before the first, or in another chain, would otherwise free or
    // graft everything to the end of the chain.
    TokenPtr chain(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}}));
    TokenPtr other(token_new(TEXT, 9, 1));
    tokens_prune(chain->next, chain.get());
    tokens_prune(chain.get(), other.get());
    // A refused graft returns null and changes nothing, so a caller has to check the result before
    // using it as a container.
    EXPECT_EQ(token_prune_graft(chain->tail(), chain.get(), BLOCK_PARA), nullptr);
    EXPECT_EQ(token_prune_graft(chain.get(), nullptr, BLOCK_PARA), nullptr);
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1 STAR@1:1 TEXT@2:1");
    expect_consistent_chain(chain.get());
}

TEST(Token, PruneGraftMakesAContainerInFirstsPlace) {
    TokenPtr line(token_new_parent(
        make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 3}, {STAR, 5, 1}, {TEXT, 6, 1}}),
        LINE_PLAIN));
    token* open = line->child->next;
    token* close = open->next->next;
    token_pair_mate(open, close);
    token* container = token_prune_graft(open, close, PAIR_EMPHASIS);
    // The container takes over the record of the first token, so links to it from the parent or
    // the preceding sibling stay valid. The old contents move to a new token, the container's
    // first child.
    EXPECT_EQ(container, open);
    // The container runs from the opener's start at 1 to the closer's end at 6, so its length is
    // 5.
    EXPECT_EQ(spans(line->child), "TEXT@0:1 PAIR_EMPHASIS@1:5 TEXT@6:1");
    EXPECT_EQ(spans(container->child), "STAR@1:1 TEXT@2:3 STAR@5:1");
    EXPECT_EQ(container->can_open, 0);
    EXPECT_EQ(container->can_close, 0);
    // The pair belongs to the two delimiters inside, so the container keeps neither their mate nor
    // their flags.
    EXPECT_EQ(container->mate(), nullptr);
    token* copy = container->child;
    EXPECT_NE(copy, container);
    EXPECT_EQ(copy->mate(), close);
    // close pointed at the record that has become the container. The graft must redirect it to the
    // copy, or the pair would lead to the wrong token.
    EXPECT_EQ(close->mate(), copy);
    expect_consistent_chain(line->child);
    expect_consistent_chain(container->child);
}

TEST(Token, PruneGraftAtTheEndOfAChain) {
    TokenPtr line(
        token_new_parent(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {TEXT, 2, 1}}), DOCUMENT));
    token* container = token_prune_graft(line->child->next, line->child->tail(), PAIR_STAR);
    // The old last token is now a child of the container, so the chain has to end with the
    // container itself.
    EXPECT_EQ(line->child->tail(), container);
    expect_consistent_chain(line->child);

    // A single token graft: the only child is a copy of it, holding its children.
    TokenPtr single(token_new(TEXT, 0, 4));
    token_append_child(single.get(), token_new(STAR, 3, 1));
    // First and last are the same token here. It turns into the container in place, so single
    // still owns the whole tree.
    token_prune_graft(single.get(), single.get(), BLOCK_PARA);
    EXPECT_EQ(token_dump(single.get()), "BLOCK_PARA 0:4\n  TEXT 0:4\n    STAR 3:1\n");
    expect_consistent_chain(single.get());
    expect_consistent_chain(single->child);
}

TEST(Token, FreesVeryDeepAndWideTreesWithoutRecursion) {
    // A recursive free overflows the stack long at this depth.
    TokenPtr root(token_new(DOCUMENT, 0, 0));
    token* cur = root.get();
    // Each token is the only child of the one before. Linking through child directly is enough, as
    // only the depth matters and not the spans.
    for (int i = 0; i < 300000; ++i) {
        token* c = token_new(TEXT, 0, 0);
        cur->child = c;
        cur = c;
    }
    TokenPtr wide(token_new(DOCUMENT, 0, 0));
    // The second tree has 1000 siblings with a child each, so the free has to cover siblings and
    // children together.
    for (int i = 0; i < 1000; ++i) {
        token* item = token_new(TEXT, 0, 0);
        token_append_child(item, token_new(TEXT, 0, 0));
        token_append_child(wide.get(), item);
    }
    root.reset(); // leaks or overflows would show under the sanitizers
    wide.reset();
    // Both functions accept null and do nothing.
    token_free(nullptr);
    token_tree_free(nullptr);
}

TEST(Token, FreeLeavesFollowingSiblings) {
    token* chain = make_chain({{TEXT, 0, 1}, {STAR, 1, 1}});
    // token_free doesn't touch the token after the one it frees, so that one needs its own owner.
    // Its link back is cleared before the free, or it would point at a freed token.
    TokenPtr second(chain->next);
    second->set_prev(nullptr);
    token_free(chain);
    EXPECT_EQ(second->type, STAR);
}

TEST(Token, ChildForOffset) {
    TokenPtr p(
        token_new_parent(make_chain({{TEXT, 10, 5}, {STAR, 15, 1}, {TEXT, 16, 4}}), LINE_PLAIN));
    // A child covers its start but not its end: 14 belongs to the first child and 15 to the
    // second. Offset 20, where the last child ends, belongs to none.
    struct Case {
        size_t offset;
        int child; // index, -1 for none
    } cases[] = {{10, 0}, {14, 0}, {15, 1}, {19, 2}, {20, -1}, {9, -1}, {21, -1}, {SIZE_MAX, -1}};
    token* kids[] = {p->child, p->child->next, p->child->next->next};
    for (auto c : cases) {
        token* expected = c.child < 0 ? nullptr : kids[c.child];
        EXPECT_EQ(token_child_for_offset(p.get(), c.offset), expected) << c.offset;
    }
    EXPECT_EQ(token_child_for_offset(nullptr, 0), nullptr);
}

TEST(Token, ChildrenInRange) {
    TokenPtr p(token_new_parent(
        make_chain({{TEXT, 10, 5}, {STAR, 15, 1}, {TEXT, 16, 4}, {NEWLINE, 20, 1}}), LINE_PLAIN));
    token* kids[] = {p->child, p->child->next, p->child->next->next, p->child->tail()};
    // first and last are indexes into kids, with -1 for null. The range 12+4 covers 12 to 15 and
    // so touches children 0 and 1, a partial overlap being enough. An empty range finds nothing,
    // even inside a child, and 14+SIZE_MAX must reach to the end instead of wrapping round.
    struct Case {
        size_t start, len;
        int first, last;
    } cases[] = {
        {10, 1, 0, 0},   {12, 4, 0, 1},  {15, 6, 1, 3},        {0, 5, -1, -1},
        {30, 2, -1, -1}, {0, 100, 0, 3}, {14, SIZE_MAX, 0, 3}, {16, 0, -1, -1},
    };
    for (auto c : cases) {
        token* first = c.first < 0 ? nullptr : kids[c.first];
        token* last = c.last < 0 ? nullptr : kids[c.last];
        EXPECT_EQ(token_first_child_in_range(p.get(), c.start, c.len), first)
            << c.start << "+" << c.len;
        EXPECT_EQ(token_last_child_in_range(p.get(), c.start, c.len), last)
            << c.start << "+" << c.len;
    }
}

TEST(Token, TrimWhitespace) {
    const char* source = " \t ab c \t\r\n";
    // The token has 12 bytes: 11 characters and the NUL. Trimming moves the start to 3 and leaves
    // 4, and the blank inside "ab c" stays.
    TokenPtr t(token_new(TEXT, 0, strlen(source) + 1)); // the NUL counts as a line end
    token_trim_whitespace(t.get(), source);
    EXPECT_EQ(std::string(source + t->start, t->len), "ab c");
    // Line ends are trimmed only at the end of a token.
    TokenPtr line_end(token_new(TEXT, 0, 1));
    token_trim_leading_whitespace(line_end.get(), "\nx");
    EXPECT_EQ(line_end->len, 1u); // a leading line end is not trimmed
    // With nothing but blanks, the trim stops at the token's own end: start 3, length 0, and no
    // wrap below zero.
    TokenPtr blank(token_new(TEXT, 0, 3));
    token_trim_leading_whitespace(blank.get(), "   ");
    EXPECT_EQ(blank->start, 3u);
    EXPECT_EQ(blank->len, 0u);
}

TEST(Token, CursorOperations) {
    TokenPtr chain(make_chain({{TEXT, 0, 1}, {STAR, 1, 1}, {UNDERSCORE, 2, 1}, {NEWLINE, 3, 1}}));
    token* cursor = chain.get();
    // On a match the call returns the token and moves the cursor past it. Otherwise it returns
    // null and the cursor stays, so several types can be tried in turn.
    EXPECT_EQ(token_chain_accept(&cursor, STAR), nullptr);
    EXPECT_EQ(cursor, chain.get());
    EXPECT_EQ(token_chain_accept(&cursor, TEXT), chain.get());
    EXPECT_EQ(cursor, chain->next);
    // The count says how many types follow, and they may come in any order. With a count of 0
    // nothing can match.
    EXPECT_EQ(token_chain_accept_multiple(&cursor, 0), nullptr);
    EXPECT_EQ(token_chain_accept_multiple(&cursor, 2, UNDERSCORE, STAR), chain->next);
    EXPECT_EQ(token_chain_accept_multiple(&cursor, 1, STAR), nullptr);

    cursor = chain.get();
    token_skip_until_type(&cursor, NEWLINE);
    EXPECT_EQ(cursor, chain->tail());
    // The search only goes forward. From the last token no TEXT can be reached, so the cursor ends
    // up null, which the next call must accept.
    token_skip_until_type(&cursor, TEXT);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(token_chain_accept(&cursor, TEXT), nullptr);

    cursor = chain.get();
    token_skip_until_type_multiple(&cursor, 2, NEWLINE, UNDERSCORE);
    EXPECT_EQ(cursor, chain->next->next);
    // With no types to stop at, the cursor runs off the end of the chain.
    token_skip_until_type_multiple(&cursor, 0);
    EXPECT_EQ(cursor, nullptr);
}

TEST(Token, SplitOnChar) {
    // The separator itself belongs to no piece: "a b c" gives tokens at 0, 2 and 4. A leading
    // separator leaves an empty first piece, while one at the very end doesn't split and stays in
    // the token.
    struct Case {
        const char* text;
        const char* pieces;
    } cases[] = {
        {"a b c", "TEXT@0:1 TEXT@2:1 TEXT@4:1"},
        {"ab ", "TEXT@0:3"},
        {"abc", "TEXT@0:3"},
        {" a", "TEXT@0:0 TEXT@1:1"},
        {"a", "TEXT@0:1"},
    };
    for (auto c : cases) {
        TokenPtr t(token_new(TEXT, 0, strlen(c.text)));
        token_split_on_char(t.get(), c.text, ' ');
        EXPECT_EQ(spans(t.get()), c.pieces) << c.text;
        expect_consistent_chain(t.get());
    }
    // Pieces are inserted before the token's old neighbours.
    const char* source = "a,b|";
    TokenPtr chain(make_chain({{TEXT, 0, 3}, {PIPE, 3, 1}}));
    token_split_on_char(chain.get(), source, ',');
    EXPECT_EQ(spans(chain.get()), "TEXT@0:1 TEXT@2:1 PIPE@3:1");
    expect_consistent_chain(chain.get());
}

TEST(Token, SplitCarvesARange) {
    // Pieces that would be empty are not made: 0+4 gives two tokens and 0+10 only one, with the
    // new type. A range reaching past the token is refused. In the last two cases start + len
    // wraps round to 1, which must not pass for an end inside the token.
    struct Case {
        size_t start, len;
        const char* result;
    } cases[] = {
        {3, 2, "TEXT@0:3 STAR@3:2 TEXT@5:5"},
        {0, 4, "STAR@0:4 TEXT@4:6"},
        {6, 4, "TEXT@0:6 STAR@6:4"},
        {0, 10, "STAR@0:10"},
        {8, 4, "TEXT@0:10"},
        {11, 0, "TEXT@0:10"},
        {2, SIZE_MAX, "TEXT@0:10"},
        {SIZE_MAX, 2, "TEXT@0:10"},
    };
    for (auto c : cases) {
        TokenPtr t(token_new(TEXT, 0, 10));
        token_split(t.get(), c.start, c.len, STAR);
        EXPECT_EQ(spans(t.get()), c.result) << c.start << "+" << c.len;
        expect_consistent_chain(t.get());
    }
    // The start is an offset in the source and not within the token. This token covers 100 to 110,
    // so a range from 99 begins outside it and is refused.
    TokenPtr offset(token_new(TEXT, 100, 10));
    token_split(offset.get(), 99, 2, STAR);
    EXPECT_EQ(spans(offset.get()), "TEXT@100:10");
}

// The split before a token leaves the token in its place as the rest of its text, so
// the chain keeps its first and last tokens; a text with a neighbour after it too.
TEST(Token, SplitBeforeCarvesARangeAndKeepsTheChainEnds) {
    struct Case {
        size_t start, len;
        const char* result; // after the chain's first token
        bool made;
    } cases[] = {
        {3, 2, "TEXT@0:3 STAR@3:2 TEXT@5:5", true},
        {0, 4, "STAR@0:4 TEXT@4:6", true},
        {6, 4, "TEXT@0:6 STAR@6:4", true},
        {0, 10, "STAR@0:10", true},
        {8, 4, "TEXT@0:10", false},
        {11, 0, "TEXT@0:10", false},
        {2, SIZE_MAX, "TEXT@0:10", false},
        {SIZE_MAX, 2, "TEXT@0:10", false},
    };
    for (bool neighbour_after : {false, true}) {
        for (auto c : cases) {
            // The empty PIPE token only serves as the chain's head, so that the text after it is
            // not the first token.
            TokenPtr chain(make_chain({{PIPE, 0, 0}, {TEXT, 0, 10}}));
            if (neighbour_after) token_chain_append(chain.get(), token_new(PIPE, 10, 1));
            token* text = chain->next;
            const token* last = chain->tail();
            // New tokens go in before text, and text itself becomes the last piece. For 3+2 it
            // shrinks to 5:5. For 6+4 nothing is left after the range, so text itself becomes the
            // STAR at 6:4.
            const token* span = token_split_before(text, c.start, c.len, STAR);
            std::string expected = std::string("PIPE@0:0 ") + c.result;
            if (neighbour_after) expected += " PIPE@10:1";
            EXPECT_EQ(spans(chain.get()), expected) << c.start << "+" << c.len;
            expect_consistent_chain(chain.get());
            EXPECT_EQ(chain->tail(), last); // never a new last token
            EXPECT_EQ(span != nullptr, c.made) << c.start << "+" << c.len;
            if (span) {
                EXPECT_EQ(span->type, STAR);
            }
        }
    }
    // The chain's first token is left to token_split: the parent's child would move.
    TokenPtr first(token_new(TEXT, 0, 10));
    EXPECT_EQ(token_split_before(first.get(), 3, 2, STAR), nullptr);
    EXPECT_EQ(spans(first.get()), "TEXT@0:10");
}

TEST(Token, PairMate) {
    TokenPtr a(token_new(STAR, 0, 1));
    TokenPtr b(token_new(STAR, 2, 1));
    // Mating with null does nothing, so the token still counts as unmatched.
    token_pair_mate(a.get(), nullptr);
    EXPECT_EQ(a->unmatched, 1);
    // One call sets both sides, so the mates always point at each other.
    token_pair_mate(a.get(), b.get());
    EXPECT_EQ(a->mate(), b.get());
    EXPECT_EQ(b->mate(), a.get());
    EXPECT_EQ(a->unmatched, 0);
    EXPECT_EQ(b->unmatched, 0);
}

TEST(Token, DebugOutputFormat) {
    const char* source = "ab\n";
    TokenPtr line(token_new_parent(make_chain({{TEXT, 0, 2}, {NEWLINE, 2, 1}}), LINE_PLAIN));
    testing::internal::CaptureStderr();
    // Each line holds the type code, start:len and the quoted text, with one tab of indent per
    // level. 226 is TEXT, and the line end prints as it is, inside the quotes.
    token_tree_describe(line.get(), source);
    // Prints this one token without its sibling, indented by the given depth. Without a source the
    // text is left out.
    print_token(line->child, 1, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "=====>\n* (6) 0:3\t'ab\n'\n\t* (226) 0:2\t'ab'\n\t* (221) 2:1\t'\n'\n<=====\n"
              "\t* (226) 0:2\n");
}

} // namespace
