// SPDX-License-Identifier: MIT
#include "appcore/sqlite_cached_query.h"
#include "processor/d_string.h"

#include "appcore/event_log.h"
#include "appcore/query_to_sql.h"
#include "cache_private.h"
#include "sqlite_private.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Serves the rows of one SQL query from a single page of cells, and goes back to the database when
// a wanted row lies outside that page or the page has been dropped. A paged read takes the lock,
// lets revalidate act on pending changes, builds the condition text and hands it to retrieve. A
// setter replaces a text and then drops what was derived from the old one, because a page
// remembers row numbers but not the query that produced it. The lock is recursive, so these
// functions can call one another while holding it. A value of -1 in row_count or column_count puts
// the work off until a read needs it.
constexpr int16_t kPageSize = 200;
const char* const kTopLevel = "parent is NULL";

char* copy_text(const char* text) {
    return text ? strdup(text) : nullptr;
}

void replace_text(char*& field, const char* text) {
    // Copies before freeing, so a caller may pass the field's own current text.
    char* copy = copy_text(text);
    free(field);
    field = copy;
}

// The equality rule of the setters: nothing to do when both texts are absent or equal.
bool same_text(const char* a, const char* b) {
    // An absent text and an empty one count as different, so a setter going from null to "" still
    // resets the cache.
    if (!a || !b) return !a && !b;
    return strcmp(a, b) == 0;
}

// The condition a count or fetch uses: the WHERE text, or in outline mode the
// template with the parent clause put in.
std::string condition_of(const sqlite_cached_query* cache) {
    if (!cache->outline) return or_empty(cache->where_clause);
    CStringPtr combined(combined_where_parent(cache->where_clause, cache->parent_clause));
    // With neither a template nor a parent the combined text is null, which std::string cannot be
    // built from, so the condition becomes empty.
    return combined ? combined.get() : "";
}

// A read on the owner's side: the owner has seen the change it was called back for,
// and a page held from before a change is dropped before anything is served.
void revalidate(sqlite_cached_query* cache) {
    cache->reload_pending = false;
    // The exchange reads and clears the mark in one step. A change marked just afterwards stays
    // set for the next read, where a separate test and store could wipe it out.
    if (cache->stale.exchange(false)) reset_helper(cache);
    if (cache->columns_stale) {
        sqlite_cached_query_clean_columns(cache);
        sqlite_cached_query_load_columns(cache);
    }
}

// The last argument tells the counter which form it receives: 0 for a plain WHERE text, 1 for an
// outline sub-query with the parent already put in. The page is left alone.
void count_rows(sqlite_cached_query* cache) {
    if (!cache->outline) {
        cache->row_count = sqlite_count_for_query(cache->db, cache->table, cache->where_clause, 0);
        return;
    }
    std::string sub = condition_of(cache);
    cache->row_count = sqlite_count_for_query(cache->db, cache->table, sub.c_str(), 1);
}

// With window_start 400 and window_rows 200, rows 400 to 599 are held and 600 is a miss. An empty
// page holds nothing whatever its start is. The end is added up in unsigned arithmetic because a
// start near INT64_MAX would overflow a signed sum. Callers rule out negative rows first.
bool holds_row(const sqlite_cached_query* cache, int64_t row) {
    return cache->window_start != -1 && row >= cache->window_start &&
           static_cast<uint64_t>(row) < static_cast<uint64_t>(cache->window_start) +
                                            static_cast<uint64_t>(cache->window_rows);
}

