// SPDX-License-Identifier: MIT
#include "editor/note_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using KLBTextEngine::textTagsForString;

struct TagCase {
    const char* text;
    TagSet tags;
};

TEST(NoteTags, TextTagTable) {
    const TagCase cases[] = {
        {"#one #two", {"one", "two"}},
        {"", {}},
        {"#", {}},
        {"# heading", {}},
        {"word#tag", {}},       // "#" inside a word
        {"#tag, and more", {}}, // followed by a comma
        {"end with #tag.", {}}, // followed by a full stop
        {"(#tag)", {}},         // inside parentheses
        {"#a#b", {}},           // two tags written together
        {"#-x #!x #\"x\"", {}}, // excluded character right after "#"
        {"at the end #last", {"last"}},
        {"#CamelCase #UPPER", {"CamelCase", "UPPER"}},
        {"line\n#first\tand #second\r\n", {"first", "second"}},
        {"#caf\xC3\xA9 #\xE6\x97\xA5\xE6\x9C\xAC", {"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"}},
        {"no\xC2\xA0#nbsp and\xE3\x80\x80#ideographic",
         {"nbsp", "ideographic"}}, // Unicode white space
        {"#same #same", {"same"}},
        {"#tag_with_underscore #v1/2 #a+b", {"tag_with_underscore", "v1/2", "a+b"}},
        {"#bad\xFF byte", {"bad\xFF"}}, // an invalid byte is a character of the tag
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textTagsForString(c.text), c.tags);
    }
}

TEST(NoteTags, DecomposedAndPrecomposedAreOneTag) {
    // "café" with a combining acute accent, and precomposed.
    const TagSet tags = textTagsForString("#cafe\xCC\x81 #caf\xC3\xA9");
    EXPECT_EQ(tags, TagSet({"caf\xC3\xA9"}));
}

// A long text of tags and words is scanned in one pass.
TEST(NoteTags, LongText) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "#t" + std::to_string(i % 100) + " word ";
    EXPECT_EQ(textTagsForString(text).size(), 100u);
}

struct MetadataCase {
    const char* text;
    std::optional<std::vector<std::string>> tags;
};

TEST(NoteTags, MetadataTagTable) {
    const MetadataCase cases[] = {
        {"tags: [one, two three]\n\nBody\n", std::vector<std::string>{"one", "two three"}},
        {"tags: -\n\nBody\n", std::vector<std::string>{}},
        {"title: x\n\nBody\n", std::nullopt},
        {"No metadata at all\n", std::nullopt},
        {"tags:   a ,b,  c  \n\n", std::vector<std::string>{"a", "b", "c"}},
        {"tags: a,,b,\n\n", std::vector<std::string>{"a", "b"}}, // empty pieces are no tags
        {"tags: cafe\xCC\x81\n\n", std::vector<std::string>{"caf\xC3\xA9"}},
    };
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orvTagsFromString(c.text), c.tags);
    }
}

// Line breaks in a value separate tags like commas.
TEST(NoteTags, MetadataValueSplit) {
    EXPECT_EQ(orvTagsFromMetadataValue("one\ntwo three\n[four]"),
              (std::vector<std::string>{"one", "two three", "four"}));
    EXPECT_EQ(orvTagsFromMetadataValue("\nlead"), std::vector<std::string>{"lead"});
    EXPECT_EQ(orvTagsFromMetadataValue(" - "), std::vector<std::string>{});
    EXPECT_EQ(orvTagsFromMetadataValue(""), std::nullopt);
}

TEST(NoteTags, CombinedTags) {
    const std::string note = "tags: alpha, beta\n\n# Title\n\nText with #gamma and #alpha.\n";
    EXPECT_EQ(orvTagsForString(note), TagSet({"alpha", "beta"}));
    EXPECT_EQ(textTagsForString(note), TagSet({"gamma"}));
    EXPECT_EQ(combinedTagsForString(note), TagSet({"alpha", "beta", "gamma"}));
    EXPECT_EQ(orvTagsForString("plain"), TagSet());
}

} // namespace
