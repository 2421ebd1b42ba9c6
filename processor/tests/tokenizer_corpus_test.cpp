// SPDX-License-Identifier: MIT
// Tokenizes real notes and random bytes and checks the shape of every tree: the
// lines tile the text, every token lies inside its line in order, every type is a
// known code. Run under the sanitizers, this also guards against reads past the text.
#include "processor/file.h"
#include "processor/lexer.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "processor/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

void check_tree(const DString* source, uint64_t extensions, const std::string& name) {
    orv_engine e{};
    e.source = const_cast<DString*>(source);
    e.extensions = extensions;
    TokenPtr root(orv_tokenize_string(&e, 0, source->length, false));
    ASSERT_TRUE(root) << name;
    EXPECT_EQ(root->type, DOCUMENT);
    EXPECT_EQ(root->start, 0u);
    EXPECT_EQ(root->len, source->length) << name;
    uint64_t expected_start = 0;
    for (const token* line = root->child; line; line = line->next) {
        ASSERT_EQ(line->start, expected_start) << name;
        ASSERT_TRUE(token_type_name(line->type)) << name;
        ASSERT_TRUE(line->type >= LINE_HR && line->type <= LINE_RESERVED) << name;
        expected_start = line->start + line->len;
        uint64_t child_from = line->start;
        for (const token* t = line->child; t; t = t->next) {
            ASSERT_TRUE(token_type_name(t->type)) << name << " @" << t->start;
            ASSERT_GE(t->start, child_from) << name << " @" << t->start;
            ASSERT_LE(t->start, expected_start) << name << " @" << t->start;
            ASSERT_LE(t->len, expected_start - t->start) << name << " @" << t->start;
            ASSERT_EQ(t->child, nullptr);
            child_from = t->start + t->len;
        }
    }
    EXPECT_EQ(expected_start, source->length) << name;
}

