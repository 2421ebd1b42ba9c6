// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_surroundings.h"

#include "appcore/views/klb_app_core_search_field.h"
#include "appcore/views/klb_sqlite_popup_button.h"
#include "platform/string_tables.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QString>
#include <QVBoxLayout>

// Builds the widgets around a table or outline list from option bits, and prepares the queries
// behind the table chooser. The chooser sends a chosen title to the target, which can then point
// its own query at that table with the last function here. The list is reparented into the
// returned stack, which has no parent yet, so the caller must place or own it. The chooser and
// search field pointers stay null when their bits are off.
KLBSQLiteSurroundings buildSQLiteSurroundings(QAbstractScrollArea* list, QWidget* header, uint64_t options,
                                              KLBSQLiteTarget* target, CachedQueryPtr tableList,
                                              const platform::StringTables* strings) {
    KLBSQLiteSurroundings built;
    built.stack = new QWidget;
    auto* layout = new QVBoxLayout(built.stack);
    layout->setSpacing(8);
    if (options & 2) {
        auto* popup = new KLBSQLitePopupButton;
        popup->setDelegate(target);
        popup->setToolTip(QObject::tr("Table"));
        popup->setQuery(std::move(tableList));
        built.popupButton = popup;
        layout->addWidget(popup);
    }
    if (options & 1) {
        built.searchField = new KLBAppCoreSearchField;
        if (strings)
            built.searchField->setAccessibleName(
                QString::fromStdString(strings->localizedString("accessibility.label.searchField", "GUI", "")));
        layout->addWidget(built.searchField);
    }
    if ((options & 8) && header) header->hide();
    // The list sits in a plain frame with a one-pixel light grey border.
    auto* border = new QFrame;
    border->setFrameShape(QFrame::Box);
    border->setFrameShadow(QFrame::Plain);
    border->setLineWidth(1);
    QPalette borderPalette = border->palette();
    borderPalette.setColor(QPalette::WindowText, QColor(Qt::lightGray));
    border->setPalette(borderPalette);
    auto* borderLayout = new QVBoxLayout(border);
    borderLayout->setContentsMargins(1, 1, 1, 1);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    borderLayout->addWidget(list);
    layout->addWidget(border, 1);
    // Qt takes the margins as left, top, right, bottom: options 3 give a top margin of 8, options
    // 2 a top margin of 0.
    layout->setContentsMargins(8, built.searchField ? 8 : 0, 8, 0);
    if (built.searchField) QWidget::setTabOrder(built.searchField, list);
    return built;
}

CachedQueryPtr tableListQueryFor(sqlite_cached_query* query) {
    sqlite3* db = query ? sqlite_cached_query_db(query) : nullptr;
    // A chooser given this null query just shows an empty menu.
    if (!db) return nullptr;
    return CachedQueryPtr(sqlite_cached_query_new(db, "tbl_name", "sqlite_master", "WHERE type LIKE 'table'", ""));
}

QString pointQueryAtChosenTable(sqlite_cached_query* query, const QString& title) {
    QString name = title;
    // A table named a`b becomes `a``b`, so the backtick inside does not end the identifier.
    name.replace(QLatin1Char('`'), QLatin1String("``"));
    const QString table = QLatin1Char('`') + name + QLatin1Char('`');
    // Sorting and condition go before the table changes, since they may name columns the new table
    // lacks.
    sqlite_cached_query_update_sorting(query, "");
    sqlite_cached_query_set_where(query, "", 0);
    sqlite_cached_query_set_from(query, table.toUtf8().constData());
    return table;
}
