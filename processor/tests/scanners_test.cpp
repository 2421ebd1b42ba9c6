// SPDX-License-Identifier: MIT
#include "processor/scanners.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace {

using Scanner = size_t (*)(const char*);

// Pairs a scanner with its printable name, since a function pointer alone can't say in a failure
// message which scanner it was.
struct Named {
    const char* name;
    // Also used for identity: the bounds tests compare this pointer with scan_alignment_string to
    // pick out the one scanner whose result they don't hold to a length.
    Scanner scan;
};
// The argument is used twice, stringized for the name and as the function itself, so the two can't
// drift apart. It must be the bare name of a function that takes a const char* and returns a
// size_t.
#define NAMED(f) (Named{#f, f})

// The null, cut-text and random-text tests loop over this list, not over the scanners named in the
// cases. A new scanner has to be added here by hand, or those three tests pass without ever
// calling it.
const Named all_scanners[] = {
    NAMED(scan_spnl),
    NAMED(scan_key),
    NAMED(scan_value),
    NAMED(scan_attr),
    NAMED(scan_attributes),
    NAMED(scan_email),
    NAMED(scan_url),
    NAMED(scan_destination),
    NAMED(scan_title),
    NAMED(scan_ref_link),
    NAMED(scan_ref_abbreviation),
    NAMED(scan_ref_citation),
    NAMED(scan_ref_foot),
    NAMED(scan_ref_glossary),
    NAMED(scan_ref_link_no_attributes),
    NAMED(scan_definition),
    NAMED(scan_html),
    NAMED(scan_html_comment),
    NAMED(scan_html_block),
    NAMED(scan_html_line),
    NAMED(scan_fence_start),
    NAMED(scan_fence_end),
    NAMED(scan_setext),
    NAMED(scan_atx),
    NAMED(scan_table_separator),
    NAMED(scan_alignment_string),
    NAMED(scan_meta_line),
    NAMED(scan_empty_meta_line),
    NAMED(scan_meta_key),
};

// The text in a heap block of exactly its size plus the NUL, so that AddressSanitizer
// reports any read past the terminator.
struct ExactText {
    // The block comes from malloc, so std::free is handed over as its deleter. A std::string would
    // not do here: it may keep short texts inside the object or hold spare capacity, and a read a
    // few bytes past the end would then go unreported.
    explicit ExactText(std::string_view s)
        : block(static_cast<char*>(std::malloc(s.size() + 1)), std::free) {
        // Copies by the view's size and not up to a NUL, because a view made by substr points into
        // a longer text and has no terminator of its own.
        std::memcpy(block.get(), s.data(), s.size());
        // The last byte of the block: index size() in an allocation of size() + 1. The scanners
        // get no length, so this NUL is what tells them where the text ends.
        block.get()[s.size()] = '\0';
    }
    // The pointer is good for as long as this object lives, so callers keep the ExactText in a
    // named local while they scan.
    const char* c_str() const { return block.get(); }
    std::unique_ptr<char, decltype(&std::free)> block;
};

// One row of the table: the text is scanned from its first byte, and 0 is expected where the
// scanner must refuse it.
struct Case {
    Named scanner;
    const char* input;
    // Counted in bytes, not characters: three no-break blanks before "[a]: b" give 3 * 2 + 6 = 12.
    // Among the alignment codes 0 is ambiguous, as it stands both for a plain "--" and for a text
    // that is refused, such as "--x".
    size_t expected; // a length; for scan_alignment_string the code
};

