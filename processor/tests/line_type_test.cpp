// SPDX-License-Identifier: MIT
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/tests/token_dump.h"
#include "processor/token.h"
#include "processor/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// An engine over a text, as far as tokenizing needs one.
struct Parse {
    // Owns the text. `e` keeps a raw pointer to it and the tokens hold only offsets into it, so it
    // is declared first: members are destroyed in reverse order, which makes the text outlive
    // both.
    DStringPtr source;
    // Value-initialised, so the fields the constructor does not set hold defined values rather
    // than garbage.
    orv_engine e{};
    // Owns the whole tree: the children of the root are the lines, and the children of a line are
    // its tokens.
    TokenPtr root;

    // The defaults take in the whole text: a length of SIZE_MAX is cut at the end of the text by
    // the tokenizer.
    explicit Parse(const char* text, uint64_t extensions = 0, size_t start = 0,
                   size_t len = SIZE_MAX, bool stop_on_empty = false)
        : source(make_d_string(text)) {
        // Text and extensions must be in the engine before the call below, which finds both
        // through `e`.
        e.source = source.get();
        e.extensions = extensions;
        root.reset(orv_tokenize_string(&e, start, len, stop_on_empty));
    }

    // "LINE_TYPE: CHILD'text' ..." per line, lines joined by " | ".
    std::string lines() const {
        // Walks the sibling list below the root. A text ending in a line end yields one more line
        // without tokens, which is why many expectations close with "LINE_EMPTY:".
        std::string out;
        for (const token* line = root->child; line; line = line->next) {
            if (!out.empty()) out += " | ";
            out += line_summary(line);
        }
        return out;
    }

    // Token texts are cut from the source by offset and length, so a blank that the tokenizer has
    // dropped shows up as a gap. For "- x" the summary has '-' and 'x', and the space between them
    // is in neither.
    std::string line_summary(const token* line) const {
        std::string out = token_type_label(line->type) + ":";
        for (const token* t = line->child; t; t = t->next)
            out += " " + token_type_label(t->type) + "'" +
                   visible(std::string_view(source->text + t->start, t->len)) + "'";
        return out;
    }
};

struct Case {
    const char* text;
    const char* lines;
    // Left out of most rows, which then run with no extension bits set.
    uint64_t extensions = 0;
};

void check(const Case* cases, size_t n) {
    // The temporary Parse lives until the end of the full expression, and lines() returns its own
    // string, so nothing dangles. EXPECT rather than ASSERT lets the remaining rows run after a
    // mismatch.
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(Parse(cases[i].text, cases[i].extensions).lines(), cases[i].lines)
            << cases[i].text;
}

// A hash token turns into a marker only once its line proves to be a header. "####### x" scans as
// one '#' and then '###### ', so the line does not open with a header mark and stays plain, as
// does "# " with no text after it. A closing run keeps its own level: "### x ##" is a level 3 line
// that ends in MARKER_H2.
TEST(LineType, Headers) {
    const Case cases[] = {
        {"## Head ##\n",
         "LINE_ATX_2: MARKER_H2'## ' TEXT'Head ' MARKER_H2'##' NEWLINE'\\n' | LINE_EMPTY:"},
        {"### x ##  \n", "LINE_ATX_3: MARKER_H3'### ' TEXT'x ' MARKER_H2'##  ' NEWLINE'\\n' | "
                         "LINE_EMPTY:"},
        {"# Head #", "LINE_ATX_1: MARKER_H1'# ' TEXT'Head ' MARKER_H1'#'"},
        {"###### x", "LINE_ATX_6: MARKER_H6'###### ' TEXT'x'"},
        {"####### x", "LINE_PLAIN: HASH'#' HASH_6'###### ' TEXT'x'"},
        {"#x", "LINE_PLAIN: HASH'#' TEXT'x'"},
        {"# \n", "LINE_PLAIN: HASH_1'# ' NEWLINE'\\n' | LINE_EMPTY:"},
        {"  # x", "LINE_ATX_1: NON_INDENT_SPACE'  ' MARKER_H1'# ' TEXT'x'"},
        {"a\n===\nb\n--", "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_SETEXT_1: EQUAL'=' EQUAL'=' "
                          "EQUAL'=' NEWLINE'\\n' | LINE_PLAIN: TEXT'b' NEWLINE'\\n' | "
                          "LINE_SETEXT_2: DASH_N'--'"},
        {"a\n== x", "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_PLAIN: EQUAL'=' EQUAL'=' TEXT' x'"},
    };
    check(cases, std::size(cases));
}

