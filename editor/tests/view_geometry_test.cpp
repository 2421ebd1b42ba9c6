// SPDX-License-Identifier: MIT
// The editor view's arithmetic: ideal width, margins, zoom, overscroll, centring, the
// ruler's index and thickness, the info bar's lines and the key adapter.
#include "editor/gw_info_bar.h"
#include "editor/key_input.h"
#include "editor/line_start_index.h"
#include "editor/view_geometry.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <vector>

namespace vg = view_geometry;

TEST(ViewGeometry, IdealWidthIsTheSampleScaledToTheLineLength) {
    // 39 characters measured 390 points wide: 10 per character, plus one point, rounded up.
    EXPECT_EQ(vg::idealWidth(390, 66), 661);
    EXPECT_EQ(vg::idealWidth(390.2, 66), std::ceil(float(390.2 * 66 / 39 + 1)));
    EXPECT_EQ(vg::idealWidth(390, 0), 10000); // no line length: no limit
}

TEST(ViewGeometry, MarginsCentreTheColumnOnlyWhenItFits) {
    struct Case {
        double bounds, raw, zoom, ideal, padding;
    } cases[] = {
        {1000, 20, 1, 600, 200},  // wide: (1000 - 600) / 2 each side
        {620, 20, 1, 600, 20},    // p + ideal = 620 is not < 620: raw padding
        {619, 20, 1, 600, 20},    // narrower: raw padding
        {1000, 20, 2, 600, 200},  // raw padding is unscaled by the zoom
        {605, 20, 2, 600, 10},    // 10 + 600 > 605: raw / zoom
        {1000, 20, 1, 10000, 20}, // no line length: raw padding
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(vg::horizontalPadding(c.bounds, c.raw, c.zoom, c.ideal), c.padding) << c.bounds << " " << c.raw;
}

TEST(ViewGeometry, ZoomStepsAndTheNegligibleBand) {
    for (double s : {0.0, 0.996, 1.0, 1.004}) EXPECT_TRUE(vg::scaleIsNegligible(s)) << s;
    for (double s : {0.995, 1.005, 1.1, 0.9}) EXPECT_FALSE(vg::scaleIsNegligible(s)) << s;
    // In then out returns to the same zoom within float precision.
    EXPECT_NEAR(1.0 * vg::kZoomInStep * vg::kZoomOutStep, 1.0, 1e-6);
}

TEST(ViewGeometry, OptimalZoomFitsTheColumnBesideTheRuler) {
    // 800 wide, 20 padding each side, no ruler, 380-point column: (800 - 40) / 380 = 2.
    EXPECT_DOUBLE_EQ(vg::optimalZoom(800, 20, 1, 0, 380), 2.0);
    // With a 20-point ruler at zoom 1: (800 - 40 + 20) / (20 + 380) = 1.95.
    EXPECT_NEAR(vg::optimalZoom(800, 20, 1, 20, 380), 1.95, 1e-6);
}

TEST(ViewGeometry, OverscrollAndTheRoomAboveTheText) {
    // Typewriter: half the visible height less a line, unscaled.
    EXPECT_DOUBLE_EQ(vg::overscroll(true, false, 5, 600, 20, 1), 290);
    EXPECT_DOUBLE_EQ(vg::overscroll(true, true, 5, 600, 20, 2), 145);
    // Overscrolling: floor((padding + H - h) / 2) - 1.
    EXPECT_DOUBLE_EQ(vg::overscroll(false, true, 5, 600, 20, 1), 291);
    EXPECT_DOUBLE_EQ(vg::overscroll(false, false, 5, 600, 20, 1), 5);
    // Typewriter height 0.5 puts the room equally above and below; 0 none above.
    EXPECT_DOUBLE_EQ(vg::topInset(true, false, 290, 0.5, 5), 290);
    EXPECT_DOUBLE_EQ(vg::topInset(true, false, 290, 0.25, 5), 145);
    EXPECT_DOUBLE_EQ(vg::topInset(false, true, 291, 0.5, 5), 5);
}

TEST(ViewGeometry, CentringShowsTheTopOfATallRangeAndStaysInBounds) {
    // A short range at y 1000 in a 400-pixel view: centred.
    EXPECT_DOUBLE_EQ(vg::idealCenteringY(1000, 20, 5, 400, 1), std::floor(1000 + 5 - 5 - 200 + 10));
    // Taller than the view: its top, 5 points above.
    EXPECT_DOUBLE_EQ(vg::idealCenteringY(1000, 500, 5, 400, 1), 1000);
    EXPECT_DOUBLE_EQ(vg::idealCenteringY(1000, 500, 5, 400, 2), std::floor(1000 + 5 - 2.5));
    EXPECT_DOUBLE_EQ(vg::safeCenteringY(-30, 2000, 400, 1), 0);
    EXPECT_DOUBLE_EQ(vg::safeCenteringY(1900, 2000, 400, 1), 1600);
}

TEST(LineStartIndex, LinesAndParagraphs) {
    struct Case {
        const char16_t* text;
        bool paragraphs;
        std::vector<uint64_t> starts;
    } cases[] = {
        {u"", false, {}},
        {u"a", false, {0}},
        {u"a\n", false, {0}},             // no number for the empty line after a final line end
        {u"a\nb\n\nc", false, {0, 2, 4, 5}},
        {u"a\r\nb\rc\u2028d", false, {0, 3, 5, 7}},
        {u"a\nb\n\nc", true, {0, 5}},     // a is 1, c is 2; b and the empty line have none
        {u"\n\na", true, {2}},
        {u"a\n \nb", true, {0}},          // a line of spaces is not empty
        {u"a\r\n\r\nb", true, {0, 5}},    // CR LF blank lines separate paragraphs too
        {u"a\u2028b\n\nc", true, {0, 5}}, // a line separator does not end a paragraph
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(lineStartIndexes(text, c.paragraphs), c.starts) << text.toStdString() << " " << c.paragraphs;
    }
}

TEST(LineStartIndex, LookUpNeedsAnExactStart) {
    const std::vector<uint64_t> starts{0, 4, 9};
    EXPECT_EQ(lineIndexForCharacterIndex(starts, 4), 1);
    EXPECT_EQ(lineIndexForCharacterIndex(starts, 9), 2);
    EXPECT_EQ(lineIndexForCharacterIndex(starts, 5), -1);
    EXPECT_EQ(lineIndexForCharacterIndex({}, 0), -1);
}

TEST(LineStartIndex, RulerWidensWithTheDigitsAndTheZoom) {
    const struct {
        uint64_t count;
        int digits;
    } cases[] = {{0, 1}, {1, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {999, 3}, {1000, 4}};
    for (auto c : cases) EXPECT_EQ(rulerDigits(c.count), c.digits) << c.count;
    EXPECT_EQ(rulerThickness(9, 7, 1), 15);
    EXPECT_EQ(rulerThickness(10, 7, 1), 22);
    EXPECT_EQ(rulerThickness(10, 7, 2), 2 * rulerThickness(10, 7, 1));
}

TEST(InfoBar, LongAndShortLines) {
    const InfoBarCounts counts{120, 640, 12, 6};
    EXPECT_EQ(infoBarLine(true, counts, {}, QStringLiteral(" (15)"), {}),
              QString::fromUtf8("Words: 120 • Characters: 640 • Lines: 12 • Paragraphs: 6 (15)"));
    EXPECT_EQ(infoBarLine(false, counts, QStringLiteral(" Selected Text"), QStringLiteral(" (3:9)"), QStringLiteral(" Tracking")),
              QString::fromUtf8("W: 120 • C: 640 • L: 12 • P: 6 Selected Text (3:9) Tracking"));
}

TEST(KeyInput, QtKeysBecomeTheTablesCharactersAndModifiers) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        char16_t character;
        uint64_t flags;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", u'a', 0},
        {Qt::Key_A, Qt::ShiftModifier, "A", u'A', kShiftKeyMask},
        {Qt::Key_A, Qt::ControlModifier, "\x01", u'a', kCommandKeyMask},                 // Ctrl is Command
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01", u'A', kCommandKeyMask | kShiftKeyMask},
        {Qt::Key_A, Qt::MetaModifier, "", u'a', kControlKeyMask},                         // Meta is Control
        {Qt::Key_A, Qt::AltModifier, QString::fromUtf8("å"), u'a', kAlternateKeyMask},   // Alt is Option
        {Qt::Key_Tab, Qt::NoModifier, "\t", key_char::Tab, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", key_char::Backtab, kShiftKeyMask},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", key_char::Delete, 0},
        {Qt::Key_Delete, Qt::NoModifier, "", key_char::DeleteForward, kFunctionKeyMask},
        {Qt::Key_Return, Qt::ControlModifier, "\r", key_char::Return, kCommandKeyMask},
        {Qt::Key_Left, Qt::NoModifier, "", key_char::LeftArrow, kFunctionKeyMask},
        {Qt::Key_Up, Qt::ShiftModifier, "", key_char::UpArrow, kShiftKeyMask | kFunctionKeyMask},
        {Qt::Key_Shift, Qt::NoModifier, "", 0, kShiftKeyMask},  // a lone modifier (Qt counts it as held)
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods, c.text);
        const KeyInput input = keyInputFromEvent(event);
        EXPECT_EQ(int(input.character), int(c.character)) << c.key;
        EXPECT_EQ(input.modifierFlags, c.flags) << c.key;
    }
}
