// SPDX-License-Identifier: MIT
#include "search/bloom_index.h"

#include "search/bloom_query.h"
#include "search/bloom_view.h"
#include "search/bloom_words.h"
#include "search/match_rules.h"
#include "search/sqlite_statement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zephnote::search::prepare;
using zephnote::search::Statement;

// The format must hold exactly one "%s", which receives the connection's latest error text. Call
// it straight after the failing SQLite call, because a later call on the same handle replaces that
// text.
void report(sqlite3* db, const char* format) {
    fprintf(stderr, format, sqlite3_errmsg(db));
}

// SQLITE_TRANSIENT makes SQLite take its own copy of the bytes during the bind, so the DString
// only has to live until this returns.
void bind_blob(sqlite3_stmt* s, int index, const DString* blob) {
    sqlite3_bind_blob64(s, index, blob->text, blob->length, SQLITE_TRANSIENT);
}

// Column text belongs to its statement and goes at the next step, so anything kept beyond the
// current row passes through here. A NULL column becomes an empty string; the result is null only
// when malloc fails, and the caller frees it.
char* copy_text(const unsigned char* text) {
    const char* t = text ? reinterpret_cast<const char*>(text) : "";
    const size_t n = strlen(t);
    char* out = static_cast<char*>(malloc(n + 1));
    if (out) memcpy(out, t, n + 1);
    return out;
}

// qsort hands over the address of an array slot, and the slot itself holds a pointer to the entry,
// hence the two levels of indirection.
double entry_score(const void* item) {
    return (*static_cast<bloom_score_entry* const*>(item))->score;
}

// Dice similarity of two stored filters; -1 when they cannot be compared.
double blob_similarity(const bloom_filter* reference, const void* blob, size_t length) {
    BloomPtr row(bloom_from_data(blob, length));
    return bloom_overlap_normalized(reference, row.get());
}

// The score as "%f" writes it: six decimals.
double six_decimals(double score) {
    // Going through text rounds the value: 0.12345678 is written as "0.123457" and read back as
    // 0.123457. Both calls use the same C locale, so they agree on the decimal separator.
    char text[64];
    snprintf(text, sizeof text, "%f", score);
    return strtod(text, nullptr);
}

} // namespace

namespace zephnote::search {

// Returns SQLITE_DONE on success, SQLite's own code when opening fails and 0 when a later step
// fails. That 0 equals SQLITE_OK but does not mean success here. On such a return *db is still an
// open handle, which the caller has to close.
int create_index(sqlite3** db, const char* path, const ErrorSink& sink) {
    const int rc = sqlite3_open(path, db);
    if (rc != SQLITE_OK) {
        // sqlite3_open leaves a handle even on most failures, and that handle has the detailed
        // message. Only when no handle could be allocated is there nothing to ask, so the text
        // comes from the code alone.
        sink(std::string("ERROR creating database: ") +
             (*db ? sqlite3_errmsg(*db) : sqlite3_errstr(rc)) + "\n\n");
        return rc;
    }
    // A new file gets the oldest schema format, where 0 and 1 take a stored byte like any
    // small number. Every keystroke rewrites `match` of each row whose answer changed, most
    // often between 0 and 1; in the current format those two are kept in the record header
    // alone, so each such write resizes a record that spills onto an overflow page (the
    // filter is 1.3 KB) and SQLite rebuilds it, where a record that keeps its size is
    // overwritten in place: about a third of a keystroke over 10,000 notes. Readable by
    // every SQLite; existing files keep their format.
    sqlite3_db_config(*db, SQLITE_DBCONFIG_LEGACY_FILE_FORMAT, 1, nullptr);
    sqlite3_exec(*db, BLOOM_INDEX_BINDEX_SQL, nullptr, nullptr, nullptr); // may exist
    // On a file that already has METADATA this statement fails and the function returns 0 before
    // the insert. The stored version row therefore stays as it was, which lets
    // bloom_index_verify_version recognise an index of another version.
    if (sqlite3_exec(*db, BLOOM_INDEX_METADATA_SQL, nullptr, nullptr, nullptr) != SQLITE_OK)
        return 0;
    Statement insert = prepare(*db, "INSERT INTO METADATA (key, value) values (?1, ?2);");
    if (!insert) return 0;
    sqlite3_bind_text(insert.get(), 1, "version", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.get(), 2, BLOOM_INDEX_VERSION, -1, SQLITE_STATIC);
    return sqlite3_step(insert.get()) == SQLITE_DONE ? SQLITE_DONE : 0;
}

} // namespace zephnote::search