// A list marker needs a blank and then some content, and the blanks after it are dropped from the
// tokens. In "1.\n" the scanner does report a list number, but with nothing behind it the token
// goes back to TEXT. Rules win over bullets: "- - -" is a rule, while "- - x" is a list item whose
// second dash stays an ordinary DASH_N. Directly below a text line, "---" is an underline and not
// a rule.
TEST(LineType, ListsAndRules) {
    const Case cases[] = {
        {"1. x", "LINE_LIST_ENUMERATED: MARKER_LIST_ENUMERATOR'1.' TEXT'x'"},
        {"1.x", "LINE_PLAIN: TEXT'1.x'"},
        {"1.\n", "LINE_PLAIN: TEXT'1.' NEWLINE'\\n' | LINE_EMPTY:"},
        {"12.\tx", "LINE_LIST_ENUMERATED: MARKER_LIST_ENUMERATOR'12.' TEXT'x'"},
        {"- x", "LINE_LIST_BULLETED: MARKER_LIST_BULLET'-' TEXT'x'"},
        {"-  x", "LINE_LIST_BULLETED: MARKER_LIST_BULLET'-' TEXT'x'"},
        {"+\tx", "LINE_LIST_BULLETED: MARKER_LIST_BULLET'+' TEXT'x'"},
        {"* x", "LINE_LIST_BULLETED: MARKER_LIST_BULLET'*' TEXT'x'"},
        {"- - x", "LINE_LIST_BULLETED: MARKER_LIST_BULLET'-' DASH_N'-' TEXT' x'"},
        {"-x", "LINE_PLAIN: DASH_N'-' TEXT'x'"},
        {"+x", "LINE_PLAIN: PLUS'+' TEXT'x'"},
        {"_ x", "LINE_PLAIN: UNDERSCORE'_' TEXT' x'"},
        {"**x**", "LINE_PLAIN: STAR'*' STAR'*' TEXT'x' STAR'*' STAR'*'"},
        {"- - -", "LINE_HR: DASH_N'-' TEXT' ' DASH_N'-' TEXT' ' DASH_N'-'"},
        {"* * *\n", "LINE_HR: STAR'*' TEXT' ' STAR'*' TEXT' ' STAR'*' NEWLINE'\\n' | LINE_EMPTY:"},
        {"___", "LINE_HR: UNDERSCORE'_' UNDERSCORE'_' UNDERSCORE'_'"},
        {"**", "LINE_PLAIN: STAR'*' STAR'*'"},
        {"*  *\t*", "LINE_HR: STAR'*' NON_INDENT_SPACE'  ' STAR'*' INDENT_TAB'\\t' STAR'*'"},
        {"x\n---", "LINE_PLAIN: TEXT'x' NEWLINE'\\n' | LINE_SETEXT_2: DASH_M'---'"},
        {"x\n-----", "LINE_PLAIN: TEXT'x' NEWLINE'\\n' | LINE_SETEXT_2: DASH_M'---' DASH_N'--'"},
        // Only marks of the first mark's own type count towards a rule.
        {"x\n--- -",
         "LINE_PLAIN: TEXT'x' NEWLINE'\\n' | LINE_PLAIN: DASH_M'---' TEXT' ' DASH_N'-'"},
    };
    check(cases, std::size(cases));
}

