// SPDX-License-Identifier: MIT
// Pathological notes: every shape that makes a naive Markdown converter quadratic or
// explosive (deep nesting of each bracket and quote kind, long delimiter runs, many
// definitions and their uses, huge tables, deep lists), each made at any size. The
// tests bound what each one writes in every format; the benchmarks measure how the
// time grows with the size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pathological {

// `unit` repeated until the text reaches `bytes`, after `start`.
inline std::string repeat_to(size_t bytes, std::string_view unit, std::string start = {}) {
    start.reserve(bytes + unit.size());
    while (start.size() < bytes)
        start += unit;
    return start;
}

// `open` nested as deep as `bytes` allows around a short word, then closed.
inline std::string nested(size_t bytes, std::string_view open, std::string_view close) {
    const size_t depth = bytes / (open.size() + close.size());
    std::string s = repeat_to(depth * open.size(), open);
    s += "a";
    s += repeat_to(depth * close.size(), close);
    return s + "\n";
}

// Distinct numbered lines (definitions, rows) until the text reaches `bytes`.
template <class Line> std::string numbered(size_t bytes, Line line, std::string start = {}) {
    for (size_t i = 0; start.size() < bytes; ++i)
        start += line(i);
    return start;
}

// Distinct definitions, all used once before them: `use(i)` and `define(i)` make the
// i-th use and definition.
template <class Use, class Define>
std::string uses_then_definitions(size_t bytes, Use use, Define define) {
    std::string uses, definitions;
    for (size_t i = 0; uses.size() + definitions.size() < bytes; ++i) {
        const std::string k = std::to_string(i);
        uses += use(k);
        definitions += define(k);
    }
    return uses + "\n\n" + definitions;
}

struct Shape {
    const char* name;
    std::string (*make)(size_t bytes);
};

// The table of shapes. Each name is a stable identifier for tests and benchmarks.
inline constexpr Shape kShapes[] = {
    // Deep nesting of every bracket and quote kind.
    {"nested_brackets", [](size_t n) { return nested(n, "[", "]"); }},
    {"nested_links", [](size_t n) { return nested(n, "[a](", ")"); }},
    {"nested_images", [](size_t n) { return nested(n, "![", "](u)"); }},
    {"nested_parentheses", [](size_t n) { return nested(n, "(", ")"); }},
    {"nested_braces", [](size_t n) { return nested(n, "{", "}"); }},
    {"nested_angles", [](size_t n) { return nested(n, "<", ">"); }},
    {"nested_emphasis", [](size_t n) { return nested(n, "*a ", " a*"); }},
    {"nested_strong", [](size_t n) { return nested(n, "**a ", " a**"); }},
    {"nested_underscores", [](size_t n) { return nested(n, "_a ", " a_"); }},
    {"nested_double_quotes", [](size_t n) { return nested(n, "\"a ", " a\""); }},
    {"nested_single_quotes", [](size_t n) { return nested(n, "'a ", " a'"); }},
    {"nested_critic", [](size_t n) { return nested(n, "{++", "++}"); }},
    {"nested_footnotes", [](size_t n) { return nested(n, "[^", "]"); }},
    {"nested_math", [](size_t n) { return nested(n, "$$", "$$"); }},
    {"nested_block_quotes", [](size_t n) { return repeat_to(n, ">") + " a\n"; }},
    {"nested_html", [](size_t n) { return nested(n, "<div>\n", "</div>\n"); }},
    {"unclosed_brackets", [](size_t n) { return repeat_to(n, "[a "); }},
    {"unclosed_links", [](size_t n) { return repeat_to(n, "[a]("); }},
    {"unclosed_images", [](size_t n) { return repeat_to(n, "![a"); }},
    {"unclosed_references", [](size_t n) { return repeat_to(n, "[^a "); }},
    // Long delimiter runs, alone and mixed.
    {"star_run", [](size_t n) { return repeat_to(n, "*") + "\n"; }},
    {"underscore_run", [](size_t n) { return repeat_to(n, "_") + "\n"; }},
    {"backtick_run", [](size_t n) { return repeat_to(n, "`") + "\n"; }},
    {"tilde_run", [](size_t n) { return repeat_to(n, "~") + "\n"; }},
    {"backtick_openers", [](size_t n) {
         return numbered(n, [](size_t i) { return std::string(i % 64 + 1, '`') + "a "; });
     }},
    {"alternating_stars", [](size_t n) { return repeat_to(n, "a**b*c***") + "\n"; }},
    {"mixed_delimiters", [](size_t n) { return repeat_to(n, "*_~=+-^`") + "\n"; }},
    {"opener_closer_pairs", [](size_t n) { return repeat_to(n, "*a_ ") + "\n"; }},
    // Many definitions and their uses.
    {"many_link_references",
     [](size_t n) {
         return uses_then_definitions(
             n, [](const std::string& k) { return "[t" + k + "] "; },
             [](const std::string& k) { return "[t" + k + "]: http://example.com/" + k + "\n"; });
     }},
    {"many_abbreviations",
     [](size_t n) {
         return uses_then_definitions(
             n, [](const std::string& k) { return "AB" + k + " "; },
             [](const std::string& k) { return "[>AB" + k + "]: value " + k + "\n"; });
     }},
    {"many_glossary_terms",
     [](size_t n) {
         return uses_then_definitions(
             n, [](const std::string& k) { return "[?t" + k + "] "; },
             [](const std::string& k) { return "[?t" + k + "]: value " + k + "\n"; });
     }},
    {"many_footnotes",
     [](size_t n) {
         return numbered(n, [](size_t i) {
             const std::string k = std::to_string(i);
             return "a[^" + k + "]\n\n[^" + k + "]: note " + k + "\n\n";
         });
     }},
    // Huge tables, deep lists.
    {"tall_table",
     [](size_t n) {
         return numbered(n, [](size_t i) { return "| " + std::to_string(i) + " | *b* | c |\n"; },
                         "| a | b | c |\n|:--|:-:|--:|\n");
     }},
    {"wide_table",
     [](size_t n) {
         const std::string row = repeat_to(2000, "|x") + "|\n";
         return repeat_to(n, row, row + repeat_to(2000, "|-") + "|\n");
     }},
    {"deep_list_markers", [](size_t n) { return repeat_to(n, "- ") + "a\n"; }},
    {"deep_indented_lists",
     [](size_t n) { return numbered(n, [](size_t i) { return std::string(2 * i, ' ') + "- a\n"; }); }},
    {"deep_ordered_lists", [](size_t n) { return repeat_to(n, "1. ") + "a\n"; }},
    {"many_headers",
     [](size_t n) {
         return numbered(n, [](size_t i) {
             return std::string(i % 6 + 1, '#') + " H" + std::to_string(i) + "\n{{TOC}}\n";
         });
     }},
};

} // namespace pathological