// A NUL that ends a final line end is counted: "--" as a whole text is 3 bytes of setext.
#define NBSP "\xC2\xA0"
// The inputs do double duty: MatchLengths checks each against its own scanner, and the cut-text
// test feeds each prefix of them to all scanners, so a row added here widens both. Whether a line
// end or NUL is counted depends on the scanner: "[a]: b" is 6 for scan_ref_link but 7 for
// scan_ref_link_no_attributes. NBSP stays a separate literal because in "\xA0b" the hex escape
// would swallow the b.
const Case cases[] = {
    // blanks with at most one line end
    {NAMED(scan_spnl), " \n \n", 3},
    {NAMED(scan_spnl), "x", 0},
    {NAMED(scan_spnl), "", 0},
    {NAMED(scan_spnl), "\r\n\tx", 3},
    {NAMED(scan_spnl), NBSP "\n", 3},
    {NAMED(scan_spnl), "\xC2x", 0}, // a lone C2 is no blank

    // attributes
    {NAMED(scan_key), "data-x:y.z=1", 10},
    {NAMED(scan_key), "_a", 2},
    {NAMED(scan_key), "1a", 0},
    {NAMED(scan_value), "\"\"", 2},
    {NAMED(scan_value), "\"a\nb\"", 0},
    {NAMED(scan_value), "'x \"y'", 6},
    {NAMED(scan_value), "a.b-1 x", 5},
    {NAMED(scan_value), "a_b", 1},
    {NAMED(scan_value), "\"ab", 0},
    {NAMED(scan_attr), " a=b", 4},
    {NAMED(scan_attr), "a= b", 4},
    {NAMED(scan_attr), "\na=b", 4},
    {NAMED(scan_attr), "a =b", 0},
    {NAMED(scan_attr), "a=\nb", 0},
    {NAMED(scan_attr), "\n\na=b", 0},
    {NAMED(scan_attributes), " a=b c=d", 8},
    {NAMED(scan_attributes), "a=b\nc=\"d e\" f", 11},

    // addresses
    {NAMED(scan_email), "mailto:a@b", 10},
    {NAMED(scan_email), "MaIlTo:a@b", 10},
    {NAMED(scan_email), "mailto:@b", 0},
    {NAMED(scan_email), "a.b+c@x.y z", 9},
    {NAMED(scan_email), "a@b" NBSP "x", 3},
    {NAMED(scan_email), "a@b>c", 3},
    {NAMED(scan_email), "a@", 0},
    {NAMED(scan_email), "a b@c", 0},
    {NAMED(scan_url), "a-b://x", 7},
    {NAMED(scan_url), "svn+ssh://x", 0},
    {NAMED(scan_url), "h2://x", 0},
    {NAMED(scan_url), "a@b", 3},
    {NAMED(scan_url), "http://x y", 8},
    {NAMED(scan_url), "http://", 0},
    {NAMED(scan_url), "http://\xC3\xA9>", 9},
    {NAMED(scan_url), "http://a\xFF", 8},     // an invalid byte ends it
    {NAMED(scan_url), "http://a\xE2\x82", 8}, // so does a cut sequence
    {NAMED(scan_destination), "a b", 1},
    {NAMED(scan_destination), "<x>)\tb", 4},
    {NAMED(scan_destination), NBSP "a", 0},
    {NAMED(scan_title), "\"a b\" c", 5},
    {NAMED(scan_title), "\"\"", 2},
    {NAMED(scan_title), "(t(u)", 5},
    {NAMED(scan_title), "(a)b)", 3},
    {NAMED(scan_title), "'a\nb'", 0},

    // definition lines
    {NAMED(scan_ref_link), "[a]: b", 6},
    {NAMED(scan_ref_link), "[a]: b\r\nc", 6},
    {NAMED(scan_ref_link), "[a]:", 0},
    {NAMED(scan_ref_link), "[a]:\n", 0},
    {NAMED(scan_ref_link), "[a\\]: x", 0},
    {NAMED(scan_ref_link), "[a\\]]: x", 0},
    {NAMED(scan_ref_link), "[\\a]: x", 7},
    {NAMED(scan_ref_link), "[]: x", 0},
    {NAMED(scan_ref_link), "   [a]: b", 9},
    {NAMED(scan_ref_link), "    [a]: b", 0},
    {NAMED(scan_ref_link), "\t[a]: b", 0},
    {NAMED(scan_ref_link), NBSP NBSP NBSP "[a]: b", 12},
    {NAMED(scan_ref_link), "[a]: \xF0\x9F\x98\x80", 9},
    {NAMED(scan_ref_link), "[a]: \xED\xA0\x80", 8}, // encoded surrogates pass
    {NAMED(scan_ref_link), "[a]: \xE0\x80\x80", 5}, // overlong form stops the line
    {NAMED(scan_ref_link), "[a]: \xF4\x90\x80\x80", 5},
    {NAMED(scan_ref_link), "[a]: x\xC0\x80", 6},
    {NAMED(scan_ref_abbreviation), "[>a]: b", 7},
    {NAMED(scan_ref_abbreviation), "[a]: b", 0},
    {NAMED(scan_ref_citation), "[#a]: b", 7},
    {NAMED(scan_ref_foot), "[^a]: b", 7},
    {NAMED(scan_ref_foot), "[^]: b", 0},
    {NAMED(scan_ref_foot), "[^a]:", 0},
    {NAMED(scan_ref_glossary), "  [?a b]: c", 11},
    {NAMED(scan_ref_link_no_attributes), "[a]: b", 7},
    {NAMED(scan_ref_link_no_attributes), "[a]: b x", 0},
    {NAMED(scan_ref_link_no_attributes), "[a]: b \"t\"\n", 11},
    {NAMED(scan_ref_link_no_attributes), "[a]: b\n\"t\"\n", 11},
    {NAMED(scan_ref_link_no_attributes), "[a]: b\n \"t\"", 7}, // indented title: first line only
    {NAMED(scan_ref_link_no_attributes), "[a]: b (t(u))", 0},
    {NAMED(scan_ref_link_no_attributes), "[a]: b (t(u)  \r\n", 16},
    {NAMED(scan_ref_link_no_attributes), "[a]:\n\nb", 0},
    {NAMED(scan_ref_link_no_attributes), "[a]:\n  b\n", 9},
    {NAMED(scan_definition), ":", 0},
    {NAMED(scan_definition), ":\n", 0},
    {NAMED(scan_definition), ": x", 3},
    {NAMED(scan_definition), ": ", 2},
    {NAMED(scan_definition), "   :  x", 7},
    {NAMED(scan_definition), "\t: x", 0},

    // HTML
    {NAMED(scan_html), "<a b>", 0},
    {NAMED(scan_html), "<video autoplay>", 16},
    {NAMED(scan_html), "<video LOOP>", 12},
    {NAMED(scan_html), "<p controls>", 12},
    {NAMED(scan_html), "<a_b>", 0},
    {NAMED(scan_html), "</a >", 5},
    {NAMED(scan_html), "</a\n>", 0},
    {NAMED(scan_html), "<a\n b=c>", 8},
    {NAMED(scan_html), "<a b=c\n>", 0},
    {NAMED(scan_html), "<ab=c>", 6},
    {NAMED(scan_html), "<br />x", 6},
    {NAMED(scan_html), "<a href=\"x\" title='y'>", 22},
    {NAMED(scan_html), "<div >", 6},
    {NAMED(scan_html), "<!-- x -->", 10},
    {NAMED(scan_html_comment), "<!---->", 0},
    {NAMED(scan_html_comment), "<!-->", 0},
    {NAMED(scan_html_comment), "<!--->", 0},
    {NAMED(scan_html_comment), "<!-- a > b -->", 0},
    {NAMED(scan_html_comment), "<!-- a -- b -->", 15},
    {NAMED(scan_html_comment), "<!-- a --> b -->", 10},
    {NAMED(scan_html_comment), "<!-- a\nb -->", 12},
    {NAMED(scan_html_comment), "<!-- a\n\nb -->", 0},
    {NAMED(scan_html_comment), "<!-- a\n-->", 0},
    {NAMED(scan_html_comment), "<!--\na -->", 0},
    {NAMED(scan_html_block), "<div>", 5},
    {NAMED(scan_html_block), "<DIV class=x>", 13},
    {NAMED(scan_html_block), "</div/>", 7},
    {NAMED(scan_html_block), "</div class=x>", 14},
    {NAMED(scan_html_block), "<Video Controls>", 16},
    {NAMED(scan_html_block), "<div >", 0},
    {NAMED(scan_html_block), "</p >", 0},
    {NAMED(scan_html_block), "<span>", 0},
    {NAMED(scan_html_block), "<divx>", 0},
    {NAMED(scan_html_line), "<div>\n", 6},
    {NAMED(scan_html_line), "<div>", 0},
    {NAMED(scan_html_line), "<a b=c >\n", 9},
    {NAMED(scan_html_line), "<!-- x -->  \r\n", 14},
    {NAMED(scan_html_line), "<div> x\n", 0},
    // a comment over lines fills them only when its "-->" does not start a line
    {NAMED(scan_html_line), "<!-- a\nb -->\n", 13},
    {NAMED(scan_html_line), "<!-- a\r\nb -->\r\n", 15},
    {NAMED(scan_html_line), "<!-- a\n--->\n", 12},
    {NAMED(scan_html_line), "<!-- a\n-->\n", 0},
    {NAMED(scan_html_line), "<!-- a\r\n-->\n", 0},
    {NAMED(scan_html_line), "<!-- a\r-->\n", 0},
    {NAMED(scan_html_line), "<!-- a\n\nb -->\n", 0},
    {NAMED(scan_html_line), "<!-- a\n>b -->\n", 0},
    {NAMED(scan_html_line), "<!-- a > b -->\n", 0},
    {NAMED(scan_html_line), "<!-- a -->", 0},
    {NAMED(scan_html_line), "<!-- a --> b\n", 0},
    {NAMED(scan_html_line), "<!--a-->\n", 9},
    {NAMED(scan_html_line), "<!---->\n", 0},

    // block lines
    {NAMED(scan_fence_start), "```\n", 0},
    {NAMED(scan_fence_start), "``` js\n", 7},
    {NAMED(scan_fence_start), "```js'\n", 0},
    {NAMED(scan_fence_start), "```a`b\n", 0},
    {NAMED(scan_fence_start), "~~~~\n", 5},
    {NAMED(scan_fence_start), "```` js", 8},
    {NAMED(scan_fence_start), "   ```x\n", 8},
    {NAMED(scan_fence_start), "    ```x\n", 0},
    {NAMED(scan_fence_end), "```", 4},
    {NAMED(scan_fence_end), "```\n", 4},
    {NAMED(scan_fence_end), "~~~~~  \n", 8},
    {NAMED(scan_fence_end), "``` x\n", 0},
    {NAMED(scan_fence_end), "~~\n", 0},
    {NAMED(scan_setext), "--", 3},
    {NAMED(scan_setext), "-", 0},
    {NAMED(scan_setext), "--- ", 0},
    {NAMED(scan_setext), "==\nx", 3},
    {NAMED(scan_setext), "   ---\r\n", 8},
    {NAMED(scan_setext), "-=\n", 0},
    {NAMED(scan_atx), "# a", 3},
    {NAMED(scan_atx), "#a", 0},
    {NAMED(scan_atx), "## \t\n", 0},
    {NAMED(scan_atx), "###  x", 6},
    {NAMED(scan_atx), "# \xC3\xA9", 4},
    {NAMED(scan_atx), "#" NBSP "a", 4},
    {NAMED(scan_atx), "# " NBSP, 0},
    {NAMED(scan_atx), " # a", 0},
    {NAMED(scan_table_separator), "---|", 5},
    {NAMED(scan_table_separator), "|---", 0},
    {NAMED(scan_table_separator), " |---|", 0},
    {NAMED(scan_table_separator), "|--- ---|", 0},
    {NAMED(scan_table_separator), "| - |", 6},
    {NAMED(scan_table_separator), "|:-:|--|\n", 9},
    {NAMED(scan_table_separator), "--- | ---\n", 10},
    {NAMED(scan_table_separator), "---", 0},
    {NAMED(scan_table_separator), "|-|x", 0},
    {NAMED(scan_alignment_string), ":--", 1},
    {NAMED(scan_alignment_string), "--:", 2},
    {NAMED(scan_alignment_string), ":-:", 4},
    {NAMED(scan_alignment_string), "--", 0},
    {NAMED(scan_alignment_string), "--+", 8},
    {NAMED(scan_alignment_string), ":-+", 9},
    {NAMED(scan_alignment_string), "-:+", 10},
    {NAMED(scan_alignment_string), ":-:+", 12},
    {NAMED(scan_alignment_string), "--x", 0},
    {NAMED(scan_alignment_string), " :=: |x", 4},
    {NAMED(scan_alignment_string), ":-:+\n", 12},
    {NAMED(scan_alignment_string), ":-: x|", 0},
    {NAMED(scan_alignment_string), "::", 0},

    // metadata
    {NAMED(scan_meta_line), "title: x\n", 9},
    {NAMED(scan_meta_line), "---\ntitle: x", 13},
    {NAMED(scan_meta_line), "  ----\r\nk: v\nx: y", 13},
    {NAMED(scan_meta_line), "-: x", 0},
    {NAMED(scan_meta_line), "a b: c", 7},
    {NAMED(scan_meta_line), "---\n", 0},
    {NAMED(scan_meta_line), "title x\n", 0},
    {NAMED(scan_meta_line), NBSP NBSP "---\nk: v", 13},
    {NAMED(scan_meta_line), "a" NBSP "b: c", 8},
    {NAMED(scan_meta_line), "title\r: x", 0},
    {NAMED(scan_meta_line), " - x\nk: v", 0},
    {NAMED(scan_meta_line), "   -\nk: v", 0},
    {NAMED(scan_empty_meta_line), "a:", 3},
    {NAMED(scan_empty_meta_line), "a: \n", 4},
    {NAMED(scan_empty_meta_line), "a: b", 0},
    {NAMED(scan_meta_key), "Title 2: x", 7},
    {NAMED(scan_meta_key), "a" NBSP "b:", 4},
    {NAMED(scan_meta_key), "-a", 0},
};

