// SPDX-License-Identifier: MIT
// Pattern scanners, generated into direct-coded automata by re2c.
//
// End of input: the text's terminating NUL is the sentinel. The NUL byte appears
// in no character class below and only as the last byte of a pattern (eol, the
// alignment cell's terminator), so no automaton can step past it; re2c checks
// this at build time (re2c:sentinel turns a NUL in the middle of a rule into an
// error). No scanner takes a length.
//
// Literals in double quotes are matched exactly, in single quotes without regard
// to letter case.

#include "processor/scanners.h"

#include <cstring>

namespace {

using Cursor = const unsigned char*;

inline Cursor cursor_of(const char* c) { return reinterpret_cast<Cursor>(c); }

inline size_t length_from(Cursor start, Cursor end) { return static_cast<size_t>(end - start); }

} // namespace

/*!re2c
    re2c:define:YYCTYPE = "unsigned char";
    re2c:yyfill:enable = 0;
    re2c:sentinel = 0;

    // Well-formed UTF-8 sequences of two to four bytes (encoded surrogates
    // ED A0-BF xx pass, as every E1-EF lead takes any two continuations).
    cont = [\x80-\xBF];
    u8tail = [\xE0][\xA0-\xBF] cont
           | [\xE1-\xEF] cont cont
           | [\xF0][\x90-\xBF] cont cont
           | [\xF1-\xF3] cont cont cont
           | [\xF4][\x80-\x8F] cont cont;
    u8multi = [\xC2-\xDF] cont | u8tail;
    // The same without the no-break space C2 A0.
    u8multi_nonbsp = [\xC2][\x80-\x9F\xA1-\xBF] | [\xC3-\xDF] cont | u8tail;

    nbsp = [\xC2][\xA0];
    blank = [ \t] | nbsp;
    sp = blank*;
    nl = [\n] | [\r] | [\r][\n];
    eol = nl | [\x00];
    spnl = sp (nl sp)?;
    indent = ([ ] | nbsp){0,3};

    linechar = [\x01-\x09\x0B\x0C\x0E-\x7F] | u8multi;
    visible = [\x01-\x08\x0B\x0C\x0E-\x1F\x21-\x7F] | u8multi_nonbsp;
    labelchar = [\x01-\x09\x0B\x0C\x0E-\x5B\x5E-\x7F] | u8multi;
    labelbody = ([\\]* labelchar)+;
    label = "[" labelbody "]";

    key = [A-Za-z_:] [A-Za-z0-9_.:-]*;
    value = ["] ([\x01-\x09\x0B\x0C\x0E-\x21\x23-\x7F] | u8multi)* ["]
          | ['] ([\x01-\x09\x0B\x0C\x0E-\x26\x28-\x7F] | u8multi)* [']
          | [A-Za-z0-9.-]+;
    attr = spnl key "=" sp value;
    flagword = 'autoplay' | 'controls' | 'loop' | 'muted' | 'allowfullscreen';
    flagattr = spnl flagword;

    tagname = [A-Za-z] [A-Za-z0-9-]*;
    blockname = 'address' | 'article' | 'aside' | 'blockquote' | 'canvas' | 'center'
              | 'dd' | 'dir' | 'div' | 'dl' | 'dt' | 'fieldset' | 'figcaption' | 'figure'
              | 'footer' | 'form' | 'frameset' | 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6'
              | 'header' | 'hgroup' | 'hr' | 'isindex' | 'li' | 'main' | 'menu' | 'nav'
              | 'noframes' | 'noscript' | 'ol' | 'output' | 'p' | 'pre' | 'section'
              | 'table' | 'tbody' | 'td' | 'tfoot' | 'th' | 'thead' | 'tr' | 'ul' | 'video';
    opentag = "<" tagname (attr | flagattr)* sp "/"? ">";
    closetag = "</" tagname sp ">";
    // cc: a comment character (no line end, no '>'); cc1: the first one, not '-'.
    cc = [\x01-\x09\x0B\x0C\x0E-\x3D\x3F-\x7F] | u8multi;
    cc1 = [\x01-\x09\x0B\x0C\x0E-\x2C\x2E-\x3D\x3F-\x7F] | u8multi;
    comment = "<!--" cc1 (cc | nl cc)* "-->";

    urlchar = [\x01-\x08\x0B\x0C\x0E-\x1F\x21-\x3D\x3F-\x7F] | u8multi_nonbsp;
    destchar = visible;
    email = 'mailto:'? [!$%+./0-9A-Za-z_~-]+ "@" urlchar+;

    title = ["] ([\x01-\x09\x0B\x0C\x0E-\x21\x23-\x7F] | u8multi)* ["]
          | ['] ([\x01-\x09\x0B\x0C\x0E-\x26\x28-\x7F] | u8multi)* [']
          | "(" ([\x01-\x09\x0B\x0C\x0E-\x28\x2A-\x7F] | u8multi)* ")";

    metakey = [A-Za-z0-9] ([\t .0-9A-Za-z_-] | nbsp)*;
    sepcell = sp [-+:=]+ sp;

    infochar = [\x01-\x09\x0B\x0C\x0E-\x26\x28-\x5F\x61-\x7F] | u8multi;
*/

