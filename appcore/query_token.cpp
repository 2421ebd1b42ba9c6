// SPDX-License-Identifier: MIT
#include "appcore/query_token.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

// Builds, prints and frees the token chains and trees that a query is parsed into. Tokens are
// linked through next and prev, and a node's operands hang off its child pointer as a chain of
// their own. A new token is a chain of one whose tail is itself, so appending needs no walk to the
// end. Freeing and printing keep their pending nodes in a vector, so nesting depth costs heap
// rather than call stack.
query_token* simple_token_new(int32_t type, uint64_t start, uint64_t length) {
    query_token* t =
        new (std::nothrow) query_token{type, start, length, nullptr, nullptr, nullptr, nullptr};
    if (t) t->tail = t;
    return t;
}

void simple_token_chain_append(query_token* chain, query_token* token) {
    if (!chain || !token) return;
    // Only the first token's tail is maintained: after C is appended to A-B, A's tail is C while
    // B's still says B. Append through the head.
    query_token* old_tail = chain->tail ? chain->tail : chain;
    old_tail->next = token;
    token->prev = old_tail;
    // The appended token may itself head a chain, so its tail becomes the end of the joined one.
    chain->tail = token->tail ? token->tail : token;
}

query_token* simple_token_new_parent(query_token* chain, int32_t type) {
    if (!chain) return simple_token_new(type, 0, 0);
    const query_token* last = chain->tail ? chain->tail : chain;
    uint64_t end = last->start + last->length;
    if (end < last->start) end = UINT64_MAX; // a length that would wrap reaches the end
    // Blanks between tokens count: a chain starting at 4 whose last token is at 10 with length 3
    // ends at 13, giving the parent length 9.
    uint64_t length = end > chain->start ? end - chain->start : 0;
    query_token* parent = simple_token_new(type, chain->start, length);
    // On failure the chain is untouched and still the caller's to free.
    if (!parent) return nullptr;
    parent->child = chain;
    chain->prev = nullptr;
    return parent;
}

// Trees can be deep (the note index builds its own), so freeing walks an explicit
// list of pending chains instead of recursing.
static void free_chains(std::vector<query_token*>& pending) {
    while (!pending.empty()) {
        query_token* t = pending.back();
        pending.pop_back();
        while (t) {
            // Read before the delete, which takes the link with it.
            query_token* following = t->next;
            if (t->child) pending.push_back(t->child);
            delete t;
            t = following;
        }
    }
}

void simple_token_free(query_token* token) {
    if (!token) return;
    std::vector<query_token*> pending;
    // Only the children are queued; neighbours keep their links to the token, so unlink it first
    // if they live on.
    if (token->child) pending.push_back(token->child);
    delete token;
    free_chains(pending);
}

void simple_token_tree_free(query_token* token) {
    if (!token) return;
    std::vector<query_token*> pending{token};
    free_chains(pending);
}

static void print_one(const query_token* t, unsigned depth, const char* text) {
    for (unsigned i = 0; i < depth; ++i)
        fputc('\t', stderr);
    if (text) {
        fprintf(stderr, "* (%d) %" PRIu64 ":%" PRIu64 "\t'%.*s'\n", t->type, t->start, t->length,
                static_cast<int>(t->length), text + t->start);
    } else {
        fprintf(stderr, "* (%d) %" PRIu64 ":%" PRIu64 "\n", t->type, t->start, t->length);
    }
}

// Depth-first, children before the next sibling; an explicit stack keeps deep trees safe.
static void print_walk(const query_token* first, unsigned depth, bool siblings, const char* text) {
    std::vector<std::pair<const query_token*, unsigned>> todo{{first, depth}};
    while (!todo.empty()) {
        auto [t, d] = todo.back();
        todo.pop_back();
        print_one(t, d, text);
        // The sibling is pushed before the child, so the child's whole subtree is popped and
        // printed first. With `siblings` false only the starting token's next is skipped; its
        // descendants still show theirs.
        if (t->next && (siblings || t != first)) todo.emplace_back(t->next, d);
        if (t->child) todo.emplace_back(t->child, d + 1);
    }
}

void simple_print_token(const query_token* token, unsigned short depth, const char* text) {
    if (token) print_walk(token, depth, false, text);
}

void simple_print_token_tree(const query_token* chain, unsigned short depth, const char* text) {
    if (chain) print_walk(chain, depth, true, text);
}

void simple_token_describe(const query_token* token, const char* text) {
    simple_print_token(token, 0, text);
}

void simple_token_tree_describe(const query_token* chain, const char* text) {
    fputs("=====>\n", stderr);
    simple_print_token_tree(chain, 0, text);
    fputs("<=====\n", stderr);
}
