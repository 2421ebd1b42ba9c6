// SPDX-License-Identifier: MIT
// What the query parser's reductions need: they turn the query into a list of nodes in
// reduction order, which is then evaluated against one filter or many.
#pragma once

#include "appcore/query_token.h"
#include "search/bloom.h"

#include <cstdint>
#include <vector>

struct bloom_query_node {
    enum Kind : uint8_t { Word, Tag, Quote, And, Or, Not } kind;
    int a = -1, b = -1;             // operands (earlier nodes)
    uint64_t start = 0, length = 0; // the leaf's bytes in the query
};

struct bloom_query_context {
    const bloom_filter* filter;
    const char* query;
    size_t query_length;
    unsigned char result; // 1 once the query is accepted and matches
    bloom_config config;
    const char* key;
    const char* dir;
    const char* text;
    long text_length;
    // Built by the reductions; root is set when the end of input completes a query.
    std::vector<bloom_query_node> nodes;
    int root = -1;

    int leaf(bloom_query_node::Kind kind, const query_token* t) {
        bloom_query_node n{kind};
        if (t) {
            n.start = t->start;
            n.length = t->length;
        }
        nodes.push_back(n);
        return static_cast<int>(nodes.size()) - 1;
    }
    int op(bloom_query_node::Kind kind, int a, int b = -1) {
        bloom_query_node n{kind};
        n.a = a;
        n.b = b;
        nodes.push_back(n);
        return static_cast<int>(nodes.size()) - 1;
    }
};

// The generated parser (lemon).
void* QueryParseAlloc(void* (*allocate)(size_t));
void QueryParse(void* parser, int code, query_token* token, bloom_query_context* context);
void QueryParseFree(void* parser, void (*release)(void*));
