// SPDX-License-Identifier: MIT
// The parse's troubles reach the engine's owner through the engine's sink, never the
// process's standard error, which belongs to the program the library serves. No note
// reaches these paths (the grammar takes any first line, and line typing makes neither
// a definition of a variable nor a definition block of another kind), so each is
// driven here directly.
#include "processor/engine_state.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/tests/engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The block parser's entry points, made by the parser generator (block_hooks.cpp
// declares them too).
size_t ParseRecordSize();
void ParseInit(void* parser);
void ParseFinalize(void* parser);
void Parse(void* parser, int symbol, token* line, orv_engine* engine);

namespace {

// A hand-made engine whose messages are kept.
struct HeardEngine : HandEngine {
    std::string heard;
    explicit HeardEngine(std::string text) : HandEngine(std::move(text)) {
        state.errors.report = [](void* into, const char* message) {
            *static_cast<std::string*>(into) += message;
        };
        state.errors.context = &heard;
    }
};

TEST(ParseMessages, ABlockParseWithoutLinesIsReportedToTheSink) {
    HeardEngine h("");
    std::vector<std::max_align_t> record(ParseRecordSize() / sizeof(std::max_align_t) + 1);
    ParseInit(record.data());
    h.e.root = token_new(DOCUMENT, 0, 0); // left from before: a failed parse clears it
    TokenPtr before(h.e.root);
    testing::internal::CaptureStderr();
    Parse(record.data(), 0, nullptr, &h.e);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ParseFinalize(record.data());
    EXPECT_EQ(h.heard, "Parser failed to successfully parse.\n");
    EXPECT_EQ(h.e.root, nullptr);
}

TEST(ParseMessages, ADefinitionBlockOfAnotherKindDefinesNothingQuietly) {
    HeardEngine h("a line\n");
    token* para = h.tok(BLOCK_PARA, "a line\n", {h.tok(TEXT, "a line"), h.tok(NEWLINE, "\n")});
    h.blocks({para});
    stack_push(h.e.definition_stack, para);
    testing::internal::CaptureStderr();
    process_definition_stack(&h.e);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(h.heard, "");
    for (stack* s : {h.e.abbreviation_stack, h.e.citation_stack, h.e.footnote_stack,
                     h.e.glossary_stack, h.e.link_stack})
        EXPECT_EQ(s->size, 0u);
}

TEST(ParseMessages, AVariablesDefinitionIsTakenQuietly) {
    HeardEngine h("[%v]: x\n");
    token* label = h.pair(PAIR_BRACKET_VARIABLE, 0, 4, BRACKET_VARIABLE_LEFT, 2, BRACKET_RIGHT, 1);
    token* chain = label;
    token_chain_append(chain, h.tok(COLON, ":"));
    token_chain_append(chain, h.tok(TEXT, " x"));
    TokenPtr owned(chain);
    token* cursor = chain;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(definition_extract(&h.e, &cursor));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(h.heard, "");
    EXPECT_EQ(h.e.link_stack->size, 0u);
}

} // namespace
