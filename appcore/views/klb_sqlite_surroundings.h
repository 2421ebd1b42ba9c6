// SPDX-License-Identifier: MIT
// The ready-made surroundings of the SQLite table and outline views: an optional
// table chooser, an optional search field and the list in a light grey border, stacked
// vertically (insets 8, 8, 0, 8 with a search field, else 0, 8, 0, 8).
#pragma once

#include "appcore/sqlite_cached_query.h"

#include <cstdint>

class QAbstractScrollArea;
class QString;
class QWidget;
class KLBAppCoreSearchField;
class KLBSQLitePopupButton;
class KLBSQLiteTarget;
namespace platform {
class StringTables;
}

struct KLBSQLiteSurroundings {
    QWidget* stack = nullptr; // owns the list from now on
    KLBSQLitePopupButton* popupButton = nullptr;
    KLBAppCoreSearchField* searchField = nullptr;
};

// Option bits as the views use them: 1 search field, 2 table chooser (filled from
// `tableList`), 8 no header row.
// The search field's accessible name is "accessibility.label.searchField" of the
// "GUI" table (empty without tables or without the key).
KLBSQLiteSurroundings buildSQLiteSurroundings(QAbstractScrollArea* list, QWidget* header, uint64_t options,
                                              KLBSQLiteTarget* target, CachedQueryPtr tableList,
                                              const platform::StringTables* strings);

// A cache listing the tables of the connection of `query` (for the table chooser).
CachedQueryPtr tableListQueryFor(sqlite_cached_query* query);

// Points `query` at the table the chooser names, unsorted and unfiltered. Returns the
// name as the FROM clause holds it: a quoted identifier, backticks inside doubled.
QString pointQueryAtChosenTable(sqlite_cached_query* query, const QString& title);
