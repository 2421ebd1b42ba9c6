// SPDX-License-Identifier: MIT
// A whole-text parse hands each line to the block parser as soon as it is typed and
// each top-level block to the inline stages as soon as it is finished. Its trees
// must be exactly those of the three stages run one after the other over the
// whole text: tokenizing, block parsing, inline pairing.
#include "processor/block_hooks.h"
#include "processor/delimiters.h"
#include "processor/orvelle.h"
#include "processor/tests/token_dump.h"
#include "processor/token.h"
#include "processor/tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Every token with its type, span, flags and mate, depth first.
std::string full_dump(const token* root) {
    std::string out;
    std::vector<std::pair<const token*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [t, depth] = pending.back();
        pending.pop_back();
        for (; t; t = t->next) {
            out += std::string(static_cast<size_t>(depth), ' ') + token_type_label(t->type) + " " +
                   std::to_string(t->start) + ":" + std::to_string(t->len) + " " +
                   std::to_string(t->can_open) + std::to_string(t->can_close) +
                   std::to_string(t->unmatched);
            if (t->mate()) out += " mate " + std::to_string(t->mate()->start);
            out += "\n";
            if (t->child) {
                pending.emplace_back(t->next, depth);
                pending.emplace_back(t->child, depth + 1);
                break;
            }
        }
    }
    return out;
}

std::string streamed(const std::string& text, uint64_t extensions) {
    DStringPtr source = make_d_string(text.c_str());
    OrvEnginePtr e(orv_engine_create_with_dstring(source.get(), extensions));
    TokenPtr root(orv_engine_parse_substring(e.get(), 0, text.size()));
    return root ? full_dump(root.get()) : "NULL";
}

std::string in_sweeps(const std::string& text, uint64_t extensions) {
    DStringPtr source = make_d_string(text.c_str());
    OrvEnginePtr e(orv_engine_create_with_dstring(source.get(), extensions));
    StackPtr scratch = make_stack();
    TokenPtr root(orv_tokenize_string(e.get(), 0, text.size(), false));
    orv_parse_token_chain(e.get(), root.get());
    orv_parse_inlines(e.get(), root.get(), scratch.get());
    return root ? full_dump(root.get()) : "NULL";
}

constexpr uint64_t kExtensionSets[] = {0, EXT_NOTES | EXT_SMART, EXT_COMPATIBILITY,
                                       EXT_CRITIC | EXT_NOTES};

TEST(ParseStream, TreesEqualThoseOfTheStagesInTurn) {
    // Metadata holds lines back until its possibility ends; lists, quotes and
    // indented blocks retype their lines while later lines are still unread.
    const char* texts[] = {
        "",
        "title: x\n- a: b\n- c\n\npara *em*",
        "title: x\n> k: v\n# H\n\ntext",
        "title: x\nauthor: y",
        "- k: v\n\nt",
        "---\ntitle: x\n---\n\n- k: v\n",
        "key: value\n    indented: x\n\n* a *b* [c](d)",
        "> a **b\n> c** d\n\n1. x\n2. y\n\n   k: v\n",
        "Term\n: definition *x*\n\n| a | b |\n|---|---|\n| *c* | d |\n",
        "```\ncode *x*\n```\n\n    indented\n\n[^n]: note *y*\n\ntext[^n]",
        "{++ add *x* ++}\n\n{>> c <<} 'quoted' \"double\"\n",
    };
    for (const char* text : texts)
        for (uint64_t ext : kExtensionSets)
            EXPECT_EQ(streamed(text, ext), in_sweeps(text, ext)) << text << " / " << ext;
}

