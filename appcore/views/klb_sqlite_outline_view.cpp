// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_outline_view.h"

#include "appcore/event_log.h"
#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_sqlite_formatter.h"
#include "appcore/views/klb_sqlite_surroundings.h"
#include "appcore/views/klb_sqlite_table_model.h"

#include <QHeaderView>

#include <cstdio>
#include <cstdlib>

// ---- model ----

KLBSQLiteOutlineModel::KLBSQLiteOutlineModel(KLBSQLiteOutlineView* view) : QAbstractItemModel(view), view_(view) {}

// Clearing the root's children frees the whole tree, as each node owns its children. Model indexes
// hold raw node pointers, so this has to happen between the begin and end of a reset, which tells
// Qt to drop them. Nothing is read here: with the loaded flag cleared, the next index or rowCount
// call fetches the top level again.
void KLBSQLiteOutlineModel::rebuild() {
    beginResetModel();
    root_.children.clear();
    root_.loaded = false;
    endResetModel();
}

// An invalid index stands for the invisible root, as Qt's models expect, so callers can treat the
// top level like any other parent.
KLBSQLiteOutlineModel::Node* KLBSQLiteOutlineModel::nodeFor(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : &root_;
}

// The row stored in the node spares a search among its siblings. The root maps back to the invalid
// index, the reverse of nodeFor.
QModelIndex KLBSQLiteOutlineModel::indexFor(const Node* node) const {
    if (!node || node == &root_) return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

// Searches only the nodes loaded so far and reads nothing from the database. A row under a parent
// that was never opened gives an invalid index.
QModelIndex KLBSQLiteOutlineModel::indexForRowid(int64_t rowid) const {
    std::vector<const Node*> pending{&root_};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        for (const auto& child : node->children) {
            if (child->item.rowid == rowid) return indexFor(child.get());
            pending.push_back(child.get());
        }
    }
    return {};
}

void KLBSQLiteOutlineModel::load(Node* node) const {
    if (node->loaded) return;
    // Set before the children are read, so a nested call for this node returns at once, and a node
    // that turns out to have no rows is not queried again until the next rebuild.
    node->loaded = true;
    const KLBOutlineItem* item = node == &root_ ? nullptr : &node->item;
    const int64_t count = view_->numberOfChildrenOfItem(item);
    // Rows that cannot be read (a stored child count that includes ignored rows) are
    // left out, so the outline never shows a row without an item.
    for (int64_t i = 0; i < count; ++i) {
        auto child = std::make_unique<Node>();
        auto read = view_->childOfItem(i, item, &child->cells);
        if (!read) break;
        child->item = *read;
        child->parent = node;
        // The size before the push is the child's own row: 0 for the first, 1 for the second.
        // indexFor and parent depend on this matching the position in the vector.
        child->row = static_cast<int>(node->children.size());
        node->children.push_back(std::move(child));
    }
}

QModelIndex KLBSQLiteOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    Node* node = nodeFor(parent);
    load(node);
    if (row < 0 || row >= static_cast<int>(node->children.size()) || column < 0 || column >= columnCount()) return {};
    return createIndex(row, column, node->children[static_cast<size_t>(row)].get());
}

QModelIndex KLBSQLiteOutlineModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return indexFor(nodeFor(index)->parent);
}

int KLBSQLiteOutlineModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 carries children, the usual convention for Qt tree models. Without this test
    // each further cell of a row would appear to have the same subtree.
    if (parent.column() > 0) return 0;
    Node* node = nodeFor(parent);
    load(node);
    return static_cast<int>(node->children.size());
}

int KLBSQLiteOutlineModel::columnCount(const QModelIndex&) const { return static_cast<int>(view_->columnIdentifiers().size()); }

// Answers from the stored child count until the node is loaded, so drawing an expander costs no
// query. After loading, the rows really read decide, and an item whose children could not be read
// loses its expander.
bool KLBSQLiteOutlineModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = nodeFor(parent);
    if (node == &root_) return true;
    if (parent.column() > 0) return false;
    return node->loaded ? !node->children.empty() : node->item.children > 0;
}

QVariant KLBSQLiteOutlineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const Node* node = nodeFor(index);
    return node->cells.value(index.column(), QStringLiteral("ERROR"));
}