TEST(Scanners, MatchLengths) {
    for (const Case& c : cases) {
        // Lasts for one pass of the loop, so a failed expectation reports the scanner and input it
        // belongs to. The input is printed raw, line ends included.
        SCOPED_TRACE(std::string(c.scanner.name) + " on \"" + c.input + "\"");
        ExactText text(c.input);
        // An expectation and not an assertion, so one wrong length doesn't hide the rows after it.
        EXPECT_EQ(c.scanner.scan(text.c_str()), c.expected);
    }
}

// Callers may pass a null pointer for a missing text: each listed scanner has to answer 0 without
// reading through it.
TEST(Scanners, NullTextIsNoMatch) {
    for (const Named& s : all_scanners)
        EXPECT_EQ(s.scan(nullptr), 0u) << s.name;
}

// A text that ends anywhere inside a pattern: every scanner stays inside the
// text and its terminator, and a length never counts more than the NUL.
TEST(Scanners, TextCutShortIsNeverReadPastItsEnd) {
    // Each cut is tried on all scanners, not just the one its case names, because a text made for
    // one pattern often starts like another's.
    for (const Case& c : cases) {
        const std::string_view whole(c.input);
        // The bound is inclusive, so both the empty text and the whole one are among the cuts:
        // "a:" is scanned as "", "a" and "a:".
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            ExactText text(whole.substr(0, cut));
            for (const Named& s : all_scanners) {
                // Its result is a code, not a length, and may exceed the text: ":-+" is 3 bytes
                // but gives 9. The call is still made, so that a read out of bounds shows up.
                if (s.scan == scan_alignment_string) {
                    s.scan(text.c_str());
                    continue;
                }
                // The one extra byte is the NUL that some patterns count as a line end: "--" cut
                // at 2 may give 3 from scan_setext, but no more.
                EXPECT_LE(s.scan(text.c_str()), cut + 1)
                    << s.name << " on " << whole << " cut at " << cut;
            }
        }
    }
}

