// SPDX-License-Identifier: MIT
// A form showing every column of the row selected in another view (its trigger, e.g.
// a KLBSQLiteTableView): it follows the trigger's SQLiteFrom (rebuilding its fields for
// that table) and SQLiteSelectedRowQuery (showing that row). Edits stay in the fields;
// the form writes nothing back. Main thread only.
#pragma once

#include "appcore/sqlite_cached_query.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QVBoxLayout;

class KLBSQLiteStackView : public QWidget {
    Q_OBJECT
public:
    explicit KLBSQLiteStackView(QWidget* parent = nullptr);
    ~KLBSQLiteStackView() override;

    enum Option : uint64_t { ShowNull = 1 };

    bool isEditable() const { return isEditable_; }
    void setIsEditable(bool editable);
    sqlite_cached_query* query() const { return query_.get(); }
    void setQuery(CachedQueryPtr query);
    void configureFields();
    void applySQLiteQuery();
    QObject* SQLiteTriggerObject() const { return trigger_; }
    void setSQLiteTriggerObject(QObject* trigger);

    QString header;
    uint64_t options = ShowNull;
    bool hideRowID = false;
    bool hideRowPK = false;
    QString SQLiteFrom;
    QString SQLiteSelectedRowQuery;
    int64_t SQLiteSelectedRow = 0;

    // The controls in field order, with the query column each shows.
    const std::vector<QWidget*>& controls() const { return controls_; }
    static QString controlText(const QWidget* control);

private slots:
    void triggerFromChanged();
    void triggerRowQueryChanged();

private:
    CachedQueryPtr query_;
    QPointer<QObject> trigger_;
    std::vector<QMetaObject::Connection> triggerConnections_;
    QVBoxLayout* layout_;
    std::vector<QWidget*> controls_;
    std::vector<int> controlColumns_;
    bool isEditable_ = false;
};
