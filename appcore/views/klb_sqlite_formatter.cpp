// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_formatter.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace {

// Masking this bit out lets a read-only column share the formatting of its base kind: 139 (128 +
// 11) is handled as 11, a date.
constexpr sqlite_column_kind kReadOnlyBit = SQLITE_KIND_FIXED;

// The sign comes from the raw offset and the digits from its absolute value, so an offset of
// -12600 seconds becomes 210 minutes and then "-03:30".
QString timeZoneSuffix(const QDateTime& moment) {
    const int offset = moment.offsetFromUtc();
    if (offset == 0) return QStringLiteral("Z");
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? '-' : '+')
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool KLBSQLiteFormatter::isFormattedKind(sqlite_column_kind kind) {
    const sqlite_column_kind base = kind & ~kReadOnlyBit;
    // The range test relies on the boolean, date, date-time and time kinds being consecutive (10
    // to 13). A kind inserted between them would count as formatted too.
    return base >= SQLITE_KIND_BOOLEAN && base <= SQLITE_KIND_TIME;
}

QString KLBSQLiteFormatter::formattedStringForNumber(int64_t number, sqlite_column_kind kind) {
    // The conversion uses the offset in force at that moment, not today's, so a summer and a
    // winter time can carry different suffixes.
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(number).toLocalTime();
    switch (kind & ~kReadOnlyBit) {
    case SQLITE_KIND_BOOLEAN: return number != 0 ? QStringLiteral("Y") : QStringLiteral("N");
    case SQLITE_KIND_DATE: return moment.toString(QStringLiteral("yyyy-MM-dd"));
    case SQLITE_KIND_DATETIME: return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case SQLITE_KIND_TIME: return moment.toString(QStringLiteral("HH:mm:ss")) + timeZoneSuffix(moment);
    default: return QStringLiteral("<help>");
    }
}

QString KLBSQLiteFormatter::sizeStringForBlobSize(uint64_t size) {
    return QStringLiteral("BINARY DATA - %1 bytes").arg(size);
}

QString KLBSQLiteFormatter::displayString(const sqlite_cell& cell, sqlite_column_kind kind, bool showNull) {
    // The storage class of the cell decides first and the column kind second, because SQLite types
    // each value and not the column: text stored in a date column is shown as it is, and only
    // integers reach the date and boolean formats.
    switch (cell.type) {
    case SQLITE_INTEGER:
        if (isFormattedKind(kind)) return formattedStringForNumber(cell.value.integer, kind);
        return QString::number(cell.value.integer);
    // The shortest form is the fewest digits that read back as the same double, so 0.1 shows as
    // "0.1".
    case SQLITE_FLOAT: return QString::number(cell.value.real, 'g', QLocale::FloatingPointShortest);
    case SQLITE_TEXT: return QString::fromUtf8(cell.value.text, cell.size);
    case SQLITE_BLOB: return sizeStringForBlobSize(static_cast<uint64_t>(cell.size));
    case SQLITE_NULL: return showNull ? QString::fromLatin1(kSQLiteNullText) : QString();
    default: return QStringLiteral("UNDEFINED TYPE");
    }
}

QWidget* KLBSQLiteFormatter::fieldWithLabel(const QString& label, QWidget* view) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(text);
    // The control must be added last, since controlOfField takes the last layout item. Its stretch
    // of 1 gives it the spare width.
    layout->addWidget(view, 1);
    return row;
}

QWidget* KLBSQLiteFormatter::controlOfField(QWidget* field) {
    auto* layout = field ? field->layout() : nullptr;
    if (!layout || layout->count() == 0) return nullptr;
    return layout->itemAt(layout->count() - 1)->widget();
}

QWidget* KLBSQLiteFormatter::textFieldWithLabel(const QString& label, sqlite_column_kind kind) {
    QWidget* control;
    if (kind == SQLITE_KIND_LONGTEXT) {
        auto* text = new QPlainTextEdit;
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        control = text;
    } else {
        control = new QLineEdit;
    }
    control->setProperty("KLBColumnKind", static_cast<int>(kind));
    return fieldWithLabel(label, control);
}

// Booleans fall to the default here and stay digits: 1 gives "1", where formattedStringForNumber
// gives "Y".
QString KLBSQLiteFormatter::formattedValue(int64_t number, sqlite_column_kind kind) {
    switch (kind & ~kReadOnlyBit) {
    case SQLITE_KIND_DATE:
    case SQLITE_KIND_DATETIME:
    case SQLITE_KIND_TIME: return formattedStringForNumber(number, kind);
    default: return QString::number(number);
    }
}

// For an integer column halves round away from zero: 2.5 gives "3" and -2.5 gives "-3".
QString KLBSQLiteFormatter::formattedValue(double number, sqlite_column_kind kind) {
    // The integer formatter shows no fraction digits.
    if ((kind & ~kReadOnlyBit) == SQLITE_KIND_INTEGER) return QString::number(std::llround(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QWidget* KLBSQLiteFormatter::popupButtonWithLabel(const QString& label, const char* sql, sqlite3* db) {
    auto* popup = new QComboBox;
    popup->addItem(QString::fromLatin1(kSQLiteNullText), QVariant::fromValue<qlonglong>(-1));
    sqlite3_stmt* statement = nullptr;
    if (db && sql && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto tag = static_cast<qlonglong>(sqlite3_column_int64(statement, 0));
            // SQLite returns a null pointer for a NULL column; such a row still gets an item, with
            // an empty title.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            const QString title = QString::fromUtf8(text ? text : "");
            popup->addItem(title, QVariant::fromValue(tag));
            std::fprintf(stderr, "%lld %s\n", static_cast<long long>(tag), title.toUtf8().constData());
        }
    }
    // Finalizing is a no-op on a null statement, so this also covers a missing database and a
    // failed prepare.
    sqlite3_finalize(statement);
    return fieldWithLabel(label, popup);
}
