// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_table_model.h"

#include "appcore/views/klb_sqlite_formatter.h"

#include <climits>
#include <cstdlib>

// Serves a cached query to Qt's item views through owned copies of single rows. Column names,
// kinds and the row count are taken inside a model reset and stay fixed until the next one, while
// cells are copied from the cache when a view asks for them. Each reset also drops the kept row,
// so a row number never matches cells of an earlier query or order. The model does not own the
// query, so its owner must detach it before freeing it.
SQLiteRowCopy& SQLiteRowCopy::operator=(SQLiteRowCopy&& other) noexcept {
    if (this != &other) {
        reset();
        cells_ = std::exchange(other.cells_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

void SQLiteRowCopy::reset() {
    if (cells_) {
        // Frees what the cells hold, then the array itself. This needs the count, so the count is
        // cleared last.
        sqlite_value_array_data_free(cells_, static_cast<uint64_t>(count_));
        free(cells_);
    }
    cells_ = nullptr;
    count_ = 0;
}

SQLiteRowCopy SQLiteRowCopy::read(sqlite_cached_query* cache, int64_t row) {
    if (!cache) return {};
    CachedQueryLock lock; // the copy and its width must come from the same page
    sqlite_cell* cells = sqlite_cached_retrieval_copy(cache, row);
    if (!cells) return {};
    return SQLiteRowCopy(cells, cache->page_columns);
}

KLBSQLiteTableModel::KLBSQLiteTableModel(QObject* parent) : QAbstractTableModel(parent) {}
KLBSQLiteTableModel::~KLBSQLiteTableModel() = default;

void KLBSQLiteTableModel::setQuery(sqlite_cached_query* query) {
    beginResetModel();
    query_ = query;
    keptRow_.reset();
    keptRowNumber_ = -1;
    readColumns();
    endResetModel();
}

// Only stores the flags; the shown columns change at the next configure or setQuery.
void KLBSQLiteTableModel::setHiddenColumns(bool hideRowID, bool hideRowPK) {
    hideRowID_ = hideRowID;
    hideRowPK_ = hideRowPK;
}

// Changes the column and row counts, so callers run it between beginResetModel and endResetModel.
void KLBSQLiteTableModel::readColumns() {
    names_.clear();
    kinds_.clear();
    shown_.clear();
    shownColumns_.clear();
    rowCount_ = 0;
    if (!query_) return;
    int32_t count = 0;
    char** names = sqlite_cached_query_column_names(query_, &count);
    for (int32_t i = 0; i < count; ++i) {
        names_ << QString::fromUtf8(names[i]);
        free(names[i]);
    }
    free(names);
    {
        CachedQueryLock lock;
        const sqlite_column_kind* kinds = sqlite_cached_query_column_types(query_);
        const int32_t known = sqlite_cached_query_column_count(query_);
        for (int32_t i = 0; i < count; ++i) kinds_.push_back(kinds && i < known ? kinds[i] : static_cast<sqlite_column_kind>(SQLITE_KIND_FLOAT));
    }
    for (const QString& name : names_) {
        if ((hideRowID_ && name == QLatin1String("rowid")) || (hideRowPK_ && name == QLatin1String("pk"))) continue;
        shown_ << name;
        // For query columns id, name, id the shown columns map to 2, 1, 2: both id columns show
        // the last one.
        shownColumns_.push_back(static_cast<int>(names_.lastIndexOf(name)));
    }
    const int64_t rows = sqlite_cached_query_row_count(query_);
    // Qt counts rows in int, so a longer result is cut at INT_MAX; a negative count is shown as no
    // rows.
    rowCount_ = rows < 0 ? 0 : static_cast<int>(std::min<int64_t>(rows, INT_MAX));
}

void KLBSQLiteTableModel::configure() {
    beginResetModel();
    keptRow_.reset();
    keptRowNumber_ = -1;
    readColumns();
    endResetModel();
}

// Keeps the columns as they are; a changed table needs configure instead.
void KLBSQLiteTableModel::reload() {
    beginResetModel();
    keptRow_.reset();
    keptRowNumber_ = -1;
    const int64_t rows = query_ ? sqlite_cached_query_row_count(query_) : 0;
    rowCount_ = rows < 0 ? 0 : static_cast<int>(std::min<int64_t>(rows, INT_MAX));
    endResetModel();
}

int KLBSQLiteTableModel::queryColumn(int column) const {
    return column >= 0 && column < static_cast<int>(shownColumns_.size()) ? shownColumns_[column] : -1;
}

QString KLBSQLiteTableModel::identifier(int column) const { return shown_.value(column); }

const SQLiteRowCopy* KLBSQLiteTableModel::row(int row) const {
    if (row != keptRowNumber_) {
        keptRow_ = SQLiteRowCopy::read(query_, row);
        // A failed read leaves -1, so the next request for that row tries the cache again. The
        // returned pointer refers to the kept row and holds only until another row is read or the
        // model is reset.
        keptRowNumber_ = keptRow_ ? row : -1;
        if (keptRow_) ++rowsRead_;
    }
    return keptRow_ ? &keptRow_ : nullptr;
}

std::optional<int64_t> KLBSQLiteTableModel::rowid(int r) const {
    const SQLiteRowCopy* cells = row(r);
    if (!cells || cells->count() < 1) return std::nullopt;
    const sqlite_cell& first = (*cells)[0];
    if (first.type == SQLITE_INTEGER) return first.value.integer;
    // A float is cut toward zero, 7.9 giving 7; text, blob and NULL cells give no rowid.
    if (first.type == SQLITE_FLOAT) return static_cast<int64_t>(first.value.real);
    return std::nullopt;
}

int KLBSQLiteTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rowCount_; }

int KLBSQLiteTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant KLBSQLiteTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const int column = queryColumn(index.column());
    if (column < 0) return QStringLiteral("ERROR");
    const SQLiteRowCopy* cells = row(index.row());
    if (!cells) {
        // Sent while a view is in the middle of asking for data, so a receiver must put off any
        // model reset, as KLBSQLiteTableView does with a timer.
        emit rowUnreadable();
        return QStringLiteral("SQLITE ERROR");
    }
    // The row just read can be narrower than the columns noted at the last configure.
    if (column >= cells->count()) return QStringLiteral("ERROR");
    return KLBSQLiteFormatter::displayString((*cells)[column], kinds_[static_cast<size_t>(column)], showNull_);
}

QVariant KLBSQLiteTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return shown_.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
