// SPDX-License-Identifier: MIT
// A settle after an edit parses from a cached block until the new blocks meet the cached
// ones; what it keeps, with the cached blocks after the meeting moved by the edit, must be
// the blocks a whole parse of the new text gives.
#include "textengine/block_settle.h"

#include "processor/orvelle.h"
#include "processor/token.h"
#include "textengine/block_cache.h"
#include "textengine/shadow.h"
#include "textengine/tests/gw_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Outcome = BlockSettle::Outcome;
using Block = std::tuple<unsigned short, uint64_t, uint64_t>; // type, start, length

// The blocks with some length, moved by `by`, from `from` up to (not including) `until`.
void add_blocks(std::vector<Block>& out, const token* from, const token* until = nullptr, int64_t by = 0) {
    for (const token* t = from; t && t != until; t = t->next)
        if (t->len > 0) out.emplace_back(t->type, uint64_t(int64_t(t->start) + by), t->len);
}

std::vector<Block> whole_parse(const std::string& text) {
    GwPtr gw = make_gw(text, 0);
    gw_update_token_map(gw.get(), true);
    std::vector<Block> blocks;
    add_blocks(blocks, gw->token_map);
    return blocks;
}

struct Edited {
    GwPtr before; // holds the cache of the text before the edit
    GwPtr after;
    OrvEnginePtr engine; // over the new text's shadow
    uint64_t editEndNew = 0;
    int64_t delta = 0;
    const token* first = nullptr; // the cached block the settle starts at
};

Edited edit(const std::string& text, size_t at, size_t removed, const std::string& inserted) {
    Edited e;
    e.before = make_gw(text, 0);
    gw_update_token_map(e.before.get(), true);
    std::string now = text;
    now.replace(at, removed, inserted);
    e.after = make_gw(now, 0);
    e.engine.reset(orv_engine_create_with_dstring(gw_nstring(e.after.get()), 0));
    e.editEndNew = at + inserted.size();
    e.delta = int64_t(inserted.size()) - int64_t(removed);
    // The block before the edited one, as the editor starts.
    const token* t = e.before->token_map;
    while (t->next && t->start + t->len < at)
        t = t->next;
    e.first = t->prev() ? t->prev() : t;
    return e;
}

// Paragraphs parted by blank lines, `n` of them.
std::string paragraphs(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "Paragraph " + std::to_string(i) + " with *some* words.\n\n";
    return text;
}

