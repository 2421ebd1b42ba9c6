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

// A note's outline survives the trip to OPML and ITMZ and back.
TEST(NoteConversions, OutlinesRoundTrip) {
    const std::string note = "# Trip\n\nTent and stove.\n\n## Route\n\nAlong the lake.\n";
    for (auto [name, to, from] : {std::tuple{"OPML", &OPMLDataFromORVText, &ORVTextFromOPMLData},
                                  std::tuple{"ITMZ", &ITMZDataFromORVText, &ORVTextFromITMZData}}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> data = to(note);
        ASSERT_TRUE(data);
        const std::optional<std::string> back = from(*data);
        ASSERT_TRUE(back);
        for (const char* part : {"Trip", "Tent and stove.", "Route", "Along the lake."})
            EXPECT_NE(back->find(part), std::string::npos) << part << " in " << *back;
    }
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
