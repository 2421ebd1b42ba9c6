// SPDX-License-Identifier: MIT
// Token chains and trees of the search-query language. The SQL compiler and the
// note index's bloom-filter evaluator both build their expression trees from these.
#pragma once

#include <cstdint>
#include <memory>

struct query_token {
    int32_t type;       // scanner code or node type; 0 = root token over the whole query
    uint64_t start;     // offset of the first byte in the query text
    uint64_t length;    // bytes
    query_token* next;  // next token of the same chain
    query_token* prev;  // previous token of the chain
    query_token* child; // first token of the chain of children
    query_token* tail;  // last token of the chain; kept up to date on a chain's first token
};

// Token codes of the SQL-side scanner, and node types the parser builds. Kept in a
// namespace (query::WORD) so they cannot meet the token macros of a generated parser.
namespace query {
enum token_code : int32_t {
    QUERY = 0, // root token; also the end-of-input code given to the parser
    WORD = 1,
    RAW = 2, // backslash + "where": the rest of the query is SQL
    OR = 3,
    AND = 4,
    NOT = 5,
    LPAREN = 6, // scanner: "("
    GROUP = 6,  // parser: parenthesised expression
    RPAREN = 7,
    NUMBER = 8,
};
} // namespace query

// A new single token (its own chain and tail); null when memory runs out.
query_token* simple_token_new(int32_t type, uint64_t start, uint64_t length);
// Links `token` and the tokens that follow it after the last token of `chain`.
void simple_token_chain_append(query_token* chain, query_token* token);
// A new token of `type` whose children are `chain`, spanning the chain's bytes.
query_token* simple_token_new_parent(query_token* chain, int32_t type);
// Frees the token and all its descendants, not the tokens after it.
void simple_token_free(query_token* token);
// Frees the token, its descendants and every token after it in its chain.
void simple_token_tree_free(query_token* token);

// Debug output on standard error; `text` (optional) is the query the offsets refer to.
void simple_print_token(const query_token* token, unsigned short depth, const char* text);
void simple_print_token_tree(const query_token* chain, unsigned short depth, const char* text);
void simple_token_describe(const query_token* token, const char* text);
void simple_token_tree_describe(const query_token* chain, const char* text);

struct QueryTokenDeleter {
    void operator()(query_token* t) const { simple_token_tree_free(t); }
};
using QueryTokenPtr = std::unique_ptr<query_token, QueryTokenDeleter>;
