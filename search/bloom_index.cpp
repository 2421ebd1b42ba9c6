// SPDX-License-Identifier: MIT
#include "search/bloom_index.h"

#include "search/bloom_index_cache.h"
#include "search/bloom_query.h"
#include "search/bloom_view.h"
#include "search/bloom_words.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set for the whole program as it starts, before SQLite does (a program that had already
// started SQLite keeps its statistics):
// - Nothing in Zephnote reads SQLite's memory statistics (sqlite3_memory_used, the soft
//   heap limit), and keeping them takes one process-wide mutex around every allocation
//   SQLite makes: a search writes thousands of rows with dozens of allocations each.
// - A search over a large notebook journals tens of megabytes of pages in small blocks
//   and frees them all at its commit. With glibc's default trim threshold that memory
//   went back to the system after every keystroke and was faulted in again by the next
//   one, which tripled the time of a search over 100,000 notes. Freed memory is kept
//   for reuse up to 256 MB; requests below 32 MB (glibc's own ceiling for its adaptive
//   threshold) stay on the heap, as glibc would settle on by itself.
int tune_process_memory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}
[[maybe_unused]] const int process_memory_tuned = tune_process_memory();

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3* db, const char* sql, int* rc = nullptr) {
    sqlite3_stmt* s = nullptr;
    const int result = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc) *rc = result;
    return Statement(result == SQLITE_OK ? s : nullptr);
}

void report(sqlite3* db, const char* format) {
    fprintf(stderr, format, sqlite3_errmsg(db));
}

void bind_blob(sqlite3_stmt* s, int index, const DString* blob) {
    sqlite3_bind_blob64(s, index, blob->text, blob->length, SQLITE_TRANSIENT);
}

char* copy_text(const unsigned char* text) {
    const char* t = text ? reinterpret_cast<const char*>(text) : "";
    const size_t n = strlen(t);
    char* out = static_cast<char*>(malloc(n + 1));
    if (out) memcpy(out, t, n + 1);
    return out;
}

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
    char text[64];
    snprintf(text, sizeof text, "%f", score);
    return strtod(text, nullptr);
}

} // namespace

int bloom_index_create(sqlite3** db, const char* path) {
    const int rc = sqlite3_open(path, db);
    if (rc != SQLITE_OK) {
        fprintf(stderr, "ERROR creating database: %s\n\n", sqlite3_errmsg(*db));
        return rc;
    }
    // A new file gets the oldest schema format, where 0 and 1 take a stored byte like any
    // small number: every search rewrites the match of many rows, and a row that keeps its
    // size is overwritten in place rather than moved with its overflow pages. Readable by
    // every SQLite; existing files keep their format.
    sqlite3_db_config(*db, SQLITE_DBCONFIG_LEGACY_FILE_FORMAT, 1, nullptr);
    sqlite3_exec(*db, BLOOM_INDEX_BINDEX_SQL, nullptr, nullptr, nullptr); // may exist
    if (sqlite3_exec(*db, BLOOM_INDEX_METADATA_SQL, nullptr, nullptr, nullptr) != SQLITE_OK)
        return 0;
    Statement insert = prepare(*db, "INSERT INTO METADATA (key, value) values (?1, ?2);");
    if (!insert) return 0;
    sqlite3_bind_text(insert.get(), 1, "version", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.get(), 2, BLOOM_INDEX_VERSION, -1, SQLITE_STATIC);
    return sqlite3_step(insert.get()) == SQLITE_DONE ? SQLITE_DONE : 0;
}

