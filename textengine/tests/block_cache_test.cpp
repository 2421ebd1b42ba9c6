// SPDX-License-Identifier: MIT
#include "textengine/block_cache.h"

#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "textengine/tests/gw_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr range kEverything{0, UINT64_MAX};

// A chain of blocks laid end to end.
token* chain_of(const std::vector<std::pair<unsigned short, uint64_t>>& blocks) {
    token* head = nullptr;
    uint64_t at = 0;
    for (auto [type, length] : blocks) {
        token* t = token_new(type, at, length);
        if (head)
            token_chain_append(head, t);
        else
            head = t;
        at += length;
    }
    return head;
}

TEST(BlockCache, NoCacheOrEditBeforeItMeansEverything) {
    GwPtr gw = make_gw("abc\n\ndef\n", 0);
    EXPECT_TRUE(same_range(orv_highlight_range_for_edit_range(gw.get(), 1, 0, 1), kEverything));
    EXPECT_TRUE(same_range(orv_highlight_range_for_edit_range(nullptr, 1, 0, 1), kEverything));
    gw_store_token_map(gw.get(), chain_of({{BLOCK_PARA, 4}, {BLOCK_EMPTY, 1}}), 2);
    EXPECT_TRUE(same_range(orv_highlight_range_for_edit_range(gw.get(), 1, 0, 1), kEverything));
}

TEST(BlockCache, LookupWalksFromTheCursorBothWays) {
    GwPtr gw = make_gw("", 0);
    token* chain = chain_of(
        {{BLOCK_PARA, 4}, {BLOCK_EMPTY, 1}, {BLOCK_PARA, 4}, {BLOCK_EMPTY, 1}, {BLOCK_PARA, 4}});
    gw_store_token_map(gw.get(), chain, 0);
    token* third = chain->next->next;
    token* fifth = third->next->next;
    token* first = nullptr;
    token* last = nullptr;
    gw_token_map_range(gw.get(), 11, 1, &first, &last);
    EXPECT_EQ(first, fifth);
    EXPECT_EQ(last, fifth);
    gw->token_map_cursor = fifth;
    gw_token_map_range(gw.get(), 6, 0, &first, &last); // walks back
    EXPECT_EQ(first, third);
    EXPECT_EQ(last, third);
    gw_token_map_range(gw.get(), 5, 4, &first, &last); // ends where the block ends
    EXPECT_EQ(last, third->next);
    gw_token_map_range(gw.get(), 2, 6, &first, &last); // reaches into a later block
    EXPECT_EQ(first, chain);
    EXPECT_EQ(last, third->next);
    gw_token_map_range(gw.get(), 2, 40, &first, &last); // past every block
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
    // Far before the cursor the search starts at the first block, and must find the block
    // the walk back finds: at a boundary, the one that starts there.
    struct Near {
        uint64_t location;
        token* first;
    } nearStart[] = {{0, chain}, {1, chain}, {4, chain->next}, {5, third}};
    for (const Near& n : nearStart) {
        SCOPED_TRACE(n.location);
        gw->token_map_cursor = fifth;
        gw_token_map_range(gw.get(), n.location, 0, &first, &last);
        EXPECT_EQ(first, n.first);
        EXPECT_EQ(last, n.first);
    }
}

TEST(BlockCache, StoreAndDisconnectHandOwnership) {
    GwPtr gw = make_gw("", 0);
    gw_store_token_map(gw.get(), chain_of({{BLOCK_PARA, 4}}), 0);
    gw_store_token_map(gw.get(), chain_of({{BLOCK_PARA, 2}}), 0); // the old chain is freed
    EXPECT_EQ(gw->token_map->len, 2u);
    gw_store_token_map(gw.get(), gw->token_map, 0); // storing the same chain keeps it
    token* taken = gw_disconnect_token_map(gw.get());
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(gw->token_map_valid);
    EXPECT_EQ(gw_disconnect_token_map(gw.get()), nullptr);
    token_tree_free(taken);
    gw_store_token_map(gw.get(), chain_of({{BLOCK_PARA, 2}}), 0); // freed by gw_free
}

