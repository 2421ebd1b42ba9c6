// SPDX-License-Identifier: MIT
#include "appcore/where_parse.h"

#include "where_parser.h"

#include <cstdlib>
#include <string>

static_assert(WHERE_WORD == query::WORD && WHERE_RAW == query::RAW && WHERE_OR == query::OR &&
                  WHERE_AND == query::AND && WHERE_NOT == query::NOT &&
                  WHERE_LPAREN == query::LPAREN && WHERE_RPAREN == query::RPAREN &&
                  WHERE_NUMBER == query::NUMBER,
              "parser token codes must equal the scanner's");

query_token* tokenize_where_query(const char* text, size_t length) {
    query_token* root = simple_token_new(query::QUERY, 0, length);
    if (!root || !text) return root;
    // The scanner reads up to a NUL after the text; a copy guarantees one.
    std::string copy(text, length);
    const char* begin = copy.c_str();
    const char* stop = begin + length;
    where_scanner s{begin, begin, begin};
    while (int code = scan_where(&s, stop)) {
        simple_token_chain_append(root,
                                  simple_token_new(code, static_cast<uint64_t>(s.start - begin),
                                                   static_cast<uint64_t>(s.cur - s.start)));
    }
    return root;
}

bool where_parse_is_raw(const query_token* tree) {
    return tree && tree->type == query::QUERY && tree->next && tree->next->type == query::RAW;
}

query_token* where_binary(int32_t type, query_token* left, query_token* op, query_token* right) {
    simple_token_free(op);
    query_token* node = simple_token_new_parent(left, type);
    if (!node) {
        simple_token_free(left);
        simple_token_free(right);
        return nullptr;
    }
    if (left) {
        simple_token_chain_append(left, right);
    } else {
        node->child = right;
    }
    return node;
}

query_token* where_unary(int32_t type, query_token* open, query_token* operand,
                         query_token* close) {
    simple_token_free(open);
    simple_token_free(close);
    query_token* node = simple_token_new_parent(operand, type);
    if (!node) simple_token_free(operand);
    return node;
}

query_token* where_parse(const char* text, size_t length) {
    if (!text || length == 0) return nullptr;
    query_token* root = tokenize_where_query(text, length);
    if (!root) return nullptr;
    if (where_parse_is_raw(root)) return root;

    void* parser = WhereParseAlloc(malloc);
    if (!parser) {
        simple_token_tree_free(root);
        return nullptr;
    }
    where_parse_result result{nullptr, nullptr, false, false};
    query_token* t = root->next;
    root->next = nullptr;
    root->tail = root;
    // Parentheses the parser holds open. A closer without an opener is dropped here:
    // fed to the parser it would first close the expression read so far (an LALR
    // parser reduces on it before it finds the error) and the words after it would
    // then be dropped as well, where a stray ")" should cost nothing but itself.
    size_t open = 0;
    while (t) {
        query_token* following = t->next;
        t->next = nullptr;
        t->prev = nullptr;
        t->tail = t;
        if (t->type == query::RPAREN && open == 0) {
            simple_token_free(t);
            t = following;
            continue;
        }
        // \where after the first token has no rule of its own: it is taken as a word.
        int code = t->type == query::RAW ? query::WORD : t->type;
        result.current = t;
        result.dropped = false;
        result.overflowed = false;
        WhereParse(parser, code, t, &result);
        if (result.overflowed) {
            simple_token_free(t); // everything read so far was discarded with it
            open = 0;
        } else if (!result.dropped) {
            if (code == query::LPAREN) ++open;
            if (code == query::RPAREN) --open;
        }
        t = following;
    }
    WhereParse(parser, 0, nullptr, &result);
    WhereParseFree(parser, free);
    simple_token_free(root);
    return result.tree;
}
