// SPDX-License-Identifier: MIT
// Text for the typed cells of a cached query: booleans as "Y"/"N", dates (seconds since
// 1970) in local time, blob sizes, and the one display rule for a cell that the table,
// outline and pop-up views share. Also the labelled inputs of the form view.
#pragma once

#include "appcore/sqlite_util.h"

#include <sqlite3.h>

#include <QString>

#include <cstdint>

class QWidget;
class QComboBox;

class KLBSQLiteFormatter {
public:
    // Kind 10: "Y" when the number is not zero, else "N"; 11 date "2024-01-31";
    // 12 date-time "2024-01-31 10:15:30"; 13 time "10:15:30+01:00" ("Z" at UTC); any
    // other kind "<help>". The read-only bit (128) of the kind is ignored.
    static QString formattedStringForNumber(int64_t number, sqlite_column_kind kind);
    static QString sizeStringForBlobSize(uint64_t size);

    // The display text of a cell of a column of `kind`: formatted integers for the
    // boolean and date kinds, plain numbers, UTF-8 text, blob sizes, "<NULL>" (when
    // `showNull`, else empty) and "UNDEFINED TYPE" for an unknown storage class.
    static QString displayString(const sqlite_cell& cell, sqlite_column_kind kind, bool showNull);
    static bool isFormattedKind(sqlite_column_kind kind);

    // A horizontal row of a right-aligned label and `view`.
    static QWidget* fieldWithLabel(const QString& label, QWidget* view);
    // A labelled input for a column of `kind`: for long text (exactly 14, not
    // read-only) a multi-line editor, else a line whose text follows the kind's
    // formatter (1 integer, 2 float, 11 date, 12 date-time, 13 time; none otherwise).
    // The input is the row's last widget (controlOfField) and carries its kind.
    static QWidget* textFieldWithLabel(const QString& label, sqlite_column_kind kind);
    static QWidget* controlOfField(QWidget* field);
    // A value as the formatter of a control of `kind` writes it.
    static QString formattedValue(int64_t number, sqlite_column_kind kind);
    static QString formattedValue(double number, sqlite_column_kind kind);
    // A labelled pop-up: "<NULL>" (data -1), then one item per result row of `sql` on
    // `db`, titled with column 1 and carrying column 0; each item is also written to
    // standard error. A statement that does not prepare leaves only "<NULL>".
    static QWidget* popupButtonWithLabel(const QString& label, const char* sql, sqlite3* db);

};

inline constexpr const char* kSQLiteNullText = "<NULL>";
