// SPDX-License-Identifier: MIT
#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_app_core_table_view.h"
#include "appcore/views/klb_sqlite_table_view.h"

#include "appcore/tests/cache_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

namespace {

// A list whose activity and edited row a test decides.
struct FakeList : KLBThemableList {
    bool active = true;
    // Row numbers start at zero, so -1 means that no row is being edited.
    int editing = -1;
    bool isActiveList() const override { return active; }
    bool isEditingRow(int row) const override { return row == editing; }
};

// No two of these are equal, so a colour found in a check tells which setting it came from.
const QColor kText("#d8dee9"), kSelectedText("#ffffff"), kFill("#5e81ac"), kInactiveText("#eceff4"),
    kInactiveFill("#4c566a"), kBase("#2e3440"), kAlternate("#3b4252");

} // namespace

TEST(KLBAppCoreTableView, TextColourRules) {
    FakeList list;
    using Cell = KLBVerticallyCenteredTextFieldCellB;
    list.highlightedTextColor = kSelectedText;
    // An invalid QColor means that the cell keeps its own colour. The highlighted colour alone
    // changes nothing: textColor has to be set first.
    EXPECT_FALSE(Cell::textColorForRow(list, true, 0).isValid()); // no textColor: never touched
    list.textColor = kText;
    EXPECT_EQ(Cell::textColorForRow(list, false, 0), kText);
    EXPECT_EQ(Cell::textColorForRow(list, true, 0), kSelectedText);
    list.editing = 0;
    EXPECT_EQ(Cell::textColorForRow(list, true, 0), kText); // the edited row keeps textColor
    list.active = false;
    // Row 1 is used because row 0 is still the edited one and would give textColor for that reason
    // alone.
    EXPECT_EQ(Cell::textColorForRow(list, true, 1), kText); // no inactive colour
    list.inactiveHighlightedTextColor = kInactiveText;
    EXPECT_EQ(Cell::textColorForRow(list, true, 1), kInactiveText);

    EXPECT_FALSE(Cell::fillForSelectedRow(list).isValid()); // no fill colour at all
    list.highlightedBackgroundColor = kFill;
    // Unlike the text, the fill has no fallback: an inactive list does not borrow the active fill.
    EXPECT_FALSE(Cell::fillForSelectedRow(list).isValid()); // inactive, no inactive fill: none
    list.inactiveHighlightedBackgroundColor = kInactiveFill;
    EXPECT_EQ(Cell::fillForSelectedRow(list), kInactiveFill);
    list.active = true;
    EXPECT_EQ(Cell::fillForSelectedRow(list), kFill);
}

TEST(KLBAppCoreTableView, AlternatingRowsExactlyWithMoreThanOneColumn) {
    KLBAppCoreTableView view;
    QStandardItemModel model(3, 1);
    view.setModel(&model);
    EXPECT_FALSE(view.alternatingRowColors());
    // The stripes follow columns that come and go in the same model, with no second call to
    // setModel.
    model.insertColumn(1);
    EXPECT_TRUE(view.alternatingRowColors());
    model.removeColumn(1);
    EXPECT_FALSE(view.alternatingRowColors());
    EXPECT_EQ(view.textElideMode(), Qt::ElideMiddle);
    EXPECT_GE(view.minimumWidth(), KLBAppCoreTableView::kMinimumWidth);
}

TEST(KLBAppCoreSearchField, MagnifyingGlassAndFocusColours) {
    QWidget window;
    // The window is the parent and deletes the field, so the reference must not be used after the
    // window is gone.
    auto& field = *new KLBAppCoreSearchField(&window);
    EXPECT_TRUE(field.showMagnifyingGlass());
    field.setShowMagnifyingGlass(false);
    EXPECT_FALSE(field.searchButton()->isVisible());
    field.setShowMagnifyingGlass(true);
    EXPECT_TRUE(field.searchButton()->isVisible());

    field.customSelectionBackgroundColor = kFill;
    window.show();
    window.activateWindow();
    field.setFocus();
    // Showing, activating and focusing take effect through events, and the focus colours are
    // checked right after, so the events must run first.
    QApplication::processEvents();
    EXPECT_EQ(field.palette().color(QPalette::Highlight), kFill);
    // No custom text colour was given, so the selected text keeps the application's colour while
    // the background changes.
    EXPECT_EQ(field.palette().color(QPalette::HighlightedText), QApplication::palette().color(QPalette::HighlightedText));
}