// The type of a line here depends on the lines before it. "title: x" is metadata only in the first
// block, so a blank line or a plain line ahead of it makes the same words LINE_PLAIN. Opening
// dashes count as metadata dashes, but after "a" they are a header underline. A key with nothing
// after its colon ends the chance for the lines below too.
TEST(LineType, Metadata) {
    const Case cases[] = {
        {"title: x\nauthor: y\n\nz: w", "LINE_META: TEXT'title' COLON':' TEXT' x' NEWLINE'\\n' | "
                                        "LINE_META: TEXT'author' COLON':' TEXT' y' NEWLINE'\\n' | "
                                        "LINE_EMPTY: NEWLINE'\\n' | LINE_PLAIN: TEXT'z' COLON':' "
                                        "TEXT' w'"},
        {"---\ntitle: x", "LINE_META_DASHES: DASH_M'---' NEWLINE'\\n' | LINE_META: TEXT'title' "
                          "COLON':' TEXT' x'"},
        {"a\n---\nt: x", "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_SETEXT_2: DASH_M'---' "
                         "NEWLINE'\\n' | LINE_PLAIN: TEXT't' COLON':' TEXT' x'"},
        {"title:", "LINE_PLAIN: TEXT'title' COLON':'"},
        {"title:\nauthor: y", "LINE_PLAIN: TEXT'title' COLON':' NEWLINE'\\n' | LINE_PLAIN: "
                              "TEXT'author' COLON':' TEXT' y'"},
        {"a\ntitle: x", "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_PLAIN: TEXT'title' COLON':' "
                        "TEXT' x'"},
        {"http://x.org: a", "LINE_PLAIN: TEXT'http' COLON':' SLASH'/' SLASH'/' TEXT'x.org' "
                            "COLON':' TEXT' a'"},
        {"title: x", "LINE_PLAIN: TEXT'title' COLON':' TEXT' x'", EXT_COMPATIBILITY},
        {"title: x", "LINE_PLAIN: TEXT'title' COLON':' TEXT' x'", EXT_SKIP_METADATA},
        {"---\nt: x",
         "LINE_SETEXT_2: DASH_M'---' NEWLINE'\\n' | LINE_PLAIN: TEXT't' COLON':' "
         "TEXT' x'",
         EXT_COMPATIBILITY},
    };
    check(cases, std::size(cases));
}

// The number in a fence type stops at 5, so six backticks still give LINE_FENCE_BARE_5, while two
// are no fence at all. One pipe is enough for a table row; a row of only pipes, dashes and colons
// is a separator. "{{TOC:12}}" is plain because the scanner already splits it into braces and
// text, leaving no TOC token to go by.
TEST(LineType, TablesFencesAndDefinitions) {
    const Case cases[] = {
        {"| a | b |", "LINE_TABLE: PIPE'|' TEXT' a ' PIPE'|' TEXT' b ' PIPE'|'"},
        {"|---|:-:|", "LINE_TABLE_SEPARATOR: PIPE'|' DASH_M'---' PIPE'|' COLON':' DASH_N'-' "
                      "COLON':' PIPE'|'"},
        {"---|---", "LINE_TABLE_SEPARATOR: DASH_M'---' PIPE'|' DASH_M'---'"},
        {"a | b", "LINE_TABLE: TEXT'a ' PIPE'|' TEXT' b'"},
        {"| a | b |", "LINE_PLAIN: PIPE'|' TEXT' a ' PIPE'|' TEXT' b ' PIPE'|'", EXT_COMPATIBILITY},
        {"a | b", "LINE_PLAIN: TEXT'a ' PIPE'|' TEXT' b'", EXT_COMPATIBILITY},
        {"```\n", "LINE_FENCE_BARE_3: BACKTICK'```' NEWLINE'\\n' | LINE_EMPTY:"},
        {"````", "LINE_FENCE_BARE_4: BACKTICK'````'"},
        {"``````", "LINE_FENCE_BARE_5: BACKTICK'``````'"},
        {"```js\n", "LINE_FENCE_INFO_3: BACKTICK'```' TEXT'js' NEWLINE'\\n' | LINE_EMPTY:"},
        {"````js", "LINE_FENCE_INFO_4: BACKTICK'````' TEXT'js'"},
        {"`````js", "LINE_FENCE_INFO_5: BACKTICK'`````' TEXT'js'"},
        {"``", "LINE_PLAIN: BACKTICK'``'"},
        {"```", "LINE_PLAIN: BACKTICK'```'", EXT_COMPATIBILITY},
        {": def", "LINE_DEFINITION: COLON':' TEXT' def'"},
        {":", "LINE_PLAIN: COLON':'"},
        {": def", "LINE_PLAIN: COLON':' TEXT' def'", EXT_COMPATIBILITY},
        {"{{TOC}}", "LINE_TOC: TOC'{{TOC}}'"},
        {"{{TOC:2-3}}\n", "LINE_TOC: TOC_RANGE'{{TOC:2-3}}' NEWLINE'\\n' | LINE_EMPTY:"},
        {"{{TOC:2}}", "LINE_PLAIN: TOC_SINGLE'{{TOC:2}}'", EXT_COMPATIBILITY},
        {"{{TOC:12}}", "LINE_PLAIN: BRACE_DOUBLE_LEFT'{{' TEXT'TOC' COLON':' TEXT'12' "
                       "BRACE_DOUBLE_RIGHT'}}'"},
    };
    check(cases, std::size(cases));
}