// Each scanner opens with this prologue: the cursor at the given position and the
// marker re2c backs up to when a longer match attempt fails. The catch-all rule
// '*' (one byte, result 0) ends every scanner that matches no prefix.
#define SCAN_BEGIN                                                                                 \
    if (!c) return 0;                                                                              \
    const Cursor start = cursor_of(c);                                                             \
    Cursor YYCURSOR = start;                                                                       \
    [[maybe_unused]] Cursor YYMARKER = start;
#define SCAN_LENGTH length_from(start, YYCURSOR)

size_t scan_spnl(const char* c) {
    SCAN_BEGIN
    /*!re2c
        blank+ (nl sp)? | nl sp { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_key(const char* c) {
    SCAN_BEGIN
    /*!re2c
        key { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_value(const char* c) {
    SCAN_BEGIN
    /*!re2c
        value { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_attr(const char* c) {
    SCAN_BEGIN
    /*!re2c
        attr { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_attributes(const char* c) {
    SCAN_BEGIN
    /*!re2c
        attr+ { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_email(const char* c) {
    SCAN_BEGIN
    /*!re2c
        email { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_url(const char* c) {
    SCAN_BEGIN
    /*!re2c
        [A-Za-z-]+ "://" urlchar+ | email { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_destination(const char* c) {
    SCAN_BEGIN
    /*!re2c
        destchar+ { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_title(const char* c) {
    SCAN_BEGIN
    /*!re2c
        title { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_ref_link(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent label ":" linechar+ { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_ref_abbreviation(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent "[>" labelbody "]:" linechar+ { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_ref_citation(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent "[#" labelbody "]:" linechar+ { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_ref_foot(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent "[^" labelbody "]:" linechar+ { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_ref_glossary(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent "[?" labelbody "]:" linechar+ { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_ref_link_no_attributes(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent label ":" spnl destchar+ (sp nl? title)? sp eol { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_definition(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent ":" sp linechar { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_html(const char* c) {
    SCAN_BEGIN
    /*!re2c
        opentag | closetag | comment { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_html_comment(const char* c) {
    SCAN_BEGIN
    /*!re2c
        comment { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_html_block(const char* c) {
    SCAN_BEGIN
    /*!re2c
        "<" "/"? blockname (attr | flagattr)* "/"? ">" { return SCAN_LENGTH; }
        * { return 0; }
    */
}