QVariant KLBSQLiteOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return view_->columnIdentifiers().value(section);
    return QAbstractItemModel::headerData(section, orientation, role);
}

// ---- view ----

KLBSQLiteOutlineView::KLBSQLiteOutlineView(QWidget* parent)
    : KLBAppCoreOutlineView(parent), model_(new KLBSQLiteOutlineModel(this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        const QString key = columns_.value(section);
        if (key.isEmpty()) return;
        // A click on the leading sort column flips its direction; any other column moves to the
        // front, ascending, and the older keys stay behind it as tie-breakers. From "a ASC, b
        // DESC", a click on b gives "b ASC, a ASC", and a second click gives "b DESC, a ASC".
        auto descriptors = sortDescriptors_;
        if (!descriptors.isEmpty() && descriptors.first().first == key) {
            descriptors.first().second = !descriptors.first().second;
        } else {
            descriptors.removeIf([&](const QPair<QString, bool>& d) { return d.first == key; });
            descriptors.prepend({key, true});
        }
        setSortDescriptors(descriptors);
    });
    // Both signals lead to the code that stores the expanded flag. They also fire when the program
    // opens or closes rows, which is why itemExpandedInView checks restoring_.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { itemExpandedInView(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { itemExpandedInView(index, false); });
}

KLBSQLiteOutlineView::~KLBSQLiteOutlineView() {
    // As for the table view: out of the update-hook chain before anything else goes.
    query_.reset();
}

// The queued call returns at once, so the tree is not rebuilt while the query's callback is still
// running. Qt discards the pending call if the view is destroyed before it is delivered.
void KLBSQLiteOutlineView::sqlite_updated_outline(void* data) {
    auto* view = static_cast<KLBSQLiteOutlineView*>(data);
    QMetaObject::invokeMethod(view, [view] { view->reloadData(); }, Qt::QueuedConnection);
}

QWidget* KLBSQLiteOutlineView::enclosingStackView() {
    // Built once and then reused; a second build would wrap this view again and connect the search
    // field twice.
    if (enclosingStackView_) return enclosingStackView_;
    KLBSQLiteSurroundings built = buildSQLiteSurroundings(this, header(), options, this, tableListQueryFor(query_.get()), strings_);
    popupButton_ = built.popupButton;
    searchField_ = built.searchField;
    if (searchField_) connect(searchField_, &QLineEdit::textChanged, this, &KLBSQLiteOutlineView::controlTextDidChange);
    enclosingStackView_ = built.stack;
    return built.stack;
}

void KLBSQLiteOutlineView::SQLitePopupAction(const QString& title) {
    if (!query_) return;
    // The old sort keys name columns of the previous table, so they go first. The search text is
    // then applied to the newly chosen table before configureTable reads its columns and rows.
    sortDescriptors_.clear();
    const QString table = pointQueryAtChosenTable(query_.get(), title);
    updateWhereClause();
    setSQLiteFrom(table);
    configureTable();
}

void KLBSQLiteOutlineView::setQuery(CachedQueryPtr query) {
    query_ = std::move(query);
    // The query keeps a raw pointer to this view, so the query must be released before the view is
    // gone; the destructor sees to that.
    if (query_) sqlite_cached_query_set_callback(query_.get(), &KLBSQLiteOutlineView::sqlite_updated_outline, this);
    configureTable();
}

void KLBSQLiteOutlineView::configureTable() {
    if ((options & 2) && popupButton_) popupButton_->setQuery(tableListQueryFor(query_.get()));
    QStringList names;
    if (query_) {
        int32_t count = 0;
        char** raw = sqlite_cached_query_column_names(query_.get(), &count);
        for (int32_t i = 0; i < count; ++i) {
            names << QString::fromUtf8(raw[i]);
            // The caller owns both the names and the array that holds them: each string is freed
            // once copied, then the array.
            free(raw[i]);
        }
        free(raw);
    }
    QStringList shown;
    for (const QString& name : names) {
        if ((hideRowID && name == QLatin1String("rowid")) || (hideChildrenCount && name == QLatin1String("children")))
            continue;
        shown << name;
    }
    // The first columns ever made replace the view's initial column: the first shown
    // name goes, the second becomes the outline column. Later builds keep them all.
    if (!configuredBefore_ && shown.size() >= 2) {
        shown.removeFirst();
        configuredBefore_ = true;
    }
    columns_ = shown;
    queryColumns_.clear();
    // Maps each shown column to its position in the query. With the names rowid, key, expanded,
    // children, title and both hide flags set, the shown names are key, expanded, title; the first
    // build drops key, leaving the map {2, 4}. A name that occurs twice maps to its last position.
    for (const QString& name : shown) queryColumns_.push_back(static_cast<int>(names.lastIndexOf(name)));
    // Must follow the new column map, because the cells of each node are built from queryColumns_
    // when the node is loaded, and the reset makes Qt ask for the column count again.
    reloadData();
    const char* from = query_ ? sqlite_cached_query_from(query_.get()) : nullptr;
    setSQLiteFrom(from ? QString::fromUtf8(from) : QString());
}