int bloom_index_create(sqlite3** db, const char* path) {
    return zephnote::search::create_index(db, path, zephnote::search::stderr_sink());
}

// Both statements need the open connection, so they run before the close; their results are
// ignored, as neither changes the stored rows. Finalize all statements first: sqlite3_close
// refuses, and leaves the connection open, while one remains.
void bloom_index_close(sqlite3* db) {
    if (!db) return;
    sqlite3_exec(db, "VACUUM;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA optimize;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// False also covers a database without a METADATA table, where prepare fails, and one without a
// version row.
bool bloom_index_verify_version(sqlite3* db, const char* version) {
    if (!db || !version) return false;
    Statement s = prepare(db, "SELECT value FROM METADATA WHERE key = ?1;");
    if (!s) return false;
    sqlite3_bind_text(s.get(), 1, "version", -1, SQLITE_STATIC);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
    const auto* value = sqlite3_column_text(s.get(), 0);
    return value && strcmp(reinterpret_cast<const char*>(value), version) == 0;
}

// Returns SQLITE_DONE when the row is stored. The upsert updates an existing row in place, so its
// rowid, pin and similarity survive; the key column's own REPLACE rule would delete the row and
// insert another, breaking the tag pairs that refer to the rowid.
int bloom_store_for_key_in_sqlite(sqlite3* db, const bloom_filter* filter, const char* key,
                                  int match, long size) {
    if (!db || !filter) return -1;
    DStringPtr blob(bloom_to_data(filter));
    if (!blob) return -1;
    int rc;
    // Both texts number the size ?4, so the binds below serve either one. With match -1 a row that
    // is new takes the column default 0, while an existing row keeps its value.
    Statement s =
        prepare(db,
                match == -1 ? "INSERT INTO BINDEX (key, blob, size) values (?1, ?2, ?4) ON "
                              "CONFLICT(key) DO UPDATE SET blob=?2, size = ?4;"
                            : "INSERT INTO BINDEX (key, blob, match, size) values (?1, ?2, ?3, "
                              "?4) ON CONFLICT(key) DO UPDATE SET blob=?2, match = ?3, size = ?4;",
                &rc);
    if (!s) {
        report(db, "ERROR inserting data: %s\n\n");
        return rc;
    }
    sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_TRANSIENT);
    bind_blob(s.get(), 2, blob.get());
    if (match != -1) sqlite3_bind_int64(s.get(), 3, match);
    sqlite3_bind_int64(s.get(), 4, size);
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_DONE) report(db, "ERROR inserting data: %s\n\n");
    return rc;
}

// Empty text is refused with -1 before anything is written, so a row already stored under the key
// keeps its old filter.
int bloom_index_string_key(sqlite3* db, const char* text, long length, const char* key, int match,
                           bloom_config config) {
    if (!db || !text || !key || length == 0) return -1;
    BloomPtr filter(bloom_index_string(text, length, config));
    if (!filter) return -1;
    return bloom_store_for_key_in_sqlite(db, filter.get(), key, match, length);
}

// The size stored with the row is the one bloom_index_file reports through its out parameter. When
// no filter can be built, the existing row is left alone.
int bloom_index_file_key(sqlite3* db, const char* path, const char* key, const char* extra,
                         int match, bloom_config config) {
    if (!db) return -1;
    size_t size = 0;
    BloomPtr filter(bloom_index_file(path, extra, &size, config));
    if (!filter) return -1;
    return bloom_store_for_key_in_sqlite(db, filter.get(), key, match, static_cast<long>(size));
}

// Pins a key whether or not it has been indexed. The blob column is NOT NULL ON CONFLICT IGNORE,
// so a new row without a filter would be dropped silently; a filter of the key's own text fills
// the column. For an existing row only pinned changes and its real filter stays. A later
// bloom_store_for_key_in_sqlite replaces the filter and keeps the pin.
int bloom_index_pin_key(sqlite3* db, const char* key, bloom_config config) {
    if (!db || !key) return -1;
    BloomPtr filter(bloom_index_string(key, -1, config));
    if (!filter) return -1;
    DStringPtr blob(bloom_to_data(filter.get()));
    if (!blob) return -1;
    int rc;
    Statement s = prepare(db,
                          "INSERT INTO BINDEX (key, blob, pinned) values (?1, ?2, 1) ON "
                          "CONFLICT(key) DO UPDATE SET pinned=1;",
                          &rc);
    if (!s) {
        report(db, "ERROR inserting data: %s\n\n");
        return rc;
    }
    sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_TRANSIENT);
    bind_blob(s.get(), 2, blob.get());
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_DONE) report(db, "ERROR inserting data: %s\n\n");
    return rc;
}

