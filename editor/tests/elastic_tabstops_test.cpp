// SPDX-License-Identifier: MIT
// Elastic tabstops on the storage's document: the stops of a table of blocks, what ends
// a block of tab lines, indents of tab-indented text, right-to-left stops, re-alignment
// after edits, and the layout placing each cell at its stop.
#include "editor/gw_elastic_tabstops.h"
#include "editor/gw_text_storage.h"
#include "editor/tests/storage_fixture.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>
#include <vector>

namespace {

constexpr double kMin = 12.0;

struct ElasticTabstopsTest : ::testing::Test, StorageFixture {
    void SetUp() override {
        defaults.registerDefaults({{"GWUseSyntaxHighlighting", true},
                                   {"useElasticTabstops", true},
                                   {"GWElasticTabstopMinWidth", kMin}});
        create();
    }
    double width(const QString& text) const {
        return QFontMetricsF(storage->document()->defaultFont()).horizontalAdvance(text);
    }
    // The width a column of this one cell takes: at least the minimum.
    double cell(const QString& text, double minimum = kMin) const { return std::max(width(text), minimum); }
    QTextBlock block(int number) const { return storage->document()->findBlockByNumber(number); }
    std::vector<double> stops(int number) const {
        std::vector<double> out;
        for (const QTextOption::Tab& tab : block(number).blockFormat().tabPositions())
            out.push_back(tab.position);
        return out;
    }
    // Where the layout puts the character at `offset` of a block, from the text's left edge.
    double xOf(int number, int offset) const {
        const QTextBlock b = block(number);
        storage->document()->documentLayout()->blockBoundingRect(b); // lays it out
        const QTextLine line = b.layout()->lineForTextPosition(offset);
        return line.cursorToX(offset) - storage->document()->documentMargin();
    }
};

void expectStops(const std::vector<double>& actual, const std::vector<double>& expected, const char* note) {
    ASSERT_EQ(actual.size(), expected.size()) << note;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << note << " stop " << i;
}

TEST_F(ElasticTabstopsTest, StopsOfATableOfBlocks) {
    const double m = kMin;
    struct Case {
        const char* note;
        QString text;
        // Expected stops per block, from widths measured in the document's font.
        std::function<std::vector<std::vector<double>>()> expected;
    };
    const std::vector<Case> cases = {
        {"one line, one tab", "ab\tc", [&] { return std::vector<std::vector<double>>{{cell("ab") + m}}; }},
        {"the widest cell of a column sets its stop",
         "a\tb\ntwo words\tc",
         [&] {
             const double s = cell("two words") + m;
             return std::vector<std::vector<double>>{{s}, {s}};
         }},
        {"a second column within the lines that have it",
         "x\ty\nlonger\tcell two\tz\nq\tr\tw\nend",
         [&] {
             const double s1 = cell("longer") + m;
             const double s2 = s1 + cell("cell two") + m;
             return std::vector<std::vector<double>>{{s1}, {s1, s2}, {s1, s2}, {}};
         }},
        {"a line without tabs ends the block",
         "wide cell\ta\nplain line\nb\tc",
         [&] {
             return std::vector<std::vector<double>>{{cell("wide cell") + m}, {}, {cell("b") + m}};
         }},
        {"a blank line ends the block",
         "wide cell\ta\n\nb\tc",
         [&] {
             return std::vector<std::vector<double>>{{cell("wide cell") + m}, {}, {cell("b") + m}};
         }},
        {"empty cells take the minimum width", "\t\tindented",
         [&] { return std::vector<std::vector<double>>{{2 * m, 4 * m}}; }},
        {"a narrow cell takes the minimum width", "\u00b7\tx",
         [&] { return std::vector<std::vector<double>>{{m + m}}; }},
        {"wide characters and surrogate pairs are measured whole",
         "\u6f22\u5b57\u306e\u30bb\u30eb\tx\n\U0001F600\U0001F389\ty",
         [&] {
             const double s = std::max(width("\u6f22\u5b57\u306e\u30bb\u30eb"), width("\U0001F600\U0001F389")) + m;
             return std::vector<std::vector<double>>{{s}, {s}};
         }},
    };
    for (const Case& c : cases) {
        load(c.text);
        const auto expected = c.expected();
        ASSERT_EQ(storage->document()->blockCount(), int(expected.size())) << c.note;
        for (int i = 0; i < int(expected.size()); ++i)
            expectStops(stops(i), expected[size_t(i)], c.note);
    }
}

TEST_F(ElasticTabstopsTest, TheLayoutPutsEveryCellAtItsStop) {
    QPlainTextEdit view;
    view.setDocument(storage->document());
    view.resize(800, 300);
    load("a\tb\tc\n\u6f22\u5b57\u306e\u30bb\u30eb\tword\tend\n\U0001F600\tx\ty");
    const std::vector<double> first = stops(0);
    ASSERT_EQ(first.size(), 2u);
    for (int line = 0; line < 3; ++line) {
        const QString text = block(line).text();
        const int second = int(text.indexOf(u'\t')) + 1;
        const int third = int(text.indexOf(u'\t', second)) + 1;
        EXPECT_NEAR(xOf(line, second), first[0], 0.5) << "line " << line;
        EXPECT_NEAR(xOf(line, third), first[1], 0.5) << "line " << line;
    }
}

TEST_F(ElasticTabstopsTest, HighlightedCellsAreMeasuredAsTheyAreLaidOut) {
    storage->loadThemeFromString(R"({"fontName": "DejaVu Sans", "fontSize": 14, "strong": {"bold": 1},
                                     "markup": {"foregroundColor": "#999999"}})");
    QPlainTextEdit view;
    view.setDocument(storage->document());
    view.resize(800, 300);
    load("**wide bold words**\tx\nplain\ty");
    // Bold is wider than the plain font: the stop follows the bold width, and both lines
    // put their second cell there.
    EXPECT_GT(stops(0)[0], cell("**wide bold words**") + kMin + 1);
    for (int line = 0; line < 2; ++line) {
        const int second = int(block(line).text().indexOf(u'\t')) + 1;
        EXPECT_NEAR(xOf(line, second), stops(0)[0], 0.5) << "line " << line;
    }
}

