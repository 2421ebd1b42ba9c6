// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_table_view.h"

#include "appcore/event_log.h"

#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_sqlite_surroundings.h"
#include "appcore/views/klb_sqlite_table_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Column widths measure at most about this many rows, sampled evenly.
constexpr int64_t kMeasuredRows = 1000;
// Cells within this many pixels of each other count as equally wide.
constexpr int kEqualWidthSlack = 16;
// Room beside a header's title.
constexpr int kHeaderPadding = 4;

} // namespace

KLBSQLiteTableView::KLBSQLiteTableView(QWidget* parent)
    : KLBAppCoreTableView(parent), model_(new KLBSQLiteTableModel(this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(model_, &KLBSQLiteTableModel::rowUnreadable, this, &KLBSQLiteTableView::rowUnreadable);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &KLBSQLiteTableView::headerClicked);
    // Runs for widths set by code as well as for dragging, so optimizeColumnWidths passes through
    // it too.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &KLBSQLiteTableView::keepColumnWithinLimits);
}

KLBSQLiteTableView::~KLBSQLiteTableView() {
    // Free the cache first: this takes it out of the update-hook chain, waiting for a
    // callback running on a writing thread, so none can reach a half-destroyed view.
    model_->setQuery(nullptr);
    query_.reset();
}

void KLBSQLiteTableView::sqlite_updated_table(void* data) {
    // On the writing thread: only post the reload. A view destroyed meanwhile drops it.
    auto* view = static_cast<KLBSQLiteTableView*>(data);
    QMetaObject::invokeMethod(view, [view] { view->reloadData(); }, Qt::QueuedConnection);
}

QWidget* KLBSQLiteTableView::enclosingStackView() {
    // Built on the first call and handed out again later, so the options for search field and
    // chooser must be set before that call.
    if (enclosingStackView_) return enclosingStackView_;
    KLBSQLiteSurroundings built = buildSQLiteSurroundings(this, horizontalHeader(), options_, this, tableListQuery(), strings_);
    popupButton_ = built.popupButton;
    if (built.searchField) setSearchField(built.searchField);
    enclosingStackView_ = built.stack;
    return built.stack;
}

void KLBSQLiteTableView::setSearchField(KLBAppCoreSearchField* field) {
    // Without this, typing in a former field would still filter the table. The text already in the
    // new field takes effect only when it next changes or the condition is rebuilt.
    if (searchField_) disconnect(searchField_, nullptr, this, nullptr);
    searchField_ = field;
    if (field) connect(field, &QLineEdit::textChanged, this, &KLBSQLiteTableView::controlTextDidChange);
}

CachedQueryPtr KLBSQLiteTableView::tableListQuery() const { return tableListQueryFor(query_.get()); }

void KLBSQLiteTableView::SQLitePopupAction(const QString& title) {
    if (!query_) return;
    // Remembered rowids and sort keys belong to the old table; kept, they would select unrelated
    // rows or sort by columns that are not there.
    rememberedSelection_.clear();
    sortDescriptors_.clear();
    const QString table = pointQueryAtChosenTable(query_.get(), title);
    // Pointing the query at the table cleared its condition, so the text still in the search field
    // is turned into a new one for the new table's columns.
    updateWhereClause();
    // Announced before the columns are read. configureTable sets the name again from the cache,
    // and an equal text sends no second signal.
    setSQLiteFrom(table);
    configureTable();
}

void KLBSQLiteTableView::setQuery(CachedQueryPtr query) {
    // The model holds a bare pointer to the old cache, which the next line frees.
    model_->setQuery(nullptr);
    query_ = std::move(query);
    if (!query_) {
        setSQLiteFrom(QString());
        return;
    }
    sqlite_cached_query_set_callback(query_.get(), &KLBSQLiteTableView::sqlite_updated_table, this);
    model_->setQuery(query_.get());
    configureTable();
}

void KLBSQLiteTableView::resetQuery() {
    if (query_) sqlite_cached_query_reset(query_.get(), 0);
}

