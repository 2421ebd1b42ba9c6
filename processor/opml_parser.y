// SPDX-License-Identifier: MIT
// OPML tag grammar: decides only whether the sequence of tags found by the scanner
// is a well-formed outline document; the converter then walks the tags itself.
// The terminals' codes are the scanner's, in this order.

%name OPML
%token_prefix OPML_CODE_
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

// Nesting deeper than the stack: the stack is emptied and the document will be
// rejected at its end.
%stack_overflow {
    (void)context;
}

%token OPML_XML OPML_WSNL OPML_OPML_OPEN OPML_OPML_CLOSE OPML_HEAD_OPEN OPML_HEAD_CLOSE
    OPML_TITLE_OPEN OPML_TITLE_CLOSE OPML_BODY_OPEN OPML_BODY_CLOSE OPML_OUTLINE_OPEN
    OPML_OUTLINE_CLOSE OPML_OUTLINE_PREAMBLE OPML_OUTLINE_METADATA OPML_OUTLINE_SELF_CLOSE.

%start_symbol document

document ::= opml_file. { context->accepted = true; }

opml_file ::= OPML_XML opml.
opml_file ::= opml.
opml_file ::= OPML_XML opml OPML_WSNL.
opml_file ::= opml OPML_WSNL.

opml ::= OPML_OPML_OPEN head body OPML_OPML_CLOSE.
opml ::= OPML_OPML_OPEN body OPML_OPML_CLOSE.

head ::= OPML_HEAD_OPEN title OPML_HEAD_CLOSE.
head ::= OPML_HEAD_OPEN OPML_HEAD_CLOSE.

title ::= OPML_TITLE_OPEN OPML_TITLE_CLOSE.

body ::= OPML_BODY_OPEN outlines OPML_BODY_CLOSE.
body ::= OPML_BODY_OPEN OPML_BODY_CLOSE.

outlines ::= outlines outline.
outlines ::= outline.

outline ::= OPML_OUTLINE_OPEN OPML_OUTLINE_CLOSE.
outline ::= OPML_OUTLINE_PREAMBLE OPML_OUTLINE_CLOSE.
outline ::= OPML_OUTLINE_OPEN outlines OPML_OUTLINE_CLOSE.
outline ::= OPML_OUTLINE_METADATA outlines OPML_OUTLINE_CLOSE.
outline ::= OPML_OUTLINE_SELF_CLOSE.