void bloom_index_close(sqlite3* db) {
    if (!db) return;
    sqlite3_exec(db, "VACUUM;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA optimize;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

bool bloom_index_verify_version(sqlite3* db, const char* version) {
    if (!db || !version) return false;
    Statement s = prepare(db, "SELECT value FROM METADATA WHERE key = ?1;");
    if (!s) return false;
    sqlite3_bind_text(s.get(), 1, "version", -1, SQLITE_STATIC);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
    const auto* value = sqlite3_column_text(s.get(), 0);
    return value && strcmp(reinterpret_cast<const char*>(value), version) == 0;
}

int bloom_store_for_key_in_sqlite(sqlite3* db, const bloom_filter* filter, const char* key,
                                  int match, long size) {
    if (!db || !filter) return -1;
    DStringPtr blob(bloom_to_data(filter));
    if (!blob) return -1;
    int rc;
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

int bloom_index_string_key(sqlite3* db, const char* text, long length, const char* key, int match,
                           bloom_config config) {
    if (!db || !text || !key || length == 0) return -1;
    BloomPtr filter(bloom_index_string(text, length, config));
    if (!filter) return -1;
    return bloom_store_for_key_in_sqlite(db, filter.get(), key, match, length);
}

int bloom_index_file_key(sqlite3* db, const char* path, const char* key, const char* extra,
                         int match, bloom_config config) {
    if (!db) return -1;
    size_t size = 0;
    BloomPtr filter(bloom_index_file(path, extra, &size, config));
    if (!filter) return -1;
    return bloom_store_for_key_in_sqlite(db, filter.get(), key, match, static_cast<long>(size));
}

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

bloom_filter* bloom_for_key_from_sqlite(sqlite3* db, const char* key) {
    if (!db || !key) return nullptr;
    Statement s = prepare(db, "SELECT blob FROM BINDEX WHERE key = ?1;");
    if (!s) return nullptr;
    sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return nullptr;
    const void* blob = sqlite3_column_blob(s.get(), 0);
    return bloom_from_data(blob, static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)));
}

namespace {

// The key-bonus pattern: the query between two "%", its "%" and "_" escaped with "\\".
std::string key_pattern(const char* query, size_t length) {
    std::string pattern = "%";
    for (size_t i = 0; i < length; i++) {
        if (query[i] == '%' || query[i] == '_') pattern += '\\';
        pattern += query[i];
    }
    pattern += '%';
    return pattern;
}

// The key bonus test: SQL LIKE of the key against the pattern. A query of ASCII without a
// backslash is a plain substring under LIKE (ASCII case folded; an ASCII byte of the key
// is always a character of its own), tested here without the general matcher.
class KeyBonus {
  public:
    KeyBonus(const char* query, size_t length) : pattern_(key_pattern(query, length)) {
        literal_ = true;
        for (size_t i = 0; i < length && literal_; i++) {
            const auto c = static_cast<unsigned char>(query[i]);
            literal_ = c < 0x80 && c != '\\';
            needle_ += static_cast<char>(fold(c));
        }
    }
    bool contains(const char* key) const {
        if (!key) return false;
        if (!literal_) return sqlite3_strlike(pattern_.c_str(), key, '\\') == 0;
        const size_t n = needle_.size();
        if (n == 0) return true;
        // The needle holds no NUL, so a comparison stops at the key's end: the key is
        // not measured first, and most keys have the needle near their start.
        for (size_t i = 0; key[i]; i++) {
            size_t j = 0;
            while (j < n && fold(static_cast<unsigned char>(key[i + j])) ==
                                static_cast<unsigned char>(needle_[j]))
                j++;
            if (j == n) return true;
        }
        return false;
    }

  private:
    static unsigned char fold(unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
    }
    std::string pattern_;
    std::string needle_;
    bool literal_ = false;
};

// A row's new match: the words' answer (a blob that is no filter does not match; an empty
// query matches every note), plus 2 when a key bonus is given and the key has it.
int wanted_match(bloom_compiled_query* compiled, bool every,
                 const std::optional<bloom_view>& filter, const char* key,
                 const bloom_config& config, const KeyBonus* bonus) {
    int wanted = 1;
    if (!every)
        wanted = filter &&
                 bloom_query_compiled_test(compiled, *filter, key, config.dir, nullptr, -1) == 1;
    if (bonus && bonus->contains(key)) wanted += 2;
    return wanted;
}

// Every row of the copy in rowid order. The filters are scattered in memory and a test
// reads a few bytes at random places in one, so the bytes of a row some places ahead are
// asked for before a row is tested: the loads overlap instead of waiting one by one.
template <class Visit>
void each_cached_row(const bloom_index_cache* cache, bloom_compiled_query* compiled, bool every,
                     Visit&& visit) {
    constexpr size_t kAhead = 8;
    const size_t n = bloom_index_cache_size(cache);
    for (size_t i = 0; i < n; i++) {
        if (!every && i + kAhead < n) {
            const bloom_index_cached_row ahead = bloom_index_cache_row(cache, i + kAhead);
            if (ahead.filter) bloom_query_compiled_prefetch(compiled, *ahead.filter);
        }
        visit(bloom_index_cache_row(cache, i));
    }
}

// The same marking over the table itself, for a connection that keeps no copy.
int mark_table_rows(sqlite3* db, bloom_compiled_query* compiled, bool every,
                    const bloom_config& config, const KeyBonus* bonus) {
    int rc;
    Statement rows = prepare(db, "SELECT key, blob, rowid, match FROM BINDEX;", &rc);
    if (!rows) {
        report(db, "sqlite3 error: %s\n\n");
        return rc;
    }
    Statement update = prepare(db, "UPDATE BINDEX SET match = ?1 WHERE rowid = ?2;", &rc);
    if (!update) {
        report(db, "sqlite3 error: %s\n\n");
        return rc;
    }
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const sqlite3_int64 rowid = sqlite3_column_int64(rows.get(), 2);
        const sqlite3_int64 current = sqlite3_column_int64(rows.get(), 3);
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0));
        const auto filter =
            bloom_view_of_blob(sqlite3_column_blob(rows.get(), 1),
                               static_cast<size_t>(sqlite3_column_bytes(rows.get(), 1)));
        const int wanted = wanted_match(compiled, every, filter, key, config, bonus);
        if (current == wanted) continue; // unchanged rows are not written
        sqlite3_bind_int(update.get(), 1, wanted);
        sqlite3_bind_int64(update.get(), 2, rowid);
        sqlite3_step(update.get());
        sqlite3_reset(update.get());
    }
    return rc;
}

