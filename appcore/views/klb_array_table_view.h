// SPDX-License-Identifier: MIT
// A table that edits a list of small records kept in user defaults: an array of
// dictionaries under one key, one dictionary per row and one column per dictionary key,
// with + and - buttons, optional row numbers, deletion by the Delete key and
// reordering by drag and drop (within this table only). Every change writes the whole
// array back to the defaults store; changes made to the key elsewhere show at once.
// Main thread only.
#pragma once

#include "appcore/views/klb_app_core_table_view.h"
#include "platform/user_defaults.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <functional>

namespace platform {
class StringTables;
}

class KLBArrayTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit KLBArrayTableModel(QObject* parent = nullptr);

    struct Column {
        QString identifier; // "rowIndex" for the row numbers, else "column<n>"
        QString key;        // the dictionary key shown
        QString title;
        bool editable = false;
    };
    QList<Column> columns;
    bool countsFromZero = true;
    // The row-number text of a row, when a table numbers its rows its own way.
    std::function<QString(int row)> rowIndexText;
    QString dragType; // the private drag type: "fake." and a unique text

    const nlohmann::json& rows() const { return rows_; }
    void setRows(nlohmann::json rows);
    // Binding: every change is written to `defaults` under `key`.
    void bind(platform::UserDefaults* defaults, std::string key);
    bool isBound() const { return defaults_ != nullptr; }

    void appendRow(const nlohmann::json& record);
    void removeRowsAt(QList<int> rows);
    void moveRowTo(int from, int to);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {dragType}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    void beginLayoutChange() { beginResetModel(); }
    void endLayoutChange() { endResetModel(); }

private:
    void store();

    nlohmann::json rows_ = nlohmann::json::array();
    platform::UserDefaults* defaults_ = nullptr;
    std::string key_;
};

class KLBArrayTableView : public KLBAppCoreTableView {
    Q_OBJECT
public:
    explicit KLBArrayTableView(QWidget* parent = nullptr);

    QWidget* wrapInStackView();
    QWidget* enclosingStackView() const { return enclosingStackView_; }
    void setShowsLineNumber(bool shows);
    bool showsLineNumber() const { return showsLineNumber_; }
    void addColumnForKey(const QString& key, const QString& title);
    void addColumnForKey(const QString& key);
    // Binds the rows to the array under `key` (the store must outlive the table).
    void bindTableToUserDefaultsKey(platform::UserDefaults& defaults, const QString& key);
    // Segment 0 is +, segment 1 is -.
    void buttonPushed(int segment);

    // Reordering: a drop between rows (above `row`) moves, a drop on a row is refused.
    bool validateDrop(int row, bool onRow) const { return !onRow && row >= 0; }
    bool acceptDrop(int draggedRow, int dropRow);

    nlohmann::json defaultObject; // null: {"label": ""}
    bool countsFromZero() const { return model_->countsFromZero; }
    void setCountsFromZero(bool zero);
    // Titles come from here ("table.indexRow.title" in "libGlyphworkPreferencesStrings").
    void setStringTables(const platform::StringTables* strings) { strings_ = strings; }
    KLBArrayTableModel* arrayModel() const { return model_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dropEvent(QDropEvent* event) override;

private:
    KLBArrayTableModel* model_;
    bool showsLineNumber_ = false;
    int draggedRow_ = -1;
    QPointer<QWidget> enclosingStackView_;
    const platform::StringTables* strings_ = nullptr;
    platform::UserDefaults::Observation observation_;
};

// A thin coloured line whose thickness is fixed: a height for a horizontal divider, a
// width for a vertical one.
class KLBDividerView : public QWidget {
    Q_OBJECT
public:
    explicit KLBDividerView(QWidget* parent = nullptr);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    double thickness() const { return thickness_; }
    void setThickness(double thickness);
    bool verticalOrientation() const { return vertical_; }
    void setVerticalOrientation(bool vertical);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundColor_;
    double thickness_ = 1.0;
    bool vertical_ = false;
};
