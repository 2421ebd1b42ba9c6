// SPDX-License-Identifier: MIT
// Free functions over SQLite: counting and paging query results into typed cells,
// column metadata with a display kind, row positions, single values, schema check and
// copying a whole database between a connection and a file. Errors are printed and
// logged to the event log (domain 64). Every query text runs only as one read-only
// statement: the search field's raw SQL passes through these functions.
#pragma once

#include <sqlite3.h>

#include <cstdint>

union sqlite_value {
    int64_t integer;
    double real;
    char* text;          // owned, NUL-terminated
    unsigned char* blob; // owned, `size` bytes
};

// One typed value; a row of a query is `column_count` consecutive cells.
struct sqlite_cell {
    int16_t type; // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5
    int32_t size; // bytes of a text (without NUL) or blob
    sqlite_value value;
};
static_assert(sizeof(sqlite_cell) == 16, "cells are 16 bytes");

// Display kind of a column, from its declared type.
using sqlite_column_kind = int16_t;
enum : sqlite_column_kind {
    SQLITE_KIND_INTEGER = 1,
    SQLITE_KIND_FLOAT = 2, // floating point, other, or no declared type
    SQLITE_KIND_TEXT = 3,
    SQLITE_KIND_BLOB = 4,
    SQLITE_KIND_BOOLEAN = 10,
    SQLITE_KIND_DATE = 11,
    SQLITE_KIND_DATETIME = 12,
    SQLITE_KIND_TIME = 13,
    SQLITE_KIND_LONGTEXT = 14,
    SQLITE_KIND_FIXED = 128, // read-only: declared FIXED, or the rowid
};
sqlite_column_kind sqlite_column_kind_for(const char* declared_type, const char* column_name);

// Row count of "SELECT count(*) FROM table condition" (outline: FROM the condition,
// a complete sub-query); a condition that does not prepare is dropped. -1 on error.
int64_t sqlite_count_for_query(sqlite3* db, const char* table, const char* condition, int outline);
// Row count through a caller's format with two %s: condition and suffix.
int64_t sqlite_count_for_manual_query(sqlite3* db, const char* format, const char* condition,
                                      const char* suffix);

// One page: counts the rows (into *row_count), then fetches at most `limit` rows
// from `offset` into a new cell array (*cells, the previous array freed; its texts
// are the caller's to release before). Returns SQLite's code of the last step.
int sqlite_retrieve_query_limited(sqlite3* db, int64_t* row_count, sqlite_cell** cells,
                                  int64_t* rows_fetched, int32_t* column_count,
                                  const char* select_list, const char* table, const char* condition,
                                  int outline, const char* order, uint64_t limit, uint64_t offset,
                                  int64_t* cell_count);
int sqlite_retrieve_query(sqlite3* db, int64_t* row_count, sqlite_cell** cells,
                          int64_t* rows_fetched, int32_t* column_count, const char* select_list,
                          const char* table, const char* condition, int outline, const char* order,
                          int64_t* cell_count);
// One page through a caller's format with two %s (condition, suffix); no count.
int sqlite_retrieve_manual_query(sqlite3* db, int64_t* row_count, sqlite_cell** cells,
                                 int64_t* rows_fetched, int32_t* column_count, const char* format,
                                 const char* condition, const char* ignored, const char* suffix,
                                 uint64_t limit, uint64_t offset, int64_t* cell_count);

// Column metadata of a statement. The arrays the outputs point to are freed and
// replaced (their strings are the caller's to release before); origin and table
// names only when asked. Returns the prepare code (1 for a null connection or text).
int sqlite_columns_for_query(sqlite3* db, const char* sql, int32_t* count, char*** names,
                             sqlite_column_kind** kinds, char*** declared_types,
                             char*** origin_names, char*** table_names);
int sqlite_columns_for_table(sqlite3* db, const char* table, int32_t* count, char*** names,
                             sqlite_column_kind** kinds, char*** declared_types,
                             char*** origin_names, char*** table_names);

// 0-based position of `rowid` in the ordered query; -1 when absent or on error.
int64_t sqlite_row_number_for_rowid(sqlite3* db, int64_t rowid, const char* table,
                                    const char* condition, const char* order);
int64_t sqlite_row_number_for_rowid_manual_query(sqlite3* db, int64_t rowid, const char* format,
                                                 const char* condition, const char* suffix,
                                                 const char* order);

// First column of the last row; type SQLITE_NULL when there is none.
sqlite_cell sqlite_value_from_query(sqlite3* db, const char* sql);
bool sqlite_validate_db(sqlite3* db);
// Copies a whole database: the connection to the file (save) or the file into the
// connection. Returns the destination's error code.
int loadOrSaveDb(sqlite3* db, const char* path, int save);

sqlite_cell sqlite_value_duplicate(sqlite_cell cell);
// A new array of deep copies; null for null cells, a count of 0 or all ones.
sqlite_cell* sqlite_value_array_duplicate(const sqlite_cell* cells, uint64_t count);
void sqlite_value_data_free(int16_t type, sqlite_value value);
// Frees the texts and blobs of `count` cells, not the array.
void sqlite_value_array_data_free(sqlite_cell* cells, uint64_t count);
void sqlite_log_error(bool flag, const char* message);
