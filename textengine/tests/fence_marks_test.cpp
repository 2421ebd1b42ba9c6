// SPDX-License-Identifier: MIT
#include "textengine/fence_marks.h"

#include "textengine/block_cache.h"
#include "textengine/replace_batch.h"
#include "textengine/shadow.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Every start of three backticks in the shadow, read from the shadow itself.
std::vector<uint64_t> runs_read(const _Glyphwork* gw) {
    const std::string_view shadow = d_string_view(gw_nstring(gw));
    std::vector<uint64_t> starts;
    for (size_t at = 0; at + 3 <= shadow.size(); ++at)
        if (shadow.substr(at, 3) == "```") starts.push_back(at);
    return starts;
}

std::vector<uint64_t> runs_kept(_Glyphwork* gw) {
    const FenceMarks* marks = gw_fence_marks(gw);
    return marks ? marks->starts : std::vector<uint64_t>{};
}

struct Edit {
    uint64_t location, length; // bytes
    std::string text;
};

TEST(FenceMarks, EditsThatOpenCloseOrTouchARunAndEditsThatDoNot) {
    const std::string fenced = "para\n\n```\ncode\n```\n\nafter\n";
    struct Case {
        const char* name;
        std::string text;
        Edit edit;
    } cases[] = {
        {"the third backtick typed", "x\n``\ncode\n", {4, 0, "`"}},
        {"a closing fence's backtick deleted", fenced, {16, 1, ""}},
        {"a letter typed inside a run", fenced, {7, 0, "z"}},
        {"a fourth backtick before a run", fenced, {6, 0, "`"}},
        {"two halves joined", "a``b`c\n", {3, 1, ""}},
        {"a run typed whole", "abc\n", {1, 1, "```"}},
        {"a fence line replaced by text", fenced, {6, 4, "text\n"}},
        {"a paragraph changed before the fences", fenced, {0, 4, "PARAGRAPH"}},
        {"a paragraph changed after them", fenced, {21, 5, "x"}},
        {"an edit just after a run", fenced, {9, 0, "js"}},
        {"an edit just before a run", fenced, {5, 0, "\n"}},
        {"wide characters before a run",
         "\xC3\xA9\xF0\x9F\x98\x80 ``` x\n",
         {0, 2, "\xE2\x82\xAC\xE2\x82\xAC"}},
        {"everything deleted", fenced, {0, fenced.size(), ""}},
        {"an empty text filled", "", {0, 0, "```\n```"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(c.text, GLYPH_UNDO);
        EXPECT_EQ(runs_kept(gw.get()), runs_read(gw.get()));
        gw_replace(gw.get(), c.edit.location, c.edit.length, c.edit.text.data(),
                   c.edit.text.size());
        EXPECT_EQ(runs_kept(gw.get()), runs_read(gw.get()));
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(runs_kept(gw.get()), runs_read(gw.get()));
    }
}

TEST(FenceMarks, EditsSplicedTogetherInABatch) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Edit> edits; // in text order, made last to first
    } cases[] = {
        // Three edits side by side make one run, and the run beside them grows.
        {"a run made of three edits", "abc```\n", {{0, 1, "`"}, {1, 1, "`"}, {2, 1, "`"}}},
        {"runs broken and made far apart",
         "```a\nb\n``` ``\n```\n",
         {{1, 0, "x"}, {5, 1, "```"}, {11, 0, "`"}, {15, 3, ""}}},
        {"edits two units apart",
         "`a`b`c`d`e`f`g`h`\n",
         {{1, 1, "`"},
          {3, 1, "`"},
          {5, 1, "`"},
          {7, 1, "`"},
          {9, 1, "`"},
          {11, 1, "`"},
          {13, 1, "`"},
          {15, 1, "`"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(c.text, 0);
        runs_kept(gw.get());
        {
            ReplaceBatch batch(gw.get(), 100); // as many as a long command
            for (auto e = c.edits.rbegin(); e != c.edits.rend(); ++e)
                gw_replace(gw.get(), e->location, e->length, e->text.data(), e->text.size());
        }
        EXPECT_EQ(runs_kept(gw.get()), runs_read(gw.get())) << gw_text(gw.get());
    }
}

TEST(FenceMarks, TheShadowMadeAgainIsReadAgain) {
    GwPtr gw = make_gw("a\n```\n", 0);
    runs_kept(gw.get());
    gw_set_options(gw.get(), gw->options & ~GLYPH_UTF16_SHADOW);
    gw_replace(gw.get(), 0, 1, "```", 3); // the shadow is not kept meanwhile
    gw_set_options(gw.get(), gw->options | GLYPH_UTF16_SHADOW);
    EXPECT_EQ(runs_kept(gw.get()), runs_read(gw.get()));
}

// Random edits of a text of backticks, letters, line ends and wide characters, alone and in
// batches, undone now and then: the kept runs are those of the shadow after every step.
TEST(FenceMarks, RandomEditsKeepTheRunsOfTheShadow) {
    const char* const pieces[] = {"`", "``", "```", "a", "\n", "\xC3\xA9", "\xF0\x9F\x98\x80", ""};
    std::mt19937 random(26);
    auto piece = [&] {
        std::string s;
        for (int n = int(random() % 4); n-- > 0;)
            s += pieces[random() % std::size(pieces)];
        return s;
    };
    GwPtr gw = make_gw("``a```\n``` x\n", GLYPH_UNDO);
    runs_kept(gw.get());
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const std::string text = gw_text(gw.get());
        // Edits at character boundaries, last to first, as a command makes them.
        std::vector<uint64_t> cuts;
        for (uint64_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                cuts.push_back(i);
        const int count = random() % 3 == 0 ? 8 + int(random() % 8) : 1;
        std::vector<Edit> edits;
        uint64_t from = 0;
        for (int i = 0; i < count && from < cuts.size(); ++i) {
            const size_t a = from + random() % std::min<size_t>(4, cuts.size() - from);
            const size_t b = std::min(cuts.size() - 1, a + random() % 3);
            edits.push_back({cuts[a], cuts[b] - cuts[a], piece()});
            from = b + 1;
        }
        if (random() % 7 == 0) {
            gw_undo(gw.get());
        } else {
            ReplaceBatch batch(gw.get(), edits.size());
            for (auto e = edits.rbegin(); e != edits.rend(); ++e)
                gw_replace(gw.get(), e->location, e->length, e->text.data(), e->text.size());
        }
        ASSERT_EQ(runs_kept(gw.get()), runs_read(gw.get())) << gw_text(gw.get());
    }
}

// The question the highlighter asks gets the answer the shadow's text gives, for every
// stretch of a text with runs at its start, in its middle, overlapping, and at its end.
TEST(FenceMarks, AStretchHoldsARunExactlyWhenItsTextDoes) {
    const std::string text = "```a\n````b``\n`` ```";
    GwPtr read = make_gw(text, 0);
    GwPtr kept = make_gw(text, 0);
    ASSERT_NE(gw_fence_marks(kept.get()), nullptr);
    for (uint64_t location = 0; location <= text.size() + 1; ++location)
        for (uint64_t length = 0; length <= text.size() + 2; ++length)
            EXPECT_EQ(adjust_char_range_for_edge_cases(kept.get(), location, length),
                      adjust_char_range_for_edge_cases(read.get(), location, length))
                << location << "," << length;
}

} // namespace