// The caller owns the result and releases it with bloom_free. Null when the key has no row.
bloom_filter* bloom_for_key_from_sqlite(sqlite3* db, const char* key) {
    if (!db || !key) return nullptr;
    Statement s = prepare(db, "SELECT blob FROM BINDEX WHERE key = ?1;");
    if (!s) return nullptr;
    sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return nullptr;
    const void* blob = sqlite3_column_blob(s.get(), 0);
    // The blob pointer belongs to the statement, so the filter has to be built before the
    // statement is finalized on return.
    return bloom_from_data(blob, static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)));
}

namespace {

using zephnote::search::KeyBonus;
using zephnote::search::wanted_match;

// Sets every row's match to its wanted value, writing only the rows that change: one
// pass over the table. A failed write is reported and the pass goes on; the first
// failure is returned, SQLITE_DONE when every write and the pass succeeded.
int mark_rows(sqlite3* db, const char* query, long length, const bloom_config& config,
              const KeyBonus* bonus) {
    // Parsed once for every row; an empty query matches every note.
    BloomCompiledQueryPtr compiled(bloom_query_compile(query, length, config, true));
    if (!compiled) return -1;
    const bool every = (length < 0 ? strlen(query) : static_cast<size_t>(length)) == 0;
    int rc;
    Statement rows = prepare(db, "SELECT key, blob, rowid, match FROM BINDEX;", &rc);
    if (!rows) {
        report(db, "sqlite3 error: %s\n\n");
        return rc;
    }
    // This runs while the SELECT is still walking the same table. It changes neither rowid nor
    // key, so no row moves and the walk neither skips nor repeats one.
    Statement update = prepare(db, "UPDATE BINDEX SET match = ?1 WHERE rowid = ?2;", &rc);
    if (!update) {
        report(db, "sqlite3 error: %s\n\n");
        return rc;
    }
    int failure = SQLITE_DONE;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const sqlite3_int64 rowid = sqlite3_column_int64(rows.get(), 2);
        const sqlite3_int64 current = sqlite3_column_int64(rows.get(), 3);
        // The key, like the filter view below, points into memory of the current row and is valid
        // only until rows is stepped again. Neither may be kept past this iteration.
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0));
        const auto filter =
            bloom_view_of_blob(sqlite3_column_blob(rows.get(), 1),
                               static_cast<size_t>(sqlite3_column_bytes(rows.get(), 1)));
        // Without a bonus the answer is 0 or 1. With one, 2 is added when the key contains the
        // query: a note that matches by words and by key gets 1 + 2 = 3, one that matches by key
        // alone gets 2.
        const int wanted = wanted_match(compiled.get(), every, filter, key, config, bonus);
        if (current == wanted) continue; // unchanged rows are not written
        sqlite3_bind_int(update.get(), 1, wanted);
        sqlite3_bind_int64(update.get(), 2, rowid);
        const int written = sqlite3_step(update.get());
        // A statement must be reset before it can be bound again for the next row. The step's
        // result was saved first, so the check below still sees it.
        sqlite3_reset(update.get());
        if (written != SQLITE_DONE && failure == SQLITE_DONE) {
            report(db, "sqlite3 error: %s\n\n");
            failure = written;
        }
    }
    if (rc != SQLITE_DONE) report(db, "sqlite3 error: %s\n\n");
    // A failed write outranks the scan's own result: if one row returned SQLITE_BUSY and the scan
    // then ended normally, the caller gets SQLITE_BUSY.
    return failure != SQLITE_DONE ? failure : rc;
}

} // namespace

// Marks by words alone. Rows still holding 2 or 3 from an earlier search with the key bonus are
// brought back to 0 or 1.
int bloom_index_match_query(sqlite3* db, const char* query, long length, bloom_config config) {
    if (!db || !query) return -1;
    return mark_rows(db, query, length, config, nullptr);
}

int bloom_index_match_query_with_key_bonus(sqlite3* db, const char* query, long length,
                                           bloom_config config) {
    if (!db || !query) return -1;
    // Built here, once, and alive for the whole pass, since mark_rows only receives a pointer to
    // it.
    const KeyBonus bonus(
        std::string_view(query, length < 0 ? strlen(query) : static_cast<size_t>(length)));
    return mark_rows(db, query, length, config, &bonus);
}

