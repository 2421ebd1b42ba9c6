// SPDX-License-Identifier: MIT
// Random and pathological input for the whole parse: under the sanitizers
// nothing may crash, read out of bounds, leak or recurse without bound.
#include "processor/orvelle.h"
#include "processor/token.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Pieces that mean something to some stage of the parser, plus bytes that are
// not valid UTF-8 and NULs.
const std::vector<std::string> kPieces = {"*",
                                          "_",
                                          "**",
                                          "[",
                                          "]",
                                          "(",
                                          ")",
                                          "<",
                                          ">",
                                          "`",
                                          "``",
                                          "```",
                                          "'",
                                          "\"",
                                          "~",
                                          "^",
                                          "{",
                                          "}",
                                          "{{",
                                          "}}",
                                          "=",
                                          "+",
                                          "-",
                                          "---",
                                          "|",
                                          "#",
                                          "## ",
                                          ":",
                                          "!",
                                          "\\",
                                          "$",
                                          "$$",
                                          " ",
                                          "  ",
                                          "    ",
                                          "\t",
                                          "\n",
                                          "\r",
                                          "\n\n",
                                          "a",
                                          "word",
                                          "1. ",
                                          "- ",
                                          "> ",
                                          "[^",
                                          "[#",
                                          "[?",
                                          "[>",
                                          "![",
                                          "[%",
                                          "{++",
                                          "++}",
                                          "{--",
                                          "--}",
                                          "{~~",
                                          "~>",
                                          "~~}",
                                          "{>>",
                                          "<<}",
                                          "{==",
                                          "==}",
                                          "<!--",
                                          "-->",
                                          "&amp;",
                                          "&x;",
                                          "title: ",
                                          "\\(",
                                          "\\)",
                                          "{=",
                                          std::string(1, '\0'),
                                          "\xC2\xA0",
                                          "\xFF",
                                          "\x80",
                                          "\xE2\x82",
                                          "\xEF\xBF\xBC",
                                          "\xF0\x9F\x98\x80"};

// Text is built from `pieces` draws with replacement, so neighbouring pieces can join into markup
// that is not in the table: "{" and then "++" read as "{++". The count is of pieces, not bytes,
// and 0 gives an empty text. The NUL piece survives because std::string appends by length.
std::string random_text(std::mt19937& rng, size_t pieces) {
    // Both bounds of the distribution are inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
    std::string text;
    for (size_t i = 0; i < pieces; ++i)
        text += kPieces[pick(rng)];
    return text;
}

// Every token's span lies inside the source, so writers never read past it, and
// every chain is linked both ways with its tail on its first token.
void expect_spans_inside(const token* root, size_t size) {
    // A worklist instead of recursion, so that checking a very deep tree cannot itself overflow
    // the stack. Siblings of the root are not visited, only what hangs below it.
    std::vector<const token*> pending{root};
    while (!pending.empty()) {
        const token* t = pending.back();
        pending.pop_back();
        // Must come before the check of the length: with size 5 and start 6, size - start would
        // wrap round to a huge number and let any length pass.
        ASSERT_LE(t->start, size) << token_type_name(t->type);
        // Subtracting keeps the test free of overflow, which start + len would not be. With size 5
        // and start 3 a length of 2 still passes and 3 fails.
        ASSERT_LE(t->len, size - t->start) << token_type_name(t->type) << " at " << t->start;
        const token* prev = nullptr;
        for (const token* c = t->child; c; c = c->next) {
            // `prev` is still null at the first child, so this also demands that a chain's first
            // token has nothing before it.
            ASSERT_EQ(c->prev(), prev) << "broken chain under " << token_type_name(t->type);
            prev = c;
            pending.push_back(c);
        }
        if (t->child) {
            // After the loop `prev` is the last child reached through the next links, and the tail
            // kept on the first child must be that same token.
            ASSERT_EQ(t->child->tail(), prev) << "stale tail under " << token_type_name(t->type);
        }
    }
}

// Parses `text` (NULs included) every way a caller can.
void exercise(const std::string& text, uint64_t extensions, std::mt19937& rng) {
    // Declared before the engine and so destroyed after it. The text goes in with its length,
    // since a C string would end at the first NUL.
    DStringPtr d = make_d_string();
    d_string_append_c_array(d.get(), text.data(), text.size());
    OrvEnginePtr e(orv_engine_create_with_dstring(d.get(), extensions));
    ASSERT_NE(e, nullptr);

    orv_engine_parse_string(e.get());
    ASSERT_NE(e->root, nullptr);
    // Each level a walk enters must be left again, on early exits too; a remainder here means some
    // path raised the counter without lowering it.
    EXPECT_EQ(e->recurse_depth, 0);
    // A fatal failure in there returns from that function alone and this one carries on, which is
    // why the tests ask HasFatalFailure after each call.
    expect_spans_inside(e->root, d->length);

    // The upper bound is text.size() itself, so a part that starts at the very end, with nothing
    // in it, is drawn as well. An offset may also fall inside a multi-byte character or a piece of
    // markup.
    std::uniform_int_distribution<size_t> offset(0, text.size());
    TokenPtr part(orv_engine_parse_substring(e.get(), offset(rng), D_STRING_TO_END));
    ASSERT_NE(part, nullptr);
    // Spans of a part are held against the length of the whole source, not of the part.
    expect_spans_inside(part.get(), d->length);
    part.reset();

    // Starts at zero so that the check below holds even if the call finds no metadata and leaves
    // it alone.
    size_t end = 0;
    orv_engine_has_metadata(e.get(), &end);
    EXPECT_LE(end, d->length);
    // The list of keys belongs to the caller; free accepts a null pointer too.
    free(orv_engine_metadata_keys(e.get()));
    orv_engine_metavalue_for_key(e.get(), "title");
    orv_engine_update_metavalue_for_key(e.get(), "Title", "v");
    // Parses again on an engine that already holds a tree and has just been asked to change its
    // metadata. Nothing is asserted about the result: this step is there for the sanitizers.
    orv_engine_parse_string(e.get());
}

