// SPDX-License-Identifier: MIT
#include "preferences/klb_font_pop_up_button.h"
#include "preferences/tests/pane_fixture.h"

#include <QFontDialog>
#include <QLineEdit>

namespace preferences::test {
namespace {

// Checks the font pop-up by itself, outside any pane, against the fixture's store in memory. Each
// test acts on the button as a user would, then reads the two keys back: a listed font may write
// only the name, while the last item opens a font dialog that writes name and size.
class FontPopUpTest : public PaneTest {
protected:
    FontPopUpTest() {
        button.fontNameKey = "name";
        button.fontSizeKey = "size";
    }
    KLBFontPopUpButton button{defaults};
};

TEST_F(FontPopUpTest, OtherStaysLastWhileTitlesAreAdded) {
    ASSERT_EQ(button.count(), 1);
    EXPECT_EQ(button.itemText(0), "Other\u2026");
    button.addItemsWithTitles({"A", "B", "C", "D", "E", "F", "G"});
    button.addItemWithTitle("H");
    QStringList items;
    for (int i = 0; i < button.count(); ++i) items << button.itemText(i);
    EXPECT_EQ(items, QStringList({"A", "B", "C", "D", "E", "F", "G", "H", "Other\u2026"}));
    // Only the add calls keep "Other…" last; an explicit index is obeyed, even one behind it.
    button.insertItemWithTitle("Z", button.count());
    EXPECT_EQ(button.itemText(button.count() - 1), "Z");
}

TEST_F(FontPopUpTest, AListedFontWritesOnlyTheName) {
    button.addItemsWithTitles({"Cambay", "Taviraj"});
    defaults.setDouble("size", 13);
    button.setCurrentIndex(1);
    // Setting the index from code does not send activated, so the test sends it as a user's choice
    // would.
    emit button.activated(1);
    EXPECT_EQ(defaults.stringForKey("name"), "Taviraj");
    EXPECT_EQ(defaults.doubleForKey("size"), 13);
    // The dialog is not made until "Other…" is chosen.
    EXPECT_EQ(button.fontDialog(), nullptr);
}

TEST_F(FontPopUpTest, OtherOpensTheFontDialogWhoseChangesWriteNameAndSize) {
    QLineEdit field;
    button.fontTextField = &field;
    defaults.setString("name", "DejaVu Sans");
    defaults.setDouble("size", 17);
    // With no titles added, "Other…" is the only item, at index 0.
    button.setCurrentIndex(0);
    emit button.activated(0);
    ASSERT_NE(button.fontDialog(), nullptr);
    EXPECT_TRUE(button.fontDialog()->isVisible());
    EXPECT_EQ(button.fontDialog()->currentFont().pointSizeF(), 17);

    // A whole size, 12, is used on purpose: it must still come back as a float.
    QFont chosen("DejaVu Serif");
    chosen.setPointSize(12);
    // The keys are read while the dialog is still open, so a change must be written at once and
    // not on closing.
    button.fontDialog()->setCurrentFont(chosen);
    EXPECT_EQ(defaults.stringForKey("name"), chosen.family().toStdString());
    const auto size = defaults.objectForKey("size");
    ASSERT_TRUE(size && size->is_number_float()) << "a whole size is still stored as a float";
    EXPECT_EQ(size->get<double>(), 12.0);
    button.fontDialog()->close();
}

} // namespace
} // namespace preferences::test