namespace {

// Whether a comment at `c` may close before its line ends, told from the first '>'
// after its opening, which is where a comment closes if it does at all (its body holds
// no '>'). A paragraph that opens with a comment running over lines, whose "-->" stands
// at a line's start, is the common one that does not: its body would end in a line end,
// which must be followed by a comment character. Such comments are turned down here
// from a few looks at their line ends, where the automaton would walk every byte of
// their body through its checks for UTF-8 and line ends. A false answer is certain; a
// true one is for the automaton to confirm. A line end followed by another, by '>' or
// by the text's end ends every comment there, so the search reads no further than the
// automaton would.
bool comment_may_close_on_its_line(const char* c) {
    constexpr size_t kOpening = 4;  // "<!--"
    constexpr size_t kShortest = 7; // "<!--" and one character before "--", up to the '>'
    const char* p = c + kOpening;
    for (;;) {
        p += std::strcspn(p, ">\n\r");
        if (*p == '>') break;
        if (*p == '\0') return false;
        const char* after = p + (p[0] == '\r' && p[1] == '\n' ? 2 : 1);
        if (*after == '\n' || *after == '\r' || *after == '\0' || *after == '>') return false;
        p = after;
    }
    if (static_cast<size_t>(p - c) < kShortest || p[-1] != '-' || p[-2] != '-') return false;
    return p[-3] != '\n' && p[-3] != '\r';
}

} // namespace

size_t scan_html_line(const char* c) {
    if (c && std::strncmp(c, "<!--", 4) == 0 && !comment_may_close_on_its_line(c)) return 0;
    SCAN_BEGIN
    /*!re2c
        (opentag | closetag | comment) sp nl { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_fence_start(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent ("```" "`"* | "~~~") infochar+ eol { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_fence_end(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent ("```" "`"* | "~~~" "~"*) sp eol { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_setext(const char* c) {
    SCAN_BEGIN
    /*!re2c
        indent ("-" "-"+ | "=" "="+) eol { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_atx(const char* c) {
    SCAN_BEGIN
    /*!re2c
        "#"+ blank+ visible { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_table_separator(const char* c) {
    SCAN_BEGIN
    /*!re2c
        "|"? (sepcell "|")+ sepcell? sp eol { return SCAN_LENGTH; }
        * { return 0; }
    */
}

// The cell must be followed by '|' or the end of its line; that byte is read but
// the result is a code, so consuming it changes nothing.
size_t scan_alignment_string(const char* c) {
    SCAN_BEGIN
    /*!re2c
        cellend = [|\x00\n\r];
        sp     [-=]+         sp cellend { return 0; }
        sp ":" [-=]+         sp cellend { return 1; }
        sp     [-=]+ ":"     sp cellend { return 2; }
        sp ":" [-=]+ ":"     sp cellend { return 4; }
        sp     [-=]+     "+" sp cellend { return 8; }
        sp ":" [-=]+     "+" sp cellend { return 9; }
        sp     [-=]+ ":" "+" sp cellend { return 10; }
        sp ":" [-=]+ ":" "+" sp cellend { return 12; }
        * { return 0; }
    */
}

// A metadata line has its colon on its first line, unless that line is the "---" that
// may open the block. A first line without one (a paragraph's, most often) is told by
// one quick pass for the colon instead of the automaton's, which reads a key's worth
// of words and blanks a byte at a time and may go on to the end of a long line.
namespace {
bool may_be_meta_line(const char* c) {
    if (c[strcspn(c, ":\n\r")] == ':') return true;
    for (int blank = 0; blank < 3; ++blank) {
        if (*c == ' ')
            ++c;
        else if (static_cast<unsigned char>(c[0]) == 0xC2 && static_cast<unsigned char>(c[1]) == 0xA0)
            c += 2;
        else
            break;
    }
    return *c == '-';
}
} // namespace

size_t scan_meta_line(const char* c) {
    if (c && !may_be_meta_line(c)) return 0;
    SCAN_BEGIN
    /*!re2c
        (indent "---" "-"* nl)? metakey ":" linechar* eol { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_empty_meta_line(const char* c) {
    SCAN_BEGIN
    /*!re2c
        metakey ":" sp eol { return SCAN_LENGTH; }
        * { return 0; }
    */
}

size_t scan_meta_key(const char* c) {
    SCAN_BEGIN
    /*!re2c
        metakey { return SCAN_LENGTH; }
        * { return 0; }
    */
}