// With EXT_NOTES the opening bracket picks the kind of definition. Without it "[^1]: note" is read
// as a link whose target is "note", and "[^1]: a b" fails as a link because of its second word. A
// missing colon leaves the line plain in either mode. Comment marks count only when alone on their
// line, and the blank after '>' stays in the text, unlike the one after a list marker.
TEST(LineType, QuotesHtmlAndReferences) {
    const Case cases[] = {
        {"> quote", "LINE_BLOCKQUOTE: MARKER_BLOCKQUOTE'>' TEXT' quote'"},
        {"<div>", "LINE_HTML: ANGLE_LEFT'<' TEXT'div' ANGLE_RIGHT'>'"},
        {"<span>", "LINE_PLAIN: ANGLE_LEFT'<' TEXT'span' ANGLE_RIGHT'>'"},
        {"<!--\n", "LINE_COMMENT_START: HTML_COMMENT_START'<!--' NEWLINE'\\n' | LINE_EMPTY:"},
        {"-->", "LINE_COMMENT_STOP: HTML_COMMENT_STOP'-->'"},
        {"<!-- x", "LINE_PLAIN: HTML_COMMENT_START'<!--' TEXT' x'"},
        {"[a]: http://x", "LINE_DEF_LINK: BRACKET_LEFT'[' TEXT'a' BRACKET_RIGHT']' COLON':' "
                          "TEXT' http' COLON':' SLASH'/' SLASH'/' TEXT'x'"},
        {"[a] b", "LINE_PLAIN: BRACKET_LEFT'[' TEXT'a' BRACKET_RIGHT']' TEXT' b'"},
        {"[a]: x y", "LINE_PLAIN: BRACKET_LEFT'[' TEXT'a' BRACKET_RIGHT']' COLON':' TEXT' x y'",
         EXT_COMPATIBILITY},
        {"[^1]: note",
         "LINE_DEF_FOOTNOTE: BRACKET_FOOTNOTE_LEFT'[^' TEXT'1' BRACKET_RIGHT']' "
         "COLON':' TEXT' note'",
         EXT_NOTES},
        {"[^1]: note", "LINE_DEF_LINK: BRACKET_FOOTNOTE_LEFT'[^' TEXT'1' BRACKET_RIGHT']' "
                       "COLON':' TEXT' note'"},
        {"[^1]: a b", "LINE_PLAIN: BRACKET_FOOTNOTE_LEFT'[^' TEXT'1' BRACKET_RIGHT']' COLON':' "
                      "TEXT' a b'"},
        {"[>H]: x",
         "LINE_DEF_ABBREVIATION: BRACKET_ABBREVIATION_LEFT'[>' TEXT'H' "
         "BRACKET_RIGHT']' COLON':' TEXT' x'",
         EXT_NOTES},
        {"[#c]: x",
         "LINE_DEF_CITATION: BRACKET_CITATION_LEFT'[#' TEXT'c' BRACKET_RIGHT']' "
         "COLON':' TEXT' x'",
         EXT_NOTES},
        {"[?g]: x",
         "LINE_DEF_GLOSSARY: BRACKET_GLOSSARY_LEFT'[?' TEXT'g' BRACKET_RIGHT']' "
         "COLON':' TEXT' x'",
         EXT_NOTES},
        {"[?g] x", "LINE_PLAIN: BRACKET_GLOSSARY_LEFT'[?' TEXT'g' BRACKET_RIGHT']' TEXT' x'",
         EXT_NOTES},
    };
    check(cases, std::size(cases));
}

