// SPDX-License-Identifier: MIT
#include "processor/lexer.h"
#include "processor/tests/token_dump.h"
#include "processor/token_types.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// Scans [begin, stop) and lists the tokens as NAME'text', with the skipped runs
// as TEXT'...'.
std::string lex_range(const char* begin, const char* stop) {
    Scanner s{begin, begin};
    std::string out;
    const char* text_from = begin;
    auto add = [&out](std::string_view name, const char* from, const char* to) {
        if (!out.empty()) out += ' ';
        out += std::string(name) + "'" + visible(std::string_view(from, to - from)) + "'";
    };
    while (int type = scan(&s, stop)) {
        EXPECT_GE(s.start, text_from);
        EXPECT_GT(s.cur, s.start);
        EXPECT_LE(s.cur, stop);
        if (s.start > text_from) add("TEXT", text_from, s.start);
        add(token_type_label(type), s.start, s.cur);
        text_from = s.cur;
    }
    if (stop > text_from) add("TEXT", text_from, stop);
    return out;
}

std::string lex(std::string_view text) {
    std::string copy(text); // NUL-terminated
    return lex_range(copy.data(), copy.data() + copy.size());
}

struct Case {
    const char* text;
    const char* tokens;
};

void check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(lex(cases[i].text), cases[i].tokens) << cases[i].text;
}

TEST(Lexer, HashesAndListNumbers) {
    const Case cases[] = {
        {"## Head ##\n", "HASH_2'## ' TEXT'Head ' HASH_2'##' NEWLINE'\\n'"},
        {"####### x", "HASH'#' HASH_6'###### ' TEXT'x'"},
        {"#x", "HASH'#' TEXT'x'"},
        {"#", "HASH_1'#'"},
        {"#\t\xC2\xA0x", "HASH_1'#\\t\xC2\xA0' TEXT'x'"},
        {"###\r\n", "HASH_3'###' NEWLINE'\\r\\n'"},
        {"1. x", "LIST_NUMBER'1.' TEXT' x'"},
        {"1.x", "TEXT'1.x'"},
        {"123.\n", "LIST_NUMBER'123.' NEWLINE'\\n'"},
        {"1.", "TEXT'1.'"},
        {"a12. b", "TEXT'a' LIST_NUMBER'12.' TEXT' b'"},
        {"1234567890x", "TEXT'1234567890x'"},
    };
    check(cases, std::size(cases));
}

TEST(Lexer, SpacesAndLineEnds) {
    const Case cases[] = {
        {"a  b", "TEXT'a' NON_INDENT_SPACE'  ' TEXT'b'"},
        {"a b", "TEXT'a b'"},
        {"a\xC2\xA0\xC2\xA0\xC2\xA0"
         "b",
         "TEXT'a' NON_INDENT_SPACE'\xC2\xA0\xC2\xA0\xC2\xA0' TEXT'b'"},
        {"a\xC2\xA0"
         "b",
         "TEXT'a\xC2\xA0"
         "b'"},
        {"\tx", "INDENT_TAB'\\t' TEXT'x'"},
        {"     x", "INDENT_SPACE'    ' TEXT' x'"},
        {"        x", "INDENT_SPACE'    ' INDENT_SPACE'    ' TEXT'x'"},
        {" \tx", "NON_INDENT_SPACE' ' INDENT_TAB'\\t' TEXT'x'"},
        {"x  \n", "TEXT'x' LINEBREAK'  \\n'"},
        {"x     \n", "TEXT'x' LINEBREAK'     \\n'"},
        {"x\\\n", "TEXT'x' LINEBREAK'\\\\n'"},
        {"x \n", "TEXT'x' NEWLINE' \\n'"},
        {"x\r\ny\rz", "TEXT'x' NEWLINE'\\r\\n' TEXT'y' NEWLINE'\\r' TEXT'z'"},
        {"\n x", "NEWLINE_SPACE'\\n ' TEXT'x'"},
        {"a \n x", "TEXT'a' NEWLINE_SPACE' \\n ' TEXT'x'"},
        {"a  \n x", "TEXT'a' LINEBREAK_SPACE'  \\n ' TEXT'x'"},
        {"\n ", "NEWLINE_SPACE'\\n '"},
        {"\n \xC2\xA0x", "NEWLINE_SPACE'\\n ' TEXT'\xC2\xA0x'"},
        {"\n \xC3\xA9", "NEWLINE_SPACE'\\n ' TEXT'\xC3\xA9'"},
        {"\n \x80", "NEWLINE'\\n' TEXT' \x80'"},
        {"\n  x", "NEWLINE'\\n' NON_INDENT_SPACE'  ' TEXT'x'"},
        {"\n \tx", "NEWLINE'\\n' NON_INDENT_SPACE' ' INDENT_TAB'\\t' TEXT'x'"},
        {"\n \n", "NEWLINE'\\n' NEWLINE' \\n'"},
    };
    check(cases, std::size(cases));
}