// The row from the page, fetching a page that starts at it on a miss.
sqlite_cell* retrieve(sqlite_cached_query* cache, int64_t row, const std::string& condition) {
    if (row < 0 || !cache->db) return nullptr;
    if (!holds_row(cache, row)) {
        // The fetch writes a new array into cells, so the old one has to be released before its
        // pointer is lost.
        cache_drop_page(cache);
        sqlite_retrieve_query_limited(cache->db, &cache->row_count, &cache->cells,
                                      &cache->window_rows, &cache->page_columns, cache->select_list,
                                      cache->table, condition.c_str(), cache->outline,
                                      cache->order_clause, static_cast<uint64_t>(cache->page_size),
                                      static_cast<uint64_t>(row), &cache->cell_count);
        // The page begins at the requested row, not at a multiple of the page size: asking for row
        // 399 while 400 to 599 are held loads a page from 399 on.
        cache->window_start = row;
        // An empty result leaves window_rows at 0, so asking for the same row again queries the
        // database again.
        if (cache->window_rows <= 0) return nullptr; // at or after the end
    }
    if (!cache->cells) {
        event_log_add_error(EVENT_DOMAIN_SQLITE, "error retrieving cached result", nullptr);
        return nullptr;
    }
    // Cells lie row after row: with the page starting at 400 and 3 columns, row 450 begins at cell
    // 150.
    return cache->cells + (row - cache->window_start) * cache->page_columns;
}

// The length comes from page_columns, so the row must belong to the page held now; the lock has to
// stay held from the lookup to the end of the copy.
sqlite_cell* copy_row(const sqlite_cached_query* cache, const sqlite_cell* row) {
    if (!row || cache->page_columns <= 0) return nullptr;
    return sqlite_value_array_duplicate(row, static_cast<uint64_t>(cache->page_columns));
}

// Outline children: points the cache at a parent (replacing the page when it changes).
void set_parent_locked(sqlite_cached_query* cache, const char* parent) {
    if (same_text(cache->parent_clause, parent)) return;
    replace_text(cache->parent_clause, parent);
    // holds_row compares row numbers only, so without this drop row 0 of the former parent would
    // be served as row 0 of the new one. Nothing is counted here, unlike in
    // sqlite_cached_query_set_parent.
    cache_drop_page(cache);
}

} // namespace

// Frees the text and blob data inside the cells before the array that points to them. window_start
// keeps its value; window_rows at 0 is what makes the next lookup miss. The count goes too, since
// a change that outdates the page may also have added or removed rows. Calling it with no page
// held is harmless, and column metadata is not touched.
void cache_drop_page(sqlite_cached_query* cache) {
    sqlite_value_array_data_free(cache->cells, static_cast<uint64_t>(cache->cell_count));
    free(cache->cells);
    cache->cells = nullptr;
    cache->cell_count = 0;
    cache->window_rows = 0;
    cache->row_count = -1;
}

sqlite_cached_query* sqlite_cached_query_new(sqlite3* db, const char* select_list,
                                             const char* table, const char* where,
                                             const char* order) {
    // The parentheses zero every field, so the page, the metadata arrays, the parent clause and
    // the flags start out empty. No query runs here: the first read that needs rows, a count or
    // columns triggers it.
    auto* cache = new (std::nothrow) sqlite_cached_query();
    if (!cache) return nullptr;
    cache->invalidation = std::make_shared<cache_invalidation>();
    // The invalidation is a shared object with a pointer back to the cache, so whoever still holds
    // it after the cache is gone finds that pointer cleared by sqlite_cached_query_free.
    cache->invalidation->cache = cache;
    cache->db = db;
    cache->window_start = 0;
    cache->page_size = kPageSize;
    cache->row_count = -1;
    cache->select_list = copy_text(select_list);
    cache->table = copy_text(table);
    cache->where_clause = copy_text(where);
    cache->order_clause = copy_text(order);
    cache->column_count = -1;
    return cache;
}

void sqlite_cached_query_free(sqlite_cached_query* cache) {
    if (!cache) return;
    {
        CacheLockGuard guard;
        // Leaves the chain while db still names the connection the chain belongs to, and before
        // any field is torn down.
        cache_unlink(cache);
        cache->change_callback = nullptr;
        cache->change_data = nullptr;
        cache->invalidation->cache = nullptr; // a queued invalidation finds nothing to do
        cache->db = nullptr;
        cache_drop_page(cache);
        for (char* text : {cache->select_list, cache->table, cache->where_clause,
                           cache->order_clause, cache->parent_clause}) {
            free(text);
        }
        sqlite_cached_query_clean_columns(cache);
    }
    // By now the lock is released and nothing refers to the cache through the chain or the
    // invalidation.
    delete cache;
}

