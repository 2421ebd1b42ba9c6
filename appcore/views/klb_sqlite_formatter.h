// SPDX-License-Identifier: MIT
// Text for the typed cells of a cached query: booleans as "Y"/"N", dates (seconds since
// 1970) in local time, blob sizes, and the one display rule for a cell that the table,
// outline and pop-up views share. Also the labelled inputs of the form view.
#pragma once

#include "appcore/sqlite_util.h"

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
};

inline constexpr const char* kSQLiteNullText = "<NULL>";