// Inside a long run of spaces each token is told from its first bytes, unless a
// line end follows the whole run (a hard line break).
TEST(Lexer, LongRunsOfSpaces) {
    const std::string nbsp = "\xC2\xA0";
    const Case cases[] = {
        {"a          b", "TEXT'a' INDENT_SPACE'    ' INDENT_SPACE'    ' NON_INDENT_SPACE'  ' TEXT'b'"},
        {"a         \tb", "TEXT'a' INDENT_SPACE'    ' INDENT_SPACE'    ' NON_INDENT_SPACE' ' "
                          "INDENT_TAB'\\t' TEXT'b'"},
        {"a         \nb", "TEXT'a' LINEBREAK'         \\n' TEXT'b'"},
        {"a         ", "TEXT'a' INDENT_SPACE'    ' INDENT_SPACE'    ' TEXT' '"},
        {"a \xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0     b",
         "TEXT'a' NON_INDENT_SPACE' \xC2\xA0\xC2\xA0' NON_INDENT_SPACE'\xC2\xA0\xC2\xA0\xC2\xA0' "
         "INDENT_SPACE'    ' TEXT' b'"},
    };
    check(cases, std::size(cases));

    for (const std::string& unit : {std::string(" "), nbsp}) {
        const std::string run(200000 / unit.size() * unit.size(), ' ');
        std::string spaces;
        while (spaces.size() < run.size())
            spaces += unit;
        const std::string text = "a" + spaces + "b";
        Scanner s{text.data(), text.data()};
        size_t tokens = 0;
        const char* stop = text.data() + text.size();
        while (scan(&s, stop))
            ++tokens;
        // Four spaces a token, or three no-break spaces (the last one alone is text).
        EXPECT_EQ(tokens, unit == " " ? 50000u : 33333u);
    }
}

TEST(Lexer, EntitiesAndEscapes) {
    const Case cases[] = {
        {"&copy;", "HTML_ENTITY'&copy;'"},
        {"&#123;", "HTML_ENTITY'&#123;'"},
        {"&#x1F;", "HTML_ENTITY'&#x1F;'"},
        {"&#X1f;", "HTML_ENTITY'&#X1f;'"},
        {"&#xg;", "AMPERSAND'&' HASH'#' TEXT'xg;'"},
        {"&ab", "AMPERSAND'&' TEXT'ab'"},
        {"&amp;", "AMPERSAND_LONG'&amp;'"},
        {"& x", "AMPERSAND'&' TEXT' x'"},
        {"\\*", "ESCAPED_CHARACTER'\\*'"},
        {"\\ ", "ESCAPED_CHARACTER'\\ '"},
        {"\\a", "BACKSLASH'\\' TEXT'a'"},
        {"\\", "BACKSLASH'\\'"},
        {"\\\\(x\\\\)", "MATH_PAREN_OPEN'\\\\(' TEXT'x' MATH_PAREN_CLOSE'\\\\)'"},
        {"\\\\[x\\\\]", "MATH_BRACKET_OPEN'\\\\[' TEXT'x' MATH_BRACKET_CLOSE'\\\\]'"},
        {"\\\\x", "ESCAPED_CHARACTER'\\\\' TEXT'x'"},
        {"$$x$", "MATH_DOLLAR_DOUBLE'$$' TEXT'x' MATH_DOLLAR_SINGLE'$'"},
        {"\xEF\xBF\xBCx\xEF\xBF", "OBJECT_REPLACEMENT'\xEF\xBF\xBC' TEXT'x\xEF\xBF'"},
    };
    check(cases, std::size(cases));
}

