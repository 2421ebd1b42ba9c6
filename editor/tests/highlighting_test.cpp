// SPDX-License-Identifier: MIT
#include "editor/tests/storage_fixture.h"

#include <gtest/gtest.h>

#include <QTextBlock>

namespace {

// Each colour appears once, so a colour read back from the storage tells which style reached that
// character. The heading2 entry sets only a size, which leaves its colour and weight to come from
// the general heading entry.
constexpr const char* kTheme = R"({
  "foregroundColor": "#111111",
  "emphasis": {"foregroundColor": "#00AA00", "italic": 1},
  "strong": {"foregroundColor": "#AA0000", "bold": 1},
  "codeSpan": {"foregroundColor": "#0000AA"},
  "codeBlock": {"foregroundColor": "#AA00AA"},
  "heading": {"foregroundColor": "#AAAA00", "bold": 1},
  "heading2": {"fontSize": 20},
  "markup": {"foregroundColor": "#999999"},
  "brackets": {"foregroundColor": "#00AAAA"},
  "linkParens": {"foregroundColor": "#555555"},
  "bulletList": {"foregroundColor": "#123456"},
  "bracesDouble": {"foregroundColor": "#654321"}
})";

// Inherits the storage fixture as well, so tests use its storage, defaults and load directly.
// Every test starts with the theme loaded and no note yet.
class HighlightingTest : public ::testing::Test, public StorageFixture {
protected:
    void SetUp() override {
        create();
        storage->loadThemeFromString(kTheme);
    }
    // Looks up the first occurrence of the needle and reads the style there. Positions are UTF-16
    // units, as QString counts them: in "😀😀 **bold**" the two emoji take four units, so "bold"
    // starts at 7, where counting code points would give 5.
    QColor colourAt(const QString& text, const QString& needle, int offset = 0) {
        const qsizetype at = text.indexOf(needle);
        EXPECT_GE(at, 0) << needle.toStdString();
        return storage->attributesAtIndex(uint64_t(at + offset)).foreground().color();
    }
};

struct StyleCase {
    const char* note;
    const char* needle; // first occurrence; its first character is checked
    int offset;
    const char* colour;
};

TEST_F(HighlightingTest, SmallNotesGetTheThemesStylesAtTheirUtf16Ranges) {
    // Emoji and CJK stand before many of the needles, so a range left in bytes or code points
    // would colour the wrong characters. The "*" case checks that a marker takes the markup colour
    // and not that of the emphasis around it.
    const StyleCase cases[] = {
        {"plain words", "words", 0, "#111111"},
        {"a *word* b", "word", 0, "#00AA00"},
        {"a *word* b", "*", 0, "#999999"},
        {"😀😀 **bold** 中文", "bold", 0, "#AA0000"},
        {"😀😀 **bold** 中文", "中", 0, "#111111"},
        {"中文 `code` 😀 *em*", "code", 0, "#0000AA"},
        {"中文 `code` 😀 *em*", "em", 0, "#00AA00"},
        {"# Title 😀\n\ntext", "Title", 0, "#AAAA00"},
        {"# Title 😀\n\ntext", "text", 0, "#111111"},
        {"😀\n\n```\nfenced *x*\n```\n\nafter", "fenced", 0, "#AA00AA"},
        {"😀\n\n```\nfenced *x*\n```\n\nafter", "after", 0, "#111111"},
        {"see [text](http://example.com) 😀", "http", 0, "#555555"},
        {"* one 😀\n* two\n", "two", 0, "#123456"},
        {"x {{file.md}} y", "file", 0, "#654321"},
    };
    for (const StyleCase& c : cases) {
        load(QString::fromUtf8(c.note));
        // QColor::name() gives lower-case hex digits, hence the toLower() on the expected colour.
        EXPECT_EQ(colourAt(QString::fromUtf8(c.note), QString::fromUtf8(c.needle), c.offset).name(),
                  QString(c.colour).toLower())
            << c.note << " at " << c.needle;
    }
}

TEST_F(HighlightingTest, HeadingLevelsTakeTheirSizeAndTheGeneralStyle) {
    load("## Second\n\n# First\n");
    // Index 3 is the "S" after "## ".
    const QTextCharFormat second = storage->attributesAtIndex(3);
    EXPECT_EQ(second.property(QTextFormat::FontPixelSize).toInt(), 20);
    EXPECT_EQ(second.fontWeight(), QFont::Bold);
    // Index 13 is the "F": nine units of the first heading, two line ends, then "# ". The theme
    // has no heading1 entry, so this heading gets the bold weight but must not pick up the size
    // 20.
    const QTextCharFormat first = storage->attributesAtIndex(13);
    EXPECT_EQ(first.fontWeight(), QFont::Bold);
    EXPECT_NE(first.property(QTextFormat::FontPixelSize).toInt(), 20);
}

