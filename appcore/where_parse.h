// SPDX-License-Identifier: MIT
// Scanner and parser of the search-query language on the SQL side: a query text
// becomes a tree of query tokens, or a raw chain when it starts with \where.
#pragma once

#include "appcore/query_token.h"

#include <cstddef>

// Scanner cursor over a query text that is followed by a NUL byte.
struct where_scanner {
    const char* start; // first byte of the token just scanned
    const char* cur;   // current position
    const char* ptr;   // backtrack position
};

// Code of the next token (query::WORD ... query::NUMBER), 0 at `stop`.
int scan_where(where_scanner* s, const char* stop);

// Root token (type 0 over the whole text) followed by every scanned token.
query_token* tokenize_where_query(const char* text, size_t length);

// What the generated parser hands back through its extra argument.
struct where_parse_result {
    query_token* tree;
    const query_token* current; // the token being fed
    bool dropped;               // the parser could not take it and released it
    bool overflowed;            // it did not fit on the stack; the parser did not release it
};

void* WhereParseAlloc(void* (*allocate)(size_t));
void WhereParseFree(void* parser, void (*release)(void*));
void WhereParse(void* parser, int code, query_token* token, where_parse_result* result);

// The expression tree of a query; for a raw query (first token \where) the whole
// token chain, root first, unparsed; null for an empty or unparsable query.
query_token* where_parse(const char* text, size_t length);

// True for the chain where_parse returns for a raw query.
bool where_parse_is_raw(const query_token* tree);

// Node builders for the grammar's actions: `op` (the operator token, or null when
// juxtaposition means AND) is released.
query_token* where_binary(int32_t type, query_token* left, query_token* op, query_token* right);
query_token* where_unary(int32_t type, query_token* open, query_token* operand, query_token* close);