void KLBSQLiteOutlineView::updateWhereClause() {
    if (!query_) return;
    const QString text = searchField_ ? searchField_->text() : QString();
    if (text.isEmpty()) {
        sqlite_cached_query_set_where(query_.get(), "", 0);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    char* where = query_to_recursive_where(query_.get(), utf8.constData(), static_cast<size_t>(-1), "toc", "parent",
                                           "rowid", "expanded", forceTextQuery);
    // A null result falls back to an empty clause. The string belongs to this method and is freed
    // after the call.
    sqlite_cached_query_set_where(query_.get(), where ? where : "", 1);
    free(where);
}

void KLBSQLiteOutlineView::controlTextDidChange() {
    // The clause has to be set before the reload, whose child counts and rows depend on the
    // search.
    updateWhereClause();
    reloadData();
}

int KLBSQLiteOutlineView::columnForTableColumn(int column) const {
    return column >= 0 && column < static_cast<int>(queryColumns_.size()) ? queryColumns_[static_cast<size_t>(column)] : -1;
}

// Top-level rows need their own form, since in SQL a comparison "parent = NULL" is never true.
QString KLBSQLiteOutlineView::parentClauseForItem(const KLBOutlineItem* item) {
    if (!item) return QStringLiteral("parent is NULL");
    return QStringLiteral("parent = %1").arg(item->rowid);
}

void KLBSQLiteOutlineView::pointAtChildrenOf(const QString& parentClause) {
    // The cache keeps its page when the text is unchanged, so siblings read in a row
    // share one page; another parent resets it.
    const QByteArray where = QStringLiteral("WHERE %1 AND ignore = 0").arg(parentClause).toUtf8();
    sqlite_cached_query_set_where(query_.get(), where.constData(), 0);
}

// Without a search the stored count is enough and costs no query. During a search it may include
// ignored rows, so it is counted afresh: an item with 5 stored children of which 2 are not ignored
// gives 2. A stored 0 needs no recount, and the top level, which has no item, is counted each
// time. A negative row count becomes 0, so load simply finds no children.
int64_t KLBSQLiteOutlineView::numberOfChildrenOfItem(const KLBOutlineItem* item) {
    if (!query_) return 0;
    const bool searching = searchField_ && !searchField_->text().isEmpty();
    if (item && (item->children == 0 || !searching)) return item->children;
    pointAtChildrenOf(parentClauseForItem(item));
    return std::max<int64_t>(0, sqlite_cached_query_row_count(query_.get()));
}

std::optional<KLBOutlineItem> KLBSQLiteOutlineView::childOfItem(int64_t index, const KLBOutlineItem* item, QStringList* cells) {
    if (!query_) return std::nullopt;
    const QString clause = parentClauseForItem(item);
    // Set again for each child, because loading another branch or debugRows may have pointed the
    // shared query elsewhere since.
    pointAtChildrenOf(clause);
    SQLiteRowCopy row = SQLiteRowCopy::read(query_.get(), index);
    // Columns 0, 2 and 3 are read by position below (rowid, expanded flag, child count), so a
    // shorter row cannot make an item. An empty result ends the loop in load.
    if (!row || row.count() < 4) return std::nullopt;
    KLBOutlineItem child;
    child.parentString = clause;
    if (item) child.parent = item->rowid;
    child.childRank = index;
    child.rowid = row[0].value.integer;
    // Only the low byte counts: 1 means expanded, while 256 reads as collapsed. itemForPK applies
    // the same rule.
    child.expanded = (row[2].value.integer & 0xff) != 0;
    child.children = row[3].value.integer;
    if (cells) {
        cells->clear();
        CachedQueryLock lock;
        const sqlite_column_kind* kinds = sqlite_cached_query_column_types(query_.get());
        const int32_t known = sqlite_cached_query_column_count(query_.get());
        for (int column : queryColumns_) {
            if (column < 0 || column >= row.count()) {
                event_log_add_error(64, "Error obtaining outline column index",
                                    QStringLiteral("rowid %1").arg(child.rowid).toUtf8().constData());
                *cells << QStringLiteral("ERROR");
                continue;
            }
            // A column without a known kind is treated as a float column, which leaves integers as
            // plain numbers and not as dates or "Y"/"N".
            const sqlite_column_kind kind = kinds && column < known ? kinds[column] : static_cast<sqlite_column_kind>(SQLITE_KIND_FLOAT);
            *cells << KLBSQLiteFormatter::displayString(row[column], kind, options & 4);
        }
    }
    return child;
}

// Reads the row with a statement of its own, so the clause of the cached query is not changed for
// the lookup. An empty result means no database, a statement that does not prepare or no such
// rowid.
std::optional<KLBOutlineItem> KLBSQLiteOutlineView::itemForPK(int64_t rowid) {
    sqlite3* db = query_ ? sqlite_cached_query_db(query_.get()) : nullptr;
    if (!db) return std::nullopt;
    char* sql = sqlite3_mprintf("SELECT rowid, parent, expanded, children FROM %q WHERE rowid = %lu;",
                                sqlite_cached_query_from(query_.get()), static_cast<unsigned long>(rowid));
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    // The text can go as soon as it is prepared, since the statement keeps what it needs. It came
    // from sqlite3_mprintf and so needs sqlite3_free, not free.
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "SQLite error: %s\n\n", sqlite3_errmsg(db));
        return std::nullopt;
    }
    std::optional<KLBOutlineItem> item;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        KLBOutlineItem found;
        found.rowid = sqlite3_column_int64(statement, 0);
        if (sqlite3_column_type(statement, 1) == SQLITE_NULL) {
            found.parentString = QStringLiteral("parent is NULL");
        } else {
            found.parent = sqlite3_column_int64(statement, 1);
            found.parentString = QStringLiteral("parent = %1").arg(*found.parent);
        }
        found.expanded = (sqlite3_column_int64(statement, 2) & 0xff) != 0;
        found.children = sqlite3_column_int64(statement, 3);
        item = found;
    }
    sqlite3_finalize(statement);
    if (item) {
        const QByteArray where = (QStringLiteral("WHERE ") + item->parentString).toUtf8();
        item->childRank = static_cast<int32_t>(sqlite_cached_query_child_rank(query_.get(), item->rowid, where.constData()));
    }
    return item;
}

