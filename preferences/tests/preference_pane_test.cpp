// SPDX-License-Identifier: MIT
// What every pane shares: the help button, the least frame, the keyboard loop and the
// texts looked up in the pane's string table.
#include "platform/string_tables.h"
#include "preferences/announcements_preferences_view.h"
#include "preferences/general_preferences_view.h"
#include "preferences/tests/pane_fixture.h"
#include "testsupport/qtest_in_gtest.h"

#include <QApplication>

#include <QCheckBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <fstream>

namespace preferences::test {
namespace {

TEST_F(PaneTest, TheHelpButtonShowsAndOpensOnlyOnceAPageIsSet) {
    AnnouncementsPreferencesView pane(services());
    pane.show();
    EXPECT_FALSE(pane.helpButton()->isVisible());
    pane.showHelp();
    EXPECT_TRUE(opened.empty());

    const QUrl page("https://help.invalid/help/preferences-announcements.html");
    pane.setHelpURL(page);
    EXPECT_TRUE(pane.helpButton()->isVisible());
    pane.helpButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{page});
    // Bottom trailing corner, 20 inside.
    const QRect frame = pane.helpButton()->geometry();
    EXPECT_EQ(pane.width() - frame.right() - 1, PreferencePaneView::kHelpButtonInset);
    EXPECT_EQ(pane.height() - frame.bottom() - 1, PreferencePaneView::kHelpButtonInset);
}

TEST_F(PaneTest, APaneIsAtLeastItsLeastFrameAndOtherwiseItsFittingSize) {
    AnnouncementsPreferencesView small(services());
    EXPECT_EQ(small.size(), QSize(PreferencePaneView::kMinimumWidth, PreferencePaneView::kMinimumHeight));
    GeneralPreferencesView large(services());
    EXPECT_GE(large.width(), PreferencePaneView::kMinimumWidth);
    EXPECT_GT(large.height(), PreferencePaneView::kMinimumHeight);
    EXPECT_GE(large.height(), large.sizeHint().height());
}

TEST_F(PaneTest, TabWalksTheControlsInCreationOrderAndComesBackToTheFirst) {
    PaneServices withCache = services();
    withCache.clearIndexCache = [] {}; // a disabled button takes no focus
    GeneralPreferencesView pane(withCache);
    pane.show();
    QApplication::setActiveWindow(&pane);
    const auto& loop = pane.keyViewLoop();
    ASSERT_GT(loop.size(), 2u);
    loop.front()->setFocus();
    // Tab passes over what is not in the loop (the shortcut recorder, the table).
    for (size_t step = 1; step <= loop.size(); ++step) {
        int presses = 0;
        do
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        while (std::find(loop.begin(), loop.end(), QApplication::focusWidget()) == loop.end() && ++presses < 20);
        EXPECT_EQ(QApplication::focusWidget(), loop[step % loop.size()].data()) << step;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), loop.back().data());
}

TEST_F(PaneTest, TextsComeFromThePaneTableWhenItHasThem) {
    QTemporaryDir folder;
    std::ofstream(folder.filePath("AnnouncementsPrefStrings.json").toStdString())
        << R"({"Announcements.prefs.buttontitle.KLBAnnouncementCheck": "Nach Neuigkeiten suchen"})";
    const platform::StringTables strings(folder.path().toStdString());
    PaneServices translated = services();
    translated.strings = &strings;
    AnnouncementsPreferencesView pane(translated);
    EXPECT_EQ(pane.findChild<QCheckBox*>("KLBAnnouncementCheck")->text(), "Nach Neuigkeiten suchen");
    // A key the table lacks shows our English text, never the key.
    EXPECT_EQ(pane.localized("Announcements.prefs.header.announcements"), "Announcements");
}

} // namespace
} // namespace preferences::test