sqlite3* sqlite_cached_query_db(sqlite_cached_query* cache) {
    return cache ? cache->db : nullptr;
}

const char* sqlite_cached_query_from(sqlite_cached_query* cache) {
    return cache ? cache->table : nullptr;
}

// The row offset stays a bound parameter, ?1, while the page size is written into the text as
// LIMIT 200. In outline mode the finished sub-query stands where the table name would, and the
// table field is not used.
char* sqlite_cached_query_query(sqlite_cached_query* cache) {
    if (!cache) return nullptr;
    auto page = static_cast<unsigned long long>(cache->page_size);
    if (cache->outline) {
        std::string sub = condition_of(cache);
        return sqlite3_mprintf("SELECT %q FROM %s %q LIMIT %llu OFFSET ?1;",
                               or_empty(cache->select_list), sub.c_str(),
                               or_empty(cache->order_clause), page);
    }
    return sqlite3_mprintf("SELECT %q FROM %q %s %q LIMIT %llu OFFSET ?1;",
                           or_empty(cache->select_list), or_empty(cache->table),
                           or_empty(cache->where_clause), or_empty(cache->order_clause), page);
}

int64_t sqlite_cached_query_row_count(sqlite_cached_query* cache) {
    if (!cache) return 0;
    CacheLockGuard guard;
    revalidate(cache);
    // A full reset rather than a bare count, so the count and the next page both start from the
    // current data.
    if (cache->row_count == -1) sqlite_cached_query_reset(cache, 0);
    return cache->row_count;
}

// Prepares the paged SELECT to learn its columns and replaces the stored metadata. It does not
// call revalidate, which itself gets here through reset_helper, so the two cannot recurse. A null
// cache gives 1, a failure like other nonzero codes.
int sqlite_cached_query_load_columns(sqlite_cached_query* cache) {
    if (!cache) return 1;
    CacheLockGuard guard;
    sqlite_cached_query_clean_columns(cache);
    SqlText sql(sqlite_cached_query_query(cache));
    int rc =
        sqlite_columns_for_query(cache->db, sql.get(), &cache->column_count, &cache->column_names,
                                 &cache->column_types, &cache->column_decltypes, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The page falls back to the whole table when the condition does not prepare;
        // the columns follow it, so the two always agree.
        SqlText plain(sqlite3_mprintf("SELECT %q FROM %q;", or_empty(cache->select_list),
                                      or_empty(cache->table)));
        rc = sqlite_columns_for_query(cache->db, plain.get(), &cache->column_count,
                                      &cache->column_names, &cache->column_types,
                                      &cache->column_decltypes, nullptr, nullptr);
    }
    // After a failure of both statements the count returns to -1, so ensure_columns tries again on
    // the next request even though columns_stale is cleared below.
    if (rc != SQLITE_OK) cache->column_count = -1;
    cache->columns_stale = false;
    return rc;
}

void sqlite_cached_query_clean_columns(sqlite_cached_query* cache) {
    if (!cache) return;
    CacheLockGuard guard;
    // When nothing has been read the count is -1 and the loop does not run. The count must still
    // match the arrays here, which is why it is reset last.
    for (int32_t i = 0; i < cache->column_count; ++i) {
        if (cache->column_names) free(cache->column_names[i]);
        if (cache->column_decltypes) free(cache->column_decltypes[i]);
    }
    free(cache->column_names);
    free(cache->column_types);
    free(cache->column_decltypes);
    cache->column_names = nullptr;
    cache->column_types = nullptr;
    cache->column_decltypes = nullptr;
    cache->column_count = -1;
}