void KLBSQLiteTableView::configureTable() {
    if ((options_ & BuildTablePopup) && popupButton_) popupButton_->setQuery(tableListQuery());
    model_->setHiddenColumns(hideRowID, hideRowPK);
    model_->setShowNull(options_ & ShowNull);
    // While the flag is up, selectionChanged leaves the remembered rowids alone, so a selection
    // lost to the reset is not taken for the user's choice.
    reloading_ = true;
    model_->configure();
    reloading_ = false;
    // The order matters: the indicator needs the new columns, and the widths are measured on the
    // rows the reload has counted.
    showSortIndicator();
    reloadData();
    optimizeColumnWidths();
    const char* from = query_ ? sqlite_cached_query_from(query_.get()) : nullptr;
    setSQLiteFrom(from ? QString::fromUtf8(from) : QString());
}

void KLBSQLiteTableView::updateWhereClause() {
    if (!query_) return;
    const QString text = searchField_ ? searchField_->text() : QString();
    if (text.isEmpty()) {
        sqlite_cached_query_set_where(query_.get(), "", 0);
        setWhereError(QString());
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    char* where = query_to_where(query_.get(), utf8.constData(), static_cast<size_t>(-1), forceTextQuery);
    // The page would fall back to every row for a condition that does not prepare: the user
    // sees none and hears why instead.
    QString error;
    {
        // This statement has the shape of the page's own query but is only prepared, never
        // stepped.
        char* sql = sqlite3_mprintf("SELECT %q FROM %q %s LIMIT 0;", query_->select_list ? query_->select_list : "",
                                    query_->table ? query_->table : "", where ? where : "");
        sqlite3_stmt* statement = nullptr;
        // Preparing is enough to catch a syntax error or an unknown column. The message is copied
        // at once, because a later call on the same connection may replace it.
        if (sql && sqlite3_prepare_v2(sqlite_cached_query_db(query_.get()), sql, -1, &statement, nullptr) != SQLITE_OK)
            error = QString::fromUtf8(sqlite3_errmsg(sqlite_cached_query_db(query_.get())));
        sqlite3_finalize(statement);
        sqlite3_free(sql);
    }
    // WHERE 0 is true for no row, so a condition that fails empties the table while the error is
    // shown.
    sqlite_cached_query_set_where(query_.get(), error.isEmpty() ? (where ? where : "") : "WHERE 0", 0);
    free(where);
    setWhereError(error);
}

void KLBSQLiteTableView::setWhereError(const QString& error) {
    if (error == whereError_) return;
    // Stored even without a search field, so the comparison above stays right for the next call.
    whereError_ = error;
    if (!searchField_) return;
    QPalette colours = searchField_->palette();
    // Clearing the error takes the text colour from the application's palette again, since the
    // field's own palette still holds the red.
    colours.setColor(QPalette::Text, error.isEmpty() ? QApplication::palette(searchField_).color(QPalette::Text)
                                                     : QColor(0xC0, 0x1C, 0x28));
    searchField_->setPalette(colours);
    searchField_->setToolTip(error);
    searchField_->setAccessibleDescription(error);
}

void KLBSQLiteTableView::controlTextDidChange() {
    // The condition must be set first, because the reload counts the rows that match it.
    updateWhereClause();
    reloadData();
}

int KLBSQLiteTableView::columnForTableColumn(int column) const { return model_->queryColumn(column); }

// Gives the query column, not the view section, of the first section with that name; -1 when no
// section has it.
int KLBSQLiteTableView::columnForSQLiteColumn(const QString& identifier) const {
    for (int c = 0; c < model_->columnCount(); ++c)
        if (model_->identifier(c) == identifier) return columnForTableColumn(c);
    return -1;
}

void KLBSQLiteTableView::setSortDescriptors(const QList<KLBSortDescriptor>& descriptors) {
    sortDescriptors_ = descriptors;
    sortDescriptorsDidChange();
}

QString KLBSQLiteTableView::orderClause() const {
    QString order;
    for (const auto& d : sortDescriptors_)
        order += d.key + (d.ascending ? QLatin1String(" COLLATE NOCASE ASC,") : QLatin1String(" COLLATE NOCASE DESC,"));
    if (order.isEmpty()) return order;
    // Drops the last comma. Keys title ascending and start descending give "ORDER BY title COLLATE
    // NOCASE ASC,start COLLATE NOCASE DESC"; without descriptors the empty string lifts the
    // sorting.
    order.chop(1);
    return QLatin1String("ORDER BY ") + order;
}

void KLBSQLiteTableView::headerClicked(int section) {
    const QString key = model_->identifier(section);
    if (key.isEmpty()) return;
    // As a click on a header does: that column sorts first, a second click reverses it,
    // the earlier descriptors follow.
    if (!sortDescriptors_.isEmpty() && sortDescriptors_.first().key == key) {
        sortDescriptors_.first().ascending = !sortDescriptors_.first().ascending;
    } else {
        // Removing the key first keeps it in the list once. With title, start as the order, a
        // click on start gives start ascending, then title.
        sortDescriptors_.removeIf([&](const KLBSortDescriptor& d) { return d.key == key; });
        sortDescriptors_.prepend({key, true});
    }
    sortDescriptorsDidChange();
}

void KLBSQLiteTableView::showSortIndicator() {
    QHeaderView* header = horizontalHeader();
    int section = -1;
    if (!sortDescriptors_.isEmpty())
        for (int c = 0; c < model_->columnCount(); ++c)
            if (model_->identifier(c) == sortDescriptors_.first().key) section = c;
    header->setSortIndicatorShown(section >= 0);
    if (section >= 0)
        header->setSortIndicator(section, sortDescriptors_.first().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void KLBSQLiteTableView::sortDescriptorsDidChange() {
    if (query_) sqlite_cached_query_update_sorting(query_.get(), orderClause().toUtf8().constData());
    showSortIndicator();
    reloading_ = true;
    model_->reload();
    reloading_ = false;
    // A new order moves rows to other positions, so the selection is put back by rowid after the
    // reload.
    selectSQLiteRowids(rememberedSelection_);
}

void KLBSQLiteTableView::reloadData() {
    // A model reset would close the open cell editor. The reload is dropped, not postponed, so the
    // table stays as it is until the next one.
    if (state() == QAbstractItemView::EditingState) return;
    if (preserveSelectedRows) {
        const RowidSet kept = rememberedSelection_;
        reloading_ = true;
        model_->reload();
        reloading_ = false;
        if (!kept.empty()) selectSQLiteRowids(kept);
        return;
    }
    // Without preserving by rowid, the same positions stay selected, as far as they exist.
    QList<int> rows;
    // Positions are collected before the reset, which clears the selection. With rows 3 and 9
    // selected and five rows left afterwards, only row 3 is selected again.
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    reloading_ = true;
    model_->reload();
    reloading_ = false;
    QItemSelection selection;
    for (int row : rows)
        if (row < model_->rowCount()) selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
    // The flag is down by now, so this counts as an ordinary selection change and the rowids at
    // these positions are remembered anew.
    if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

int64_t KLBSQLiteTableView::baseOffset() const {
    if (!useBaseOffset || !query_) return 0;
    SQLiteRowCopy first = SQLiteRowCopy::read(query_.get(), 0);
    if (!first || first.count() < 1 || first[0].type != SQLITE_INTEGER) return 0;
    // The rowid of the first listed row serves as zero for the selection sets. With a first rowid
    // of 100, a selected rowid 103 is reported as 3, and selecting 3 adds the 100 back.
    return first[0].value.integer;
}

KLBSQLiteTableView::RowidSet KLBSQLiteTableView::selectedSQLiteRowids() const {
    RowidSet rowids;
    const int64_t base = baseOffset();
    // Rows that cannot be read, or whose first cell is no number, are left out.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (auto rowid = model_->rowid(index.row())) rowids.insert(*rowid - base);
    return rowids;
}

void KLBSQLiteTableView::selectSQLiteRowids(const RowidSet& rowids) {
    if (!query_) return;
    const int64_t base = baseOffset();
    std::set<int64_t> positions;
    // Rows no longer listed leave the selection for good: a reload that changes no
    // selected row hears of no selection change, and would look for them again.
    RowidSet found;
    for (int64_t v : rowids) {
        const int64_t position = sqlite_cached_query_row_number(query_.get(), v + base);
        // The cache may already list more rows than the model counted at its last reload; a
        // position past that count has no valid index.
        if (position < 0 || position >= model_->rowCount()) {
            char message[64];
            std::snprintf(message, sizeof message, "error restoring row %lu", static_cast<unsigned long>(v));
            event_log_add_warning(EVENT_DOMAIN_APPLICATION, message, nullptr);
            if (consoleDiagnostics) std::fprintf(stderr, "%s\n", message);
            continue;
        }
        positions.insert(position);
        found.insert(v);
    }
    // Set only after the loop, because the argument may be this very member.
    rememberedSelection_ = found;
    if (positions.empty()) {
        selectionModel()->clearSelection();
        return;
    }
    QItemSelection selection;
    const int lastColumn = std::max(0, model_->columnCount() - 1);
    // Consecutive positions become one range.
    for (auto it = positions.begin(); it != positions.end();) {
        const int64_t first = *it;
        int64_t last = first;
        while (++it != positions.end() && *it == last + 1) last = *it;
        // Positions 2, 3, 4 and 7 become the ranges 2 to 4 and 7 to 7, which keeps the selection
        // small when many rows are chosen.
        selection.select(model_->index(static_cast<int>(first), 0), model_->index(static_cast<int>(last), lastColumn));
    }
    // One call replaces the whole selection, so listeners hear of one change and not of every
    // range.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void KLBSQLiteTableView::updateSelectedRowQuery() {
    const QModelIndexList rows = selectionModel()->selectedRows();
    std::optional<int64_t> rowid;
    if (!rows.isEmpty()) rowid = model_->rowid(rows.last().row());
    if (rowid) {
        // The rowid is set before the query, because KLBSQLiteStackView reads both properties when
        // the query's signal arrives.
        setSQLiteSelectedRow(*rowid);
        setSQLiteSelectedRowQuery(QStringLiteral("WHERE rowid = %1").arg(*rowid));
    } else {
        setSQLiteSelectedRow(0);
        setSQLiteSelectedRowQuery(QString());
    }
}

void KLBSQLiteTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    KLBAppCoreTableView::selectionChanged(selected, deselected);
    if (!reloading_) tableViewSelectionDidChange();
}

void KLBSQLiteTableView::tableViewSelectionDidChange() {
    rememberedSelection_ = selectedSQLiteRowids();
    // Only a single selected row gives a query. With none or several the query becomes empty,
    // while SQLiteSelectedRow keeps its last value.
    if (selectionModel()->selectedRows().size() == 1) updateSelectedRowQuery();
    else setSQLiteSelectedRowQuery(QString());
}

void KLBSQLiteTableView::optimizeColumnWidths() {
    const int columns = model_->columnCount();
    minimumWidths_.clear();
    maximumWidths_.clear();
    if (columns < 2) return;
    QHeaderView* header = horizontalHeader();
    // The limits start at 0, meaning none, because setColumnWidth below triggers
    // keepColumnWithinLimits: limits from the previous table would distort the new widths. With
    // fewer than two columns no limits are kept at all.
    minimumWidths_.assign(static_cast<size_t>(columns), 0);
    maximumWidths_.assign(static_cast<size_t>(columns), 0);
    std::vector<int> largest(static_cast<size_t>(columns), 0);
    std::vector<int> smallest(static_cast<size_t>(columns), std::numeric_limits<int>::max());
    const int64_t rows = model_->rowCount();
    // Integer division plus one keeps the sample within the limit: 2500 rows give a stride of 3
    // and 834 measured rows, 1001 rows a stride of 2 and 501.
    const int64_t stride = rows <= kMeasuredRows ? 1 : rows / kMeasuredRows + 1;
    // Row by row, so each sampled row is copied from the cache once for all columns.
    for (int64_t row = 0; row < rows; row += stride) {
        for (int c = 0; c < columns; ++c) {
            const int width = sizeHintForIndex(model_->index(static_cast<int>(row), c)).width();
            largest[static_cast<size_t>(c)] = std::max(largest[static_cast<size_t>(c)], width);
            smallest[static_cast<size_t>(c)] = std::min(smallest[static_cast<size_t>(c)], width);
        }
    }
    for (int c = 0; c < columns; ++c) {
        const int headerWidth = header->sectionSizeHint(c) + kHeaderPadding;
        const int big = largest[static_cast<size_t>(c)];
        setColumnWidth(c, std::max(headerWidth, big));
        // The widest a column needs: its header when that is wider than every cell; its
        // widest cell when all cells are about equally wide; otherwise no limit (0).
        int maximum = 0;
        // A positive width means at least one row was measured. Without rows, smallest is still
        // the largest int, and adding the slack would overflow.
        if (big > 0) {
            // A header of 60 over cells up to 40 gives a maximum of 60. With cells from 110 to 120
            // the maximum is 120, since 120 is below 126; with cells from 50 to 120 there is none.
            if (headerWidth >= big) maximum = headerWidth;
            else if (big < smallest[static_cast<size_t>(c)] + kEqualWidthSlack) maximum = big;
        }
        minimumWidths_[static_cast<size_t>(c)] = headerWidth;
        maximumWidths_[static_cast<size_t>(c)] = maximum;
    }
}

int KLBSQLiteTableView::columnMinimumWidth(int column) const {
    return column >= 0 && column < static_cast<int>(minimumWidths_.size()) ? minimumWidths_[static_cast<size_t>(column)] : 0;
}

int KLBSQLiteTableView::columnMaximumWidth(int column) const {
    return column >= 0 && column < static_cast<int>(maximumWidths_.size()) ? maximumWidths_[static_cast<size_t>(column)] : 0;
}

void KLBSQLiteTableView::keepColumnWithinLimits(int column, int, int width) {
    QHeaderView* header = horizontalHeader();
    if (header->stretchLastSection() && column == model_->columnCount() - 1) return; // fills the view
    const int minimum = columnMinimumWidth(column), maximum = columnMaximumWidth(column);
    // The order of the two limits does not matter for the result, since a maximum above 0 is never
    // less than the header width used as minimum.
    int limited = std::max(width, minimum);
    if (maximum > 0) limited = std::min(limited, maximum);
    // Resizing sends sectionResized again and re-enters this method, but the limited width then
    // passes unchanged and the recursion ends.
    if (limited != width) header->resizeSection(column, limited);
}

void KLBSQLiteTableView::setOptions(uint64_t options) {
    options_ = options;
    // Only null display and header follow at once; the search field and chooser depend on the
    // options at the time the surroundings are built.
    model_->setShowNull(options & ShowNull);
    horizontalHeader()->setVisible(!(options & NoHeader));
}

void KLBSQLiteTableView::setSQLiteFrom(const QString& from) {
    if (from == SQLiteFrom_) return;
    // Stored before the signal, so a receiver that reads the property back gets the new value; the
    // two setters below work the same way.
    SQLiteFrom_ = from;
    emit SQLiteFromChanged();
}

void KLBSQLiteTableView::setSQLiteSelectedRowQuery(const QString& query) {
    if (query == SQLiteSelectedRowQuery_) return;
    SQLiteSelectedRowQuery_ = query;
    emit SQLiteSelectedRowQueryChanged();
}

void KLBSQLiteTableView::setSQLiteSelectedRow(qint64 rowid) {
    if (rowid == SQLiteSelectedRow_) return;
    SQLiteSelectedRow_ = rowid;
    emit SQLiteSelectedRowChanged();
}

void KLBSQLiteTableView::rowUnreadable() {
    // One repaint can fail for many cells; the flag lets the first ask for a retry and ignores the
    // others until it has run.
    if (!query_ || retryPending_) return;
    sqlite_cached_query_reset(query_.get(), 1);
    retryPending_ = true;
    // Called from within the model's data method, where a reset would pull the model from under
    // the view. The zero timer runs once control is back in the event loop, and is dropped if the
    // view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Lowered before the reload, so a row that fails again can ask for another retry.
        retryPending_ = false;
        reloadData();
    });
}
