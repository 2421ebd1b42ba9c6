// SPDX-License-Identifier: MIT
#include "appcore/shell/gw_resource_manager.h"
#include "appcore/shell/klb_view_themer.h"
#include "appcore/shell/view_theme.h"
#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_app_core_table_view.h"
#include "appcore/views/klb_split_view_controller.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QMainWindow>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdlib>
#include <fstream>

namespace {

// Checks two stages in turn: theme text becoming a view_theme record, and the themer putting such
// a record on live widgets. The record test reads slots and flags straight from
// view_theme_from_string, while the themer tests build a ThemedWindow, apply a theme by name or
// from text, and compare palettes, fonts and properties. Expected colours pass through rgba, which
// uses the same hexadecimal reader as the themes, so a few comparisons with literal QColor values
// pin that reader down.
QColor rgba(const char* hex) { return KLBViewThemer::colorFromColor(view_color_from_hex(hex)); }

// A window with a bordered table and a search field in a split view beside a text view:
// the shapes the themer walks.
struct ThemedWindow {
    // The pointers below are plain handles into this window's widget tree, which the constructor
    // builds; use them only while the window lives.
    QMainWindow window;
    KLBAppCoreTableView* table = new KLBAppCoreTableView;
    QTextEdit* text = new QTextEdit;
    KLBAppCoreSearchField* field = new KLBAppCoreSearchField;
    QFrame* border = new QFrame;
    ThemedWindow() {
        auto* left = new QWidget;
        auto* layout = new QVBoxLayout(left);
        layout->addWidget(field);
        border->setFrameShape(QFrame::Box);
        auto* borderLayout = new QVBoxLayout(border);
        // The table sits inside the frame, so the theme's drawBorder becomes visible as the
        // frame's shape: NoFrame when false, Box when true.
        borderLayout->addWidget(table);
        layout->addWidget(border);
        auto* split = new KLBSplitViewController;
        split->addSplitViewItemForView(left);
        split->addSplitViewItemForView(text);
        window.setCentralWidget(split);
    }
};

} // namespace