// Reads the metadata when it has not been read (or is stale in outline mode).
static void ensure_columns(sqlite_cached_query* cache) {
    revalidate(cache);
    if (cache->column_count == -1) sqlite_cached_query_load_columns(cache);
}

int32_t sqlite_cached_query_column_count(sqlite_cached_query* cache) {
    if (!cache) return 0;
    CacheLockGuard guard;
    ensure_columns(cache);
    return cache->column_count < 0 ? 0 : cache->column_count;
}

char** sqlite_cached_query_column_names(sqlite_cached_query* cache, int32_t* count) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    ensure_columns(cache);
    int32_t n = cache->column_count < 0 ? 0 : cache->column_count;
    if (count) *count = n;
    // Allocates at least one slot, so a query without columns still gives a non-null array and
    // null can mean a missing cache or failed allocation. The caller's count is set before this
    // can fail.
    auto** names = static_cast<char**>(calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(char*)));
    if (!names) return nullptr;
    for (int32_t i = 0; i < n; ++i)
        names[i] = copy_text(cache->column_names[i]);
    return names;
}

sqlite_column_kind* sqlite_cached_query_column_types(sqlite_cached_query* cache) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    ensure_columns(cache);
    return cache->column_types;
}

char** sqlite_cached_query_column_decltypes(sqlite_cached_query* cache) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    ensure_columns(cache);
    return cache->column_decltypes;
}

sqlite_cell* sqlite_cached_retrieval(sqlite_cached_query* cache, int64_t row) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    revalidate(cache);
    // The condition is built after revalidation and under the same lock, so page and condition
    // belong to the same state.
    return retrieve(cache, row, condition_of(cache));
}

sqlite_cell* sqlite_cached_retrieval_copy(sqlite_cached_query* cache, int64_t row) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    // The outer lock spans both steps. If it were released between them, the worker could free the
    // page while its row is being copied.
    return copy_row(cache, sqlite_cached_retrieval(cache, row));
}

sqlite_cell* sqlite_cached_retrieve_pk(sqlite_cached_query* cache, uint64_t rowid) {
    if (!cache || !cache->db) return nullptr;
    // Looks the row up by rowid alone. The cache's own WHERE text is not applied, so a row that
    // the current filter hides is still found.
    SqlText condition(
        sqlite3_mprintf("WHERE rowid = %llu", static_cast<unsigned long long>(rowid)));
    int64_t count = 0, rows = 0, cells_allocated = 0;
    int32_t columns = 0;
    sqlite_cell* cells = nullptr;
    sqlite_retrieve_query_limited(cache->db, &count, &cells, &rows, &columns, cache->select_list,
                                  cache->table, condition.get(), 0, cache->order_clause, 1, 0,
                                  &cells_allocated);
    // The fetch may have allocated an array even without a row, so it is released before null is
    // returned. On success the caller owns the cells and their data.
    if (rows < 1) {
        sqlite_value_array_data_free(cells, static_cast<uint64_t>(cells_allocated));
        free(cells);
        return nullptr;
    }
    return cells;
}

// Asks the database for the position under the current condition and order, without using the
// page, so no revalidation is needed first.
int64_t sqlite_cached_query_row_number(sqlite_cached_query* cache, int64_t rowid) {
    if (!cache) return -1;
    CacheLockGuard guard;
    if (cache->outline) {
        std::string sub = condition_of(cache);
        return sqlite_row_number_for_rowid(cache->db, rowid, "", sub.c_str(), cache->order_clause);
    }
    return sqlite_row_number_for_rowid(cache->db, rowid, cache->table, cache->where_clause,
                                       cache->order_clause);
}

// Ranks the row among those matching the caller's condition instead of the cache's own, in the
// cache's sort order.
int64_t sqlite_cached_query_child_rank(sqlite_cached_query* cache, int64_t rowid,
                                       const char* where) {
    if (!cache) return -1;
    CacheLockGuard guard;
    return sqlite_row_number_for_rowid(cache->db, rowid, cache->table, where, cache->order_clause);
}

