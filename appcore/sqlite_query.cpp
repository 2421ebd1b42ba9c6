// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"
#include "sqlite_private.h"

#include <cstdio>
#include <cstdlib>

// Builds SQL text from the caller's pieces, prepares it as one read-only statement and turns the
// rows into cells, column arrays or plain numbers. Query text travels from sqlite3_mprintf through
// prepare_query, and the resulting Stmt is then stepped or inspected for its columns. Counting and
// paging report a condition that does not prepare and try again without it. The connection's last
// error message is shared state, so a failure has to be reported before the next call on the same
// connection. sqlite_validate_db and loadOrSaveDb stay off this path and call SQLite directly.
static const char* const kNotAQuery = "only a single read-only statement may run as a query";

// Callers test `out` rather than the code: it is emptied first and filled only on full success. A
// null `sql`, which sqlite3_mprintf gives when memory runs out, ends as SQLITE_MISUSE.
int prepare_query(sqlite3* db, const char* sql, Stmt& out) {
    out.reset();
    if (!db || !sql) return SQLITE_MISUSE;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, &tail);
    // Owned before the code is looked at, so each return below finalizes the statement unless it
    // was moved out.
    Stmt first(stmt);
    if (rc != SQLITE_OK) return rc;
    if (!first) return SQLITE_ERROR; // only blanks or comments
    // Preparing runs nothing, so an INSERT turned away here has had no effect.
    if (!sqlite3_stmt_readonly(first.get())) return SQLITE_NOT_A_QUERY;
    // Whatever follows the first statement must be blanks or comments.
    if (tail && *tail) {
        sqlite3_stmt* next = nullptr;
        // "SELECT 1; -- x" leaves the tail " -- x", which prepares to SQLITE_OK without a
        // statement and passes. "SELECT 1; DELETE FROM t" yields a second statement or an error,
        // and both are rejected.
        int next_rc = sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
        Stmt second(next);
        if (next_rc != SQLITE_OK || second) return SQLITE_NOT_A_QUERY;
    }
    out = std::move(first);
    return SQLITE_OK;
}

void report_sqlite_message(const char* message) {
    fprintf(stderr, "SQLITE error: %s\n\n", message);
    event_log_add_error(EVENT_DOMAIN_SQLITE, message, nullptr);
}

// sqlite3_errmsg describes the latest call on the connection, so nothing else may use `db` between
// the failure and this report. A rejected write needs its own text because SQLite prepared it
// without complaint.
void report_sqlite_error(sqlite3* db, int code) {
    report_sqlite_message(code == SQLITE_NOT_A_QUERY ? kNotAQuery : sqlite3_errmsg(db));
}

// Steps once and reads column 0 as a count; -1 (reported) without a row.
static int64_t step_count(sqlite3* db, Stmt& stmt, int prepare_rc) {
    if (!stmt) {
        report_sqlite_error(db, prepare_rc);
        return -1;
    }
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        // Any code other than SQLITE_NOT_A_QUERY selects SQLite's own message, which here
        // describes the failed step.
        report_sqlite_error(db, SQLITE_ERROR);
        return -1;
    }
    return sqlite3_column_int64(stmt.get(), 0);
}

// A condition that does not prepare is dropped, so the list shows every row rather
// than nothing; SQLite's complaint is reported first, so the widening is never silent.
// `dropped` (optional) learns whether that happened.
static int64_t count_rows(sqlite3* db, const char* table, const char* condition, int outline,
                          bool* dropped) {
    // Set before the first return, so the caller reads a defined value even for a null connection.
    if (dropped) *dropped = false;
    if (!db) return -1;
    Stmt stmt;
    // Stays in place when no text gets prepared, as in outline mode with neither condition nor
    // table; step_count then reports it and returns -1.
    int rc = SQLITE_MISUSE;
    // Has to run right after the conditional prepare, because the fallback overwrites both rc and
    // the connection's error message.
    auto drop_if_failed = [&] {
        if (stmt) return;
        report_sqlite_error(db, rc);
        if (dropped) *dropped = true;
    };
    if (!outline) {
        if (!table) return -1;
        if (condition) {
            // The table passes through %q, which doubles single quotes, while the condition goes
            // in raw as SQL. For notes and "WHERE n > 5" the text is "SELECT count(*) FROM notes
            // WHERE n > 5;".
            SqlText sql(sqlite3_mprintf("SELECT count(*) FROM %q %s;", table, condition));
            rc = prepare_query(db, sql.get(), stmt);
            drop_if_failed();
        }
        if (!stmt) {
            SqlText sql(sqlite3_mprintf("SELECT count(*) FROM %q;", table));
            rc = prepare_query(db, sql.get(), stmt);
        }
    } else {
        // In outline mode the condition is itself the source after FROM, so an empty one cannot
        // form a query and the table is counted instead.
        if (condition && *condition) {
            SqlText sql(sqlite3_mprintf("SELECT count(*) FROM %s;", condition));
            rc = prepare_query(db, sql.get(), stmt);
            drop_if_failed();
        }
        if (!stmt && table) {
            SqlText sql(sqlite3_mprintf("SELECT count(*) FROM %w;", table));
            rc = prepare_query(db, sql.get(), stmt);
        }
    }
    return step_count(db, stmt, rc);
}

