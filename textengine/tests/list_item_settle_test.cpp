// SPDX-License-Identifier: MIT
// An edit inside a long cached list re-parses only the items around it; the list the
// settle leaves must be the one a whole parse of the edited text makes.
#include "textengine/list_item_settle.h"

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

using Item = std::tuple<unsigned short, uint64_t, uint64_t>; // type, start, length

// The items of the first list of the chain, at the offsets of the text now (a list's
// items keep their parse-time offsets; the list's own start says how far it moved).
std::vector<Item> list_items(const token* chain, unsigned short* listType, uint64_t* listLength) {
    const token* list = chain;
    // The range test relies on the list types being numbered without a gap between these two.
    while (list && !(list->type >= BLOCK_LIST_BULLETED && list->type <= BLOCK_LIST_ENUMERATED_LOOSE))
        list = list->next;
    std::vector<Item> items;
    // Without a list the two output values stay unset, so callers initialise them.
    if (!list) return items;
    *listType = list->type;
    *listLength = list->len;
    // The first item began where the list did when parsed, so the difference is the shift for all
    // items: a list now at 10 whose first item says 8 adds 2 to each. It is signed because text
    // before the list may also shrink.
    const int64_t moved = int64_t(list->start) - int64_t(list->child->start);
    for (const token* item = list->child; item; item = item->next)
        items.emplace_back(item->type, uint64_t(int64_t(item->start) + moved), item->len);
    return items;
}

// The list starts at byte 8, after a paragraph and a blank line. An item with a three-digit number
// takes 28 bytes, line end included.
std::string long_list(int items) {
    std::string text = "Before\n\n";
    for (int i = 0; i < items; ++i)
        text += "* item " + std::to_string(i) + " with a few words\n";
    return text + "\nAfter\n";
}

struct Case {
    const char* name;
    std::string text;
    std::string anchor; // the edit is at its start...
    size_t offset;      // ...plus this
    size_t removed;
    std::string inserted;
    // False means the edit must be refused and left to a whole parse.
    bool settles;
};

TEST(ListItemSettle, ItemsAroundTheEditBecomeWhatTheWholeParseMakes) {
    const std::string list = long_list(600);
    // Offsets count from the anchor: 25 bytes from "item 300 " is just before that line's LF, so
    // Return there adds an empty item. Removing 30 bytes from inside the last item runs past its
    // 28 and into the text after the list, which is refused, as are a changed marker kind and an
    // edit at the list's very start.
    const Case cases[] = {
        {"a character in an item", list, "item 300 ", 5, 0, "x", true},
        {"Return and a new item", list, "item 300 ", 25, 0, "\n* ", true},
        {"an item taken out", list, "* item 300 ", 0, 29, "", true},
        {"an item made another kind", list, "* item 300 ", 0, 1, "1.", false},
        {"in the first item", list, "* item 0 ", 3, 0, "x", true},
        {"at the list's start", list, "* item 0 ", 0, 0, "x", false},
        {"on to the list's end", list, "* item 599 ", 3, 30, "", false},
        {"a list too short to be worth it", long_list(20), "item 10 ", 5, 0, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t at = c.text.find(c.anchor) + c.offset;
        // One object keeps the tokens of the old text while the other holds the edited text, as if
        // the edit had been made but the cached tokens not yet brought up to date.
        GwPtr before = make_gw(c.text, 0);
        gw_update_token_map(before.get(), true);
        std::string now = c.text;
        now.replace(at, c.removed, c.inserted);
        GwPtr after = make_gw(now, 0);
        // The engine reads the edited object's shadow, so it is declared after that object and
        // destroyed before it.
        OrvEnginePtr engine{orv_engine_create_with_dstring(gw_nstring(after.get()), 0)};
        // Both sizes are made signed before subtracting, since a deletion gives a negative delta:
        // 0 - 30 is -30.
        const int64_t delta = int64_t(c.inserted.size()) - int64_t(c.removed);

        ListItemSettle settle;
        const bool settled = gw_settle_list_items(after.get(), engine.get(), before->token_map, at, c.removed,
                                                  delta, &settle);
        ASSERT_EQ(settled, c.settles);
        // After a refusal there is nothing to splice, so the settle is not read.
        if (!settled) continue;
        // Positions are those of the edited text. The stretch must cover the whole insertion yet
        // stay under 200 bytes, about seven items, of a list of some 16,700.
        EXPECT_LE(settle.from, at);
        EXPECT_GE(settle.styledEnd, at + c.inserted.size());
        EXPECT_LT(settle.styledEnd - settle.from, 200u) << "only the items around the edit";
        // The splice changes the old object's own token chain, which the settle refers to, so that
        // object must still be alive here.
        gw_splice_list_items(settle);

        unsigned short type = 0, wholeType = 0;
        uint64_t length = 0, wholeLength = 0;
        const std::vector<Item> spliced = list_items(before->token_map, &type, &length);
        // A full parse of the same edited text gives the expected list: its type, its length and
        // every item must agree with the spliced one.
        gw_update_token_map(after.get(), true);
        const std::vector<Item> whole = list_items(after->token_map, &wholeType, &wholeLength);
        EXPECT_EQ(type, wholeType);
        EXPECT_EQ(length, wholeLength);
        EXPECT_EQ(spliced, whole);
    }
}

TEST(ListItemSettle, NothingToParseWithIsNoSettle) {
    const std::string text = long_list(600);
    GwPtr gw = make_gw(text, 0);
    gw_update_token_map(gw.get(), true);
    OrvEnginePtr engine{orv_engine_create_with_dstring(gw_nstring(gw.get()), 0)};
    ListItemSettle settle;
    // The list is long and the position lies in its middle, so neither is a ground for refusal;
    // each call instead leaves out one of the engine, the cached tokens and the text object.
    const uint64_t at = text.find("item 300");
    EXPECT_FALSE(gw_settle_list_items(gw.get(), nullptr, gw->token_map, at, 0, 0, &settle));
    EXPECT_FALSE(gw_settle_list_items(gw.get(), engine.get(), nullptr, at, 0, 0, &settle));
    EXPECT_FALSE(gw_settle_list_items(nullptr, engine.get(), gw->token_map, at, 0, 0, &settle));
}

} // namespace