TEST_F(ElasticTabstopsTest, TabIndentedTextHangsUnderItsTextWhileNarrow) {
    QPlainTextEdit view;
    view.setDocument(storage->document());
    view.resize(300, 300);
    const QString words = QString("word ").repeated(60);
    load("\t\t" + words + "\n" + QString("\t").repeated(12) + words);
    const double m = kMin;
    EXPECT_NEAR(block(0).blockFormat().leftMargin(), 4 * m, 1e-6);
    // 24 × 12 points is past the limit: wrapped lines start at the left edge.
    ASSERT_GE(24 * m, GWElasticTabstops::kMaxHangingIndent);
    EXPECT_EQ(block(1).blockFormat().leftMargin(), 0.0);

    QTextLayout* layout = block(0).layout();
    storage->document()->documentLayout()->blockBoundingRect(block(0));
    ASSERT_GT(layout->lineCount(), 1);
    const double margin = storage->document()->documentMargin();
    EXPECT_NEAR(layout->lineAt(0).x(), margin, 1e-6);
    EXPECT_NEAR(layout->lineAt(1).x(), margin + 4 * m, 1e-6);
    EXPECT_NEAR(xOf(0, 2), 4 * m, 0.5); // the text after the tabs
}

TEST_F(ElasticTabstopsTest, RightToLeftStopsAreRightAligned) {
    storage->setWritingDirection(GWElasticTabstops::kRightToLeft);
    load("a\tb\tc\nd\te");
    for (int line = 0; line < 2; ++line)
        for (const QTextOption::Tab& tab : block(line).blockFormat().tabPositions())
            EXPECT_EQ(tab.type, QTextOption::RightTab);
    storage->setWritingDirection(0);
    GWElasticTabstops::alignTabStops(*storage, 0, kMin);
    for (const QTextOption::Tab& tab : block(0).blockFormat().tabPositions())
        EXPECT_EQ(tab.type, QTextOption::LeftTab);
}