// The writes of expansion flags go through here. Callers bring the tree up to date themselves, by
// opening or closing the one row or by calling reloadData.
void KLBSQLiteOutlineView::execute(const char* sql) {
    if (query_) sqlite_cached_query_exec_without_callback(query_.get(), sql);
}

// For a single item the flag is written first and the row is then opened in place, without a
// rebuild. For a whole subtree, or for everything when the item is null, one update sets the flags
// and the tree is rebuilt from them. A null item without expandChildren does nothing.
void KLBSQLiteOutlineView::expandItem(KLBOutlineItem* item, bool expandChildren) {
    if (!expandChildren) {
        if (!item) return;
        char* sql = sqlite3_mprintf("UPDATE toc SET expanded = 1 WHERE (children > 0 AND rowid = %lu);",
                                    static_cast<unsigned long>(item->rowid));
        execute(sql);
        sqlite3_free(sql);
        item->expanded = true;
        // Opening the row emits expanded, which would come back through itemExpandedInView and
        // write the flag again.
        restoring_ = true;
        expand(model_->indexForRowid(item->rowid));
        restoring_ = false;
        return;
    }
    if (item) {
        // A subtree is a range of start values, so one statement reaches all depths: an item with
        // start 10 and len 5 covers the starts 10 to 15, both ends included and the item itself
        // with them.
        char* sql = sqlite3_mprintf(
            "UPDATE toc SET expanded = 1 WHERE (children > 0 AND start >= (SELECT start from toc WHERE rowid = %lu) AND "
            "start <= (SELECT start + len from toc WHERE rowid = %lu));",
            static_cast<unsigned long>(item->rowid), static_cast<unsigned long>(item->rowid));
        execute(sql);
        sqlite3_free(sql);
        // Set before the reload on purpose: the item may live inside a model node, and reloadData
        // destroys those nodes, so it must not be touched afterwards.
        item->expanded = true;
    } else {
        execute("UPDATE toc SET expanded = 1 WHERE children > 0;");
    }
    reloadData(); // the rebuilt items read the new flags and open accordingly
}

