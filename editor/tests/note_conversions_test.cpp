// SPDX-License-Identifier: MIT
#include "editor/note_conversions.h"

#include <gtest/gtest.h>

using namespace GWTextFileConversions;

// Outline and mind-map notes read as Markdown; what is neither reads as nothing.
TEST(NoteConversions, OutlinesReadAsMarkdown) {
    // UTF-16 with a byte-order mark: outlines are decoded like any note first.
    const std::u16string opml = u"\uFEFF<?xml version=\"1.0\"?><opml version=\"1.0\"><body>"
                                u"<outline text=\"Trip\" _note=\"&#10;Tent and stove.&#10;\"></outline>"
                                u"</body></opml>";
    const std::string bytes(reinterpret_cast<const char*>(opml.data()), opml.size() * 2);
    EXPECT_EQ(ORVTextFromOPMLData(bytes), "# Trip #\n\nTent and stove.\n");
    EXPECT_EQ(ORVTextFromITMZData("not a zip"), std::nullopt);
    EXPECT_EQ(ORVTextFromOPMLData(std::string("\x89PNG\r\n\x1a\n\0\0", 10)), std::nullopt);
}

TEST(NoteConversions, TitleGuesses) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Title: Shopping\nAuthor: Ann\n\n# Other\n", "Shopping"},
        {"  First line here  \nSecond\n", "First line here"},
        {"   \nSecond line\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, title] : cases) EXPECT_EQ(guessTitleForString(text), title) << text;
}
