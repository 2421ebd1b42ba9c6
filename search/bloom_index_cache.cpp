// SPDX-License-Identifier: MIT
// The copy follows its own connection's match writes through SQLite's pre-update hook,
// which sqlite3.h declares only when asked to.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "search/bloom_index_cache.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return Statement(s);
}

sqlite3_int64 pragma_number(sqlite3* db, const char* sql) {
    Statement s = prepare(db, sql);
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(s.get(), 0);
}

constexpr char kChangedFunction[] = "zephnote_bindex_changed";
constexpr char kPendingFunction[] = "zephnote_bindex_pending_match";

// Temporary objects of the connection only: nothing is added to the stored schema, and a
// backup of the index does not carry them.
constexpr const char* kTriggers[] = {
    "CREATE TEMP TRIGGER IF NOT EXISTS zephnote_bindex_cache_insert AFTER INSERT ON main.BINDEX "
    "BEGIN SELECT zephnote_bindex_changed(NEW.rowid, NEW.key); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS zephnote_bindex_cache_delete AFTER DELETE ON main.BINDEX "
    "BEGIN SELECT zephnote_bindex_changed(OLD.rowid, NULL); END;",
    "CREATE TEMP TRIGGER IF NOT EXISTS zephnote_bindex_cache_update AFTER UPDATE OF rowid, key, "
    "blob ON main.BINDEX BEGIN SELECT zephnote_bindex_changed(OLD.rowid, NULL), "
    "zephnote_bindex_changed(NEW.rowid, NEW.key); END;",
};
// Writes of match alone are followed by the pre-update hook instead (on_preupdate): a
// trigger on match would make SQLite open a statement journal for every row a search
// writes, which cost more than the write itself.

// Beyond this share of changed rows, reading the whole table is cheaper than row by row.
constexpr size_t kReloadShare = 8;

} // namespace

struct bloom_index_cache {
    struct Row {
        int64_t rowid = 0;
        bool has_key = false;
        std::string key;
        std::unique_ptr<unsigned char[]> blob;
        std::optional<bloom_view> filter; // points into blob
        int64_t match = 0;
    };

    sqlite3* db = nullptr;
    bool writing = false;  // our own match writes, which the triggers need not report
    int match_column = -1; // of match in main.BINDEX, for the pre-update hook
    std::vector<Row> rows; // in rowid order
    std::unordered_map<std::string, int64_t> rowid_of_key;
    std::unordered_set<int64_t> changed;
    bool reload = true;
    sqlite3_int64 schema_version = -1;
    sqlite3_int64 data_version = -1;
    // Written to the temporary database's user_version inside the caller's transaction:
    // reading back another value means that transaction (or a savepoint) was rolled back.
    sqlite3_int64 epoch = 0;
    // Prepared for one use of the copy and finalized by bloom_index_cache_done: a
    // statement kept open would stop the connection from closing.
    Statement update_match;
    Statement update_matches;
    // The changes a bulk write is making, in rowid order, and where the last lookup
    // found its row (the write visits the rows in rowid order too).
    const bloom_index_match_change* pending = nullptr;
    size_t pending_count = 0;
    size_t pending_next = 0;

    void mark(int64_t rowid, const unsigned char* key) {
        changed.insert(rowid);
        // A row whose key another row takes is deleted by the key's conflict rule, which
        // fires no trigger.
        if (key) {
            const auto it = rowid_of_key.find(reinterpret_cast<const char*>(key));
            if (it != rowid_of_key.end()) changed.insert(it->second);
        }
    }

    static void fill(Row& row, sqlite3_stmt* s) {
        row.rowid = sqlite3_column_int64(s, 0);
        const auto* key = sqlite3_column_text(s, 1);
        row.has_key = key != nullptr;
        row.key.assign(key ? reinterpret_cast<const char*>(key) : "");
        const void* blob = sqlite3_column_blob(s, 2);
        const auto length = static_cast<size_t>(sqlite3_column_bytes(s, 2));
        row.blob.reset(new unsigned char[length ? length : 1]);
        if (length) memcpy(row.blob.get(), blob, length);
        row.filter = bloom_view_of_blob(row.blob.get(), length);
        row.match = sqlite3_column_int64(s, 3);
    }