TEST(Lexer, MarkersAndBrackets) {
    const Case cases[] = {
        {"{++a++}{--b--}",
         "CRITIC_ADD_OPEN'{++' TEXT'a' CRITIC_ADD_CLOSE'++}' CRITIC_DEL_OPEN'{--' "
         "TEXT'b' CRITIC_DEL_CLOSE'--}'"},
        {"{>>c<<}{==d==}", "CRITIC_COM_OPEN'{>>' TEXT'c' CRITIC_COM_CLOSE'<<}' CRITIC_HI_OPEN'{==' "
                           "TEXT'd' CRITIC_HI_CLOSE'==}'"},
        {"{~~a~>b~~}",
         "CRITIC_SUB_OPEN'{~~' TEXT'a' CRITIC_SUB_DIV'~>' TEXT'b' CRITIC_SUB_CLOSE'~~}'"},
        {"**x_", "STAR'*' STAR'*' TEXT'x' UNDERSCORE'_'"},
        {"[a](b)<c>", "BRACKET_LEFT'[' TEXT'a' BRACKET_RIGHT']' PAREN_LEFT'(' TEXT'b' "
                      "PAREN_RIGHT')' ANGLE_LEFT'<' TEXT'c' ANGLE_RIGHT'>'"},
        {"[>[^[?[#![[%", "BRACKET_ABBREVIATION_LEFT'[>' BRACKET_FOOTNOTE_LEFT'[^' "
                         "BRACKET_GLOSSARY_LEFT'[?' BRACKET_CITATION_LEFT'[#' "
                         "BRACKET_IMAGE_LEFT'![' BRACKET_VARIABLE_LEFT'[%'"},
        {"!a", "TEXT'!a'"},
        {"{{x}}{=h}{y}", "BRACE_DOUBLE_LEFT'{{' TEXT'x' BRACE_DOUBLE_RIGHT'}}' "
                         "RAW_FILTER_LEFT'{=' TEXT'h' BRACE_RIGHT'}' BRACE_LEFT'{' TEXT'y' "
                         "BRACE_RIGHT'}'"},
        {"{{TOC}}", "TOC'{{TOC}}'"},
        {"{{TOC:2}}", "TOC_SINGLE'{{TOC:2}}'"},
        {"{{TOC:2-3}}", "TOC_RANGE'{{TOC:2-3}}'"},
        {"{{TOC:12}}", "BRACE_DOUBLE_LEFT'{{' TEXT'TOC' COLON':' TEXT'12' BRACE_DOUBLE_RIGHT'}}'"},
        {"``a```", "BACKTICK'``' TEXT'a' BACKTICK'```'"},
        {"a:b", "TEXT'a' COLON':' TEXT'b'"},
        {"-x--y---z----", "DASH_N'-' TEXT'x' DASH_N'--' TEXT'y' DASH_M'---' TEXT'z' DASH_M'---' "
                          "DASH_N'-'"},
        {"a...b. . .c. .", "TEXT'a' ELLIPSIS'...' TEXT'b' ELLIPSIS'. . .' TEXT'c. .'"},
        {"'a''\"", "QUOTE_SINGLE''' TEXT'a' QUOTE_RIGHT_ALT'''' QUOTE_DOUBLE'\"'"},
        {"<!-- x -->", "HTML_COMMENT_START'<!--' TEXT' x ' HTML_COMMENT_STOP'-->'"},
        {"a=b|||c", "TEXT'a' EQUAL'=' TEXT'b' PIPE'|||' TEXT'c'"},
        {"+/^~%", "PLUS'+' SLASH'/' SUPERSCRIPT'^' SUBSCRIPT'~' PERCENT'%'"},
        {"a,b;c?d@e", "TEXT'a,b;c?d@e'"},
    };
    check(cases, std::size(cases));
}

