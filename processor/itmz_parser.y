// SPDX-License-Identifier: MIT
// Mind-map tag grammar: decides only whether the sequence of tags found by the
// scanner is a well-formed map; the converter then walks the tags itself. The
// terminals' codes are the scanner's, in this order.

%name ITMZ
%token_prefix ITMZ_CODE_
%token_type { int }
%extra_argument { outline_parse* context }
%stack_size 100

%include {
#include "processor/outline_parse.h"
}

// Codes carry no values: nothing is freed when the parser drops one.
%token_destructor { (void)$$; (void)context; }
%default_destructor { (void)$$; (void)context; }

%syntax_error {
    (void)yymajor;
    (void)yyminor;
    outline_parse_say(context, "Parser syntax error.\n");
}

%parse_failure {
    outline_parse_say(context, "Parser failed to successfully parse.\n");
}

%stack_overflow {
    (void)context;
}

%token ITMZ_ITHOUGHTS_OPEN ITMZ_ITHOUGHTS_CLOSE ITMZ_TOPICS_OPEN ITMZ_TOPICS_CLOSE
    ITMZ_TOPIC_OPEN ITMZ_TOPIC_CLOSE ITMZ_TOPIC_PREAMBLE ITMZ_TOPIC_METADATA
    ITMZ_TOPIC_SELF_CLOSE ITMZ_RELATIONSHIPS_OPEN ITMZ_RELATIONSHIPS_CLOSE.

%start_symbol document

document ::= itmz_file. { context->accepted = true; }

itmz_file ::= ITMZ_ITHOUGHTS_OPEN topic_block relationships ITMZ_ITHOUGHTS_CLOSE.
itmz_file ::= ITMZ_ITHOUGHTS_OPEN relationships ITMZ_ITHOUGHTS_CLOSE.

topic_block ::= ITMZ_TOPICS_OPEN topics ITMZ_TOPICS_CLOSE.
topic_block ::= ITMZ_TOPICS_OPEN ITMZ_TOPICS_CLOSE.
topic_block ::= topics.

topics ::= topics topic.
topics ::= topic.

topic ::= ITMZ_TOPIC_OPEN ITMZ_TOPIC_CLOSE.
topic ::= ITMZ_TOPIC_PREAMBLE ITMZ_TOPIC_CLOSE.
topic ::= ITMZ_TOPIC_OPEN topics ITMZ_TOPIC_CLOSE.
topic ::= ITMZ_TOPIC_METADATA topics ITMZ_TOPIC_CLOSE.
topic ::= ITMZ_TOPIC_METADATA ITMZ_TOPIC_CLOSE.
topic ::= ITMZ_TOPIC_SELF_CLOSE.

relationships ::= ITMZ_RELATIONSHIPS_OPEN ITMZ_RELATIONSHIPS_CLOSE.
relationships ::= .