void sqlite_cached_query_set_where(sqlite_cached_query* cache, const char* where, int outline) {
    if (!cache) return;
    CacheLockGuard guard;
    if (same_text(cache->where_clause, where)) return;
    replace_text(cache->where_clause, where);
    // Must be stored before the reset, which reads it to choose how to count and whether to reload
    // the columns.
    cache->outline = outline;
    sqlite_cached_query_reset(cache, 0);
}

void sqlite_cached_query_set_parent(sqlite_cached_query* cache, const char* parent) {
    if (!cache) return;
    CacheLockGuard guard;
    if (same_text(cache->parent_clause, parent)) return;
    // The reset that follows counts at once, which set_parent_locked leaves to its caller.
    replace_text(cache->parent_clause, parent);
    sqlite_cached_query_reset(cache, 0);
}

void sqlite_cached_query_update_sorting(sqlite_cached_query* cache, const char* order) {
    if (!cache) return;
    CacheLockGuard guard;
    // There is no equality test here: setting the same order again still drops the page and counts
    // again.
    replace_text(cache->order_clause, order);
    sqlite_cached_query_reset(cache, 0);
}

void sqlite_cached_query_set_from(sqlite_cached_query* cache, const char* table) {
    if (!cache) return;
    CacheLockGuard guard;
    if (same_text(cache->table, table)) return;
    replace_text(cache->table, table);
    sqlite_cached_query_reset(cache, 0);
    // For a flat query the reset leaves column metadata alone, so the new table's columns have to
    // be read explicitly.
    sqlite_cached_query_load_columns(cache);
}

void sqlite_cached_query_set_db(sqlite_cached_query* cache, sqlite3* db) {
    if (!cache) return;
    CacheLockGuard guard;
    if (cache->db == db) return;
    // Membership is noted before unlinking. The cache must leave the old connection's chain while
    // db still points there, and joins the new one only if it was linked before.
    bool linked = cache->in_chain;
    cache_unlink(cache);
    cache->db = db;
    if (linked) cache_link(cache);
    sqlite_cached_query_reset(cache, 0);
    sqlite_cached_query_load_columns(cache);
    sqlite_cached_query_reset(cache, 0);
}

void sqlite_cached_query_reset(sqlite_cached_query* cache, int asynchronous) {
    if (!cache) return;
    if (asynchronous) {
        // Marked before posting: defered_reset_helper does nothing for a cache that is not stale,
        // so in the other order a fast worker could skip the invalidation.
        cache->stale = true;
        cache_post_invalidation(cache);
        return;
    }
    CacheLockGuard guard;
    cache->reload_pending = false;
    // Cleared before the count runs, so a change arriving during the count marks the cache again
    // and the next read picks it up.
    cache->stale = false;
    reset_helper(cache);
    count_rows(cache);
}

void reset_helper(sqlite_cached_query* cache) {
    if (!cache) return;
    CacheLockGuard guard;
    cache_drop_page(cache);
    // An outline query's columns come from its sub-query text, so they are read again with it. A
    // flat query keeps its metadata across resets.
    if (cache->outline) {
        sqlite_cached_query_clean_columns(cache);
        sqlite_cached_query_load_columns(cache);
    }
}

void defered_reset_helper(sqlite_cached_query* cache) {
    if (!cache) return;
    CacheLockGuard guard;
    // Only a page that nobody re-read since the change is dropped. Column metadata is
    // read again by the owner's next operation, so pointers to it stay valid between
    // the owner's own calls.
    if (!cache->stale) return;
    // The stale mark stays set on purpose: the worker only frees memory early, and the owner's
    // next read still goes through revalidate.
    cache_drop_page(cache);
    if (cache->outline) cache->columns_stale = true;
}