// Gives the same answers as bloom_index_match_query but stores nothing. An empty stack means that
// no note matched, null that the search could not start. The caller frees each key as well as the
// stack.
stack* bloom_index_query(sqlite3* db, const char* query, long length, bloom_config config) {
    if (!db || !query) return nullptr;
    BloomCompiledQueryPtr compiled(bloom_query_compile(query, length, config, true));
    if (!compiled) return nullptr;
    const bool every = (length < 0 ? strlen(query) : static_cast<size_t>(length)) == 0;
    Statement rows = prepare(db, "SELECT key, blob FROM BINDEX;");
    if (!rows) {
        report(db, "sqlite3 error: %s\n\n");
        return nullptr;
    }
    stack* keys = stack_new(0);
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0));
        const auto filter =
            bloom_view_of_blob(sqlite3_column_blob(rows.get(), 1),
                               static_cast<size_t>(sqlite3_column_bytes(rows.get(), 1)));
        if (wanted_match(compiled.get(), every, filter, key, config, nullptr) == 1)
            stack_push(keys, copy_text(sqlite3_column_text(rows.get(), 0)));
    }
    return keys;
}

// SQLITE_DONE also comes back when no row has the key. Tag pairs go with the row only on a
// connection where foreign keys are switched on.
int bloom_index_delete_key(sqlite3* db, const char* key) {
    if (!db || !key) return -1;
    int rc;
    Statement s = prepare(db, "DELETE FROM BINDEX WHERE key = ?1;", &rc);
    if (!s) {
        report(db, "sqlite3 error: %s\n\n");
        return rc;
    }
    sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_TRANSIENT);
    return sqlite3_step(s.get());
}

// Scores every stored filter against the key's own, so the key itself is among the candidates. The
// list is in the order of the scan; sort it with match_stack_sort_similarity for a ranking.
stack* bloom_index_similar_keys(sqlite3* db, const char* key, double threshold) {
    if (!db || !key) return nullptr;
    BloomPtr reference(bloom_for_key_from_sqlite(db, key));
    if (!reference) return nullptr;
    Statement rows = prepare(db, "SELECT key, blob FROM BINDEX;");
    if (!rows) {
        report(db, "sqlite3 error: %s\n\n");
        return nullptr;
    }
    stack* out = stack_new(0);
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        const double score =
            blob_similarity(reference.get(), sqlite3_column_blob(rows.get(), 1),
                            static_cast<size_t>(sqlite3_column_bytes(rows.get(), 1)));
        // A row that cannot be compared scores -1: a threshold of 0 drops it, one of -1 or lower
        // keeps it.
        if (score < threshold) continue;
        auto* entry = static_cast<bloom_score_entry*>(malloc(sizeof(bloom_score_entry)));
        if (!entry) continue;
        entry->score = score;
        entry->key = copy_text(sqlite3_column_text(rows.get(), 0));
        stack_push(out, entry);
    }
    return out;
}

namespace zephnote::search {

// Returns -1, with every similarity left as it was, when the key has no stored filter to compare
// with.
int update_similarity_rows(sqlite3* db, const char* key, const ErrorSink& sink) {
    if (!db || !key) return -1;
    BloomPtr reference(bloom_for_key_from_sqlite(db, key));
    if (!reference) return -1;
    return update_similarity_rows(db, *reference, "SELECT blob, rowid FROM BINDEX;", sink);
}

// rows_sql must yield the blob in column 0 and the rowid in column 1, since the loop reads them by
// position. Each row it returns is written, even when its score is unchanged, unlike in mark_rows.
int update_similarity_rows(sqlite3* db, const bloom_filter& reference, const char* rows_sql,
                           const ErrorSink& sink) {
    // Hides the file's report function inside this body, so that errors reach the caller's sink
    // instead of stderr.
    auto report = [&] { sink(std::string("sqlite3 error: ") + sqlite3_errmsg(db) + "\n\n"); };
    int rc;
    Statement rows = prepare(db, rows_sql, &rc);
    Statement update = prepare(db, "UPDATE BINDEX SET similarity = ?1 WHERE rowid = ?2;");
    if (!rows || !update) {
        report();
        // rc holds only the result of the first prepare. When that one succeeded, the failure is
        // the second's, and its code is read from the connection.
        return rows ? sqlite3_errcode(db) : rc;
    }
    int failure = SQLITE_DONE;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const double score =
            blob_similarity(&reference, sqlite3_column_blob(rows.get(), 0),
                            static_cast<size_t>(sqlite3_column_bytes(rows.get(), 0)));
        sqlite3_bind_double(update.get(), 1, six_decimals(score));
        sqlite3_bind_int64(update.get(), 2, sqlite3_column_int64(rows.get(), 1));
        const int written = sqlite3_step(update.get());
        sqlite3_reset(update.get());
        if (written != SQLITE_DONE && failure == SQLITE_DONE) {
            report();
            failure = written;
        }
    }
    if (rc != SQLITE_DONE) report();
    return failure != SQLITE_DONE ? failure : rc;
}

} // namespace zephnote::search

