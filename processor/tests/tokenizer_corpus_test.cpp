// SPDX-License-Identifier: MIT
// Tokenizes real notes and random bytes and checks the shape of every tree: the
// lines tile the text, every token lies inside its line in order, every type is a
// known code. Run under the sanitizers, this also guards against reads past the text.
#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/token.h"
#include "processor/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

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

} // namespace
