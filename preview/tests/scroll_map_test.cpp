// SPDX-License-Identifier: MIT
#include "preview/scroll_map.h"

#include "processor/orvelle.h"
#include "processor/token_types.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace preview;

namespace {

// Blocks measured by their bytes: a block's top and height are fractions of the text.
NoteBlocks parse(const std::string& text, uint64_t extensions = 0) {
    const double length = double(text.size());
    auto blocks = noteBlocks(text, extensions, [&](size_t start, size_t len) {
        return std::pair(double(start) / length, double(len) / length);
    });
    EXPECT_TRUE(blocks);
    return blocks.value_or(NoteBlocks{});
}

// The page: the body from 0 to 1000 px, then the given elements, each 100 px high
// from its top.
std::vector<PageElement> page(std::initializer_list<std::pair<const char*, double>> elements) {
    std::vector<PageElement> list{{"BODY", 0, 1000}};
    for (const auto& [tag, top] : elements)
        list.push_back({tag, top, top + 100});
    return list;
}

bool hasWebOffset(const ScrollMap& map, float web) {
    for (const ScrollMapEntry& e : map)
        if (e.webOffset == web)
            return true;
    return false;
}

} // namespace

TEST(ScrollMap, ThePageReportParsesIntoTaggedRectangles) {
    const auto elements = pageElementsFromJSON(
        R"([{"BODY":{"top":-50,"bottom":950,"x":0}},{"H1":{"top":10.5,"bottom":40}},{"P":{"bottom":3}},"x",{"UL":{"top":60}}])");
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 3u);
    EXPECT_EQ((*elements)[0].tag, "BODY");
    EXPECT_EQ((*elements)[0].top, -50);
    EXPECT_EQ((*elements)[1].bottom, 40);
    EXPECT_EQ((*elements)[2].tag, "UL");
    EXPECT_FALSE(pageElementsFromJSON("{\"H1\": {}}"));
    EXPECT_FALSE(pageElementsFromJSON("not json"));
}

TEST(ScrollMap, RelativeAndAbsoluteScrollPositions) {
    EXPECT_EQ(relativeScrollForOffset(0, 100, 50), 0);
    EXPECT_EQ(relativeScrollForOffset(25, 100, 50), 0.5);
    EXPECT_EQ(relativeScrollForOffset(25, 40, 50), 0) << "a view taller than its content";
    EXPECT_EQ(scrollOffsetForRelativeScroll(0.5, 100, 50), 25);
    EXPECT_EQ(scrollOffsetForRelativeScroll(2, 100, 50), 50);
    EXPECT_EQ(scrollOffsetForRelativeScroll(std::nan(""), 100, 50), 0);
}

TEST(ScrollMap, EachKindOfBlockPairsWithItsElementWhenTheCountsAgree) {
    // Two paragraphs, a tight and a loose bulleted list, a rule: each pairs with its element.
    const std::string text = "First para.\n\n* a\n* b\n\nSecond para.\n\n* c\n\n* d\n\n---\n";
    const NoteBlocks note = parse(text);
    const ScrollMap map = buildScrollMap(note.blocks, note.document,
                                         page({{"P", 0}, {"UL", 200}, {"P", 400}, {"UL", 600}, {"HR", 800}}), 0,
                                         1000, 1);
    for (float web : {0.2f, 0.3f, 0.6f, 0.7f, 0.8f})
        EXPECT_TRUE(hasWebOffset(map, web)) << web;
    // The second list's top in the editor maps to the second UL's top on the page.
    const size_t second = text.find("* c");
    EXPECT_NEAR(webOffsetFromEditorOffset(map, double(second) / double(text.size())), 0.6, 1e-5);
    for (size_t i = 0; i + 1 < map.size(); ++i) {
        EXPECT_LT(map[i].webOffset, map[i + 1].webOffset);
        EXPECT_LE(map[i].editOffset, map[i + 1].editOffset);
    }

    // The page shows a list the parse does not know: lists get no points at all.
    const ScrollMap uneven = buildScrollMap(note.blocks, note.document,
                                            page({{"P", 0}, {"UL", 200}, {"P", 400}, {"UL", 600}, {"UL", 700},
                                                  {"HR", 800}}),
                                            0, 1000, 1);
    EXPECT_FALSE(hasWebOffset(uneven, 0.2f));
    EXPECT_TRUE(hasWebOffset(uneven, 0.4f)) << "paragraphs still pair";
}

