// SPDX-License-Identifier: MIT
// An item whose content ends with another list's item ("- - a") has that item parsed
// after the parse that made it, level after level in a loop: the item's list judges
// its tightness again, and the list and the item above it span what the item became,
// so that the tree is the one each item parsed inside its parent's parse made.
#include "processor/d_string.h"
#include "processor/limits.h"
#include "processor/orvelle.h"
#include "processor/tests/token_dump.h"
#include "processor/token.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string html_once(const std::string& text) {
    DStringPtr out(orv_string_convert_to_data(text.c_str(), 0, EXPORT_HTML, LANG_ENGLISH, nullptr));
    return out ? std::string(d_string_view(out.get())) : "<null>";
}

// Over a tree the engine keeps, which keeps every token a writer may read.
std::string html_kept(const std::string& text) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), 0));
    DStringPtr out(orv_engine_convert_to_data(e.get(), EXPORT_HTML, nullptr));
    d_string_free(e->source, true);
    return out ? std::string(d_string_view(out.get())) : "<null>";
}

struct ChainCase {
    const char* name;
    const char* text;
    const char* html;
};

// The inner items wait; their lists' tightness depends on what they become.
const ChainCase kChains[] = {
    {"tight", "- - a\n", "<ul>\n<li><ul>\n<li>a</li>\n</ul></li>\n</ul>\n"},
    {"a paragraph after the inner list", "- - a\n\n    b\n",
     "<ul>\n<li><ul>\n<li>a</li>\n</ul>\n\nb</li>\n</ul>\n"},
    {"loose inner item", "- - a\n\n        b\n",
     "<ul>\n<li><ul>\n<li><p>a</p>\n\n<p>b</p></li>\n</ul></li>\n</ul>\n"},
    {"loose inner item of a numbered list", "1. - a\n\n\t\tb\n",
     "<ol>\n<li><ul>\n<li><p>a</p>\n\n<p>b</p></li>\n</ul></li>\n</ol>\n"},
    {"loose three deep, code after", "- - - a\n\n\t\t\tb\n\n\t\t\tc\n",
     "<ul>\n<li><ul>\n<li><ul>\n<li><p>a</p>\n\n<p>b</p></li>\n</ul></li>\n</ul></li>\n</ul>\n\n"
     "<pre><code>\t\tc\n</code></pre>\n"},
    {"numbers in numbers", "1. 2. a\n\n     b\n",
     "<ol>\n<li><ol>\n<li>a</li>\n</ol>\n\n b</li>\n</ol>\n"},
    {"the last of two items", "- x\n- - a\n\n    b\n\n    c\n",
     "<ul>\n<li>x</li>\n<li><ul>\n<li>a</li>\n</ul>\n\nb</li>\n</ul>\n\n"
     "<pre><code>c\n</code></pre>\n"},
    {"two inner items", "- - a\n    - b\n",
     "<ul>\n<li><ul>\n<li>a</li>\n<li>b</li>\n</ul></li>\n</ul>\n"},
    {"mixed markers with a lazy line", "* 1. - a\n  text\n",
     "<ul>\n<li><ol>\n<li><ul>\n<li>a\ntext</li>\n</ul></li>\n</ol></li>\n</ul>\n"},
};

TEST(ListItemChains, WriteAsItemsParsedInsideTheirParents) {
    for (const ChainCase& c : kChains) {
        EXPECT_EQ(html_once(c.text), c.html) << c.name;
        EXPECT_EQ(html_kept(c.text), c.html) << c.name;
    }
}

// Every level's list and item span to the end of what the waiting item became, and
// each marker heads its item's first block.
TEST(ListItemChains, LevelsSpanWhatTheirItemsBecame) {
    const std::string text = "- - a\n\n        b\n";
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), 0));
    orv_engine_parse_string(e.get());
    ASSERT_NE(e->root, nullptr);
    // The inner list is loose for its item of two paragraphs, which it learns only
    // once the item is parsed.
    EXPECT_EQ(token_dump(e->root->child), "BLOCK_LIST_BULLETED 0:17\n"
                                          "  BLOCK_LIST_ITEM_TIGHT 0:17\n"
                                          "    BLOCK_LIST_BULLETED_LOOSE 2:15\n"
                                          "      MARKER_LIST_BULLET 0:1\n"
                                          "      BLOCK_LIST_ITEM 2:15\n"
                                          "        BLOCK_PARA 4:2\n"
                                          "          MARKER_LIST_BULLET 2:1\n"
                                          "          TEXT 4:1\n"
                                          "          NEWLINE 5:1\n"
                                          "        BLOCK_EMPTY 6:1\n"
                                          "          NEWLINE 6:1\n"
                                          "        BLOCK_PARA 15:2\n"
                                          "          TEXT 15:1\n"
                                          "          NEWLINE 16:1\n"
                                          "BLOCK_EMPTY 17:0\n");
    d_string_free(e->source, true);
}

// A line of more markers than the parse goes deep: as many lists as levels parsed, the
// innermost item's content left as its line.
TEST(ListItemChains, StopAtTheParseDepthLimit) {
    std::string text;
    for (unsigned i = 0; i < kMaxParseDepth + 5; ++i)
        text += "- ";
    text += "a\n";
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), 0));
    orv_engine_parse_string(e.get());
    ASSERT_NE(e->root, nullptr);
    unsigned lists = 0;
    const token* t = e->root->child;
    const token* innermost = nullptr;
    while (t && t->type == BLOCK_LIST_BULLETED) {
        ++lists;
        const token* item = token_chain_last(t->child);
        ASSERT_TRUE(item->type == BLOCK_LIST_ITEM || item->type == BLOCK_LIST_ITEM_TIGHT);
        innermost = item;
        t = token_chain_last(item->child);
    }
    EXPECT_EQ(lists, kMaxParseDepth);
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(innermost->child->type, LINE_LIST_BULLETED);
    d_string_free(e->source, true);
}

} // namespace
