// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"
#include "sqlite_private.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns SQLite column values into cells that own their memory, and chooses a display kind from a
// column's declared type. read_cell copies text and blobs out of the statement, so a cell outlives
// the next step, and the duplicate functions copy such cells again for callers that must not share
// buffers. Releasing an array takes two calls in order: sqlite_value_array_data_free for the
// buffers inside, then free for the array.
sqlite_column_kind sqlite_column_kind_for(const char* declared_type, const char* column_name) {
    // SQLite reports no declared type for an expression, so computed columns end up here.
    if (!declared_type) return SQLITE_KIND_FLOAT;
    std::string t(declared_type);
    // Makes the matching case-insensitive. The cast matters because toupper is undefined for
    // negative char values.
    for (char& c : t)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    auto has = [&t](const char* part) { return t.find(part) != std::string::npos; };
    sqlite_column_kind kind;
    // Order decides: DATETIME contains both DATE and TIME and must be tested first. "int_date"
    // gives DATE, while a plain "DATE" has no INT and ends as FLOAT.
    if (has("INT")) {
        if (has("BOOL"))
            kind = SQLITE_KIND_BOOLEAN;
        else if (has("DATETIME"))
            kind = SQLITE_KIND_DATETIME;
        else if (has("DATE"))
            kind = SQLITE_KIND_DATE;
        else if (has("TIME"))
            kind = SQLITE_KIND_TIME;
        else
            kind = SQLITE_KIND_INTEGER;
    } else if (has("CHAR") || has("CLOB")) {
        kind = SQLITE_KIND_TEXT;
    } else if (has("LONGTEXT")) {
        // Has to precede the TEXT test, which would also match it.
        kind = SQLITE_KIND_LONGTEXT;
    } else if (has("TEXT")) {
        kind = SQLITE_KIND_TEXT;
    } else if (has("BLOB")) {
        kind = SQLITE_KIND_BLOB;
    } else {
        kind = SQLITE_KIND_FLOAT;
    }
    // FIXED is combined with the kind found above, so "INTEGER FIXED" keeps its integer kind. The
    // name must be exactly "rowid", in lower case.
    if (has("FIXED") || (column_name && strcmp(column_name, "rowid") == 0)) {
        kind = static_cast<sqlite_column_kind>(kind | SQLITE_KIND_FIXED);
    }
    return kind;
}

static char* copy_bytes(const void* bytes, size_t size, bool terminate) {
    char* copy = static_cast<char*>(malloc(size + (terminate ? 1 : 0)));
    if (!copy) return nullptr;
    // Skipped for size 0, where the source may be null. A terminated copy of nothing is still a
    // one-byte empty string.
    if (size) memcpy(copy, bytes, size);
    if (terminate) copy[size] = '\0';
    return copy;
}

sqlite_cell read_cell(sqlite3_stmt* stmt, int column) {
    sqlite_cell cell{};
    // Read before the value, since a converting accessor can make the reported type meaningless
    // afterwards.
    cell.type = static_cast<int16_t>(sqlite3_column_type(stmt, column));
    switch (cell.type) {
    case SQLITE_INTEGER:
        cell.value.integer = sqlite3_column_int64(stmt, column);
        break;
    case SQLITE_FLOAT:
        cell.value.real = sqlite3_column_double(stmt, column);
        break;
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(stmt, column);
        // Asked for after the text, so it is the length of that UTF-8 form, without the
        // terminator.
        cell.size = sqlite3_column_bytes(stmt, column);
        cell.value.text = copy_bytes(text, static_cast<size_t>(cell.size), true);
        break;
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(stmt, column);
        cell.size = sqlite3_column_bytes(stmt, column);
        // An empty blob has a null pointer and size 0; its type still tells it from NULL.
        cell.value.blob = cell.size > 0 ? reinterpret_cast<unsigned char*>(copy_bytes(
                                              blob, static_cast<size_t>(cell.size), false))
                                        : nullptr;
        break;
    }
    case SQLITE_NULL:
        cell.value.integer = 0;
        break;
    default:
        fprintf(stderr, "Invalid SQLITE data type.\n");
        event_log_add_error(EVENT_DOMAIN_SQLITE, "Invalid SQLITE data type.", nullptr);
        break;
    }
    return cell;
}

sqlite_cell sqlite_value_duplicate(sqlite_cell cell) {
    // The struct copy is enough for numbers and NULL; only text and blob pointers need their own
    // buffers.
    sqlite_cell copy = cell;
    size_t size = cell.size > 0 ? static_cast<size_t>(cell.size) : 0;
    if (cell.type == SQLITE_TEXT && cell.value.text) {
        copy.value.text = copy_bytes(cell.value.text, size, true);
    } else if (cell.type == SQLITE_BLOB && cell.value.blob) {
        copy.value.blob =
            size ? reinterpret_cast<unsigned char*>(copy_bytes(cell.value.blob, size, false))
                 : nullptr;
    }
    return copy;
}

sqlite_cell* sqlite_value_array_duplicate(const sqlite_cell* cells, uint64_t count) {
    // A count of -1 cast to unsigned arrives as UINT64_MAX and is refused; the division keeps the
    // byte size below from overflowing.
    if (!cells || count == 0 || count == UINT64_MAX || count > SIZE_MAX / sizeof(sqlite_cell)) {
        return nullptr;
    }
    auto* copy = static_cast<sqlite_cell*>(malloc(count * sizeof(sqlite_cell)));
    if (!copy) return nullptr;
    for (uint64_t i = 0; i < count; ++i)
        copy[i] = sqlite_value_duplicate(cells[i]);
    return copy;
}

void sqlite_value_data_free(int16_t type, sqlite_value value) {
    if (type == SQLITE_TEXT) free(value.text);
    if (type == SQLITE_BLOB) free(value.blob);
}

void sqlite_value_array_data_free(sqlite_cell* cells, uint64_t count) {
    if (!cells) return;
    for (uint64_t i = 0; i < count; ++i) {
        sqlite_value_data_free(cells[i].type, cells[i].value);
        // The type is kept and the value cleared once its buffer is gone.
        cells[i].value.integer = 0;
    }
}

void sqlite_log_error(bool flag, const char* message) {
    // A null message is replaced because printing one with %s is undefined.
    if (flag) fprintf(stderr, "SQLite error: %s\n", message ? message : "(null)");
}