    Row* find(int64_t rowid) {
        const auto at = std::lower_bound(rows.begin(), rows.end(), rowid,
                                         [](const Row& r, int64_t id) { return r.rowid < id; });
        return at != rows.end() && at->rowid == rowid ? &*at : nullptr;
    }

    bool load_all() {
        Statement s =
            prepare(db, "SELECT rowid, key, blob, match FROM main.BINDEX ORDER BY rowid;");
        if (!s) return false;
        rows.clear();
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            rows.emplace_back();
            fill(rows.back(), s.get());
        }
        if (rc != SQLITE_DONE) {
            rows.clear();
            return false;
        }
        rowid_of_key.clear();
        for (const Row& row : rows)
            if (row.has_key) rowid_of_key[row.key] = row.rowid;
        changed.clear();
        reload = false;
        return true;
    }

    // Reads the rows the triggers reported, in one pass over the copy.
    bool reread_changed() {
        if (changed.empty()) return true;
        Statement s =
            prepare(db, "SELECT rowid, key, blob, match FROM main.BINDEX WHERE rowid = ?1;");
        if (!s) return false;
        std::vector<Row> fresh;
        for (int64_t rowid : changed) {
            sqlite3_bind_int64(s.get(), 1, rowid);
            const int rc = sqlite3_step(s.get());
            if (rc == SQLITE_ROW) {
                fresh.emplace_back();
                fill(fresh.back(), s.get());
            } else if (rc != SQLITE_DONE) {
                return false;
            }
            sqlite3_reset(s.get());
        }
        std::sort(fresh.begin(), fresh.end(),
                  [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
        // Keys of the rows as they were go first, then those of the rows as they are.
        for (int64_t rowid : changed) {
            const Row* old = find(rowid);
            if (!old || !old->has_key) continue;
            const auto key = rowid_of_key.find(old->key);
            if (key != rowid_of_key.end() && key->second == rowid) rowid_of_key.erase(key);
        }
        for (const Row& row : fresh)
            if (row.has_key) rowid_of_key[row.key] = row.rowid;
        std::vector<Row> merged;
        merged.reserve(rows.size() + fresh.size());
        auto next = fresh.begin();
        for (Row& row : rows) {
            if (changed.count(row.rowid)) continue;
            while (next != fresh.end() && next->rowid < row.rowid)
                merged.push_back(std::move(*next++));
            merged.push_back(std::move(row));
        }
        while (next != fresh.end())
            merged.push_back(std::move(*next++));
        rows = std::move(merged);
        changed.clear();
        return true;
    }

    bool register_function() {
        // SQLite frees the copy when the function goes: with the connection, or at once
        // when registering fails.
        if (sqlite3_create_function_v2(db, kChangedFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                       this, on_changed, nullptr, nullptr,
                                       on_connection_closed) != SQLITE_OK)
            return false;
        return sqlite3_create_function_v2(db, kPendingFunction, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                          this, on_pending, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Triggers go with a dropped table, and a table made again may order its columns
    // otherwise: both are set up again whenever the schema changes.
    bool follow_schema() {
        for (const char* sql : kTriggers)
            if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        match_column = -1;
        Statement columns = prepare(db, "SELECT cid FROM pragma_table_info('BINDEX', 'main') "
                                        "WHERE name = 'match' COLLATE NOCASE;");
        if (columns && sqlite3_step(columns.get()) == SQLITE_ROW)
            match_column = sqlite3_column_int(columns.get(), 0);
        return match_column >= 0;
    }

    // Brings the copy up to date; false when it cannot be trusted now.
    bool refresh() {
        const sqlite3_int64 schema = pragma_number(db, "PRAGMA main.schema_version;");
        const sqlite3_int64 data = pragma_number(db, "PRAGMA main.data_version;");
        const sqlite3_int64 seen_epoch = pragma_number(db, "PRAGMA temp.user_version;");
        if (schema < 0 || data < 0 || seen_epoch < 0) return false;
        if (schema != schema_version || data != data_version || seen_epoch != epoch) reload = true;
        if (schema != schema_version && !follow_schema()) return false;
        schema_version = schema;
        data_version = data;
        if (!reload && changed.size() > rows.size() / kReloadShare + 16) reload = true;
        const bool ok = reload ? load_all() : reread_changed();
        if (!ok) reload = true;
        return ok;
    }

    void remember_epoch() {
        const sqlite3_int64 next = epoch + 1;
        const std::string sql = "PRAGMA temp.user_version = " + std::to_string(next) + ";";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            epoch = next;
        else
            reload = true;
    }

    // An UPDATE of main.BINDEX by a statement other than the search's own writes: a row
    // whose new match differs from the copy's is read again. Rowid, key and filter
    // changes, inserts and deletes are the triggers' part.
    static void on_preupdate(void* data, sqlite3* db, int op, const char* database,
                             const char* table, sqlite3_int64 rowid, sqlite3_int64) {
        auto* cache = static_cast<bloom_index_cache*>(data);
        if (cache->writing || op != SQLITE_UPDATE || strcmp(database, "main") != 0 ||
            sqlite3_stricmp(table, "BINDEX") != 0)
            return;
        sqlite3_value* match = nullptr;
        const Row* row = cache->find(rowid);
        if (!row || cache->match_column < 0 ||
            sqlite3_preupdate_new(db, cache->match_column, &match) != SQLITE_OK ||
            sqlite3_value_type(match) != SQLITE_INTEGER || sqlite3_value_int64(match) != row->match)
            cache->changed.insert(rowid);
    }

    // The new match of a row the bulk write changes; NULL for the others.
    static void on_pending(sqlite3_context* context, int, sqlite3_value** values) {
        auto* cache = static_cast<bloom_index_cache*>(sqlite3_user_data(context));
        const sqlite3_int64 rowid = sqlite3_value_int64(values[0]);
        const bloom_index_match_change* first = cache->pending;
        const bloom_index_match_change* end = first + cache->pending_count;
        if (cache->pending_next < cache->pending_count && first[cache->pending_next].rowid <= rowid)
            first += cache->pending_next;
        const auto* at = std::lower_bound(
            first, end, rowid,
            [](const bloom_index_match_change& c, sqlite3_int64 id) { return c.rowid < id; });
        cache->pending_next = static_cast<size_t>(at - cache->pending);
        if (at != end && at->rowid == rowid) sqlite3_result_int64(context, at->match);
    }

    static void on_changed(sqlite3_context* context, int, sqlite3_value** values) {
        auto* cache = static_cast<bloom_index_cache*>(sqlite3_user_data(context));
        if (cache->writing || sqlite3_value_type(values[0]) == SQLITE_NULL) return;
        cache->mark(sqlite3_value_int64(values[0]), sqlite3_value_text(values[1]));
    }

    static void on_connection_closed(void* data);
};

namespace {

// Connection -> its copy. Lock order: the connection's mutex, then this one.
std::mutex registry_mutex;
std::unordered_map<sqlite3*, bloom_index_cache*>& registry() {
    static auto* map = new std::unordered_map<sqlite3*, bloom_index_cache*>();
    return *map;
}

} // namespace

void bloom_index_cache::on_connection_closed(void* data) {
    auto* cache = static_cast<bloom_index_cache*>(data);
    {
        std::lock_guard<std::mutex> hold(registry_mutex);
        const auto it = registry().find(cache->db);
        if (it != registry().end() && it->second == cache) registry().erase(it);
    }
    delete cache;
}

bloom_index_cache* bloom_index_cache_for(sqlite3* db) {
    if (!db) return nullptr;
    bloom_index_cache* cache = nullptr;
    {
        std::lock_guard<std::mutex> hold(registry_mutex);
        const auto it = registry().find(db);
        if (it != registry().end()) cache = it->second;
    }
    if (!cache) {
        auto* made = new bloom_index_cache();
        made->db = db;
        if (!made->register_function()) return nullptr; // already freed by SQLite
        if (!made->follow_schema()) {
            // Dropping the function frees the copy.
            sqlite3_create_function_v2(db, kChangedFunction, 2, SQLITE_UTF8, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
            return nullptr;
        }
        // The connection's pre-update hook is the copy's from here on; it goes with the
        // connection, as the copy does.
        sqlite3_preupdate_hook(db, bloom_index_cache::on_preupdate, made);
        cache = made;
        std::lock_guard<std::mutex> hold(registry_mutex);
        registry()[db] = cache;
    }
    return cache->refresh() ? cache : nullptr;
}

size_t bloom_index_cache_size(const bloom_index_cache* cache) {
    return cache->rows.size();
}

bloom_index_cached_row bloom_index_cache_row(const bloom_index_cache* cache, size_t i) {
    const bloom_index_cache::Row& row = cache->rows[i];
    return {row.rowid, row.has_key ? row.key.c_str() : nullptr, row.filter, row.match};
}

namespace {

// Writes `match` of one row; the copy takes the value when SQLite stored it.
int write_one_match(bloom_index_cache* cache, int64_t rowid, int64_t match) {
    if (!cache->update_match)
        cache->update_match =
            prepare(cache->db, "UPDATE main.BINDEX SET match = ?1 WHERE rowid = ?2;");
    sqlite3_stmt* s = cache->update_match.get();
    if (!s) return sqlite3_errcode(cache->db);
    sqlite3_bind_int64(s, 1, match);
    sqlite3_bind_int64(s, 2, rowid);
    cache->writing = true;
    const int rc = sqlite3_step(s);
    cache->writing = false;
    sqlite3_reset(s);
    bloom_index_cache::Row* row = cache->find(rowid);
    if (rc == SQLITE_DONE && row)
        row->match = match;
    else
        cache->changed.insert(rowid);
    return rc;
}

} // namespace

int bloom_index_cache_set_matches(bloom_index_cache* cache, const bloom_index_match_change* changes,
                                  size_t count) {
    // A few changes: one write each. More: one statement that seeks the changed rows in
    // rowid order and writes them all, which spares SQLite starting and ending a
    // statement for each and lets it keep its buffers from row to row.
    constexpr size_t kOneByOne = 32;
    if (count > kOneByOne && !cache->update_matches)
        cache->update_matches = prepare(cache->db, "UPDATE main.BINDEX SET match = "
                                                   "zephnote_bindex_pending_match(rowid) WHERE "
                                                   "rowid IN (SELECT value FROM json_each(?1));");
    sqlite3_stmt* s = cache->update_matches.get();
    if (count <= kOneByOne || !s) { // also when this SQLite has no JSON functions
        int result = SQLITE_DONE;
        for (size_t i = 0; i < count; i++) {
            const int rc = write_one_match(cache, changes[i].rowid, changes[i].match);
            if (rc != SQLITE_DONE && result == SQLITE_DONE) result = rc; // the first failure
        }
        return result;
    }
    std::string rowids = "[";
    rowids.reserve(count * 8 + 2);
    char digits[24];
    for (size_t i = 0; i < count; i++) {
        if (i) rowids += ',';
        const auto end = std::to_chars(digits, digits + sizeof digits, changes[i].rowid).ptr;
        rowids.append(digits, end);
    }
    rowids += ']';
    sqlite3_bind_text64(s, 1, rowids.data(), rowids.size(), SQLITE_STATIC, SQLITE_UTF8);
    cache->pending = changes;
    cache->pending_count = count;
    cache->pending_next = 0;
    cache->writing = true;
    const int rc = sqlite3_step(s);
    cache->writing = false;
    cache->pending = nullptr;
    cache->pending_count = 0;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    // Both lists are in rowid order: one walk finds every changed row.
    auto row = cache->rows.begin();
    for (size_t i = 0; i < count; i++) {
        while (row != cache->rows.end() && row->rowid < changes[i].rowid)
            ++row;
        if (rc == SQLITE_DONE && row != cache->rows.end() && row->rowid == changes[i].rowid)
            row->match = changes[i].match;
        else
            cache->changed.insert(changes[i].rowid);
    }
    return rc;
}

void bloom_index_cache_done(bloom_index_cache* cache) {
    cache->update_match.reset();
    cache->update_matches.reset();
    cache->remember_epoch();
}