TEST_F(ElasticTabstopsTest, EditsRealignTheWholeBlockAndNothingElse) {
    load("a\tx\nbb\ty\nc\tz\n\nfar\tw");
    const std::vector<double> farBefore = stops(4);
    // Widening a cell in the middle line moves the stop of every line of its block.
    type(4, "bbbbbbbb");
    const double s = cell("bbbbbbbbbb") + kMin;
    for (int line = 0; line < 3; ++line)
        expectStops(stops(line), {s}, "after widening");
    expectStops(stops(4), farBefore, "the block after the blank line");
    // Narrowing it again moves them back.
    storage->setIsTyping(true);
    storage->replaceCharactersInRange({4, 8}, "");
    storage->setIsTyping(false);
    for (int line = 0; line < 3; ++line)
        expectStops(stops(line), {cell("bb") + kMin}, "after narrowing");
    // Removing a line's only tab takes it out of the block: its stops go, and the lines
    // above and below become blocks of their own.
    storage->replaceCharactersInRange({6, 1}, " ");
    EXPECT_TRUE(stops(1).empty());
    EXPECT_EQ(block(1).blockFormat().leftMargin(), 0.0);
    expectStops(stops(0), {cell("a") + kMin}, "the line above");
    expectStops(stops(2), {cell("c") + kMin}, "the line below");
    // Undo brings the tab and the shared stop back.
    ASSERT_TRUE(storage->undo());
    for (int line = 0; line < 3; ++line)
        expectStops(stops(line), {cell("bb") + kMin}, "after undo");
}

TEST_F(ElasticTabstopsTest, JoiningTwoBlocksAlignsThemTogether) {
    load("wide cell\ta\n\nb\tc");
    storage->replaceCharactersInRange({12, 1}, ""); // the blank line goes
    const double s = cell("wide cell") + kMin;
    expectStops(stops(0), {s}, "upper");
    expectStops(stops(1), {s}, "lower");
}

TEST_F(ElasticTabstopsTest, TheSettingAndTheMinimumWidthFollowTheDefaults) {
    load("ab\tc\n\n\t\td");
    ASSERT_FALSE(stops(0).empty());
    defaults.setBool("useElasticTabstops", false);
    EXPECT_FALSE(storage->useElasticTabstops());
    for (int line = 0; line < 3; ++line) {
        EXPECT_TRUE(stops(line).empty());
        EXPECT_EQ(block(line).blockFormat().leftMargin(), 0.0);
    }
    // Edits while off set nothing.
    type(0, "x");
    EXPECT_TRUE(stops(0).empty());
    defaults.setDouble("GWElasticTabstopMinWidth", 20.0);
    defaults.setBool("useElasticTabstops", true);
    expectStops(stops(0), {cell("xab", 20.0) + 20.0}, "on again");
    expectStops(stops(2), {40.0, 80.0}, "wider minimum");
}

TEST_F(ElasticTabstopsTest, ZoomScalesTheMinimumWidthWithTheText) {
    load("\tx");
    expectStops(stops(0), {2 * kMin}, "at 1.0");
    storage->setZoomFactor(2.0);
    expectStops(stops(0), {4 * kMin}, "at 2.0");
}

TEST_F(ElasticTabstopsTest, WidthOfCellAndDeeperColumns) {
    load("a\tbb\tc\nlong one\tb\tc\nx");
    const CharRange all{0, uint64_t(storage->charLength())};
    EXPECT_EQ(GWElasticTabstops::widthOfCell(0, all, *storage, kMin), 0.0);
    EXPECT_NEAR(GWElasticTabstops::widthOfCell(1, all, *storage, kMin), width("long one"), 1e-6);
    EXPECT_NEAR(GWElasticTabstops::widthOfCell(2, all, *storage, kMin), std::max(width("bb"), kMin), 1e-6);
    EXPECT_NEAR(GWElasticTabstops::widthOfCell(3, all, *storage, kMin), kMin, 1e-6); // no line has it
    // Configuring from column 2 keeps each line's first stop.
    const double first = stops(0)[0];
    GWElasticTabstops::configureTabStops(*storage, 2, all, 0, 30.0);
    expectStops(stops(0), {first, first + std::max(width("bb"), 30.0) + 30.0}, "from column 2");
}

} // namespace

namespace {

TEST_F(ElasticTabstopsTest, TypingAtSeveralCaretsRealignsEveryBlockItWidened) {
    load("a\tx\nbb\ty\n\nc\tz\ndd\tw");
    // Carets in a cell of each block: both blocks of tab lines take the wider cell.
    storage->setIsTyping(true);
    storage->replaceCharactersInRanges({{1, 0}, {11, 0}}, "wwwwwwww");
    storage->setIsTyping(false);
    ASSERT_EQ(storage->string(), "awwwwwwww\tx\nbb\ty\n\ncwwwwwwww\tz\ndd\tw");
    const double s = cell("awwwwwwww") + kMin;
    for (int line : {0, 1})
        expectStops(stops(line), {s}, "first block");
    for (int line : {3, 4})
        expectStops(stops(line), {cell("cwwwwwwww") + kMin}, "second block");
}

} // namespace