TEST(ViewTheme, RecordsFollowTheFileAndItsDefaults) {
    ViewThemePtr none(view_theme_from_string(nullptr));
    EXPECT_FALSE(none);
    EXPECT_FALSE(ViewThemePtr(view_theme_from_string("{ not json")));

    ViewThemePtr empty(view_theme_from_string("{}"));
    ASSERT_TRUE(empty);
    // These slots are slot 0 or a copy of it, so an empty object still gives them black on white
    // with both booleans true. The flags stay 0 because no key was given.
    for (int slot : {0, 1, 2, 5, 6}) {
        const attributes& a = empty->slot[slot];
        EXPECT_EQ(rgba("#000000"), KLBViewThemer::colorFromColor(a.foregroundColor)) << slot;
        EXPECT_EQ(rgba("#ffffff"), KLBViewThemer::colorFromColor(a.backgroundColor)) << slot;
        EXPECT_TRUE(a.drawBorder && a.drawFocusRing) << slot;
        EXPECT_EQ(empty->flags[slot], 0) << slot;
    }
    // The two selection slots are left out of the copy and keep their zeroed memory: alpha 0 reads
    // as unset, and the booleans as false.
    for (int slot : {3, 4}) {
        EXPECT_FALSE(empty->slot[slot].foregroundColor.isSet());
        EXPECT_FALSE(empty->slot[slot].drawBorder);
    }

    const std::string longName(400, 'F');
    // Each section tries another case: a colour with alpha 0, a value of the wrong type, a section
    // that is a string or an array, and a selection section that must stay free of the top level's
    // values.
    const std::string text = R"({"foregroundColor": "#112233", "fontScale": 1.5, "drawBorder": false,
        "lightWindow": true, "darkWindow": true, "fontName": ")" + longName + R"(",
        "tableView": {"backgroundColor": "#ffffff00", "rowHeight": "tall"},
        "textView": "not a section", "searchField": [1, 2],
        "tableViewHighlighted": {"backgroundColor": "#5e81ac", "drawFocusRing": false}})";
    ViewThemePtr theme(view_theme_from_string(text.c_str()));
    ASSERT_TRUE(theme);
    EXPECT_TRUE(theme->lightWindow && theme->darkWindow);
    EXPECT_EQ(theme->flags[0], 1);
    // The 400-character name is cut to 149 bytes, which leaves the last of the 150 for the NUL.
    EXPECT_EQ(std::strlen(theme->slot[0].fontName), size_t(kViewThemeFontNameSize - 1));
    EXPECT_FALSE(theme->slot[0].drawBorder); // the file's boolean wins
    // tableView has no fontScale of its own, so the 1.5 comes from the copy of slot 0.
    EXPECT_FLOAT_EQ(theme->slot[2].fontScale, 1.5f);
    EXPECT_FALSE(theme->slot[2].backgroundColor.isSet()); // alpha 00: not given
    EXPECT_EQ(theme->slot[2].rowHeight, 0.f);            // wrong type: ignored
    // The flag tells that a key was read, not that its colour is visible: "#ffffff00" counts
    // although its alpha is 0.
    EXPECT_EQ(theme->flags[2], 1);
    EXPECT_EQ(theme->flags[5], 0); // a string section is ignored...
    EXPECT_EQ(KLBViewThemer::colorFromColor(theme->slot[5].foregroundColor), rgba("#112233")); // ...and keeps the copy
    EXPECT_EQ(theme->flags[3], 1);
    EXPECT_FALSE(theme->slot[3].foregroundColor.isSet()); // never the top level's
    EXPECT_FALSE(theme->slot[3].drawFocusRing);

    // Colour texts.
    EXPECT_EQ(rgba("##abc"), QColor(0xaa, 0xbb, 0xcc));
    // In the short forms each digit is doubled, so the fourth digit d gives the alpha dd.
    EXPECT_EQ(rgba("#abcd").alpha(), 0xdd);
    EXPECT_EQ(rgba("#12345"), QColor(0, 0, 0));
    // An array is valid JSON, so there is a record, but it has no keys to read and the defaults
    // reach slot 2 unchanged.
    ViewThemePtr array(view_theme_from_string("[1, 2]"));
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->slot[2].drawBorder);
}