TEST(BlockSettle, KeptBlocksAndTheCachedRestAreTheWholeParse) {
    const std::string plain = paragraphs(40);
    const std::string list = "- one\n- two\n\n" + paragraphs(20);
    struct Case {
        const char* name;
        std::string text;
        size_t at;
        size_t removed;
        std::string inserted;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a character in a paragraph", plain, 30, 0, "x", Outcome::Met},
        {"a paragraph split by a blank line", plain, 30, 0, "\n\n", Outcome::Met},
        {"a blank line taken out joins two paragraphs", plain, 35, 2, "", Outcome::Met},
        {"a list item added", list, 11, 0, "- three\n", Outcome::Met},
        {"a paragraph made a header", plain, 70, 0, "# ", Outcome::Met},
        {"a fence opened near the end", plain, plain.size() - 30, 0, "```\n", Outcome::ReachedEnd},
        {"a fence closed again", plain + "```\ncode\n", plain.size() + 2, 1, "", Outcome::ReachedEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edited e = edit(c.text, c.at, c.removed, c.inserted);
        // Windows shorter than the text, so that a meeting is looked for before its end.
        BlockSettle s =
            gw_settle_after_edit(e.after.get(), e.engine.get(), e.first, e.editEndNew, e.delta, {64, 4096});
        ASSERT_EQ(s.outcome, c.outcome);
        EXPECT_EQ(s.start, e.first->start);
        EXPECT_EQ(s.pendingFrom, UINT64_MAX);
        // The cached blocks before the start, the kept ones, then the cached ones from the
        // meeting on, moved by the edit.
        std::vector<Block> spliced;
        add_blocks(spliced, e.before->token_map, e.first);
        add_blocks(spliced, s.chain.get());
        const token* rest = e.before->token_map;
        while (rest && rest->start < s.oldResume)
            rest = rest->next;
        add_blocks(spliced, rest, nullptr, e.delta);
        std::string now = c.text;
        now.replace(c.at, c.removed, c.inserted);
        EXPECT_EQ(spliced, whole_parse(now));
        if (c.outcome == Outcome::Met) EXPECT_LT(s.styledEnd, now.size() / 2) << "parsed no further than needed";
    }
}

TEST(BlockSettle, AFenceThatReachesPastTheLastWindowIsLeftToTheBackground) {
    const SettleWindows small{64, 256};
    const std::string text = paragraphs(40);
    {
        SCOPED_TRACE("blocks before the fence are kept, the rest waits");
        const size_t at = text.find("Paragraph 20");
        Edited e = edit(text, at, 0, "```\n");
        BlockSettle s = gw_settle_after_edit(e.after.get(), e.engine.get(), e.first, e.editEndNew, e.delta, small);
        ASSERT_EQ(s.outcome, Outcome::Unsettled);
        EXPECT_EQ(s.pendingFrom, s.styledEnd);
        EXPECT_LE(s.styledEnd, at) << "the fence itself is not kept";
        EXPECT_EQ(s.oldResume, UINT64_MAX);
    }
    {
        SCOPED_TRACE("a fence that fills every window from the start");
        Edited e = edit(text, 0, 0, "```\n");
        BlockSettle s = gw_settle_after_edit(e.after.get(), e.engine.get(), e.first, e.editEndNew, e.delta, small);
        ASSERT_EQ(s.outcome, Outcome::OneBlock);
        EXPECT_EQ(s.pendingFrom, s.start);
        EXPECT_GT(s.styledEnd, s.start);
    }
}

TEST(BlockSettle, AMeetingLimitAnswersOnlyWhetherTheyMetByIt) {
    const std::string text = paragraphs(40);
    const size_t at = text.find("Paragraph 5");
    Edited e = edit(text, at, 0, "x");
    const SettleWindows by_next_paragraph{64, 1024, at + 60};
    BlockSettle met = gw_settle_after_edit(e.after.get(), e.engine.get(), e.first, e.editEndNew, e.delta,
                                           by_next_paragraph);
    EXPECT_EQ(met.outcome, Outcome::Met);
    ASSERT_NE(met.chain, nullptr);
    const SettleWindows too_early{64, 1024, at + 5};
    BlockSettle not_met = gw_settle_after_edit(e.after.get(), e.engine.get(), e.first, e.editEndNew, e.delta,
                                               too_early);
    EXPECT_EQ(not_met.outcome, Outcome::NotMet);
    EXPECT_EQ(not_met.chain, nullptr);
}

TEST(BlockSettle, NothingToParseWithFails) {
    Edited e = edit(paragraphs(3), 5, 0, "x");
    EXPECT_EQ(gw_settle_after_edit(e.after.get(), nullptr, e.first, e.editEndNew, e.delta).outcome, Outcome::Failed);
    EXPECT_EQ(gw_settle_after_edit(nullptr, e.engine.get(), e.first, e.editEndNew, e.delta).outcome, Outcome::Failed);
    EXPECT_EQ(gw_settle_after_edit(e.after.get(), e.engine.get(), nullptr, e.editEndNew, e.delta).outcome,
              Outcome::Failed);
}

// The cached block holding `at` (the first that reaches it).
const token* block_at(const _Glyphwork* gw, uint64_t at) {
    const token* t = gw->token_map;
    while (t->next && t->start + t->len < at)
        t = t->next;
    return t;
}

TEST(BlockSettle, EditedBlocksAreKeptWhereTheyEndAsTheCachedOnesDid) {
    struct Case {
        const char* name;
        std::string text;
        size_t at;
        size_t removed;
        std::string inserted;
        int joins;
        Outcome outcome;
    };
    const std::string lists = "Intro\n\n- a\n- b\n\n- c\n\nEnd\n\nMore\n";
    const Case cases[] = {
        {"a character in a paragraph", paragraphs(6), 40, 0, "x", 0, Outcome::Met},
        {"a line end in a paragraph", paragraphs(6), 40, 0, "\n", 0, Outcome::Met},
        // The item typed ends the list where the cached list ended, and the next one after
        // the blank line is joined to it only by reading on.
        {"an item typed into a list", lists, 12, 0, "- new\n", 4, Outcome::Met},
        {"a paragraph made a list item before a list", lists, 0, 0, "- ", 4, Outcome::Met},
        {"joined blocks not allowed", lists, 0, 0, "- ", 0, Outcome::NotMet},
        // Indented lines after a blank line go on with a list item, and are code after a
        // paragraph: the new list ends where the paragraph did, yet is not done there.
        {"a paragraph made a list item before indented lines", "a\n\n    code\n\nb\n", 0, 0, "- ", 4,
         Outcome::Met},
        {"a definition's term typed", "Term\n\n: definition\n\nEnd\n", 0, 0, "x", 4, Outcome::Met},
        {"a list made a paragraph", "- a\n\n    code\n\nb\n", 0, 2, "", 4, Outcome::Met},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edited e = edit(c.text, c.at, c.removed, c.inserted);
        const token* first = block_at(e.before.get(), c.at);
        const token* last = block_at(e.before.get(), c.at + c.removed);
        const uint64_t oldEnd = last->start + last->len;
        BlockSettle s = gw_settle_blocks(e.after.get(), e.engine.get(), e.before->token_map, first->start, oldEnd,
                                         e.delta, c.joins, true);
        ASSERT_EQ(s.outcome, c.outcome);
        if (s.outcome != Outcome::Met) continue;
        EXPECT_GE(s.oldResume, oldEnd);
        EXPECT_EQ(int64_t(s.styledEnd), int64_t(s.oldResume) + e.delta);
        std::vector<Block> spliced;
        add_blocks(spliced, e.before->token_map, first);
        add_blocks(spliced, s.chain.get());
        const token* rest = e.before->token_map;
        while (rest && rest->start < s.oldResume)
            rest = rest->next;
        add_blocks(spliced, rest, nullptr, e.delta);
        std::string now = c.text;
        now.replace(c.at, c.removed, c.inserted);
        EXPECT_EQ(spliced, whole_parse(now));
    }
}

} // namespace
