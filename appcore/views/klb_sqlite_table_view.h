// SPDX-License-Identifier: MIT
// A table over a sqlite_cached_query: one column per result column, typed cells shown
// as text, sorting by clicked headers (ORDER BY … COLLATE NOCASE), filtering through an
// optional search field compiled by the search-query language, the selection kept by
// rowid across reloads, the selected row published for a form view, and a reload on the
// main thread whenever the database changes on any thread (one per change episode:
// the cache calls back once until the view reads again). The rows are expected to
// carry the rowid in their first column.
//
// Optionally it builds its surroundings (`enclosingStackView`): a table chooser, a
// search field and the bordered table in a vertical stack. Main thread only.
#pragma once

#include "appcore/sqlite_cached_query.h"
#include "appcore/views/klb_app_core_table_view.h"
#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_sqlite_popup_button.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <set>
#include <vector>


class KLBSQLiteTableModel;
namespace platform {
class StringTables;
}

struct KLBSortDescriptor {
    QString key;
    bool ascending = true;
    bool operator==(const KLBSortDescriptor&) const = default;
};

class KLBSQLiteTableView : public KLBAppCoreTableView, public KLBSQLiteTarget {
    Q_OBJECT
    Q_PROPERTY(QString SQLiteFrom READ SQLiteFrom WRITE setSQLiteFrom NOTIFY SQLiteFromChanged)
    Q_PROPERTY(QString SQLiteSelectedRowQuery READ SQLiteSelectedRowQuery WRITE setSQLiteSelectedRowQuery NOTIFY
                   SQLiteSelectedRowQueryChanged)
    Q_PROPERTY(qint64 SQLiteSelectedRow READ SQLiteSelectedRow WRITE setSQLiteSelectedRow NOTIFY SQLiteSelectedRowChanged)
public:
    enum Option : uint64_t {
        BuildSearchField = 1,
        BuildTablePopup = 2,
        ShowNull = 4, // NULL cells show "<NULL>"
        NoHeader = 8,
    };
    using RowidSet = std::set<int64_t>;

    explicit KLBSQLiteTableView(QWidget* parent = nullptr);
    ~KLBSQLiteTableView() override;

    QWidget* enclosingStackView();
    // Interface texts of the surroundings (must outlive the view); none: empty texts.
    void setStringTables(const platform::StringTables* strings) { strings_ = strings; }
    void SQLitePopupAction(const QString& title) override;

    // Takes the cache (freeing the previous one), installs the change callback and
    // builds the columns.
    void setQuery(CachedQueryPtr query);
    sqlite_cached_query* query() const { return query_.get(); }
    void resetQuery();
    virtual void configureTable();
    void updateWhereClause();
    // SQLite's reason when the search text's condition (a "\\where" clause) does not
    // prepare: the table then lists no row, and the search field shows the reason.
    const QString& whereError() const { return whereError_; }
    // The search field's text changed.
    void controlTextDidChange();

    int columnForTableColumn(int column) const;
    int columnForSQLiteColumn(const QString& identifier) const;

    const QList<KLBSortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(const QList<KLBSortDescriptor>& descriptors);
    // The ORDER BY text for the current descriptors ("" when there are none).
    QString orderClause() const;

    virtual void reloadData();
    RowidSet selectedSQLiteRowids() const;
    void selectSQLiteRowids(const RowidSet& rowids);
    void updateSelectedRowQuery();
    void optimizeColumnWidths();
    // The limits optimizeColumnWidths set (0: none).
    int columnMinimumWidth(int column) const;
    int columnMaximumWidth(int column) const;

    uint64_t options() const { return options_; }
    void setOptions(uint64_t options);
    bool hideRowID = false;
    bool hideRowPK = false;
    bool useBaseOffset = false;
    bool forceTextQuery = false;
    bool preserveSelectedRows = true;
    // Diagnostics (a remembered row no longer listed) go to the event log as warnings,
    // and to the terminal too only while this is on (debugging).
    bool consoleDiagnostics = false;
    QPointer<QObject> SQLiteTriggerObject;

    QString SQLiteFrom() const { return SQLiteFrom_; }
    void setSQLiteFrom(const QString& from);
    QString SQLiteSelectedRowQuery() const { return SQLiteSelectedRowQuery_; }
    void setSQLiteSelectedRowQuery(const QString& query);
    qint64 SQLiteSelectedRow() const { return SQLiteSelectedRow_; }
    void setSQLiteSelectedRow(qint64 rowid);

    KLBAppCoreSearchField* searchField() const { return searchField_; }
    void setSearchField(KLBAppCoreSearchField* field);
    KLBSQLitePopupButton* popupButton() const { return popupButton_; }
    KLBSQLiteTableModel* tableModel() const { return model_; }
    // The base offset: the first row's rowid with useBaseOffset, else 0.
    int64_t baseOffset() const;

signals:
    void SQLiteFromChanged();
    void SQLiteSelectedRowQueryChanged();
    void SQLiteSelectedRowChanged();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    virtual void tableViewSelectionDidChange();
    virtual void sortDescriptorsDidChange();

private:
    static void sqlite_updated_table(void* view);
    void headerClicked(int section);
    void showSortIndicator();
    CachedQueryPtr tableListQuery() const;
    void rowUnreadable();
    void keepColumnWithinLimits(int column, int oldWidth, int width);
    void setWhereError(const QString& error);

    CachedQueryPtr query_;
    KLBSQLiteTableModel* model_;
    uint64_t options_ = 0;
    RowidSet rememberedSelection_;
    QList<KLBSortDescriptor> sortDescriptors_;
    QPointer<QWidget> enclosingStackView_;
    const platform::StringTables* strings_ = nullptr;
    QPointer<KLBAppCoreSearchField> searchField_;
    QPointer<KLBSQLitePopupButton> popupButton_;
    QString SQLiteFrom_, SQLiteSelectedRowQuery_;
    QString whereError_;
    qint64 SQLiteSelectedRow_ = 0;
    std::vector<int> minimumWidths_, maximumWidths_;
    bool reloading_ = false;
    bool retryPending_ = false;
};