// A themed notes table as the notes list will show it; the picture is written to
// $ZEPHNOTE_SCREENSHOTS when that is set.
TEST(KLBSQLiteTableView, ThemedWindowScreenshot) {
    struct Database {
        sqlite3* db = open_memory_db();
        ~Database() { sqlite3_close_v2(db); } // after the window and its cache
    } data;
    sqlite3* db = data.db;
    // SQLite gives these rows the rowids 1 to 6 in the order written, so rowid 2, selected below,
    // is the meeting note in the second row.
    exec_sql(db, "CREATE TABLE notes (title TEXT, modified DATETIMEINT, words INTEGER);"
                 "INSERT INTO notes VALUES ('Shopping list', 1706696130, 42), ('Meeting notes 2024-01-30', 1706610000, 380),"
                 "('Ideas', 1706500000, 17), ('Reading: The Long Way Home', 1706400000, 1250),"
                 "('Travel plans', 1706300000, 96), ('Recipes / soups', 1706200000, 530);");
    QWidget window;
    window.setWindowTitle("Notes");
    // Changes a copy and then gives it to the window, whose child widgets inherit the colours they
    // do not set themselves.
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, kBase);
    dark.setColor(QPalette::Base, kBase);
    dark.setColor(QPalette::AlternateBase, kAlternate);
    dark.setColor(QPalette::Text, kText);
    dark.setColor(QPalette::WindowText, kText);
    dark.setColor(QPalette::Button, kAlternate);
    dark.setColor(QPalette::ButtonText, kText);
    window.setPalette(dark);

    auto* view = new KLBSQLiteTableView;
    // This and the options are set before the stack is built and the query is given, so the table
    // comes up without rowid and with its search field.
    view->hideRowID = true;
    view->setOptions(KLBSQLiteTableView::BuildSearchField);
    view->setTextColor(kText);
    view->setHighlightedTextColor(kSelectedText);
    view->setHighlightedBackgroundColor(kFill);
    view->setInactiveHighlightedTextColor(kInactiveText);
    view->setInactiveHighlightedBackgroundColor(kInactiveFill);
    view->customSelectionOnly = true;
    view->verticalHeader()->setDefaultSectionSize(30); // tall rows show the vertical centring
    QVBoxLayout layout(&window);
    layout.setContentsMargins(0, 0, 0, 0);
    // The stack holds the search field and the table, and adding it to the layout makes the window
    // its owner.
    layout.addWidget(view->enclosingStackView());
    view->setQuery(CachedQueryPtr(sqlite_cached_query_new(db, "rowid, title, modified, words", "notes", "", "")));
    view->searchField()->setPlaceholderText("Search or create");
    view->selectSQLiteRowids({2});
    window.resize(640, 300);
    window.show();
    window.activateWindow();
    // Focus goes to the table and not to the search field, so the list can count as active where
    // the platform allows it.
    view->setFocus();
    QApplication::processEvents();

    // The picture is made on every run, since the pixel checks below read it; the variable decides
    // only whether it is also saved.
    const QImage shot = window.grab().toImage();
    // An empty value counts as unset. The folder is made with any missing parents, and one that is
    // already there is no error.
    if (const char* folder = std::getenv("ZEPHNOTE_SCREENSHOTS"); folder && *folder) {
        std::filesystem::create_directories(folder);
        shot.save(QString::fromUtf8(folder) + "/themed-table.png");
    }
    // The selected row (the second) is filled with the theme's colour, active or not
    // (offscreen windows may not count as active), and the first row is not.
    const QRect selected = view->visualRect(view->model()->index(1, 0));
    // visualRect is in viewport coordinates and the picture is of the whole window, so the point
    // has to be mapped. It lies 2 pixels in from the cell's right edge, at half height, away from
    // the start of the title text.
    const QPoint inSelected = view->viewport()->mapTo(&window, QPoint(selected.right() - 2, selected.center().y()));
    const QColor fill = shot.pixelColor(inSelected);
    EXPECT_TRUE(fill == kFill || fill == kInactiveFill) << fill.name().toStdString();
    const QRect first = view->visualRect(view->model()->index(0, 0));
    const QPoint inFirst = view->viewport()->mapTo(&window, QPoint(first.right() - 2, first.center().y()));
    // The first row is checked in the same way, so a fill that covered the whole table would not
    // pass.
    EXPECT_NE(shot.pixelColor(inFirst), kFill);
    window.close();
}
