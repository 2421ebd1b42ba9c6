// SPDX-License-Identifier: MIT
// A pop-up menu listing the rows of a cached query by their first cell (the table
// views' table chooser). Choosing an item sends it to the delegate.
#pragma once

#include "appcore/sqlite_cached_query.h"

#include <QComboBox>

// What a table chooser talks to: the chosen item's title.
class KLBSQLiteTarget {
public:
    virtual ~KLBSQLiteTarget() = default;
    virtual void SQLitePopupAction(const QString& title) = 0;
};

class KLBSQLitePopupButton : public QComboBox {
    Q_OBJECT
public:
    explicit KLBSQLitePopupButton(QWidget* parent = nullptr);
    ~KLBSQLitePopupButton() override;

    sqlite_cached_query* query() const { return query_.get(); }
    // Takes the cache (freeing the previous one) and fills the menu again.
    void setQuery(CachedQueryPtr query);
    void populateMenu();

    KLBSQLiteTarget* delegate() const { return delegate_; }
    void setDelegate(KLBSQLiteTarget* delegate) { delegate_ = delegate; }
    void SQLitePopupAction(int index);

private:
    CachedQueryPtr query_;
    KLBSQLiteTarget* delegate_ = nullptr;
};