TEST(KLBViewThemer, AThemeFileRestylesATableAndATextView) {
    platform::UserDefaults defaults("");
    const std::filesystem::path root = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "themes";
    GWResourceManager resources(defaults, root / "bundle", root / "support");
    std::filesystem::create_directories(root / "support/Orvelle Software/Themes v2");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the themer looks for it.
    std::ofstream(root / "support/Orvelle Software/Themes v2/Dusk.theme") << R"({
        "foregroundColor": "#d8dee9", "backgroundColor": "#2e3440", "fontSize": 15, "caretColor": "#88c0d0",
        "drawBorder": false, "darkWindow": true,
        "window": {"backgroundColor": "#3b4252"},
        "tableView": {"rowHeight": 28},
        "tableViewHighlighted": {"foregroundColor": "#ffffff", "backgroundColor": "#5e81ac"},
        "textView": {"selectionBackgroundColor": "#434c5e", "selectionForegroundColor": "#eceff4"},
        "searchField": {"backgroundColor": "#4c566a"},
        "caretColor": "#88c0d0", "selectionColor": "#434c5e", "lineNumberColor": "#4c566a"})";

    ThemedWindow w;
    KLBViewThemer themer(&resources);
    EXPECT_FALSE(themer.applyThemeNamedToWindow(QStringLiteral("Missing"), &w.window));
    ASSERT_TRUE(themer.applyThemeNamedToWindow(QStringLiteral("Dusk"), &w.window));

    // The window section's own background wins over the top level's #2e3440.
    EXPECT_EQ(w.window.palette().color(QPalette::Window), rgba("#3b4252"));
    EXPECT_EQ(w.window.property("KLBAppearance").toString(), "dark");
    // tableView gives only a row height, so both of its colours come from the top level.
    EXPECT_EQ(w.table->palette().color(QPalette::Base), rgba("#2e3440"));
    EXPECT_EQ(w.table->palette().color(QPalette::Text), rgba("#d8dee9"));
    EXPECT_EQ(w.table->textColor, rgba("#d8dee9"));
    EXPECT_EQ(w.table->highlightedBackgroundColor, rgba("#5e81ac"));
    EXPECT_TRUE(w.table->customSelectionOnly);
    // The theme has no tableViewInactive section, and that slot inherits nothing, so there is no
    // colour to pass on.
    EXPECT_FALSE(w.table->inactiveHighlightedBackgroundColor.isValid());
    EXPECT_EQ(w.table->verticalHeader()->defaultSectionSize(), 28);
    EXPECT_DOUBLE_EQ(w.table->font().pointSizeF(), 15);
    EXPECT_EQ(w.border->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(w.table->property("KLBIntercellSpacing").toSizeF(), QSizeF(3, 2));

    EXPECT_EQ(w.text->palette().color(QPalette::Base), rgba("#2e3440"));
    EXPECT_EQ(w.text->palette().color(QPalette::Text), rgba("#d8dee9"));
    EXPECT_EQ(w.text->palette().color(QPalette::Highlight), rgba("#434c5e"));
    EXPECT_EQ(w.text->palette().color(QPalette::HighlightedText), rgba("#eceff4"));
    EXPECT_EQ(w.field->palette().color(QPalette::Base), rgba("#4c566a"));
    EXPECT_EQ(w.field->palette().color(QPalette::Text), rgba("#d8dee9"));

    // Another theme sets again what the rules always set, and leaves a text view's
    // colours that it does not give.
    ASSERT_TRUE(themer.applyThemeFromStringToWindow(QStringLiteral("{}"), &w.window));
    EXPECT_EQ(w.table->palette().color(QPalette::Base), rgba("#ffffff"));
    EXPECT_EQ(w.table->palette().color(QPalette::Text), rgba("#000000"));
    // A theme without a highlighted section must clear what Dusk set here, or the old selection
    // colour would outlive its theme.
    EXPECT_FALSE(w.table->highlightedBackgroundColor.isValid());
    EXPECT_FALSE(w.table->customSelectionOnly);
    EXPECT_EQ(w.border->frameShape(), QFrame::Box);
    EXPECT_EQ(w.window.palette().color(QPalette::Window), rgba("#ffffff"));
    EXPECT_EQ(w.window.property("KLBAppearance").toString(), "");
    EXPECT_EQ(w.text->palette().color(QPalette::Base), rgba("#ffffff"));

    // A broken file changes nothing.
    const QColor before = w.table->palette().color(QPalette::Base);
    EXPECT_FALSE(themer.applyThemeFromStringToWindow(QStringLiteral("{\"backgroundColor\": "), &w.window));
    EXPECT_EQ(w.table->palette().color(QPalette::Base), before);
}

TEST(KLBViewThemer, SectionBackgroundWithoutAlphaGivesThePlatformColour) {
    ThemedWindow w;
    KLBViewThemer themer;
    ASSERT_TRUE(themer.applyThemeFromString(
        QStringLiteral(R"({"backgroundColor": "#101010", "fontScale": 1.5, "tableView": {"backgroundColor": "#20202000"}})"),
        w.window.centralWidget()));
    // The section's "#20202000" replaces the inherited #101010 with a colour of alpha 0. That
    // counts as unset, so the platform's own base colour is used, not the top level's.
    EXPECT_EQ(w.table->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    // With no fontSize given, fontScale multiplies the system size.
    EXPECT_NEAR(w.table->font().pointSizeF(), 1.5 * KLBViewThemer::systemFontSize(), 0.01);
}