TEST(ParseStream, RandomTextsGiveTheTreesOfTheStagesInTurn) {
    const char* pieces[] = {
        "title: x", "k: v", "- ",        "* ",    "1. ",  "> ",     "    ", "\t",  "# ",  "---",
        "***",      "```",  "| a | b |", "|---|", ": ",   "*",      "_",    "**",  "`",   "[",
        "](",       ")",    "word ",     "text",  "[^n]", "[^n]: ", "<!--", "-->", "{++", "++}",
        "'",        "\"",   "\n",        "\n",    "\n\n", "  \n",   "==",   "~~"};
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const size_t n = rng() % 40;
        for (size_t i = 0; i < n; ++i)
            text += pieces[rng() % std::size(pieces)];
        const uint64_t ext = kExtensionSets[rng() % std::size(kExtensionSets)];
        ASSERT_EQ(streamed(text, ext), in_sweeps(text, ext)) << text << " / " << ext;
    }
}

// A table whose cells hold nothing the inline stages act on is not walked by them
// again; a single token they act on, wherever it stands, has them walk it. (Roles go
// to the tokens of the table's body, not to those of its header rows.)
TEST(ParseStream, TablesOfPlainCellsGiveTheTreesOfTheStagesInTurn) {
    const char* texts[] = {
        "| a | b |\n|---|:-:|\n| c | d |\n| e | f |\n",
        "| a | b |\n|---|---|\n| c | d |\n\n| e | f |\n",
        "| - | b |\n|---|---|\n| c | d |\n",
        "| a | b |\n|---|---|\n| c | - |\n",
        "| a | b |\n|---|---|\n| c | d |\n|---|---|\n| e | f |\n",
        "| a | b |\n|---|---|\n| c | d |\n| e | 'f |\n",
        "| a *b |\n|---|\n| c* d |\n",
        "| a | b |\n|---|---|\n| c | d |\n\n| e | `f` |\n",
        "| [a | b |\n|---|---|\n| c | d] |\n",
        "| a | b |\n| c | d |\n",
        "| a | b |\n|---|---|\n| c | d |\ntext *x*\n",
        "> | a |\n> |---|\n> | - |\n",
        "- | a |\n  |---|\n  | - |\n",
        "| a | b |\n|---|---|\n| c $x$ | d |\n",
        "| a | b |\n|---|---|\n| c {++d++} |\n",
        "| a | b |\n|---|---|\n| c <!-- d --> |\n",
        "| a | b |\n|---|---|\n| ^c^ ~d~ |\n",
        "| a | b |\n|---|---|\n| 1-2 | --x |\n",
        "title: x\n\n| a |\n|---|\n| - |\n",
        "| a | b |\r\n|---|---|\r\n| c | - |\r\n",
        "| a |\n|---|\n| b |",
        "| a |\n|---|\n| b |\n \n| c - |\n",
        "| a |\n|---|\n| b |\n\n| a |\n|---|\n| - |\n",
        "| a |\n|---|\n| - |\n| b |\n",
        "| `a` | b |\n|---|---|\n| c | d |\n",
    };
    for (const char* text : texts)
        for (uint64_t ext : kExtensionSets)
            EXPECT_EQ(streamed(text, ext), in_sweeps(text, ext)) << text << " / " << ext;

    // Tables of plain cells with, now and then, a cell the stages act on.
    const char* lively[] = {"-",  "--", "*",   "_",   "'",   "\"",  "`x`", "[",  "]",
                            "(",  ")",  "$",   "^x^", "~x~", "{++", "++}", "<",  ">",
                            "1-2", ":", "<!--", "-->", "{~~a~>b~~}", "\\(", "\\)"};
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const size_t columns = 1 + rng() % 4;
        const auto row = [&] {
            std::string r;
            for (size_t c = 0; c < columns; ++c)
                r += std::string("| ") + (rng() % 12 == 0 ? lively[rng() % std::size(lively)] : "a") +
                     " ";
            return r + "|\n";
        };
        std::string text = row() + "|" + std::string(3, '-') + "|\n";
        for (size_t r = rng() % 5; r > 0; --r)
            text += rng() % 6 == 0 ? "\n" : row();
        const uint64_t ext = kExtensionSets[rng() % std::size(kExtensionSets)];
        ASSERT_EQ(streamed(text, ext), in_sweeps(text, ext)) << text << " / " << ext;
    }
}

} // namespace
