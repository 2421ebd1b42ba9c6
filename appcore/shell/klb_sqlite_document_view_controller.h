// SPDX-License-Identifier: MIT
// A small SQLite browser: a table of one table's rows, with a table chooser and a search
// field, above a form of the selected row. It shows the event log until pointed at
// another connection with `setSQLiteDB`, which lists that database's schema until a
// table is chosen. Main thread only.
#pragma once

#include <QWidget>

#include <sqlite3.h>

class KLBSQLiteTableView;
class KLBSQLiteStackView;
class KLBSplitViewController;

class KLBSQLiteDocumentViewController : public QWidget {
    Q_OBJECT
public:
    explicit KLBSQLiteDocumentViewController(QWidget* parent = nullptr);
    ~KLBSQLiteDocumentViewController() override;

    // Not owned; the connection must outlive the browser or be replaced first.
    void setSQLiteDB(sqlite3* db);
    sqlite3* db() const { return db_; }
    void setRepresentedObject(QObject* object);

    KLBSQLiteTableView* tv() const { return tv_; }
    KLBSQLiteStackView* stack() const { return stack_; }
    KLBSplitViewController* splitViewController() const { return split_; }

    static constexpr int kTableMinimumLength = 250;
    static constexpr int kFormMinimumLength = 350;
    static constexpr int kMinimumHeight = 200;

private:
    void viewDidLoad();

    sqlite3* db_ = nullptr;
    KLBSQLiteTableView* tv_ = nullptr;
    KLBSQLiteStackView* stack_ = nullptr;
    KLBSplitViewController* split_ = nullptr;
    QObject* representedObject_ = nullptr;
};