// Mirrors expandItem, but clears flags without asking for children. Collapsing a single item
// leaves the flags of its descendants alone, so they show open again after a reload that finds the
// item expanded.
void KLBSQLiteOutlineView::collapseItem(KLBOutlineItem* item, bool collapseChildren) {
    if (!collapseChildren) {
        if (!item) return;
        char* sql = sqlite3_mprintf("UPDATE toc SET expanded = 0 WHERE rowid = %lu;", static_cast<unsigned long>(item->rowid));
        execute(sql);
        sqlite3_free(sql);
        item->expanded = false;
        restoring_ = true;
        collapse(model_->indexForRowid(item->rowid));
        restoring_ = false;
        return;
    }
    if (item) {
        // Uses the same inclusive range from start to start + len as expandItem; the two have to
        // agree, or collapsing would miss rows that expanding had opened.
        char* sql = sqlite3_mprintf(
            "UPDATE toc SET expanded = 0 WHERE (start >= (SELECT start from toc WHERE rowid = %lu) AND start <= (SELECT "
            "start + len from toc WHERE rowid = %lu));",
            static_cast<unsigned long>(item->rowid), static_cast<unsigned long>(item->rowid));
        execute(sql);
        sqlite3_free(sql);
        item->expanded = false;
    } else {
        execute("UPDATE toc SET expanded = 0;");
    }
    reloadData();
}

void KLBSQLiteOutlineView::itemExpandedInView(const QModelIndex& index, bool expanded) {
    // While restoring_ is set the change comes from the table's own flags, and writing it back
    // would be a needless update for each row opened.
    if (restoring_) return;
    KLBSQLiteOutlineModel::Node* node = model_->nodeFor(index);
    if (!node || !index.isValid()) return;
    if (expanded) expandItem(&node->item);
    else collapseItem(&node->item);
}

// Each key adds a trailing comma and the last one is cut off: title ascending and rowid descending
// give "ORDER BY title ASC,rowid DESC". No keys give an empty string, not a bare "ORDER BY".
QString KLBSQLiteOutlineView::orderClause() const {
    QString order;
    for (const auto& [key, ascending] : sortDescriptors_) order += key + (ascending ? QLatin1String(" ASC,") : QLatin1String(" DESC,"));
    if (order.isEmpty()) return order;
    order.chop(1);
    return QLatin1String("ORDER BY ") + order;
}

void KLBSQLiteOutlineView::setSortDescriptors(const QList<QPair<QString, bool>>& descriptors) {
    sortDescriptors_ = descriptors;
    if (query_) sqlite_cached_query_update_sorting(query_.get(), orderClause().toUtf8().constData());
    // The loaded nodes keep their old order and ranks, so they have to be read again under the new
    // sorting.
    reloadData();
}

void KLBSQLiteOutlineView::debugRows() {
    if (!query_) return;
    // This moves the shared query off the clause last used by the tree. Loading more children
    // still works, because childOfItem sets its clause before each read.
    sqlite_cached_query_set_parent(query_.get(), nullptr);
    const int64_t count = sqlite_cached_query_row_count(query_.get());
    std::fprintf(stderr, "%lu rows\n", static_cast<unsigned long>(std::max<int64_t>(0, count)));
    for (int64_t r = 0; r < count; ++r) {
        SQLiteRowCopy row = SQLiteRowCopy::read(query_.get(), r);
        // Index 2 is the highest column printed, so three columns are enough here, where
        // childOfItem needs four.
        if (!row || row.count() < 3) continue;
        const QByteArray key = row[1].type == SQLITE_TEXT ? QByteArray(row[1].value.text, row[1].size) : QByteArray();
        std::fprintf(stderr, "Row: %lu\trowid: %lld\texpanded: %lld\tkey: %s\n", static_cast<unsigned long>(r),
                     static_cast<long long>(row[0].value.integer), static_cast<long long>(row[2].value.integer),
                     key.constData());
    }
}