// Random texts from the bytes the patterns care about, including cut and stray
// UTF-8 sequences, each at the very end of its heap block.
TEST(Scanners, RandomTextsStayInBounds) {
    // Unsigned, because bytes from 0x80 up would be a narrowing error in a braced list of char
    // where char is signed. It holds no NUL, so s.size() below is also the length the scanners
    // see.
    static const unsigned char alphabet[] = {
        '<', '>', '/', '!',  '-',  '=',  '[',  ']',  '\\', ':',  '|',  '+',  '#',  '`',
        '~', '@', '"', '\'', '(',  ')',  '^',  '?',  ' ',  '\t', '\n', '\r', 'a',  'Z',
        '3', '.', '_', 0xC2, 0xA0, 0xE0, 0xED, 0xF0, 0xF4, 0x80, 0x90, 0xBF, 0xFF,
    };
    // A fixed seed makes a failure repeat from run to run. The standard leaves the distributions'
    // algorithm open, so another standard library may draw other texts from the same seed.
    std::mt19937 random(20261214);
    // Both ends of the range can be drawn, hence the - 1; sizeof equals the number of entries
    // because each is one byte.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);
    // Short texts, the empty one included, so that the end often falls in the middle of a pattern.
    std::uniform_int_distribution<size_t> length(0, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string s(length(random), ' ');
        for (char& ch : s)
            ch = static_cast<char>(alphabet[pick(random)]);
        ExactText text(s);
        for (const Named& s2 : all_scanners) {
            size_t n = s2.scan(text.c_str());
            // The codes the alignment scanner may give: 0, 1, 2 or 4, each with or without 8 added
            // for a trailing "+". That makes 8, 9, 10 and 12 valid, while 3, 5 to 7 and 11 are
            // not.
            if (s2.scan == scan_alignment_string)
                EXPECT_TRUE(n <= 2 || n == 4 || (n >= 8 && n <= 10) || n == 12) << n;
            else
                EXPECT_LE(n, s.size() + 1) << s2.name;
        }
    }
}

