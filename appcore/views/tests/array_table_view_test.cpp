// SPDX-License-Identifier: MIT
#include "appcore/views/klb_array_table_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>

namespace {

// Checks a table bound to an array of records in the user defaults, and the divider widget beside
// it. Edits go in through the buttons, the model, the delete key or a drop, and are then read back
// as cell texts and from the defaults. Changes made to the defaults directly must also show up in
// the table. The helpers here turn a column into a string list and build label records to compare
// with.
QStringList labels(const KLBArrayTableView& table, int column = 0) {
    QStringList out;
    for (int r = 0; r < table.model()->rowCount(); ++r) out << table.model()->index(r, column).data().toString();
    return out;
}

nlohmann::json records(std::initializer_list<const char*> names) {
    nlohmann::json array = nlohmann::json::array();
    // The double braces make an object with one key; single braces would push a two-element array
    // instead.
    for (const char* name : names) array.push_back({{"label", name}});
    return array;
}

} // namespace

TEST(KLBArrayTableView, AddDeleteAndReorderReachTheDefaultsFile) {
    QTemporaryDir folder;
    const std::filesystem::path file = (folder.path() + "/defaults.json").toStdString();
    {
        // The inner scope ends the table and then these defaults before the file is opened again,
        // so the comparison below sees what was written to disk, not shared memory.
        platform::UserDefaults defaults(file);
        defaults.setObject("ignoredFiles", records({"a", "b", "c"}));
        KLBArrayTableView table;
        table.bindTableToUserDefaultsKey(defaults, "ignoredFiles");
        EXPECT_EQ(labels(table), (QStringList{"a", "b", "c"}));

        table.buttonPushed(0); // +
        EXPECT_EQ(labels(table), (QStringList{"a", "b", "c", ""}));
        EXPECT_TRUE(table.isEditingRow(3));
        EXPECT_EQ(table.currentIndex().row(), 3);
        table.model()->setData(table.currentIndex(), "d", Qt::EditRole); // what ending the edit does

        table.selectRow(1);
        table.buttonPushed(1); // - removes "b"
        // The target is a gap between rows counted before the move: with a, c, d, gap 3 lies past
        // the end, and taking "a" out first shifts it down to index 2. A move upwards, as in the
        // next drop, needs no such shift.
        EXPECT_TRUE(table.acceptDrop(0, 3)); // "a" dragged below "d": to index 2
        EXPECT_EQ(labels(table), (QStringList{"c", "d", "a"}));
        EXPECT_TRUE(table.acceptDrop(2, 0)); // "a" dragged above "c"
        EXPECT_EQ(labels(table), (QStringList{"a", "c", "d"}));
    }
    platform::UserDefaults reread(file);
    // Whole records are compared, so the row added by the button must carry no key besides its
    // label.
    EXPECT_EQ(reread.arrayForKey("ignoredFiles"), records({"a", "c", "d"}));
}

TEST(KLBArrayTableView, RowNumbersAndColumns) {
    platform::UserDefaults defaults("");
    defaults.setObject("searches", nlohmann::json::array({{{"label", "Work"}, {"query", "work AND NOT done"}},
                                                          {{"label", "Home"}, {"query", "home"}}}));
    KLBArrayTableView table;
    // Added on top of the label column the table already has, so "query" lands in column 1.
    table.addColumnForKey("query");
    table.bindTableToUserDefaultsKey(defaults, "searches");
    EXPECT_EQ(table.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Label");
    EXPECT_EQ(labels(table, 1), (QStringList{"work AND NOT done", "home"}));

    table.setShowsLineNumber(true);
    // Repeated on purpose: a second call must not insert another number column, so two data
    // columns give three in total.
    table.setShowsLineNumber(true);
    ASSERT_EQ(table.model()->columnCount(), 3);
    EXPECT_EQ(labels(table, 0), (QStringList{"0", "1"}));
    // The number column sits in front and pushes the label to column 1. Its text comes from the
    // row position, not from a record, so it can't be edited.
    EXPECT_FALSE(table.model()->flags(table.model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(table.model()->flags(table.model()->index(0, 1)) & Qt::ItemIsEditable);
    table.setCountsFromZero(false);
    EXPECT_EQ(labels(table, 0), (QStringList{"1", "2"}));
    table.setShowsLineNumber(false);
    // A second switch-off must not take a data column away with it.
    table.setShowsLineNumber(false);
    EXPECT_EQ(table.model()->columnCount(), 2);
}

TEST(KLBArrayTableView, DeleteKeyDropsAndOutsideChanges) {
    platform::UserDefaults defaults("");
    defaults.setObject("list", records({"x", "y"}));
    KLBArrayTableView table;
    table.bindTableToUserDefaultsKey(defaults, "list");

    QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(127)));
    QApplication::sendEvent(&table, &deleteKey); // nothing selected: nothing removed
    EXPECT_EQ(labels(table), (QStringList{"x", "y"}));
    table.selectRow(0);
    QApplication::sendEvent(&table, &deleteKey);
    EXPECT_EQ(defaults.arrayForKey("list"), records({"y"}));

    // Drops: only between rows, only this table's rows.
    EXPECT_TRUE(table.validateDrop(1, false));
    // The flag says whether the drop is onto a row instead of between two rows.
    EXPECT_FALSE(table.validateDrop(1, true));
    QMimeData foreign;
    foreign.setData("fake.other", "x");
    EXPECT_FALSE(table.arrayModel()->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, {}));
    // mimeData hands over a new object that the caller must delete.
    std::unique_ptr<QMimeData> own(table.arrayModel()->mimeData({table.model()->index(0, 0)}));
    EXPECT_TRUE(table.arrayModel()->canDropMimeData(own.get(), Qt::MoveAction, 0, 0, {}));
    // Row and column -1 with a valid parent is how Qt reports a drop directly on an item.
    EXPECT_FALSE(table.arrayModel()->canDropMimeData(own.get(), Qt::MoveAction, -1, -1, table.model()->index(0, 0)));

    defaults.setObject("list", records({"p", "q", "r"})); // a pane elsewhere changed it
    // Lets queued events run first, so that a refresh delivered through the event loop is counted
    // too.
    QCoreApplication::processEvents();
    EXPECT_EQ(labels(table), (QStringList{"p", "q", "r"}));
}

TEST(KLBDividerView, ThicknessFollowsTheOrientation) {
    KLBDividerView divider;
    EXPECT_EQ(divider.maximumHeight(), 1);
    EXPECT_EQ(divider.backgroundColor(), QColor(Qt::gray));
    divider.setVerticalOrientation(true);
    divider.setThickness(2);
    EXPECT_EQ(divider.minimumWidth(), 2);
    EXPECT_EQ(divider.maximumWidth(), 2);
    // Turning the divider must release the one-pixel height limits set for the horizontal case,
    // back to Qt's defaults of 0 and QWIDGETSIZE_MAX; otherwise it would stay a dot.
    EXPECT_EQ(divider.minimumHeight(), 0);
    EXPECT_EQ(divider.maximumHeight(), QWIDGETSIZE_MAX);
}