char* insert_parent_in_where(const char* text, const char* where_template) {
    if (!where_template) return nullptr;
    std::string out(where_template);
    // The placeholder is the first "%s" outside quotes: a search word such as "50%s"
    // sits inside a string literal and must not receive the parent clause.
    char quote = 0;
    // In `name = '50%s' AND %s` the first marker lies inside quotes and is skipped; the second
    // receives the text. For 'it''s' the scan leaves the literal at the second quote and enters it
    // again at the third, so the tail still counts as quoted.
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        if (quote) {
            if (c == quote) quote = 0; // a doubled quote re-enters at the next byte
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '%' && i + 1 < out.size() && out[i + 1] == 's') {
            // Stops after one replacement, so a "%s" inside the inserted text is never expanded. A
            // template without a free placeholder comes back as an unchanged copy.
            out.replace(i, 2, or_empty(text));
            break;
        }
    }
    return strdup(out.c_str());
}

char* combined_where_parent(const char* where_template, const char* parent) {
    if (where_template && *where_template) {
        // A missing parent selects the top level: "WHERE %s" becomes "WHERE parent is NULL".
        return insert_parent_in_where(parent ? parent : kTopLevel, where_template);
    }
    // Without a template, "parent = 5" becomes "WHERE parent = 5". With no parent either, the
    // result is null, meaning no condition.
    if (parent) return strdup((std::string("WHERE ") + parent).c_str());
    return nullptr;
}

int64_t sqlite_cached_children_count(sqlite_cached_query* cache, const char* parent) {
    if (!cache) return 0;
    CacheLockGuard guard;
    revalidate(cache);
    // The parent has to be in place before condition_of runs, because that is where it enters the
    // text. Asking again for the same parent keeps the page and only repeats the count.
    set_parent_locked(cache, parent);
    std::string condition = condition_of(cache);
    cache->row_count =
        sqlite_count_for_query(cache->db, cache->table, condition.c_str(), cache->outline);
    return cache->row_count;
}

sqlite_cell* sqlite_cached_children_retrieval(sqlite_cached_query* cache, int64_t row,
                                              const char* parent) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    revalidate(cache);
    set_parent_locked(cache, parent);
    // Only the parent's own rows: the recursion also finds deeper rows under it.
    std::string condition = condition_of(cache);
    if (parent) condition += std::string(" WHERE ") + parent;
    // The row number is relative to this parent's children, starting at 0.
    return retrieve(cache, row, condition);
}

sqlite_cell* sqlite_cached_children_retrieval_copy(sqlite_cached_query* cache, int64_t row,
                                                   const char* parent) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    return copy_row(cache, sqlite_cached_children_retrieval(cache, row, parent));
}

char* query_to_where(sqlite_cached_query* cache, const char* text, size_t length, bool force_text) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    // SQLite allows at most 32767 columns, so the count fits in 16 bits. Metadata is used as it
    // stands, with unread columns counted as 0.
    auto count = static_cast<int16_t>(cache->column_count < 0 ? 0 : cache->column_count);
    const char* const* names = cache->column_names;
    return query_to_sqlite(text, length, names, count, names, count, force_text);
}

char* query_to_recursive_where(sqlite_cached_query* cache, const char* text, size_t length,
                               const char* tree_table, const char* parent_column,
                               const char* key_column, const char* expanded_column,
                               bool force_text) {
    if (!cache) return nullptr;
    CacheLockGuard guard;
    // Reads the columns afresh, so the names passed on match the current query; they are borrowed
    // from the cache, and the lock keeps them in place during the call.
    sqlite_cached_query_load_columns(cache);
    auto count = static_cast<int16_t>(cache->column_count < 0 ? 0 : cache->column_count);
    const char* const* names = cache->column_names;
    return query_to_recursive_sqlite(cache->db, text, length, names, count, names, count,
                                     tree_table, parent_column, key_column, expanded_column,
                                     force_text);
}