TEST_F(HighlightingTest, LinksTagsWikiLinksAndTransclusions) {
    defaults.setBool("GWMakeLinksClickable", true);
    defaults.setBool("GWMakeTagsClickable", true);
    defaults.setBool("GWSupportWikiLinks", true);
    defaults.setBool("EXT_TRANSCLUDE", true);
    const QString note = "😀 [[Other Note]] <http://a.example/x> <not a url> [t](http://b.example/ \"T\") "
                         "#tag #no, {{inc.md}}\n";
    load(note);
    // Returns the link target of the character at the needle. Several needles start on the opening
    // brackets or braces, which shows that those belong to the link too.
    auto href = [&](const QString& needle, int offset = 0) {
        return storage->attributesAtIndex(uint64_t(note.indexOf(needle) + offset)).anchorHref();
    };
    EXPECT_EQ(href("[[Other"), "Other Note");
    EXPECT_EQ(href("Note]]"), "Other Note");
    EXPECT_EQ(href("http://a"), "http://a.example/x");
    EXPECT_EQ(href("not a url"), "");
    EXPECT_EQ(href("http://b"), "http://b.example/");
    EXPECT_EQ(href("\"T\""), "");
    EXPECT_EQ(href("#tag"), "#tag");
    // The comma straight after "#no" keeps it from becoming a tag, while "#tag" is followed by a
    // space.
    EXPECT_EQ(href("#no"), "");
    EXPECT_EQ(href("{{inc"), "inc.md");

    // The note is not loaded again, so the changed preference has to restyle the text already
    // there.
    defaults.setBool("GWSupportWikiLinks", false);
    EXPECT_EQ(href("[[Other"), "");
}

TEST_F(HighlightingTest, LineEndsAreMarkedAndHighlightingOffKeepsTheBaseStyle) {
    load("one  \ntwo\n"); // two spaces before the line end: a line break
    // Index 3 is the first of the two trailing spaces, so the mark covers the spaces before the
    // line end.
    EXPECT_TRUE(storage->attributesAtIndex(3).property(GWTextStorage::LineBreakAttributeName).toBool());
    load("*em* text");
    // Switching takes effect on the loaded text at once. Index 1 is the "e" inside the asterisks,
    // which falls back to the theme's base colour.
    storage->setUseSyntaxHighlighting(false);
    EXPECT_EQ(storage->attributesAtIndex(1).foreground().color().name(), "#111111");
    EXPECT_FALSE(storage->attributesAtIndex(1).fontItalic());
    storage->setUseSyntaxHighlighting(true);
    EXPECT_TRUE(storage->attributesAtIndex(1).fontItalic());
}

TEST_F(HighlightingTest, UrlTest) {
    // Spaces around or inside the text do not rule it out. What decides these cases is the scheme,
    // which is why "example.com" fails below.
    EXPECT_TRUE(GWTextStorage::stringIsValidURL("  http://example.com/a b"));
    EXPECT_TRUE(GWTextStorage::stringIsValidURL("mailto:ann@example.com"));
    EXPECT_TRUE(GWTextStorage::stringIsValidURL("file:///tmp/x"));
    EXPECT_FALSE(GWTextStorage::stringIsValidURL("just words"));
    EXPECT_FALSE(GWTextStorage::stringIsValidURL("example.com"));
}

TEST_F(HighlightingTest, WithoutAThemeNothingIsStyledAndViewsGetThePlainLook) {
    // A second create() replaces the storage that SetUp gave the theme to.
    create();
    load("*em*");
    EXPECT_FALSE(storage->attributesAtIndex(1).fontItalic());
    EXPECT_EQ(storage->textContainerInset(), QSizeF(5.0, 5.0));
    EXPECT_EQ(storage->lineHeight(), 1.0);
    // Text that does not parse leaves no current theme, and the background is plain white.
    storage->loadThemeFromString("not json");
    EXPECT_EQ(storage->currentTheme(), nullptr);
    EXPECT_EQ(storage->backgroundColor(), QColor(Qt::white));
}

TEST_F(HighlightingTest, FontSizePreferenceRebuildsTheBaseUnderTheLoadedTheme) {
    defaults.setDouble("defaultFontSize", 15);
    EXPECT_EQ(storage->defaultFont().pixelSize(), 15);
    storage->loadThemeFromString(R"({"fontSize": 18})");
    // A size in the theme wins over the preference, so 18 stays. The 11 is still remembered, and
    // shows once a theme without a size is loaded.
    defaults.setDouble("defaultFontSize", 11);
    EXPECT_EQ(storage->defaultFont().pixelSize(), 18);
    storage->loadThemeFromString(R"({"foregroundColor": "#222222"})");
    EXPECT_EQ(storage->defaultFont().pixelSize(), 11);
}

TEST_F(HighlightingTest, AlignmentSetToThePreferenceClearsTheCustomFlag) {
    defaults.setInteger("defaultTextAlignment", 2);
    // 4 differs from the preference of 2, so it counts as the note's own choice and the change to
    // 1 passes it by. Setting 1, equal to the preference by then, makes the storage follow the
    // preference again, so the later 3 arrives.
    storage->setTextAlignment(4);
    defaults.setInteger("defaultTextAlignment", 1);
    EXPECT_EQ(storage->textAlignment(), 4u);
    storage->setTextAlignment(1);
    defaults.setInteger("defaultTextAlignment", 3);
    EXPECT_EQ(storage->textAlignment(), 3u);
}

} // namespace