int64_t sqlite_count_for_query(sqlite3* db, const char* table, const char* condition, int outline) {
    return count_rows(db, table, condition, outline, nullptr);
}

int64_t sqlite_count_for_manual_query(sqlite3* db, const char* format, const char* condition,
                                      const char* suffix) {
    if (!db || !format) return -1;
    Stmt stmt;
    SqlText sql(sqlite3_mprintf(format, or_empty(condition), or_empty(suffix)));
    int rc = prepare_query(db, sql.get(), stmt);
    if (!stmt && condition) {
        report_sqlite_error(db, rc); // the count widens to every row: say so
        // Only the condition is blanked; a mistake in the format or the suffix fails again here,
        // and step_count returns -1.
        sql.reset(sqlite3_mprintf(format, "", or_empty(suffix)));
        rc = prepare_query(db, sql.get(), stmt);
    }
    return step_count(db, stmt, rc);
}

// Binds the offset, allocates limit x columns cells and reads at most `limit` rows.
// The row bound does not trust the statement's LIMIT: raw SQL can comment it out.
static int fill_page(Stmt& stmt, sqlite_cell** cells, int64_t* rows_fetched, int32_t* column_count,
                     uint64_t limit, uint64_t offset, int64_t* cell_count) {
    // Parameter 1 is the ?1 that the page queries put after OFFSET; it must be bound before the
    // first step.
    sqlite3_bind_int64(stmt.get(), 1, static_cast<sqlite3_int64>(offset));
    int columns = sqlite3_column_count(stmt.get());
    *column_count = columns;
    // Releases the array alone, so the pointer must be null or come from the malloc family. The
    // outputs are cleared here so that the failure returns below leave an empty page.
    free(*cells);
    *cells = nullptr;
    *cell_count = 0;
    *rows_fetched = 0;
    uint64_t max_cells = INT64_MAX / sizeof(sqlite_cell);
    // Dividing rather than multiplying keeps the test itself from overflowing. With 16-byte cells
    // max_cells is 576460752303423487, so two columns allow a limit of up to 288230376151711743.
    if (columns > 0 && limit > max_cells / static_cast<uint64_t>(columns)) return 1;
    uint64_t total = limit * static_cast<uint64_t>(columns);
    // A limit of 0 leaves *cells null and still succeeds. calloc gives unread cells type 0, which
    // is none of SQLite's five types; *cell_count includes them, and *rows_fetched tells how many
    // rows are filled.
    if (total > 0) {
        *cells = static_cast<sqlite_cell*>(calloc(total, sizeof(sqlite_cell)));
        if (!*cells) return 1;
    }
    *cell_count = static_cast<int64_t>(total);
    int rc = SQLITE_DONE;
    uint64_t rows = 0;
    // The bound is tested before the step, so a full page asks for no further row and the cells
    // are never overrun.
    while (rows < limit && (rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // Cells lie row after row: with 3 columns, row 2 starts at cell 6.
        sqlite_cell* row = *cells + rows * static_cast<uint64_t>(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = read_cell(stmt.get(), c);
        ++rows;
        *rows_fetched = static_cast<int64_t>(rows);
    }
    // A full page stops while rc is still SQLITE_ROW, so it is returned as SQLITE_DONE. A short
    // page returns the code that ended it, and rows read before an error stay in the page.
    return rows == limit ? SQLITE_DONE : rc;
}

// Checks the output pointers themselves, not what they point to, and runs before the callers write
// through them.
static bool outputs_missing(int64_t* row_count, sqlite_cell** cells, int64_t* rows_fetched,
                            int32_t* column_count, int64_t* cell_count) {
    if (row_count && cells && rows_fetched && column_count && cell_count) return false;
    event_log_add_error(EVENT_DOMAIN_PREVIEW, "NULL results handle or count pointer.", nullptr);
    return true;
}

// Counts first, lowers the limit to that count, then selects and lets fill_page read. Count and
// select each handle a failing condition on their own, and `reported` keeps the complaint from
// appearing twice.
int sqlite_retrieve_query_limited(sqlite3* db, int64_t* row_count, sqlite_cell** cells,
                                  int64_t* rows_fetched, int32_t* column_count,
                                  const char* select_list, const char* table, const char* condition,
                                  int outline, const char* order, uint64_t limit, uint64_t offset,
                                  int64_t* cell_count) {
    if (outputs_missing(row_count, cells, rows_fetched, column_count, cell_count)) return 1;
    if (!db) return 1;
    bool reported = false;
    int64_t count = count_rows(db, table, condition, outline, &reported);
    *row_count = count;
    // Sizes the page by what can exist: with 120 rows a limit of 500 becomes 120, and 50 stays 50.
    // The offset is not subtracted, so offset 100 with limit 50 allocates 50 rows and fetches 20.
    // A count of -1 converts to UINT64_MAX and lowers nothing.
    if (static_cast<uint64_t>(count) < limit) limit = static_cast<uint64_t>(count);
    const char* where = or_empty(condition);
    // In outline mode the table is left out, because the condition supplies the whole source after
    // FROM. The limit is printed into the text, while the offset stays a parameter for fill_page.
    SqlText sql(outline ? sqlite3_mprintf("SELECT %q FROM %s %q LIMIT %llu OFFSET ?1;",
                                          or_empty(select_list), where, or_empty(order),
                                          static_cast<unsigned long long>(limit))
                        : sqlite3_mprintf("SELECT %q FROM %q %s %q LIMIT %llu OFFSET ?1;",
                                          or_empty(select_list), or_empty(table), where,
                                          or_empty(order), static_cast<unsigned long long>(limit)));
    Stmt stmt;
    int rc = prepare_query(db, sql.get(), stmt);
    if (!stmt && *where) {
        // The condition is dropped: the list shows the whole table rather than nothing,
        // and SQLite's complaint is reported unless the count already did.
        if (!reported) report_sqlite_error(db, rc);
        // Recounted without the condition, so that *row_count matches the whole table that is
        // listed now.
        count = sqlite_count_for_query(db, table, nullptr, 0);
        *row_count = count;
        if (static_cast<uint64_t>(count) < limit) limit = static_cast<uint64_t>(count);
        sql.reset(sqlite3_mprintf("SELECT %q FROM %q %q LIMIT %llu OFFSET ?1;",
                                  or_empty(select_list), or_empty(table), or_empty(order),
                                  static_cast<unsigned long long>(limit)));
        rc = prepare_query(db, sql.get(), stmt);
    }
    if (!stmt) {
        report_sqlite_error(db, rc);
        return rc;
    }
    return fill_page(stmt, cells, rows_fetched, column_count, limit, offset, cell_count);
}

int sqlite_retrieve_query(sqlite3* db, int64_t* row_count, sqlite_cell** cells,
                          int64_t* rows_fetched, int32_t* column_count, const char* select_list,
                          const char* table, const char* condition, int outline, const char* order,
                          int64_t* cell_count) {
    // UINT64_MAX asks for every row; the count taken inside brings it down before the cells are
    // allocated.
    return sqlite_retrieve_query_limited(db, row_count, cells, rows_fetched, column_count,
                                         select_list, table, condition, outline, order, UINT64_MAX,
                                         0, cell_count);
}

// No count is taken: row_count must not be null but is left unwritten, and cells for the full
// limit are allocated even when fewer rows come back.
int sqlite_retrieve_manual_query(sqlite3* db, int64_t* row_count, sqlite_cell** cells,
                                 int64_t* rows_fetched, int32_t* column_count, const char* format,
                                 const char* condition, const char*, const char* suffix,
                                 uint64_t limit, uint64_t offset, int64_t* cell_count) {
    if (outputs_missing(row_count, cells, rows_fetched, column_count, cell_count)) return 1;
    if (!db || !format) return 1;
    // The filled text enters the second call through %s, so a percent sign in the condition is not
    // read as a format directive. LIMIT is appended, so the format must not end in a semicolon:
    // LIMIT would then be a second statement, which prepare_query rejects.
    auto build = [&](const char* cond) {
        SqlText filled(sqlite3_mprintf(format, cond, or_empty(suffix)));
        return SqlText(sqlite3_mprintf("%s LIMIT %llu OFFSET ?1", or_empty(filled.get()),
                                       static_cast<unsigned long long>(limit)));
    };
    Stmt stmt;
    SqlText sql = build(or_empty(condition));
    int rc = prepare_query(db, sql.get(), stmt);
    if (!stmt && condition && *condition) {
        report_sqlite_error(db, rc); // the page widens to every row: say so
        sql = build("");
        rc = prepare_query(db, sql.get(), stmt);
    }
    if (!stmt) {
        report_sqlite_error(db, rc);
        return rc;
    }
    return fill_page(stmt, cells, rows_fetched, column_count, limit, offset, cell_count);
}

static void free_string_array(char** strings) {
    free(strings);
}

// The statement is prepared but never stepped, so the cost does not grow with the rows. When it
// fails to prepare, the outputs keep their earlier values.
int sqlite_columns_for_query(sqlite3* db, const char* sql, int32_t* count, char*** names,
                             sqlite_column_kind** kinds, char*** declared_types,
                             char*** origin_names, char*** table_names) {
    if (!db || !sql || !count || !names || !kinds || !declared_types) return 1;
    Stmt stmt;
    int rc = prepare_query(db, sql, stmt);
    if (!stmt) {
        // Goes to the event log alone, without the line on standard error that report_sqlite_error
        // would add.
        const char* message = rc == SQLITE_NOT_A_QUERY ? kNotAQuery : sqlite3_errmsg(db);
        event_log_add_error(EVENT_DOMAIN_SQLITE, message, nullptr);
        return rc;
    }
    int n = sqlite3_column_count(stmt.get());
    *count = n;
    free_string_array(*names);
    free(*kinds);
    free_string_array(*declared_types);
    // At least one slot, because calloc may return null for zero elements and the check below
    // would take that for lack of memory.
    size_t slots = n > 0 ? static_cast<size_t>(n) : 1;
    *names = static_cast<char**>(calloc(slots, sizeof(char*)));
    *kinds = static_cast<sqlite_column_kind*>(calloc(slots, sizeof(sqlite_column_kind)));
    *declared_types = static_cast<char**>(calloc(slots, sizeof(char*)));
    if (origin_names) {
        free_string_array(*origin_names);
        *origin_names = static_cast<char**>(calloc(slots, sizeof(char*)));
    }
    if (table_names) {
        free_string_array(*table_names);
        *table_names = static_cast<char**>(calloc(slots, sizeof(char*)));
    }
    // Arrays that were allocated stay in the outputs with zeroed entries; the count of 0 tells the
    // caller there is nothing in them to read.
    if (!*names || !*kinds || !*declared_types || (origin_names && !*origin_names) ||
        (table_names && !*table_names)) {
        *count = 0;
        return SQLITE_NOMEM;
    }
    for (int i = 0; i < n; ++i) {
        // Null for a column that does not come straight from a table, such as count(*).
        const char* declared = sqlite3_column_decltype(stmt.get(), i);
        const char* name = sqlite3_column_name(stmt.get(), i);
        (*declared_types)[i] = my_strdup(declared);
        (*kinds)[i] = sqlite_column_kind_for(declared, name);
        (*names)[i] = my_strdup(name);
        if (origin_names) (*origin_names)[i] = my_strdup(sqlite3_column_origin_name(stmt.get(), i));
        if (table_names) (*table_names)[i] = my_strdup(sqlite3_column_table_name(stmt.get(), i));
    }
    return SQLITE_OK;
}

int sqlite_columns_for_table(sqlite3* db, const char* table, int32_t* count, char*** names,
                             sqlite_column_kind** kinds, char*** declared_types,
                             char*** origin_names, char*** table_names) {
    if (!db || !table) return 1;
    SqlText sql(sqlite3_mprintf("SELECT * FROM %q;", table));
    return sqlite_columns_for_query(db, sql.get(), count, names, kinds, declared_types,
                                    origin_names, table_names);
}

// Column 1 of the last row minus 1 (row_number() counts from 1), or -1.
static int64_t row_number_of(sqlite3* db, const char* sql) {
    Stmt stmt;
    int rc = prepare_query(db, sql, stmt);
    if (!stmt) {
        report_sqlite_error(db, rc);
        return -1;
    }
    int64_t position = -1;
    // An absent rowid yields no row, so position stays -1; a row number of 1 becomes 0.
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        position = sqlite3_column_int64(stmt.get(), 1) - 1;
    }
    return position;
}

// The inner query numbers all rows that pass the condition, and only the outer one picks the
// rowid; filtering inside would number that single row 1. If the ordered rowids are 1, 4 and 7,
// rowid 7 has row number 3 and the result is 2.
int64_t sqlite_row_number_for_rowid(sqlite3* db, int64_t rowid, const char* table,
                                    const char* condition, const char* order) {
    if (!db) return -1;
    SqlText sql(
        sqlite3_mprintf("SELECT rowid, `row_number()` FROM (SELECT rowid, row_number() OVER(%q) AS "
                        "`row_number()` FROM %q %s %q) WHERE rowid = %lld;",
                        or_empty(order), or_empty(table), or_empty(condition), or_empty(order),
                        static_cast<long long>(rowid)));
    return row_number_of(db, sql.get());
}

// The caller's filled format becomes the inner source, so its query has to provide a rowid to
// select. A condition that does not prepare is not dropped here: the result is -1.
int64_t sqlite_row_number_for_rowid_manual_query(sqlite3* db, int64_t rowid, const char* format,
                                                 const char* condition, const char* suffix,
                                                 const char* order) {
    if (!db || !format) return -1;
    SqlText filled(sqlite3_mprintf(format, or_empty(condition), or_empty(suffix)));
    SqlText sql(sqlite3_mprintf(
        "SELECT rowid, `row_number()` FROM (SELECT rowid, row_number() OVER(%q) AS "
        "`row_number()` FROM (%s %s)) WHERE rowid = %lld;",
        or_empty(order), or_empty(filled.get()), or_empty(order), static_cast<long long>(rowid)));
    return row_number_of(db, sql.get());
}

sqlite_cell sqlite_value_from_query(sqlite3* db, const char* sql) {
    sqlite_cell result{};
    result.type = SQLITE_NULL;
    if (!db || !sql) return result;
    Stmt stmt;
    if (prepare_query(db, sql, stmt) != SQLITE_OK) return result;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        // Each row replaces the cell of the one before, whose text or blob must be released first;
        // the caller owns the last one.
        sqlite_value_data_free(result.type, result.value);
        result = read_cell(stmt.get(), 0);
    }
    return result;
}

