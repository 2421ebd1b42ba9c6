// SPDX-License-Identifier: MIT
// An outline over a tree stored in one SQLite table (the table of contents: rows with
// rowid, parent, expanded, children, ignore, start and len) through a
// sqlite_cached_query whose select list starts with rowid, title, expanded, children.
// The outline asks the cache for the children of one parent at a time ("WHERE parent
// … AND ignore = 0") and writes expansion back into the table, so it survives a reload
// and a restart. Options, surroundings, table chooser, search field and cell texts are
// those of KLBSQLiteTableView. Main thread only.
#pragma once

#include "appcore/sqlite_cached_query.h"
#include "appcore/views/klb_app_core_outline_view.h"
#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_sqlite_popup_button.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>


class KLBSQLiteOutlineView;
namespace platform {
class StringTables;
}

// One displayed row of the tree table.
struct KLBOutlineItem {
    QString parentString;         // "parent is NULL" or "parent = <rowid>"
    std::optional<int64_t> parent; // none at the top level
    int64_t childRank = 0;        // position among its siblings
    int64_t rowid = 0;
    bool expanded = false;
    int64_t children = 0;
};

class KLBSQLiteOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Node {
        KLBOutlineItem item;
        QStringList cells; // display texts of the shown columns
        Node* parent = nullptr;
        int row = 0;
        bool loaded = false;
        std::vector<std::unique_ptr<Node>> children;
    };

    explicit KLBSQLiteOutlineModel(KLBSQLiteOutlineView* view);
    void rebuild(); // a model reset: every node is read again when asked for
    Node* nodeFor(const QModelIndex& index) const;
    QModelIndex indexFor(const Node* node) const;
    QModelIndex indexForRowid(int64_t rowid) const; // among the loaded nodes

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void load(Node* node) const;

    KLBSQLiteOutlineView* view_;
    mutable Node root_;
};

class KLBSQLiteOutlineView : public KLBAppCoreOutlineView, public KLBSQLiteTarget {
    Q_OBJECT
    Q_PROPERTY(QString SQLiteFrom READ SQLiteFrom NOTIFY SQLiteFromChanged)
    Q_PROPERTY(QString SQLiteSelectedRowQuery READ SQLiteSelectedRowQuery NOTIFY SQLiteSelectedRowQueryChanged)
    Q_PROPERTY(qint64 SQLiteSelectedRow READ SQLiteSelectedRow NOTIFY SQLiteSelectedRowChanged)
public:
    using RowidSet = std::set<int64_t>;

    explicit KLBSQLiteOutlineView(QWidget* parent = nullptr);
    ~KLBSQLiteOutlineView() override;

    QWidget* enclosingStackView();
    // Interface texts of the surroundings (must outlive the view); none: empty texts.
    void setStringTables(const platform::StringTables* strings) { strings_ = strings; }
    void SQLitePopupAction(const QString& title) override;
    void setQuery(CachedQueryPtr query);
    sqlite_cached_query* query() const { return query_.get(); }
    void configureTable();
    void updateWhereClause();
    void controlTextDidChange();

    // The shown columns' names and their query columns.
    const QStringList& columnIdentifiers() const { return columns_; }
    int columnForTableColumn(int column) const;

    static QString parentClauseForItem(const KLBOutlineItem* item);
    int64_t numberOfChildrenOfItem(const KLBOutlineItem* item);
    // Child `index` of `item` (the root for null); its display texts into `cells`.
    std::optional<KLBOutlineItem> childOfItem(int64_t index, const KLBOutlineItem* item, QStringList* cells = nullptr);
    std::optional<KLBOutlineItem> itemForPK(int64_t rowid);
    bool isItemExpanded(const KLBOutlineItem& item) const { return item.expanded; }

    // Expansion written back to the table; null `item` means every row.
    void expandItem(KLBOutlineItem* item, bool expandChildren = false);
    void collapseItem(KLBOutlineItem* item, bool collapseChildren = false);

    QString orderClause() const;
    void setSortDescriptors(const QList<QPair<QString, bool>>& descriptors); // key, ascending
    void debugRows();
    virtual void reloadData();
    RowidSet selectedSQLiteRowids() const;
    void selectSQLiteRowids(const RowidSet&) {} // the outline does not reselect
    void updateSelectedRowQuery();

    KLBSQLiteOutlineModel* outlineModel() const { return model_; }
    QModelIndex indexForRowid(int64_t rowid) const { return model_->indexForRowid(rowid); }

    uint64_t options = 0;
    bool hideRowID = false;
    bool hideRowPK = false; // not consulted by the outline
    bool hideChildrenCount = false;
    bool useBaseOffset = false;
    bool forceTextQuery = false;
    QPointer<QObject> SQLiteTriggerObject;

    QString SQLiteFrom() const { return SQLiteFrom_; }
    QString SQLiteSelectedRowQuery() const { return SQLiteSelectedRowQuery_; }
    qint64 SQLiteSelectedRow() const { return SQLiteSelectedRow_; }
    KLBAppCoreSearchField* searchField() const { return searchField_; }
    KLBSQLitePopupButton* popupButton() const { return popupButton_; }

signals:
    void SQLiteFromChanged();
    void SQLiteSelectedRowQueryChanged();
    void SQLiteSelectedRowChanged();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    friend class KLBSQLiteOutlineModel;
    static void sqlite_updated_outline(void* view);
    void pointAtChildrenOf(const QString& parentClause);
    void restoreExpansion(const QModelIndex& parent);
    void itemExpandedInView(const QModelIndex& index, bool expanded);
    void setSQLiteFrom(const QString& from);
    void setSQLiteSelectedRowQuery(const QString& query);
    void setSQLiteSelectedRow(qint64 rowid);
    void execute(const char* sql);

    CachedQueryPtr query_;
    KLBSQLiteOutlineModel* model_;
    QStringList columns_;
    std::vector<int> queryColumns_;
    bool configuredBefore_ = false;
    QList<QPair<QString, bool>> sortDescriptors_;
    QPointer<QWidget> enclosingStackView_;
    const platform::StringTables* strings_ = nullptr;
    QPointer<KLBAppCoreSearchField> searchField_;
    QPointer<KLBSQLitePopupButton> popupButton_;
    QString SQLiteFrom_, SQLiteSelectedRowQuery_;
    qint64 SQLiteSelectedRow_ = 0;
    bool restoring_ = false;
};
