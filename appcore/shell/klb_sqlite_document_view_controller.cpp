// SPDX-License-Identifier: MIT
#include "appcore/shell/klb_sqlite_document_view_controller.h"

#include "appcore/event_log.h"
#include "appcore/views/klb_split_view_controller.h"
#include "appcore/views/klb_sqlite_stack_view.h"
#include "appcore/views/klb_sqlite_table_view.h"

#include <QVBoxLayout>

namespace {
void logInfo(const char* text) {
    event_log_add_notification(EVENT_DOMAIN_APPLICATION, text, nullptr);
}

// Each call makes a separate query on the event log's connection, owned by the returned pointer;
// the table and the form take one each, so retargeting one leaves the other alone. The rowid is
// named because SQLite's * does not include the implicit one.
CachedQueryPtr eventQuery() {
    return CachedQueryPtr(sqlite_cached_query_new(event_log_db(), "rowid, *", "event", "", ""));
}
} // namespace

KLBSQLiteDocumentViewController::KLBSQLiteDocumentViewController(QWidget* parent) : QWidget(parent) {
    viewDidLoad();
}

// Each view frees its own cached query as it goes.
KLBSQLiteDocumentViewController::~KLBSQLiteDocumentViewController() = default;

void KLBSQLiteDocumentViewController::viewDidLoad() {
    db_ = nullptr;
    logInfo("KLBSQLiteDocumentViewController viewDidLoad");

    tv_ = new KLBSQLiteTableView;
    tv_->setOptions(KLBSQLiteTableView::BuildSearchField | KLBSQLiteTableView::BuildTablePopup);
    split_ = new KLBSplitViewController(Qt::Vertical);
    tv_->setQuery(eventQuery());
    // The table's enclosing stack, not the bare table, becomes the split item, so the minimum
    // length below has to name this same widget.
    QWidget* tableStack = tv_->enclosingStackView();
    split_->addSplitViewItemForView(tableStack);

    stack_ = new KLBSQLiteStackView;
    stack_->header = QStringLiteral("Item Focus");
    stack_->hideRowID = true;
    stack_->setQuery(eventQuery());
    stack_->setSQLiteTriggerObject(tv_);
    stack_->setIsEditable(true);

    split_->addSplitViewItemForView(stack_);
    split_->setMinimumHeight(kMinimumHeight);
    split_->setMinimumLength(kTableMinimumLength, tableStack);
    split_->setMinimumLength(kFormMinimumLength, stack_);

    // Constructing the layout on this widget installs it, and addWidget then makes the browser the
    // parent of the split view, which had none until here.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
}

void KLBSQLiteDocumentViewController::setSQLiteDB(sqlite3* db) {
    logInfo("Set sqlite3 db");
    db_ = db;
    // Every SQLite database has sqlite_master, so the query is valid on whatever connection comes
    // next, whereas the event table need not exist there.
    if (sqlite_cached_query* query = tv_->query()) {
        sqlite_cached_query_set_from(query, "sqlite_master");
        sqlite_cached_query_set_db(query, db);
        tv_->configureTable();
    }
    // The chooser is optional. Only its connection changes; its own FROM stays, and the menu is
    // refilled from the new database.
    if (KLBSQLitePopupButton* chooser = tv_->popupButton(); chooser && chooser->query()) {
        sqlite_cached_query_set_db(chooser->query(), db);
        chooser->populateMenu();
    }
    // The form holds its own query, so without this step it would go on reading the event log
    // beside a table of another database.
    if (sqlite_cached_query* query = stack_->query()) {
        sqlite_cached_query_set_from(query, "sqlite_master");
        sqlite_cached_query_set_db(query, db);
        stack_->configureFields();
    }
}

void KLBSQLiteDocumentViewController::setRepresentedObject(QObject* object) {
    representedObject_ = object;
    if (object) logInfo("Set represented object");
}