// Goes depth first, opening a parent before its children. Asking for the row count loads a branch,
// so only open branches are read and closed ones wait until the user opens them. A flag set below
// a closed parent has no effect yet. The caller must hold restoring_, since setExpanded emits the
// same signal as a click.
void KLBSQLiteOutlineView::restoreExpansion(const QModelIndex& parent) {
    const int rows = model_->rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex child = model_->index(r, 0, parent);
        const KLBSQLiteOutlineModel::Node* node = model_->nodeFor(child);
        if (!node->item.expanded || node->item.children == 0) continue;
        setExpanded(child, true);
        restoreExpansion(child);
    }
}

void KLBSQLiteOutlineView::reloadData() {
    restoring_ = true;
    // Expansion is written without invalidating this cache; drop its page so the
    // rebuilt items read the flags as they are now.
    if (query_) sqlite_cached_query_reset(query_.get(), 0);
    // The reset also makes the tree view forget which rows were open, so expansion has to be
    // applied after it, never before.
    model_->rebuild();
    // Expansion lives in the table: open again what it says is open.
    if (query_) restoreExpansion(QModelIndex());
    // The flag is cleared outright, not put back to its earlier value, so code that sets
    // restoring_ itself must not call reloadData before it is done.
    restoring_ = false;
}

KLBSQLiteOutlineView::RowidSet KLBSQLiteOutlineView::selectedSQLiteRowids() const {
    RowidSet rowids;
    int64_t base = 0;
    // With a base offset the rowids are relative to the first top-level row: if that row has rowid
    // 101, a selected 103 is returned as 2. An empty outline leaves the base at 0.
    if (useBaseOffset) {
        const QModelIndex first = model_->index(0, 0);
        if (first.isValid()) base = model_->nodeFor(first)->item.rowid;
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) rowids.insert(model_->nodeFor(index)->item.rowid - base);
    return rowids;
}

void KLBSQLiteOutlineView::updateSelectedRowQuery() {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        setSQLiteSelectedRow(0);
        setSQLiteSelectedRowQuery(QString());
        return;
    }
    // With several rows selected, the last in Qt's list is the one described; that need not be the
    // lowest on screen.
    const int64_t rowid = model_->nodeFor(rows.last())->item.rowid;
    setSQLiteSelectedRow(rowid);
    setSQLiteSelectedRowQuery(QStringLiteral("WHERE rowid = %1").arg(rowid));
}

void KLBSQLiteOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    KLBAppCoreOutlineView::selectionChanged(selected, deselected);
    // Only a single selected row produces a query. For none or several the query text is emptied,
    // while SQLiteSelectedRow_ keeps its value.
    if (selectionModel()->selectedRows().size() == 1) updateSelectedRowQuery();
    else setSQLiteSelectedRowQuery(QString());
}

void KLBSQLiteOutlineView::setSQLiteFrom(const QString& from) {
    // Unchanged values return early, so the signal fires only on a real change; SQLitePopupAction
    // and configureTable can both set the same table in one pass. The member is stored before the
    // signal, so slots read the new value. The two setters below follow the same pattern.
    if (from == SQLiteFrom_) return;
    SQLiteFrom_ = from;
    emit SQLiteFromChanged();
}

void KLBSQLiteOutlineView::setSQLiteSelectedRowQuery(const QString& query) {
    if (query == SQLiteSelectedRowQuery_) return;
    SQLiteSelectedRowQuery_ = query;
    emit SQLiteSelectedRowQueryChanged();
}

void KLBSQLiteOutlineView::setSQLiteSelectedRow(qint64 rowid) {
    if (rowid == SQLiteSelectedRow_) return;
    SQLiteSelectedRow_ = rowid;
    emit SQLiteSelectedRowChanged();
}