TEST(TokenizerCorpus, EveryNoteGivesAWellFormedTree) {
    int files = 0;
    for (const auto& path : test_notes()) {
        DStringPtr text(scan_file(path.c_str()));
        ASSERT_TRUE(text) << path;
        check_tree(text.get(), EXT_NOTES, path.filename());
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST(TokenizerCorpus, RandomBytesGiveWellFormedTrees) {
    // Bytes weighted towards the dialect's markers, blanks and line ends.
    const std::string alphabet = "#*-_+=|`:>[]()<{}!&;x1. \t\n\r\\~^$%\"'\xC2\xA0\xEF\xBF\xBC\x80";
    std::mt19937 rng(20261214);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(rng() % 64, ' ');
        for (char& c : bytes)
            c = alphabet[rng() % alphabet.size()];
        DStringPtr text = make_d_string(bytes.c_str());
        for (uint64_t ext : {uint64_t{0}, uint64_t{EXT_COMPATIBILITY}, uint64_t{EXT_NOTES}})
            check_tree(text.get(), ext, bytes);
    }
}

// A token as (start, length, type).
using Span = std::tuple<uint32_t, uint32_t, int>;

// What the tokenizer should make of `text` up to `stop`: the scanner's tokens,
// the text between them, and a line end that took a space along cut in two.
std::vector<Span> scanned(const std::string& text, size_t stop) {
    const char* begin = text.c_str();
    Scanner s{begin, begin};
    std::vector<Span> spans;
    const char* text_from = s.cur;
    const auto add = [&](const char* from, const char* to, int type) {
        spans.emplace_back(from - begin, to - from, type);
    };
    while (int type = scan(&s, begin + stop)) {
        if (s.start > text_from) add(text_from, s.start, TEXT);
        text_from = s.cur;
        if (type == NEWLINE_SPACE || type == LINEBREAK_SPACE) {
            add(s.start, s.cur - 1, type == NEWLINE_SPACE ? NEWLINE : LINEBREAK);
            add(s.cur - 1, s.cur, NON_INDENT_SPACE);
        } else {
            add(s.start, s.cur, type);
        }
    }
    if (begin + stop > text_from) add(text_from, begin + stop, TEXT);
    return spans;
}

// Tokens from the heap one by one, and from an arena's slots, which a row's cells take
// two at a time and a run of blanks one at a time: the scanner's, and linked both ways.
void expect_scanners_tokens(const DString* source, const std::string& text, size_t stop,
                            const std::string& what) {
    for (const bool in_arena : {false, true}) {
        std::unique_ptr<token_arena> arena = token_arena::for_tree();
        orv_engine e{};
        e.source = const_cast<DString*>(source);
        e.tokens = in_arena ? arena.get() : nullptr;
        TokenPtr root(orv_tokenize_string(&e, 0, stop, false));
        ASSERT_TRUE(root);
        std::vector<Span> made;
        for (const token* line = root->child; line; line = line->next)
            for (const token* t = line->child; t; t = t->next) {
                made.emplace_back(t->start, t->len, t->type);
                ASSERT_EQ(t->prev() ? t->prev()->next : line->child, t)
                    << what << " to " << stop;
            }
        EXPECT_EQ(made, scanned(text, stop)) << what << " to " << stop << " in arena " << in_arena;
    }
}

// A line's bars and the cells between them are measured by the tokenizer itself, not
// by the scanner: its tokens must still be the scanner's, wherever the range ends.
TEST(TokenizerCorpus, RowsOfBarsGiveTheScannersTokens) {
    const char* rows[] = {
        "|x|y|\n|-|-|\n|1|2|",
        "| a | b |\r\n|:-|-:|\r\n| c | d |",
        "a||b|||c\n|`x|y`|*z*|\\||",
        "| x  |y\t|  \n|\xC2\xA0|\xC2\xA0 |... |1. |. . .|",
        "|[a](b)|<c>|&amp;|{++x++}|\n||||\n|",
        "|ab|cd|ef|gh|ij|kl|mn|op|qr|st|uv|wx|yz|AB|CD|EF|GH|IJ|KL|MN|OP|QR|ST|UV|WX|YZ|",
    };
    for (const char* row : rows)
        for (size_t before = 0; before <= 64; ++before) {
            // Plain text before the row puts it at every place of a stretch of bytes told
            // at once; the range ends at every byte of the row, and past it where the
            // stop is far.
            const std::string text = std::string(before, 'a') + row + std::string(80, 'b');
            DStringPtr source = make_d_string(text.c_str());
            for (size_t stop = before; stop <= text.size();
                 stop = stop < before + strlen(row) ? stop + 1 : text.size() + 1)
                expect_scanners_tokens(source.get(), text, stop,
                                       std::string(row) + " after " + std::to_string(before));
        }
}

// Inside a long run of blanks the tokenizer makes the tokens itself as well, up to the
// run's last bytes: runs of spaces, no-break spaces and both mixed, shorter and longer
// than what the scanner is shown of one, ended by text, a tab, a line end or the range.
TEST(TokenizerCorpus, RunsOfBlanksGiveTheScannersTokens) {
    const std::string nbsp = "\xC2\xA0";
    const std::string units[] = {" ", nbsp, " " + nbsp, nbsp + nbsp + " ", "  " + nbsp,
                                 "   " + nbsp + " "};
    const char* ends[] = {"b", "\tb", "\nb", " \nb", "\r\n  b", ""};
    for (const std::string& unit : units)
        for (const size_t units_in_run : {1, 3, 9, 40})
            for (const char* end : ends)
                for (const size_t lead : {1, 61}) {
                    std::string run;
                    for (size_t i = 0; i < units_in_run; ++i)
                        run += unit;
                    const std::string text = std::string(lead, 'a') + run + end;
                    DStringPtr source = make_d_string(text.c_str());
                    for (size_t stop = lead; stop <= text.size(); ++stop)
                        expect_scanners_tokens(source.get(), text, stop,
                                               "'" + run + end + "' after " +
                                                   std::to_string(lead));
                }
}

// A row of more cells than a slab of the arena has slots: its cells are made two slots
// at a time right up to each slab's end, an odd slot or none left over, and never past it.
TEST(TokenizerCorpus, LongRowsFillTheArenasSlabsToTheirEnds) {
    for (size_t lead = 0; lead < 4; ++lead) {
        std::string text = std::string(lead, 'a');
        for (int i = 0; i < 3000; ++i)
            text += i % 7 ? "|x" : "||yz";
        text += "|\n";
        DStringPtr source = make_d_string(text.c_str());
        std::unique_ptr<token_arena> arena = token_arena::for_tree();
        orv_engine e{};
        e.source = source.get();
        e.tokens = arena.get();
        TokenPtr root(orv_tokenize_string(&e, 0, text.size(), false));
        ASSERT_TRUE(root);
        std::vector<Span> made;
        for (const token* line = root->child; line; line = line->next)
            for (const token* t = line->child; t; t = t->next) {
                made.emplace_back(t->start, t->len, t->type);
                ASSERT_EQ(token_arena::of(t), arena.get()) << lead << " @" << t->start;
            }
        EXPECT_EQ(made, scanned(text, text.size())) << lead;
    }
}

} // namespace