// A comment fills its line exactly when the comment scanner matches it and only blanks
// and a line end follow: the line scanner turns most comments down before its automaton
// runs, and must never turn down one that matches. Texts of the bytes that decide where
// a comment ends: a body, mostly closed by "-->", and what follows on the line.
TEST(Scanners, CommentLineAgreesWithCommentScanner) {
    // Repeated entries are weights: '-', '\n' and 'a' are each drawn twice as often as '>'. The
    // NUL, one in ten, cuts the text short inside the comment.
    static const char body[] = {'-', '-', '>', '\n', '\r', '\n', ' ', 'a', 'a', '\0'};
    static const char tail[] = {' ', '\t', '\n', '\r', 'a', '>', '\0'};
    std::mt19937 random(20261216);
    std::uniform_int_distribution<size_t> pick_body(0, sizeof body - 1);
    std::uniform_int_distribution<size_t> pick_tail(0, sizeof tail - 1);
    std::uniform_int_distribution<size_t> length(0, 12);
    // Draws 0 to 3; the "-->" is added unless it is 0, so about a quarter of the texts end without
    // it unless the body happened to form one.
    std::uniform_int_distribution<int> quarter(0, 3);
    size_t matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s = "<!--";
        for (size_t n = length(random); n > 0; --n)
            s += body[pick_body(random)];
        if (quarter(random) != 0) s += "-->";
        // Zero to three bytes after the comment, enough for a blank with a line end, or for a
        // stray byte that must make the line scanner refuse.
        for (size_t n = length(random) % 4; n > 0; --n)
            s += tail[pick_tail(random)];
        // A NUL ends the text, as it ends the scanners' input.
        s.resize(std::strlen(s.c_str()));
        ExactText text(s);
        // The expected answer is built from the comment scanner's length and a plain reading of
        // the rest of the line. For "<!-- x -->  \r\n" the comment is 10 bytes, the blanks bring
        // it to 12 and the line end to 14.
        size_t expected = scan_html_comment(text.c_str());
        if (expected) {
            size_t at = expected;
            while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
                ++at;
            // "\r\n" is tried first, or its '\r' alone would count as a line end of 1. At the end
            // of the text compare sees an empty piece, which differs from "\r\n", and the size
            // check then keeps s[at] from being read, giving 0.
            const size_t line_end = s.compare(at, 2, "\r\n") == 0                 ? 2
                                    : at < s.size() && (s[at] == '\n' || s[at] == '\r') ? 1
                                                                                      : 0;
            // A comment followed by other text, or by the end of the text with no line end,
            // doesn't fill its line, so the line scanner must answer 0 there.
            expected = line_end ? at + line_end : 0;
        }
        matched += expected != 0;
        // Equality checks both directions: a comment line wrongly turned down and one wrongly
        // accepted. PrintToString escapes the control bytes, so the failing text can be read.
        EXPECT_EQ(scan_html_line(text.c_str()), expected) << testing::PrintToString(s);
    }
    // Without this floor the test would also pass if both scanners refused everything, or if a
    // change to the byte lists left no text that matches.
    EXPECT_GT(matched, 100u); // the texts reach the matches, not only the refusals
}

} // namespace