// One pass over BINDEX setting each row's match to the words' answer, plus 2 when a key
// pattern is given and the key is LIKE it; only rows whose value changes are written.
// The connection's in-memory copy of the rows spares reading every filter from SQLite.
int mark_rows(sqlite3* db, const char* query, long length, const bloom_config& config,
              const KeyBonus* bonus) {
    // Parsed once for every row; an empty query matches every note.
    BloomCompiledQueryPtr compiled(bloom_query_compile(query, length, config));
    if (!compiled) return -1;
    const bool every = (length < 0 ? strlen(query) : static_cast<size_t>(length)) == 0;

    BloomIndexCacheLock lock(db);
    bloom_index_cache* cache = bloom_index_cache_for(db);
    if (!cache) return mark_table_rows(db, compiled.get(), every, config, bonus);
    std::vector<bloom_index_match_change> changes;
    each_cached_row(cache, compiled.get(), every, [&](const bloom_index_cached_row& row) {
        const int wanted = wanted_match(compiled.get(), every, row.filter, row.key, config, bonus);
        if (row.match != wanted) changes.push_back({row.rowid, wanted});
    });
    const int result = bloom_index_cache_set_matches(cache, changes.data(), changes.size());
    bloom_index_cache_done(cache);
    return result;
}

} // namespace

int bloom_index_match_query(sqlite3* db, const char* query, long length, bloom_config config) {
    if (!db || !query) return -1;
    return mark_rows(db, query, length, config, nullptr);
}

int bloom_index_match_query_with_key_bonus(sqlite3* db, const char* query, long length,
                                           bloom_config config) {
    if (!db || !query) return -1;
    const KeyBonus bonus(query, length < 0 ? strlen(query) : static_cast<size_t>(length));
    return mark_rows(db, query, length, config, &bonus);
}

stack* bloom_index_query(sqlite3* db, const char* query, long length, bloom_config config) {
    if (!db || !query) return nullptr;
    BloomCompiledQueryPtr compiled(bloom_query_compile(query, length, config));
    if (!compiled) return nullptr;
    const bool every = (length < 0 ? strlen(query) : static_cast<size_t>(length)) == 0;
    BloomIndexCacheLock lock(db);
    if (bloom_index_cache* cache = bloom_index_cache_for(db)) {
        stack* keys = stack_new(0);
        each_cached_row(cache, compiled.get(), every, [&](const bloom_index_cached_row& row) {
            if (wanted_match(compiled.get(), every, row.filter, row.key, config, nullptr) == 1)
                stack_push(keys, copy_text(reinterpret_cast<const unsigned char*>(row.key)));
        });
        bloom_index_cache_done(cache);
        return keys;
    }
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
        if (score < threshold) continue;
        auto* entry = static_cast<bloom_score_entry*>(malloc(sizeof(bloom_score_entry)));
        if (!entry) continue;
        entry->score = score;
        entry->key = copy_text(sqlite3_column_text(rows.get(), 0));
        stack_push(out, entry);
    }
    return out;
}

int bloom_index_update_similarity(sqlite3* db, const char* key) {
    if (!db || !key) return -1;
    BloomPtr reference(bloom_for_key_from_sqlite(db, key));
    if (!reference) return -1;
    int rc;
    Statement rows = prepare(db, "SELECT blob, rowid FROM BINDEX;", &rc);
    Statement update = prepare(db, "UPDATE BINDEX SET similarity = ?1 WHERE rowid = ?2;");
    if (!rows || !update) {
        report(db, "sqlite3 error: %s\n\n");
        return rows ? SQLITE_ERROR : rc;
    }
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const double score =
            blob_similarity(reference.get(), sqlite3_column_blob(rows.get(), 0),
                            static_cast<size_t>(sqlite3_column_bytes(rows.get(), 0)));
        sqlite3_bind_double(update.get(), 1, six_decimals(score));
        sqlite3_bind_int64(update.get(), 2, sqlite3_column_int64(rows.get(), 1));
        sqlite3_step(update.get());
        sqlite3_reset(update.get());
    }
    return rc;
}

int sort_similarity(const void* a, const void* b) {
    const double x = entry_score(a), y = entry_score(b);
    return x > y ? -1 : (x < y ? 1 : 0);
}

int sort_similarity_reversed(const void* a, const void* b) {
    return -sort_similarity(a, b);
}

int sort_alphabet(const void* a, const void* b) {
    const auto* x = *static_cast<const unsigned char* const*>(a);
    const auto* y = *static_cast<const unsigned char* const*>(b);
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (;; x++, y++) {
        const int cx = lower(*x), cy = lower(*y);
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

void match_stack_sort_alphabetically(stack* s) {
    if (s && s->size) qsort(s->item, s->size, sizeof(void*), sort_alphabet);
}

namespace {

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
    for (size_t i = 0; i < ranked->size && size < 10; i++) {
        const char* other = static_cast<bloom_score_entry*>(ranked->item[i])->key;
        if (strcmp(other, key) == 0) continue;
        if (distance_between_keys(db, other, key) > static_cast<long>(i)) break;
        size++;
    }
    fprintf(stderr, "We may have a cluser sized %d\n", size);
    return size;
}
