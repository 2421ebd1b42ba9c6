// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_popup_button.h"

#include "appcore/views/klb_sqlite_formatter.h"
#include "appcore/views/klb_sqlite_table_model.h"

// Fills a combo box from the first cell of each row of a cached query and forwards the title the
// user picks to a delegate. Setting a query refills the menu at once; the items are copies, so
// later changes in the database show only after the menu is populated again. Only the activated
// signal is connected, and Qt sends that for a user's choice, so filling the menu from code never
// reaches the delegate.
KLBSQLitePopupButton::KLBSQLitePopupButton(QWidget* parent) : QComboBox(parent) {
    connect(this, qOverload<int>(&QComboBox::activated), this, &KLBSQLitePopupButton::SQLitePopupAction);
}

KLBSQLitePopupButton::~KLBSQLitePopupButton() = default;

void KLBSQLitePopupButton::setQuery(CachedQueryPtr query) {
    query_ = std::move(query);
    populateMenu();
}

void KLBSQLitePopupButton::populateMenu() {
    clear();
    sqlite_cached_query* cache = query_.get();
    if (!cache) return;
    int64_t count = sqlite_cached_query_row_count(cache);
    if (count <= 0) return;
    sqlite_column_kind firstKind = SQLITE_KIND_FLOAT;
    {
        CachedQueryLock lock;
        if (const sqlite_column_kind* kinds = sqlite_cached_query_column_types(cache)) firstKind = kinds[0];
    }
    // The count is read again after each row: a write meanwhile may shorten the list.
    for (int64_t i = 0; i < count; count = sqlite_cached_query_row_count(cache), ++i) {
        SQLiteRowCopy row = SQLiteRowCopy::read(cache, i);
        // A skipped row makes item positions differ from row numbers, so each item carries its row
        // number as data.
        if (!row || row.count() < 1) continue;
        addItem(KLBSQLiteFormatter::displayString(row[0], firstKind, /*showNull=*/true), QVariant::fromValue<qlonglong>(i));
    }
}

void KLBSQLitePopupButton::SQLitePopupAction(int index) {
    if (delegate_ && index >= 0) delegate_->SQLitePopupAction(itemText(index));
}
