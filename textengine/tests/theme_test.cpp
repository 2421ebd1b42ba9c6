// SPDX-License-Identifier: MIT
#include "textengine/color.h"
#include "textengine/theme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Checks how colour texts become packed 32-bit values and how JSON becomes a theme whose numbered
// style slots fill in from one another. Colours pack with alpha in the top byte, then blue, green
// and red, so "#FF8000" gives 0xFF0080FF. The theme tests load JSON through load(), some over a
// base theme, and read slots back with the getters, slot 0 being the general style. Expected
// colours mostly come from color_from_hex, so those checks rest on the colour tests.
struct ColorCase {
    const char* text;
    uint32_t packed;
};

TEST(ColorTest, HexTextsOfEveryLength) {
    // A single digit is doubled, so "#f80" reads as FF, 88, 00; a fourth component is alpha,
    // opaque when absent. Extra hashes are skipped. Five digits give opaque black, while a bad
    // digit ends only its own component: "5g0000" keeps red 5, "g50000" has red 0.
    const ColorCase cases[] = {
        {"#FF8000", 0xFF0080FF},   {"#f80", 0xFF0088FF},      {"#f808", 0x880088FF},
        {"##12345678", 0x78563412}, {"#12345", 0xFF000000},    {"", 0xFF000000},
        {"#00000000", 0x00000000}, {"5g0000", 0xFF000005},    {"g50000", 0xFF000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(color_from_hex(c.text), c.packed) << c.text;
    // Transparent black packs to 0, which counts as no colour set.
    EXPECT_FALSE(color_is_set(color_from_hex("#00000000")));
}

TEST(ColorTest, PrintsEightUpperCaseDigits) {
    // The string is on the heap and the caller frees it.
    char* text = hex_from_color(color_from_hex("#FF8000"));
    EXPECT_STREQ(text, "#FF8000FF");
    free(text);
}

TEST(ColorTest, ComponentsAndHexNumbers) {
    EXPECT_EQ(colorComponent("a", 1), 0xAA);
    EXPECT_EQ(colorComponent("0x", 2), 0);
    EXPECT_EQ(xtoi("0x1F"), 31u);
    EXPECT_EQ(xtoi("1g"), 1u);
    // Only a lower-case prefix is skipped: here parsing stops at the X, after the leading 0.
    EXPECT_EQ(xtoi("0X1F"), 0u);
    EXPECT_EQ(color_black(), 0xFF000000u);
    EXPECT_EQ(color_white(), 0xFFFFFFFFu);
    EXPECT_EQ(color_clear(), 0x00FFFFFFu);
}

ThemePtr load(const char* json, const theme* base = nullptr) {
    return ThemePtr(orv_theme_from_string(json, base));
}

TEST(ThemeTest, HeadingsCascadeFromTheGeneralStyle) {
    auto t = load(R"({"foregroundColor": "#333333",
                      "heading": {"bold": 1},
                      "heading2": {"fontSize": 20}})");
    ASSERT_TRUE(t);
    EXPECT_EQ(theme_foregroundColor(t.get(), 0), color_from_hex("#333333"));
    for (int level = 62; level <= 67; ++level) {
        EXPECT_TRUE(theme_modified(t.get(), level)) << level;
        EXPECT_TRUE(theme_bold(t.get(), level)) << level;
    }
    // Slot 63 gets its size from "heading2" and its bold from "heading", and 79 gets both too; 64
    // has no size given, so it reads 0.
    EXPECT_EQ(theme_fontSize(t.get(), 63), 20.0f);
    EXPECT_EQ(theme_fontSize(t.get(), 79), 20.0f);
    EXPECT_TRUE(theme_bold(t.get(), 79));
    EXPECT_EQ(theme_fontSize(t.get(), 64), 0.0f);
}

TEST(ThemeTest, MarkersTakeTheirConstructsMarkupColourThenTheMarkupStyle) {
    auto t = load(R"({"emphasis": {"markupForegroundColor": "#FF0000"},
                      "markup": {"foregroundColor": "#00FF00", "italic": 1}})");
    ASSERT_TRUE(t);
    // Emphasis markers (132, 133) keep the emphasis markup colour over the markup style's.
    EXPECT_EQ(theme_foregroundColor(t.get(), 132), color_from_hex("#FF0000"));
    // Styles merge member by member: the marker keeps its red and still gains the markup style's
    // italic.
    EXPECT_TRUE(theme_italic(t.get(), 132));
    // A marker whose construct sets no markup colour takes the markup style's.
    EXPECT_EQ(theme_foregroundColor(t.get(), 134), color_from_hex("#00FF00"));
}

TEST(ThemeTest, MemberTypesAndLimits) {
    auto booleans = load(R"({"bold": true})");
    ASSERT_TRUE(booleans);
    // A JSON true is not taken as a number here: the load succeeds, but the slot is neither bold
    // nor marked modified.
    EXPECT_FALSE(theme_bold(booleans.get(), 0));
    EXPECT_FALSE(theme_modified(booleans.get(), 0));

    const std::string long_name(50, 'F');
    auto named = load(("{\"fontName\": \"" + long_name + "\", \"underline\": 1e9}").c_str());
    ASSERT_TRUE(named);
    // Names are cut to 39 characters, and 1e9 is clamped to 32767 rather than wrapping.
    EXPECT_EQ(std::string(theme_fontName(named.get(), 0)), long_name.substr(0, 39));
    EXPECT_EQ(theme_underline(named.get(), 0), INT16_MAX);

    auto indents = load(R"({"blockquote": {"leftIndent": 12}})");
    // A left indent given alone sets the first line's indent as well.
    EXPECT_EQ(theme_leftFirstIndent(indents.get(), 50), 12.0f);
}

