// SPDX-License-Identifier: MIT
// The item model behind KLBSQLiteTableView: one row per row of a sqlite_cached_query,
// one column per shown result column. Rows are read one at a time through copies
// from the cache's 200-row page, so a long table is paged as it scrolls; the last
// row read is kept, since a row's cells are asked for one after another. The row
// count is taken at each reload, so the view and the model agree between reloads even
// while another thread writes.
#pragma once

#include "appcore/sqlite_cached_query.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A copy of one row's cells.
class SQLiteRowCopy {
public:
    SQLiteRowCopy() = default;
    SQLiteRowCopy(sqlite_cell* cells, int32_t count) : cells_(cells), count_(count) {}
    SQLiteRowCopy(SQLiteRowCopy&& other) noexcept { *this = std::move(other); }
    SQLiteRowCopy& operator=(SQLiteRowCopy&& other) noexcept;
    ~SQLiteRowCopy() { reset(); }
    void reset();

    // Copies row `row` of `cache` (empty when it cannot be read).
    static SQLiteRowCopy read(sqlite_cached_query* cache, int64_t row);

    explicit operator bool() const { return cells_ != nullptr; }
    int32_t count() const { return count_; }
    const sqlite_cell& operator[](int32_t i) const { return cells_[i]; }

private:
    sqlite_cell* cells_ = nullptr;
    int32_t count_ = 0;
};

class KLBSQLiteTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit KLBSQLiteTableModel(QObject* parent = nullptr);
    ~KLBSQLiteTableModel() override;

    void setQuery(sqlite_cached_query* query); // not owned
    sqlite_cached_query* query() const { return query_; }
    void setShowNull(bool show) { showNull_ = show; }
    void setHiddenColumns(bool hideRowID, bool hideRowPK);

    // Reads the column names and kinds again and recounts (a model reset).
    void configure();
    // Recounts and drops the kept row (a model reset).
    void reload();

    const QStringList& queryColumnNames() const { return names_; }
    // The query column shown in view column `column`: the last query column of that
    // name, -1 when none.
    int queryColumn(int column) const;
    QString identifier(int column) const;
    // First cell of row `row` (its rowid), nullopt when the row cannot be read.
    std::optional<int64_t> rowid(int row) const;
    // Rows copied from the cache so far (paging checks).
    int64_t rowsRead() const { return rowsRead_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A row could not be read: the owner resets the cache and reloads.
    void rowUnreadable() const;

private:
    const SQLiteRowCopy* row(int row) const;
    void readColumns();

    sqlite_cached_query* query_ = nullptr;
    bool showNull_ = false, hideRowID_ = false, hideRowPK_ = false;
    int rowCount_ = 0;
    QStringList names_;                     // every query column
    std::vector<sqlite_column_kind> kinds_; // every query column
    QStringList shown_;                     // identifiers of the view's columns
    std::vector<int> shownColumns_;         // their query columns
    mutable int keptRowNumber_ = -1;
    mutable SQLiteRowCopy keptRow_;
    mutable int64_t rowsRead_ = 0;
};