// The scanner returns a line end and a single following space as one token, which belongs to two
// lines. The tokenizer has to split it: "a\n b" ends its first line with NEWLINE and opens the
// second with NON_INDENT_SPACE. Four spaces before a line end scan as a LINEBREAK and not as an
// indent, yet the line still counts as empty.
TEST(LineType, BlankIndentedAndBrokenLines) {
    const Case cases[] = {
        {"", "LINE_EMPTY:"},
        {" ", "LINE_EMPTY: TEXT' '"},
        {"\tcode", "LINE_INDENTED_TAB: INDENT_TAB'\\t' TEXT'code'"},
        {"    code", "LINE_INDENTED_SPACE: INDENT_SPACE'    ' TEXT'code'"},
        {"\t\n", "LINE_EMPTY: INDENT_TAB'\\t' NEWLINE'\\n' | LINE_EMPTY:"},
        {"\t  \t", "LINE_EMPTY: INDENT_TAB'\\t' NON_INDENT_SPACE'  ' INDENT_TAB'\\t'"},
        {"    \n", "LINE_EMPTY: LINEBREAK'    \\n' | LINE_EMPTY:"},
        {"a\n b", "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_PLAIN: NON_INDENT_SPACE' ' TEXT'b'"},
        {"a\n - b", "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_LIST_BULLETED: NON_INDENT_SPACE' ' "
                    "MARKER_LIST_BULLET'-' TEXT'b'"},
        {"x  \ny", "LINE_PLAIN: TEXT'x' LINEBREAK'  \\n' | LINE_PLAIN: TEXT'y'"},
        {"x \ny", "LINE_PLAIN: TEXT'x' NEWLINE' \\n' | LINE_PLAIN: TEXT'y'"},
        {"x  \n y", "LINE_PLAIN: TEXT'x' LINEBREAK'  \\n' | LINE_PLAIN: NON_INDENT_SPACE' ' "
                    "TEXT'y'"},
        {"&copy; &#123; &#xg;", "LINE_PLAIN: HTML_ENTITY'&copy;' TEXT' ' HTML_ENTITY'&#123;' "
                                "TEXT' ' AMPERSAND'&' HASH'#' TEXT'xg;'"},
    };
    check(cases, std::size(cases));
}

// Spans are written as start:length in bytes of the whole text. The scanner's '\n ' at offset 10
// appears here as its two halves, 10:1 in the first line and 11:1 in the second.
TEST(Tokenizer, DumpHasSpansOfRootLinesAndTokens) {
    Parse p("## Head ##\n x");
    EXPECT_EQ(token_dump(p.root.get()), "DOCUMENT 0:13\n"
                                        "  LINE_ATX_2 0:11\n"
                                        "    MARKER_H2 0:3\n"
                                        "    TEXT 3:5\n"
                                        "    MARKER_H2 8:2\n"
                                        "    NEWLINE 10:1\n"
                                        "  LINE_PLAIN 11:2\n"
                                        "    NON_INDENT_SPACE 11:1\n"
                                        "    TEXT 12:1\n");
}