TEST(ThemeTest, LineNumbersFollowTheBaseForegroundUnlessGiven) {
    auto base = load(R"({"lineNumberColor": "#123456", "foregroundColor": "#222222", "lineHeight": 1.5})");
    ASSERT_TRUE(base);
    auto over = load(R"({"fontSize": 14})", base.get());
    ASSERT_TRUE(over);
    // The new slot 0 keeps its own opaque default foreground, and line numbers take it.
    EXPECT_EQ(theme_foregroundColor(over.get(), 0), color_black());
    EXPECT_EQ(theme_lineNumberColor(over.get()), color_black());
    // Unlike the two colours, the line height does come over from the base.
    EXPECT_EQ(theme_line_height(over.get()), 1.5f);
    EXPECT_EQ(theme_fontSize(over.get(), 0), 14.0f);
}

TEST(ThemeTest, InheritsTheBaseFontAndMetrics) {
    auto base = load(R"({"fontName": "Mono", "fontSize": 13, "horizontalPadding": 20,
                         "writingDirection": 2, "windowBackgroundColor": "#101010"})");
    auto t = load(R"({"foregroundColor": "#EEEEEE"})", base.get());
    ASSERT_TRUE(t);
    EXPECT_STREQ(theme_fontName(t.get(), 0), "Mono");
    EXPECT_EQ(theme_fontSize(t.get(), 0), 13.0f);
    EXPECT_EQ(theme_horizontalPadding(t.get()), 20.0f);
    EXPECT_EQ(theme_writingDirection(t.get(), 0), 2);
    EXPECT_EQ(theme_windowBackgroundColor(t.get()), color_from_hex("#101010"));
}

TEST(ThemeTest, EveryStyledTokenTypeResolves) {
    auto base = load(R"({"fontName": "Serif", "fontSize": 15})");
    auto t = load(R"({"markup": {"foregroundColor": "#888888"},
                      "pairs": {"foregroundColor": "#0000FF"},
                      "heading": {"bold": 1},
                      "brackets": {"italic": 1}})",
                  base.get());
    ASSERT_TRUE(t);
    char** names = orv_highlighting_names();
    const std::string named[] = {"markup", "pairs", "heading", "brackets"};
    for (int type = 1; type < orv_highlighting_count(); ++type) {
        // A type may have a null name, which must be skipped before the std::string comparison
        // below.
        if (!names[type]) continue;
        for (const std::string& name : named)
            if (name == names[type]) EXPECT_TRUE(theme_modified(t.get(), type)) << name;
    }
    cleanup_names(names);
    for (int marker = 85; marker <= 97; ++marker) // CriticMarkup markers under "markup"
        EXPECT_EQ(theme_foregroundColor(t.get(), marker), color_from_hex("#888888")) << marker;
    // Pairs reach brackets, brackets reach the citation-like styles.
    EXPECT_EQ(theme_foregroundColor(t.get(), 107), color_from_hex("#0000FF"));
    // Slot 111 shows two steps of the cascade: blue passes from pairs through brackets, and the
    // italic comes from brackets itself.
    EXPECT_EQ(theme_foregroundColor(t.get(), 111), color_from_hex("#0000FF"));
    EXPECT_TRUE(theme_italic(t.get(), 111));
    EXPECT_EQ(theme_foregroundColor(t.get(), 118), 0u); // parens is not set
}

TEST(ThemeTest, ParserToleranceOfThemeFiles) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load("[1,2]"));
    EXPECT_TRUE(load("{}"));
    EXPECT_TRUE(load(R"({"fontSize": 9} trailing words)"));
    // The temporary theme lives until the full expression ends, so the pointer from get() stays
    // valid during the call.
    EXPECT_EQ(theme_fontSize(load(R"({"fontSize": 9} x)").get(), 0), 9.0f);
    EXPECT_FALSE(load("nope"));
    // A repeated key refuses the whole theme, at the top level and inside a style alike.
    EXPECT_FALSE(load(R"({"fontSize": 9, "fontSize": 10})"));
    EXPECT_FALSE(load(R"({"heading": {"bold": 1, "bold": 0}})"));
    EXPECT_FALSE(load((std::string(3000, '[') + std::string(3000, ']')).c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid JSON...\nError loading theme\n"), std::string::npos);
}

TEST(ThemeTest, FilesThatCannotBeOpened) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(orv_theme_from_file("/nonexistent/theme.json", nullptr), nullptr);
    EXPECT_EQ(theme_from_file("/nonexistent/theme.json", nullptr, 0, nullptr), nullptr);
    // Both loads fail, yet the message appears once: only one of the two loaders reports it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error loading theme\n");
}

} // namespace