bool sqlite_validate_db(sqlite3* db) {
    if (!db) return false;
    sqlite3_stmt* raw = nullptr;
    // Opening a connection does not yet read the file, but asking for the schema version does, so
    // a file that is no database fails here or at the step.
    if (sqlite3_prepare_v2(db, "PRAGMA schema_version;", -1, &raw, nullptr) != SQLITE_OK) {
        return false;
    }
    Stmt stmt(raw);
    return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW;
}

int loadOrSaveDb(sqlite3* db, const char* path, int save) {
    if (!db || !path) return SQLITE_MISUSE;
    // Saving may create the file; loading must not: a missing file is an error, never
    // an empty database copied over the connection's.
    int flags = save ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    sqlite3* file = nullptr;
    int rc = sqlite3_open_v2(path, &file, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a handle that has to be closed; sqlite3_close
        // accepts null as well.
        sqlite3_close(file);
        return rc;
    }
    sqlite3* destination = save ? file : db;
    sqlite3* source = save ? db : file;
    if (sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main")) {
        // The copy is one step in one transaction on the destination: a source that
        // cannot be read (not a database, locked) leaves the destination as it was.
        int step = sqlite3_backup_step(backup, -1);
        // Finishing releases the backup whatever the step gave, and must precede closing the file.
        // It does not repeat a busy or locked result, so the step's own code is returned unless
        // that was SQLITE_DONE.
        int finish = sqlite3_backup_finish(backup);
        rc = step == SQLITE_DONE ? finish : step;
    } else {
        // A failed init leaves its error on the destination. It is read before the close, because
        // when saving the destination is `file`.
        rc = sqlite3_errcode(destination);
    }
    sqlite3_close(file);
    return rc;
}
