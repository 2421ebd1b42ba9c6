// SPDX-License-Identifier: MIT
// Search queries as the note index evaluates them. OR binds loosest, then AND (written or
// implied by juxtaposition), then NOT; OR and AND group from the left. Each reduction adds
// a node; nothing is tested here. There is no error rule: a token that cannot continue the
// query is dropped, and an incomplete query at the end fails.

%include {
#include "search/bloom_query_context.h"
}

%name QueryParse
%token_prefix QUERY_
%token_type {query_token*}
%extra_argument {bloom_query_context* context}
%stack_size 100

%syntax_error { (void)yymajor; (void)yyminor; }
%parse_failure { }
%stack_overflow { }

// Tokens belong to the chain and values are node numbers: nothing to release.
%token_destructor { (void)context; (void)yypminor; }
%default_destructor { (void)context; (void)yypminor; }

%token OR AND NOT LPAREN RPAREN WORD TAG UNUSED QUOTE.

%type expr {int}
%type conj {int}
%type term {int}

%start_symbol query

query ::= expr(A). { context->root = A; }

expr(A) ::= expr(B) OR conj(C). { A = context->op(bloom_query_node::Or, B, C); }
expr(A) ::= conj(B). { A = B; }

conj(A) ::= conj(B) AND term(C). { A = context->op(bloom_query_node::And, B, C); }
conj(A) ::= conj(B) term(C). { A = context->op(bloom_query_node::And, B, C); }
conj(A) ::= term(B). { A = B; }

term(A) ::= NOT term(B). { A = context->op(bloom_query_node::Not, B); }
term(A) ::= LPAREN expr(B) RPAREN. { A = B; }
term(A) ::= WORD(W). { A = context->leaf(bloom_query_node::Word, W); }
term(A) ::= TAG WORD(W). { A = context->leaf(bloom_query_node::Tag, W); }
term(A) ::= QUOTE(Q). { A = context->leaf(bloom_query_node::Quote, Q); }
