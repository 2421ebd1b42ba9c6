// SPDX-License-Identifier: MIT
#include "preferences/saved_searches_preferences_view.h"

#include "preferences/toolbar_icon.h"

#include <QHeaderView>

// Supplies the Saved Searches pane and its table, whose row numbers are shortcut digits. The table
// hands its model a function that turns a row into its digit. The pane sets up the columns, binds
// the table to the stored array, then retitles the columns and puts the wrapped table in its
// single section.
ZPArrayTableView::ZPArrayTableView(QWidget* parent) : KLBArrayTableView(parent) {
    arrayModel()->rowIndexText = &ZPArrayTableView::rowNumberText;
}

QString ZPArrayTableView::rowNumberText(int row) {
    // Shortcut digits: Ctrl+1 … Ctrl+9, then Ctrl+0 for the tenth.
    constexpr int kShortcutRows = 10;
    // Rows past the tenth have no shortcut, so row 10 gets an empty text, as does a negative row.
    if (row < 0 || row >= kShortcutRows) return {};
    // Row 0 gives 1 and row 8 gives 9; row 9 gives 10 % 10, which is 0.
    return QString::number((row + 1) % 10);
}

namespace preferences {

namespace {

constexpr PaneText kEnglish[] = {
    {"SavedSearches.prefs.header.savedsearches", "Saved Searches"},
    {"SavedSearches.prefs.label.ZPSavedSearches", "Saved searches"},
    {"SavedSearches.prefs.toolTip.ZPSavedSearches",
     "Each search runs its query in the notebook's search field; the first ten have the shortcuts Ctrl+1 to Ctrl+0. "
     "Drag a row to change its place."},
    {"SavedSearches.prefs.column.label", "Label"},
    {"SavedSearches.prefs.column.query", "Query"},
    {"SavedSearches.prefs.column.rowIndex", "Key"},
};

} // namespace

SavedSearchesPreferencesView::SavedSearchesPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "SavedSearchesPrefStrings", "SavedSearches", kEnglish, parent) {
    beginColumn();
    beginSection("savedsearches");
    table_ = new ZPArrayTableView;
    table_->setObjectName(QStringLiteral("ZPSavedSearches"));
    QWidget* stack = table_->wrapInStackView();
    table_->setAccessibleName(localized("SavedSearches.prefs.label.ZPSavedSearches"));
    table_->addColumnForKey(QStringLiteral("query"), localized("SavedSearches.prefs.column.query"));
    table_->setShowsLineNumber(true);
    // The row that the add button appends, until the user edits it.
    table_->defaultObject = {{"label", "Saved Search"}, {"query", "Query"}};
    table_->horizontalHeader()->setSectionsMovable(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->show();
    table_->setCountsFromZero(false);
    table_->bindTableToUserDefaultsKey(defaults(), QStringLiteral("ZPSavedSearches"));
    // The column titles are ours, after binding has settled the columns.
    auto& columns = table_->arrayModel()->columns;
    // Taken by reference, so the new titles land in the model and not in a copy. The query column
    // already got its title when it was added.
    for (auto& column : columns) {
        if (column.identifier == QLatin1String("rowIndex"))
            column.title = localized("SavedSearches.prefs.column.rowIndex");
        else if (column.key == QLatin1String("label"))
            column.title = localized("SavedSearches.prefs.column.label");
    }
    // Column 0 is the row number and column 1 the label; the query, in column 2, stretches over
    // the rest.
    table_->setColumnWidth(0, 40);
    table_->setColumnWidth(1, 200);
    table_->setToolTip(localized("SavedSearches.prefs.toolTip.ZPSavedSearches"));
    // The minimum is set on the wrapper, which is also what goes into the pane.
    stack->setMinimumSize(kMinimumTableWidth, kMinimumTableHeight);
    addRow(stack);
    finishPane();
}

QIcon SavedSearchesPreferencesView::defaultIcon() { return toolbarIcon("bookmarks", QStyle::SP_FileDialogContentsView); }

} // namespace preferences