// Plain text is skipped many bytes at a time; a token must still start exactly where
// it would byte by byte, wherever it falls in such a stretch, and a space only joins
// the text when a plain byte follows it.
TEST(Lexer, LongPlainRunsEndWhereTheFirstTokenStarts) {
    const std::string words = "Plain words, and more; what? @all caf\xC3\xA9";
    for (size_t at = 0; at <= 40; ++at) {
        const std::string run(at, 'a');
        const std::string lead = at ? "TEXT'" + run + "' " : "";
        EXPECT_EQ(lex(run + "*b"), lead + "STAR'*' TEXT'b'") << at;
        EXPECT_EQ(lex(run + " \xC2\xA0x y  z"),
                  lead + "NON_INDENT_SPACE' \xC2\xA0' TEXT'x y' NON_INDENT_SPACE'  ' TEXT'z'")
            << at;
    }
    const Case cases[] = {
        {"abcdefghijklmnop qrstuvwxyz ABCDEFG.", "TEXT'abcdefghijklmnop qrstuvwxyz ABCDEFG.'"},
        {"abcdefghijklmnopq rstuvwxyz\n", "TEXT'abcdefghijklmnopq rstuvwxyz' NEWLINE'\\n'"},
        {"abcdefghijklmno \n", "TEXT'abcdefghijklmno' NEWLINE' \\n'"},
        {"abcdefghijklmnop\xEF\xBF\xBCrest of the line", "TEXT'abcdefghijklmnop' "
                                                         "OBJECT_REPLACEMENT'\xEF\xBF\xBC' "
                                                         "TEXT'rest of the line'"},
        {"abcdefghijklmnopqrstuvwxyz 1. x", "TEXT'abcdefghijklmnopqrstuvwxyz ' LIST_NUMBER'1.' "
                                            "TEXT' x'"},
        // A space joins the text unless a blank or a line end follows it.
        {"abcdefghijklmnopq (x) - y  z \tw", "TEXT'abcdefghijklmnopq ' PAREN_LEFT'(' TEXT'x' "
                                             "PAREN_RIGHT')' TEXT' ' DASH_N'-' TEXT' y' "
                                             "NON_INDENT_SPACE'  ' TEXT'z' NON_INDENT_SPACE' ' "
                                             "INDENT_TAB'\\t' TEXT'w'"},
        // Digits join the text unless they may be a list number.
        {"version 12 of 2024, item 3.5 or 7.\n",
         "TEXT'version 12 of 2024, item 3.5 or ' LIST_NUMBER'7.' NEWLINE'\\n'"},
        // Full stops join the text unless an ellipsis may start there.
        {"One sentence. Another one.\nThird", "TEXT'One sentence. Another one.' NEWLINE'\\n' "
                                              "TEXT'Third'"},
        {"a longer sentence ends... here", "TEXT'a longer sentence ends' ELLIPSIS'...' "
                                           "TEXT' here'"},
        {"a longer sentence ends. . . here", "TEXT'a longer sentence ends' ELLIPSIS'. . .' "
                                             "TEXT' here'"},
        {"a longer sentence ends. .x and .. more", "TEXT'a longer sentence ends. .x and .. more'"},
    };
    check(cases, std::size(cases));
    EXPECT_EQ(lex(words + words + "."), "TEXT'" + words + words + ".'");
}

// Offsets, lengths and types of the tokens of [begin, stop).
std::vector<std::tuple<size_t, size_t, int>> token_spans(const char* begin, const char* stop) {
    Scanner s{begin, begin};
    std::vector<std::tuple<size_t, size_t, int>> spans;
    while (int type = scan(&s, stop))
        spans.emplace_back(s.start - begin, s.cur - s.start, type);
    return spans;
}

// Far from the stop, where tokens may start is told for a stretch of bytes at once
// and kept; near it, byte by byte. Each snippet is scanned alone (byte by byte all
// through), then with plain text before and after it, so that it falls at every
// position of a stretch and across stretch ends: its tokens must not change.
TEST(Lexer, TokenStartsDoNotDependOnWhereTheStretchesFall) {
    const char* snippets[] = {
        ("a \n b  c \t d \xC2\xA0" // "\xA0e" would be one escape
         "e.\nx"),
        "one. two.. three... four. . . five. .x six .\nx",
        "list 12. item 3.5 and 2024 or 7.\tx 8.\nx",
        // Digit runs longer than a stretch, with and without a full stop after them.
        "n 0123456789012345678901234567890123456789012345678901234567890123456789 x 42. 1.2.3\nx",
        "98765432109876543210987654321098765432109876543210987654321098765432. y 5.\nx",
        "``````````` code ```` and |||| pipes &amp; &#x1F; &entity;\nx",
        "\xEF\xBF\xBC caf\xC3\xA9 \xC2\xA9 (x) [y] {z} <a> **b** _c_ -- --- ~>\nx",
        "## head ##\n    code\n\tx  \n> quote\r\n  \nx",
    };
    for (const char* snippet : snippets) {
        const std::string alone = snippet;
        const auto expected = token_spans(alone.data(), alone.data() + alone.size());
        const std::string after(100, 'b');
        for (size_t before = 0; before <= 140; ++before) {
            const std::string text = std::string(before, 'a') + alone + after;
            auto spans = token_spans(text.data(), text.data() + text.size());
            for (auto& [start, len, type] : spans)
                start -= before;
            EXPECT_EQ(spans, expected) << snippet << " after " << before << " bytes";
        }
    }
}

namespace {

// Holds a wide form of a classifier to its narrow form (`agree` runs both on one
// window): every byte value at every place of a window amid each filler, then 20,000
// random windows of the bytes in `mix`.
template <typename Agree>
void expect_forms_agree(size_t window_size, const Agree& agree, std::initializer_list<char> fillers,
                        const std::string& mix, unsigned seed) {
    for (char filler : fillers)
        for (int value = 0; value < 256; ++value)
            for (size_t at = 0; at < window_size; ++at) {
                std::string window(window_size, filler);
                window[at] = static_cast<char>(value);
                ASSERT_TRUE(agree(window)) << "byte " << value << " at " << at << " amid "
                                           << static_cast<int>(filler);
            }
    std::mt19937 random(seed);
    for (int round = 0; round < 20000; ++round) {
        std::string window(window_size, ' ');
        for (char& c : window)
            c = mix[random() % mix.size()];
        ASSERT_TRUE(agree(window)) << visible(window);
    }
}

} // namespace