TEST(ScrollMap, HeadingsPairByTheirShownLevel) {
    // Underlined and "#" level-1 headings: the page shows three h1 elements for one "#"
    // heading token, so no H1 points.
    const NoteBlocks mixed = parse("Title\n=====\n\n# Hash title\n\nOther\n=====\n");
    const ScrollMap none =
        buildScrollMap(mixed.blocks, mixed.document, page({{"H1", 100}, {"H1", 300}, {"H1", 500}}), 0, 1000, 1);
    EXPECT_EQ(none, (ScrollMap{{0, 0}, {1, 1}}));

    // With a base level of 2, "#" pairs with h2 and "######" with nothing (not a rule).
    const NoteBlocks based = parse("baseheaderlevel: 2\n\n# One\n\n###### Six\n\n---\n");
    const ScrollMap map =
        buildScrollMap(based.blocks, based.document, page({{"H2", 100}, {"HR", 300}}), 0, 1000, 1);
    EXPECT_TRUE(hasWebOffset(map, 0.1f));
    EXPECT_TRUE(hasWebOffset(map, 0.3f)) << "one rule token, one HR element";
}

TEST(ScrollMap, MetadataFootnotesAndScrollingMoveThePoints) {
    const std::string text = "Title: A\n\nText with a note.[^n]\n\n[^n]: The note.\n";
    const NoteBlocks note = parse(text, EXT_NOTES);
    ASSERT_FALSE(note.blocks.empty());
    EXPECT_EQ(note.blocks[0].type, BLOCK_META);
    // The page scrolled by 100 px, zoomed to 2: the body's top (-100) is the page's 0.
    std::vector<PageElement> elements{{"BODY", -100, 400}, {"P", -50, -20}, {"DIV", 200, 300}};
    const ScrollMap map = buildScrollMap(note.blocks, note.document, elements, 100, 1000, 2);
    // The end of the text stands at the notes' top: (200 + 100) / 500.
    EXPECT_TRUE(hasWebOffset(map, 0.6f));
    EXPECT_NEAR(editorOffsetFromWebOffset(map, 0.6), 1.0, 1e-6);
    // The paragraph after the metadata pairs with the page's P: top (−50 + 100) / 500.
    EXPECT_TRUE(hasWebOffset(map, 0.1f));
}

TEST(ScrollMap, CleaningKeepsTheEarlierOfEqualPagePositionsUnlessTheLaterIsTheEnd) {
    ScrollMap map{{0, 0}, {0.2f, 0.5f}, {0.3f, 0.5f}, {0.6f, 0.7f}, {0.9f, 1}, {1, 1}};
    cleanScrollMap(map);
    EXPECT_EQ(map, (ScrollMap{{0, 0}, {0.2f, 0.5f}, {0.6f, 0.7f}, {1, 1}}));
    // An entry whose edit position runs backwards goes.
    ScrollMap backwards{{0, 0}, {0.5f, 0.2f}, {0.4f, 0.3f}, {1, 1}};
    cleanScrollMap(backwards);
    EXPECT_EQ(backwards, (ScrollMap{{0, 0}, {0.4f, 0.3f}, {1, 1}}));
}

TEST(ScrollMap, InterpolationBetweenAndBeyondThePoints) {
    const ScrollMap map{{0, 0}, {0.5f, 0.25f}, {0.8f, 0.9f}};
    EXPECT_DOUBLE_EQ(webOffsetFromEditorOffset(map, 0.25), 0.125);
    EXPECT_NEAR(editorOffsetFromWebOffset(map, 0.575), 0.65, 1e-6);
    EXPECT_EQ(webOffsetFromEditorOffset(map, -1), 0);
    EXPECT_EQ(editorOffsetFromWebOffset(map, 1.5), 1);
    // Past the last point: to the page unchanged, to the editor toward (1, 1).
    EXPECT_DOUBLE_EQ(webOffsetFromEditorOffset(map, 0.9), 0.9);
    EXPECT_NEAR(editorOffsetFromWebOffset(map, 0.95), 0.9, 1e-6);
    // The page side is clamped to its ends.
    EXPECT_DOUBLE_EQ(webOffsetFromEditorOffset(ScrollMap{{0.5f, 1.4f}}, 0.5, {0, 1, 0, 1}), 1);
}