TEST(Tokenizer, RangesAndStopAtFirstEmptyLine) {
    Parse stopped("a\nb\n\nc", 0, 0, SIZE_MAX, true);
    // The empty line that ends the scan is kept as the last line; "c" behind it does not reach the
    // tree.
    EXPECT_EQ(stopped.lines(), "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_PLAIN: TEXT'b' "
                               "NEWLINE'\\n' | LINE_EMPTY: NEWLINE'\\n'");

    // A range in the middle: the root starts there and the range end is the end.
    Parse middle("# a\n# b c\n", 0, 4, 5);
    // Offsets count from the start of the text, not of the range. Bytes 4 to 8 are "# b c"; the
    // line end at 9 lies outside, so the line has no NEWLINE token.
    EXPECT_EQ(middle.root->start, 4u);
    EXPECT_EQ(middle.root->len, 5u);
    EXPECT_EQ(middle.lines(), "LINE_ATX_1: MARKER_H1'# ' TEXT'b c'");

    // Ranges reaching past the text are cut at its end.
    Parse past("ab", 0, 1, SIZE_MAX);
    EXPECT_EQ(past.lines(), "LINE_PLAIN: TEXT'b'");
    Parse beyond("ab", 0, 7, 3);
    // A start of 7 in a text of two bytes is pulled back to 2, which leaves an empty range and
    // hence one empty line.
    EXPECT_EQ(beyond.root->start, 2u);
    EXPECT_EQ(beyond.lines(), "LINE_EMPTY:");
}

// Token offsets are 32 bits wide: a text they cannot all address is refused with a
// message, before any byte of it is read.
TEST(Tokenizer, RefusesTextsLongerThanTokenOffsetsReach) {
    DStringPtr source = make_d_string("short");
    orv_engine e{};
    e.source = source.get();
    const size_t real_length = source->length;
    // Only the recorded length is faked; the buffer still holds five characters. Widening to
    // size_t before adding 1 keeps the sum from overflowing a narrower type.
    source->length = size_t{kMaxTokenText} + 1;
    testing::internal::CaptureStderr();
    // Just one byte is asked for, so the refusal must come from the length of the text and not
    // from that of the range.
    token* refused = orv_tokenize_string(&e, 0, 1, false);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(message.find("too long to parse"), std::string::npos) << message;

    // The true length has to be back before the next call, which would otherwise be refused as
    // well. That call also shows that a refusal leaves the engine usable.
    source->length = real_length;
    TokenPtr fine(orv_tokenize_string(&e, 0, real_length, false));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->len, real_length);
}