// A stretch is told 32 bytes at a time where the processor can, 16 elsewhere: the two
// must agree on every byte value at every place of a stretch and its two lookahead
// bytes, amid each kind of neighbour, and on random mixes of the bytes whose
// neighbours matter (spaces before blanks, full stops of an ellipsis, digits before
// a full stop, the lead bytes of a no-break space and of the object replacement).
TEST(Lexer, WideAndNarrowStretchesAgree) {
    constexpr size_t kWindow = 64 + 2;
    uint64_t unused = 0;
    std::string probe(kWindow, 'a');
    if (!scanner_stretch_start_bits(probe.data(), true, &unused))
        GTEST_SKIP() << "this processor runs only the narrow form";
    const auto agree = [](const std::string& window) {
        uint64_t narrow = 0;
        uint64_t wide = 0;
        scanner_stretch_start_bits(window.data(), false, &narrow);
        scanner_stretch_start_bits(window.data(), true, &wide);
        return narrow == wide;
    };
    const std::string mix = std::string("  ..1234567890\n\r\t\xC2\xA0\xEF\xBF\xBC", 22) +
                            "aZ@,;?`[{~_-:#|" + std::string(1, '\0') + "\x7F\xFF";
    expect_forms_agree(kWindow, agree, {'a', ' ', '.', '7', '\n', '\t', '*', '\xC2', '\xA0', '\x80'},
                       mix, 36);
}

// The same for the classes the scanner tells marks inside words by ("node:fs",
// "built-in"), whose wide form looks a byte's classes up by its two halves: every byte
// value at every place, and random stretches of the bytes near those classes' edges.
TEST(Lexer, WideAndNarrowWordMarkClassesAgree) {
    constexpr size_t kWindow = 64;
    uint64_t unused[8] = {};
    std::string probe(kWindow, 'a');
    if (!scanner_word_mark_bits(probe.data(), true, unused))
        GTEST_SKIP() << "this processor runs only the narrow form";
    const auto agree = [](const std::string& window) {
        uint64_t narrow[8] = {};
        uint64_t wide[8] = {};
        scanner_word_mark_bits(window.data(), false, narrow);
        scanner_word_mark_bits(window.data(), true, wide);
        return std::equal(std::begin(narrow), std::end(narrow), std::begin(wide));
    };
    expect_forms_agree(kWindow, agree, {'a', ' ', '-', '`', '\x80'},
                       "@AZ[`az{09/:;<=>,-.~^_|\x7F\x80\xC0\xFF ", 1216);
}

TEST(Lexer, RangeEndActsAsTextEnd) {
    // The stop position is the end, even with more text behind it.
    const char* text = "# x\nab\n y";
    EXPECT_EQ(lex_range(text, text + 1), "HASH_1'#'");
    EXPECT_EQ(lex_range(text + 4, text + 8), "TEXT'ab' NEWLINE_SPACE'\\n '");
    EXPECT_EQ(lex_range(text, text), "");
}

TEST(Lexer, NeverReadsAtOrPastTheStop) {
    // Every prefix of these inputs is scanned from a heap block of exactly its size
    // (no terminating NUL): the sanitizer reports any read at the stop position.
    const char* inputs[] = {"## Head ##\n",
                            "1. x",
                            "12.",
                            "&#x1F;",
                            "&#12",
                            "&amp",
                            "{{TOC:2-3}}",
                            "{++ ++}",
                            "\\\\(",
                            "\\",
                            "a  \n b",
                            "\n \xC2\xA0",
                            "\xEF\xBF\xBC",
                            "<!--",
                            "-->",
                            ". . .",
                            "\r\n ",
                            "######",
                            "    \t",
                            "\xC2\xA0\xC2\xA0\n",
                            "plain words and then some more of them x",
                            "sixteen letters! and seventeen a",
                            "a sentence that ends with dots. .",
                            "sentence after sentence ends here.."};
    for (const char* input : inputs) {
        const size_t n = strlen(input);
        for (size_t k = 0; k <= n; ++k) {
            auto block = std::make_unique<char[]>(k == 0 ? 1 : k);
            memcpy(block.get(), input, k);
            lex_range(block.get(), block.get() + k);
        }
    }
}

} // namespace