int bloom_index_update_similarity(sqlite3* db, const char* key) {
    return zephnote::search::update_similarity_rows(db, key, zephnote::search::stderr_sink());
}

// Highest score first: 0.9 against 0.4 gives -1. The values are compared rather than subtracted
// because a difference such as 0.5 would become 0 as an int and look like a tie. qsort does not
// define the order of equal scores.
int sort_similarity(const void* a, const void* b) {
    const double x = entry_score(a), y = entry_score(b);
    return x > y ? -1 : (x < y ? 1 : 0);
}

int sort_similarity_reversed(const void* a, const void* b) {
    return -sort_similarity(a, b);
}

// Compares two strings, not score entries. Only ASCII letters are folded, and bytes are read as
// unsigned, so UTF-8 sequences sort after all ASCII.
int sort_alphabet(const void* a, const void* b) {
    const auto* x = *static_cast<const unsigned char* const*>(a);
    const auto* y = *static_cast<const unsigned char* const*>(b);
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (;; x++, y++) {
        const int cx = lower(*x), cy = lower(*y);
        // A string that ends first sorts first, because its NUL is below any other byte: "note"
        // comes before "notes". The loop cannot run past the shorter string, as the two differ
        // there at the latest.
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

void match_stack_sort_similarity(stack* s) {
    if (s && s->size) qsort(s->item, s->size, sizeof(void*), sort_similarity);
}

void match_stack_sort_similarity_reversed(stack* s) {
    if (s && s->size) qsort(s->item, s->size, sizeof(void*), sort_similarity_reversed);
}

// For stacks of plain strings such as bloom_index_query returns; the two sorts above need stacks
// of bloom_score_entry.
void match_stack_sort_alphabetically(stack* s) {
    if (s && s->size) qsort(s->item, s->size, sizeof(void*), sort_alphabet);
}

namespace {

// For lists made by bloom_index_similar_keys, whose entries and keys are separate allocations. The
// entries go before the stack, whose array is needed to reach them.
void free_entries(stack* s) {
    if (!s) return;
    for (size_t i = 0; i < s->size; i++) {
        auto* e = static_cast<bloom_score_entry*>(s->item[i]);
        free(e->key);
        free(e);
    }
    stack_free(s);
}

struct EntriesDeleter {
    void operator()(stack* s) const { free_entries(s); }
};

} // namespace

long distance_between_keys(sqlite3* db, const char* key_a, const char* key_b) {
    if (!db || !key_a || !key_b) return -1;
    if (strcmp(key_a, key_b) == 0) return 0;
    // The threshold lies below the -1 of rows that cannot be compared, so every row gets a rank.
    std::unique_ptr<stack, EntriesDeleter> ranked(bloom_index_similar_keys(db, key_a, -2.0));
    if (!ranked) return -1;
    match_stack_sort_similarity(ranked.get());
    for (size_t i = 0; i < ranked->size; i++)
        if (strcmp(static_cast<bloom_score_entry*>(ranked->item[i])->key, key_b) == 0)
            return static_cast<long>(i);
    return static_cast<long>(ranked->size);
}

int bloom_index_cluster_for_key(sqlite3* db, const char* key) {
    if (!db || !key) return 0;
    std::unique_ptr<stack, EntriesDeleter> ranked(bloom_index_similar_keys(db, key, -2.0));
    if (!ranked) return 0;
    match_stack_sort_similarity(ranked.get());
    // The key's nearest neighbours, as long as each ranks the key at least as near as the
    // key ranks it: a mutually close group.
    int size = 0;
    // Suppose the key ranks itself 0, A 1 and B 2. If A ranks the key 1, A counts; if B ranks the
    // key 4, then 4 > 2 ends the group at size 1. Every neighbour tried costs a full pass over the
    // index, and the limit of ten bounds that.
    for (size_t i = 0; i < ranked->size && size < 10; i++) {
        const char* other = static_cast<bloom_score_entry*>(ranked->item[i])->key;
        if (strcmp(other, key) == 0) continue;
        if (distance_between_keys(db, other, key) > static_cast<long>(i)) break;
        size++;
    }
    fprintf(stderr, "We may have a cluser sized %d\n", size);
    return size;
}