// Real parses of the shadow: the edit is made, then the range to highlight again is asked
// for with the replaced range in the old text, as the highlighter does.
TEST(BlockCache, RangeToHighlightAfterAnEdit) {
    struct Case {
        const char* name;
        std::string text;
        uint64_t location, length; // UTF-16 units of the old text
        std::string inserted;
        range expected;
    } cases[] = {
        // The last paragraph "def\n" (5,4), grown by the typed unit.
        {"typing in a paragraph", "abc\n\ndef\n", 6, 0, "x", {5, 5}},
        // The code block (19,9) after the blank line is parsed again with the paragraph.
        {"paragraph before code", "para one\nline two\n\n    code\n\nafter\n", 2, 0, "x", {0, 29}},
        // "def\n" deleted: from "abc" before it to "ghi" after it, in the new text.
        {"deleting a block", "abc\n\ndef\n\nghi\n", 5, 4, "", {0, 10}},
        {"fence in the range", "x\n```\ncode\n```\n", 7, 0, "y", kEverything},
        // The blank lines at the end of the list are not part of it.
        {"list with trailing blank lines", "para\n\n- a\n- b\n\n\n", 13, 0, "c", {6, 9}},
        // Off the blank line after " ==" and back over that line led by a space, which
        // parsed from its own start reads as text, to the paragraph before it.
        {"after a blank line under a line led by a space", "Text\n\n ==\n\n", 11, 0, "x", {0, 12}},
        // The quote's marker line makes no block; the quote takes the paragraph in.
        {"a definition after a quote's marker line", ">    code\n>\n[ref]: /url\n", 12, 0, "x", {0, 25}},
        // Offsets are UTF-16 units: "cd" starts at unit 8 but at byte 10.
        {"units of the shadow",
         "\xC3\xA9\xF0\x9F\x98\x80 ab\n\ncd\n",
         9,
         0,
         "\xE2\x82\xAC",
         {8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(c.text, 0);
        gw_update_token_map(gw.get(), true);
        ASSERT_TRUE(gw->token_map_valid);
        range bytes{};
        gw_byte_range_from_char_range(gw.get(), c.location, c.length, &bytes);
        gw_replace(gw.get(), bytes.location, bytes.length, c.inserted.data(), c.inserted.size());
        uint64_t units = utf8_utf16width(c.inserted.data(), c.inserted.size());
        range again = orv_highlight_range_for_edit_range(gw.get(), c.location, c.length, units);
        EXPECT_TRUE(same_range(again, c.expected)) << again.location << "," << again.length;
    }
}

// Where a re-style that would start at a cached block starts: a fence's re-style asks
// for the block before the edited one.
TEST(BlockCache, RestyleStartReadsTheFirstLinesAsAWholeParse) {
    struct Case {
        const char* name;
        std::string text;
        uint64_t block;    // the start of the block asked about
        uint64_t expected; // the start of the block the re-style starts at
    } cases[] = {
        {"a paragraph after a blank line", "Text\n\nMore\n\nLast\n", 6, 6},
        {"a blank line under a line led by a space", "Text\n\n ==\n\nMore\n", 10, 0},
        {"metadata under dashes and a title", "---\n# Title\nauthor: Me\n---\n\nText\n\nMore\n", 27, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(c.text, 0);
        gw_update_token_map(gw.get(), true);
        token* block = gw->token_map;
        while (block && block->start != c.block)
            block = block->next;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(gw_restyle_start(gw.get(), block)->start, c.expected);
        EXPECT_EQ(gw_restyle_start(nullptr, block), block);
    }
}

TEST(BlockCache, CacheStartingAfterTheEditMeansEverything) {
    GwPtr gw = make_gw("abc\n\ndef\n\nghi\n", 0);
    gw_update_token_map(gw.get(), true);
    EXPECT_EQ(gw->token_map_start, 0u);
    token* chain = gw_disconnect_token_map(gw.get());
    gw_store_token_map(gw.get(), chain, 5); // as if parsed from offset 5 on
    EXPECT_TRUE(same_range(orv_highlight_range_for_edit_range(gw.get(), 2, 0, 1), kEverything));
    EXPECT_FALSE(same_range(orv_highlight_range_for_edit_range(gw.get(), 6, 0, 1), kEverything));
    EXPECT_EQ(gw->token_map_cursor->start, 5u); // the next lookup starts from this block
}

TEST(BlockCache, UpdateFromTheUtf8Text) {
    GwPtr gw = make_gw("\xC3\xA9\n\nb\n", 0);
    gw_update_token_map(gw.get(), false);
    ASSERT_NE(gw->token_map, nullptr);
    EXPECT_EQ(gw->token_map->len, 3u); // bytes, not units
    gw_update_token_map(nullptr, true);
}

TEST(BlockCache, FenceTest) {
    GwPtr gw = make_gw("ab\n```\ncode", 0);
    EXPECT_TRUE(adjust_char_range_for_edge_cases(gw.get(), 0, 4)); // starts inside
    EXPECT_TRUE(adjust_char_range_for_edge_cases(gw.get(), 3, 3));
    EXPECT_FALSE(adjust_char_range_for_edge_cases(gw.get(), 4, 5)); // only two from here
    EXPECT_FALSE(adjust_char_range_for_edge_cases(gw.get(), 0, 3));
    EXPECT_FALSE(adjust_char_range_for_edge_cases(gw.get(), 3, 2)); // under three
    EXPECT_FALSE(adjust_char_range_for_edge_cases(gw.get(), 90, 5));
}

// A long note with notes, links and a long list: a parse the cache takes into an arena
// of its own.
std::string long_note() {
    std::string note = "Text with a note[^a] and [a link][l].\n\n";
    for (int i = 0; i < 1500; ++i)
        note += "- item *" + std::to_string(i) + "* with `code`\n";
    note += "\n[^a]: The note.\n\n[l]: http://example.org\n";
    return note;
}

struct EngineOf {
    OrvEnginePtr e;
    explicit EngineOf(const std::string& text) : e(orv_engine_create_with_string(text.c_str(), EXT_NOTES)) {}
    ~EngineOf() { d_string_free(orv_engine_d_string(e.get()), true); }
};

// A list's items parsed again beside the cached list come from the list's memory, so
// that they may be linked below it; freed one by one, their slots serve the next edit's
// items instead of growing the arena with every keystroke.
TEST(BlockCache, ItemsParsedBesideACachedListReuseItsArena) {
    const std::string note = long_note();
    EngineOf engine(note);
    TokenArenaPoolPtr pool(token_arena_pool::create());
    TokenPtr root(gw_parse_for_block_cache(engine.e.get(), 0, note.size(), pool.get()));
    ASSERT_TRUE(root);
    token* list = root->child;
    while (list && list->type != BLOCK_LIST_BULLETED)
        list = list->next;
    ASSERT_NE(list, nullptr);
    size_t reserved = 0;
    for (int edit = 0; edit < 300; ++edit) {
        token* items = gw_parse_beside_block(engine.e.get(), list->start, 200, list);
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(token_arena::of(items), token_arena::of(list));
        token_free(items);
        if (edit == 0) reserved = token_arena::of(list)->reserved_bytes();
    }
    EXPECT_EQ(token_arena::of(list)->reserved_bytes(), reserved);
    TokenPtr apart(gw_parse_beside_block(engine.e.get(), 0, 200, nullptr)); // no host: the heap
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->in_arena, kTokenOnHeap);
}

// Only a long text parsed whole makes an arena its tree holds: a parse of a part leaves
// blocks beside others' that outlive the next parse, and an arena held by a few of
// them would keep all its memory, one more with each such edit.
TEST(BlockCache, OnlyALongTextParsedWholeHoldsAnArena) {
    const std::string note = long_note();
    EngineOf engine(note);
    const std::string short_note = "# Short\n\ntext\n";
    EngineOf short_engine(short_note);
    struct Row {
        orv_engine* e;
        uint64_t start, length;
        uint8_t memory;
    };
    const Row rows[] = {
        {engine.e.get(), 0, note.size(), kTokenHoldsArenaWithChildren},
        {engine.e.get(), 0, UINT64_MAX, kTokenHoldsArenaWithChildren}, // to the end
        {engine.e.get(), 1, note.size() - 1, kTokenOnHeap},
        {engine.e.get(), 0, note.size() - 1, kTokenOnHeap},
        {short_engine.e.get(), 0, short_note.size(), kTokenOnHeap},
    };
    for (const Row& row : rows) {
        TokenPtr root(gw_parse_for_block_cache(row.e, row.start, row.length, nullptr));
        ASSERT_TRUE(root);
        EXPECT_EQ(root->in_arena, row.memory) << row.start << "+" << row.length;
    }
}

} // namespace
