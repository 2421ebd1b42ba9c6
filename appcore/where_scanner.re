// SPDX-License-Identifier: MIT
// Scanner of the search-query language on the SQL side (re2c). Words are maximal
// runs of word characters: any ASCII byte but the separators and "!()", and any
// well-formed UTF-8 sequence but the no-break space.
#include "appcore/where_parse.h"

int scan_where(where_scanner* s, const char* stop) {
    for (;;) {
        s->start = s->cur;
        if (s->cur >= stop) return 0;
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = "s->cur";
        re2c:define:YYMARKER = "s->ptr";
        re2c:yyfill:enable = 0;
        re2c:flags:tags = 0;

        ascii = [\x01-\x08\x0B\x0C\x0E-\x1F\x22-\x27\x2A-\x7F];
        cont = [\x80-\xBF];
        u2 = "\xC2" [\x80-\x9F\xA1-\xBF] | [\xC3-\xDF] cont;
        u3 = "\xE0" [\xA0-\xBF] cont | [\xE1-\xEC\xEE\xEF] cont cont | "\xED" [\x80-\x9F] cont;
        u4 = "\xF0" [\x90-\xBF] cont cont | [\xF1-\xF3] cont cont cont | "\xF4" [\x80-\x8F] cont cont;
        wc = ascii | u2 | u3 | u4;
        separator = [\x00\t\n\r ] | "\xC2\xA0";
        skipped = [\x01-\x08\x0B\x0C\x0E-\x1F\x7F] | ["#$%'*+,./:;<=>?@\[\\\]^_`{}~];

        separator { continue; }
        "!" { return query::NOT; }
        "(" { return query::LPAREN; }
        ")" { return query::RPAREN; }
        "AND" | "&" | "&&" { return query::AND; }
        "OR" | "|" | "||" { return query::OR; }
        "NOT" { return query::NOT; }
        ("\\" 'where')+ { return query::RAW; }
        [0-9] [0-9.]* | "." [0-9.]+ { return query::NUMBER; }
        skipped { continue; }
        wc+ { return query::WORD; }
        // A byte that cannot start a character is skipped like a separator.
        * { continue; }
        */
    }
}
