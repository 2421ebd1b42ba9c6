// SPDX-License-Identifier: MIT
// Grammar of the search-query language on the SQL side. OR binds loosest, AND
// (written or implied by juxtaposition) tighter, NOT applies to one term.
// Operator nodes span their left operand; the right operand is the left one's next.

%name WhereParse
%token_prefix WHERE_
%token_type { query_token* }
%extra_argument { where_parse_result* result }
%stack_size 100

%include {
#include "appcore/where_parse.h"

#include <cassert>
}

%token WORD RAW OR AND NOT LPAREN RPAREN NUMBER.

// A dropped input token is released here; the driver learns that it was dropped.
%token_destructor {
    if ($$ == result->current) result->dropped = true;
    simple_token_free($$);
}
%destructor or_expr { simple_token_free($$); }
%destructor and_expr { simple_token_free($$); }
%destructor term { simple_token_free($$); }

// The token that could not be pushed is not released by the parser; the driver does it.
%stack_overflow { result->overflowed = true; }
%syntax_error { (void)yymajor; (void)yyminor; }

query ::= or_expr(A). { result->tree = A; }

or_expr(A) ::= or_expr(L) OR(O) and_expr(R). { A = where_binary(query::OR, L, O, R); }
or_expr(A) ::= and_expr(L) OR(O) and_expr(R). { A = where_binary(query::OR, L, O, R); }
or_expr(A) ::= and_expr(L). { A = L; }

and_expr(A) ::= and_expr(L) AND(O) term(R). { A = where_binary(query::AND, L, O, R); }
and_expr(A) ::= and_expr(L) term(R). { A = where_binary(query::AND, L, nullptr, R); }
and_expr(A) ::= term(L) AND(O) term(R). { A = where_binary(query::AND, L, O, R); }
and_expr(A) ::= term(L) term(R). { A = where_binary(query::AND, L, nullptr, R); }
and_expr(A) ::= term(L). { A = L; }

term(A) ::= NOT(O) term(T). { A = where_unary(query::NOT, O, T, nullptr); }
term(A) ::= LPAREN(O) or_expr(E) RPAREN(C). { A = where_unary(query::GROUP, O, E, C); }
term(A) ::= WORD(W). { A = W; }
term(A) ::= NUMBER(N). { A = N; }