// The seed is fixed, so a failing round comes back on the next run. The offsets in exercise() draw
// from the same generator, so a round run by itself would get another text.
TEST(ParseFuzz, RandomMarkupNeverBreaksTheParser) {
    std::mt19937 rng(20261214);
    const uint64_t extension_sets[] = {0, EXT_COMPATIBILITY, EXT_NOTES | EXT_CRITIC | EXT_SMART,
                                       EXT_SNIPPET | EXT_SMART | EXT_SKIP_METADATA};
    for (int round = 0; round < 1500; ++round) {
        // Lengths cycle from 1 to 120 pieces: round 0 gives 1, round 119 gives 120 and round 120
        // gives 1 again. Each text then goes through all the extension sets.
        const std::string text = random_text(rng, 1 + round % 120);
        for (uint64_t extensions : extension_sets) {
            SCOPED_TRACE(round);
            exercise(text, extensions, rng);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(ParseFuzz, RandomBytesNeverBreakTheParser) {
    std::mt19937 rng(99);
    // Drawn as int and cast below, because the standard does not allow char as the type of this
    // distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 500; ++round) {
        // From 1 to 400 bytes, starting over at round 400.
        std::string text(1 + round % 400, '\0');
        for (char& c : text)
            c = static_cast<char>(byte(rng));
        exercise(text, EXT_NOTES | EXT_CRITIC, rng);
        if (HasFatalFailure()) return;
    }
}

// Long runs of one construct: deep nesting of pairs and blocks must stay within
// bounded recursion.
TEST(ParseFuzz, PathologicalRunsParse) {
    const size_t n = 20000;
    const std::vector<std::string> texts = {
        std::string(n, '['),
        std::string(n, '[') + std::string(n, ']'),
        std::string(n, '*'),
        "x" + std::string(n, '*') + "x",
        std::string(n / 2, '*') + "a" + std::string(n / 2, '*'),
        std::string(n, '_'),
        std::string(n, '`'),
        std::string(n, '('),
        [] {
            // Stars that can open but find no closer, so openers pile up to the end of the text.
            std::string s;
            for (int i = 0; i < 7000; ++i)
                s += "*a ";
            return s;
        }(),
        [] {
            // Runs of one to seven stars sit between nested brackets, so each bracket that closes
            // has unmatched stars inside it.
            std::string s;
            for (int i = 0; i < 3000; ++i)
                s += "[" + std::string(i % 7 + 1, '*');
            return s + std::string(3000, ']');
        }(),
        [] {
            // Substitutions that reach their divider but are never closed.
            std::string s;
            for (int i = 0; i < 4000; ++i)
                s += "{~~a~>";
            return s;
        }(),
        std::string(n, '>') + " x\n",
        [] {
            // 5000 list markers on a single line.
            std::string s;
            for (int i = 0; i < 5000; ++i)
                s += "+ ";
            return s + "x\n";
        }(),
        [] {
            // Each item is indented four spaces more than the one before, up to 996. The text
            // grows with the square of the count: 250 items already make 125500 bytes.
            std::string s;
            for (int i = 0; i < 250; ++i)
                s += std::string(static_cast<size_t>(i) * 4, ' ') + "- x\n";
            return s;
        }(),
    };
    // The texts are fixed here; the generator serves only the offsets of the partial parses.
    std::mt19937 rng(1);
    for (const std::string& text : texts) {
        exercise(text, EXT_NOTES | EXT_CRITIC | EXT_SMART, rng);
        if (HasFatalFailure()) return;
    }
}

} // namespace

namespace {

// Hundreds of thousands of nested pairs: every walk over the tree stops at its
// depth limit or is a loop, so the parse neither overflows the stack nor fails.
TEST(ParseFuzz, DeeplyNestedPairsStayWithinTheStack) {
    const std::string texts[] = {
        std::string(300000, '[') + std::string(300000, ']'),
        std::string(300000, '*') +
            [] {
                // With the run before it this makes 300000 stars followed by 150000 pairs of a
                // letter and a star, 600000 bytes like the first text.
                std::string s;
                for (int i = 0; i < 150000; ++i)
                    s += "a*";
                return s;
            }(),
    };
    for (const std::string& text : texts) {
        // The tree is released at the end of each pass, so freeing it has to cope with the same
        // depth as parsing it.
        TokenPtr root(orv_string_parse(text.c_str(), EXT_NOTES));
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->child, nullptr);
        // Neither text has a line end, so the whole of it must come out as a paragraph however
        // deep its pairs go.
        EXPECT_EQ(root->child->type, BLOCK_PARA);
    }
}

} // namespace