// An engine with a state says so through its sink, and nothing goes to standard error.
TEST(Tokenizer, ATextTooLongIsReportedToTheEnginesSink) {
    DStringPtr source = make_d_string("short");
    orv_engine_state state;
    std::string heard;
    // The lambda captures nothing and reaches `heard` through the context pointer set below. It
    // appends, so a message reported twice would fail the exact comparison at the end.
    state.errors.report = [](void* into, const char* message) {
        *static_cast<std::string*>(into) += message;
    };
    state.errors.context = &heard;
    orv_engine e{};
    e.source = source.get();
    e.state = &state;
    const size_t real_length = source->length;
    source->length = size_t{kMaxTokenText} + 1;
    testing::internal::CaptureStderr();
    token* refused = orv_tokenize_string(&e, 0, 1, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Restored ahead of the checks, so the string is released with its real length whatever they
    // find.
    source->length = real_length;
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(heard, "Text of 2147483648 bytes is too long to parse (at most 2147483647 bytes)\n");
}

// The flag is read after tokenizing, so it tells whether the metadata block was still open at the
// end of the text. "title: x\nb: c" leaves it set, a blank line clears it, and in compatibility
// mode it is 0 even for a valid key line.
TEST(Tokenizer, MetadataFlagFollowsTheFirstBlock) {
    EXPECT_EQ(Parse("title: x\nb: c").e.allow_meta, 1);
    EXPECT_EQ(Parse("title: x\n\nb: c").e.allow_meta, 0);
    EXPECT_EQ(Parse("---").e.allow_meta, 1);
    EXPECT_EQ(Parse("title:").e.allow_meta, 0);
    EXPECT_EQ(Parse("plain").e.allow_meta, 0);
    EXPECT_EQ(Parse("title: x", EXT_COMPATIBILITY).e.allow_meta, 0);
}

TEST(LineOperations, EmptyLinesAndDeindenting) {
    Parse p("\t  \n\tx\n    y\n  z");
    // These pointers are taken once and used after the edits below, which change the line tokens
    // in place rather than replace them.
    token* l1 = p.root->child;
    token* l2 = l1->next;
    token* l3 = l2->next;
    token* l4 = l3->next;
    EXPECT_TRUE(line_is_empty(l1));
    EXPECT_FALSE(line_is_empty(l2));
    // A line without any child counts as empty, whatever its type.
    TokenPtr bare(token_new(DOCUMENT, 0, 0));
    EXPECT_TRUE(line_is_empty(bare.get()));

    // Takes one indent token, a tab or four spaces, off the front of each indented line and then
    // types the line anew: l2 goes from LINE_INDENTED_TAB at offset 4 to LINE_PLAIN at 5.
    deindent_block(&p.e, p.root.get());
    EXPECT_EQ(p.line_summary(l2), "LINE_PLAIN: TEXT'x' NEWLINE'\\n'");
    EXPECT_EQ(l2->start, 5u);
    EXPECT_EQ(l2->len, 2u);
    EXPECT_EQ(p.line_summary(l3), "LINE_PLAIN: TEXT'y' NEWLINE'\\n'");
    EXPECT_EQ(l3->start, 11u);
    EXPECT_EQ(p.line_summary(l4), "LINE_PLAIN: NON_INDENT_SPACE'  ' TEXT'z'"); // not indentation

    // The start moves to the next child and the end stays put: 13 with length 3 becomes 15 with
    // length 1.
    prune_first_child_from_line(l4);
    EXPECT_EQ(p.line_summary(l4), "LINE_PLAIN: TEXT'z'");
    EXPECT_EQ(l4->start, 15u);
    EXPECT_EQ(l4->len, 1u);
    prune_first_child_from_line(l4);
    EXPECT_EQ(l4->child, nullptr);
    EXPECT_EQ(l4->len, 0u);
    // With no child left this call has nothing to remove; the test only requires that it returns.
    prune_first_child_from_line(l4);
}

TEST(LineOperations, LinesKeepTheirEndWhenTheFirstChildGoes) {
    // The blank after the marker is already gone, so the marker and the text are
    // not adjacent: the line must still end where it did.
    Parse p("- a\n");
    token* line = p.root->child;
    ASSERT_EQ(p.line_summary(line),
              "LINE_LIST_BULLETED: MARKER_LIST_BULLET'-' TEXT'a' NEWLINE'\\n'");
    // The line spans 0 to 4 and its text starts at 2, so the new length is 4 - 2 = 2. Taking off
    // just the marker's one byte would give 3 and put the end at 5, past the text.
    prune_first_child_from_line(line);
    EXPECT_EQ(line->start, 2u);
    EXPECT_EQ(line->len, 2u);
}

// Each pass removes one '>' per line together with the blanks around it, then types the line
// again. That retyping turns the second '>' of "> > a" into a marker, so the next pass can find
// it.
TEST(LineOperations, StripOneLevelOfQuoting) {
    Parse p("> > a\n>b\n  >  c");
    strip_quote_markers_from_block(&p.e, p.root.get());
    EXPECT_EQ(p.lines(), "LINE_BLOCKQUOTE: MARKER_BLOCKQUOTE'>' TEXT' a' NEWLINE'\\n' | "
                         "LINE_PLAIN: TEXT'b' NEWLINE'\\n' | LINE_PLAIN: TEXT'c'");
    // Lines that have no marker left pass through the second round unchanged.
    strip_quote_markers_from_block(&p.e, p.root.get());
    EXPECT_EQ(p.lines(), "LINE_PLAIN: TEXT'a' NEWLINE'\\n' | LINE_PLAIN: TEXT'b' NEWLINE'\\n' | "
                         "LINE_PLAIN: TEXT'c'");
}

} // namespace
