// SPDX-License-Identifier: MIT
#include "search/index_file_check.h"

#include "search/bloom_index.h"
#include "search/bloom_view.h"
#include "search/filter_table.h"
#include "search/murmur_hash.h"
#include "search/note_stamps.h"
#include "search/pairs_table.h"
#include "search/sqlite_statement.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace zephnote::search {

namespace {

std::string text_column(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

using Schema = std::map<std::pair<std::string, std::string>, std::string>; // (type, name) -> sql

// The objects this build makes in an index file, as SQLite keeps their statements.
std::optional<Schema> expected_schema() {
    sqlite3* raw = nullptr;
    const int made = bloom_index_create(&raw, ":memory:");
    const Connection db(raw);
    if (made != SQLITE_DONE && made != SQLITE_OK) return std::nullopt;
    for (const char* sql : {BLOOM_INDEX_TAG_SQL, BLOOM_INDEX_TAG_KEY_SQL,
                            BLOOM_INDEX_TAG_KEY_BY_NOTE_SQL, kNoteStampTableSql})
        if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::nullopt;
    if (make_pairs_schema(db.get()) != SQLITE_OK) return std::nullopt;
    const Statement s = prepare(db.get(), "SELECT type, name, sql FROM sqlite_schema;");
    if (!s) return std::nullopt;
    Schema schema;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        schema[{text_column(s.get(), 0), text_column(s.get(), 1)}] = text_column(s.get(), 2);
    return schema;
}

std::string schema_fault(sqlite3* db) {
    const std::optional<Schema> expected = expected_schema();
    if (!expected) return "the expected schema cannot be made";
    const Statement s = prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema;");
    if (!s) return sqlite3_errmsg(db);
    std::set<std::string> tables;
    std::vector<std::pair<std::string, std::string>> constraint_indexes; // name, table
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const std::string type = text_column(s.get(), 0), name = text_column(s.get(), 1);
        if (type == "index" && sqlite3_column_type(s.get(), 3) == SQLITE_NULL) {
            constraint_indexes.emplace_back(name, text_column(s.get(), 2));
            continue;
        }
        // SQLite's statistics, which "PRAGMA optimize" may leave: read by the planner alone.
        if (type == "table" && (name == "sqlite_stat1" || name == "sqlite_stat4")) continue;
        // The phrase pairs' table and its indexes stay in the file, never copied into a
        // store (pairs_table.h): a later build may shape them otherwise. Their triggers,
        // which a copy of the file's pages would bring, must be this build's own.
        const bool pairs = is_pairs_object(name) && type != "trigger" && type != "view";
        const auto known = expected->find({type, name});
        if (!pairs && (known == expected->end() || known->second != text_column(s.get(), 3)))
            return "unexpected " + type + " " + name;
        if (type == "table" && !pairs) tables.insert(name);
    }
    if (rc != SQLITE_DONE) return sqlite3_errmsg(db);
    for (const auto& [name, table] : constraint_indexes)
        if (!tables.contains(table) && !is_pairs_object(table)) return "unexpected index " + name;
    for (const char* table : {"BINDEX", "METADATA"})
        if (!tables.contains(table)) return std::string("no table ") + table;
    if (tables.contains("tag") != tables.contains("tag_key")) return "one tag table without the other";
    return {};
}

// Every filter whole, as a search reads it.
std::string filter_fault(sqlite3* db) {
    const Statement s = prepare(db, "SELECT blob FROM BINDEX;");
    if (!s) return sqlite3_errmsg(db);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(s.get(), 0);
        const auto length = static_cast<size_t>(sqlite3_column_bytes(s.get(), 0));
        const std::optional<bloom_blob_header> header = bloom_blob_read_header(bytes, length);
        if (!header || length != BLOOM_BLOB_HEADER + header->m / 8 + (header->m % 8 != 0))
            return "a damaged filter";
    }
    return rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db);
}

// A running 64-bit hash of the values fed to it, each with its length.
class Checksum {
  public:
    void add(const void* bytes, size_t length) {
        uint64_t out[2] = {0, 0};
        const uint64_t size = length;
        MurmurHash3_x64_128(&size, sizeof size, static_cast<uint32_t>(state_), out);
        state_ = (state_ ^ out[0]) * kMix + out[1];
        if (length == 0) return;
        MurmurHash3_x64_128(bytes, static_cast<int>(length), static_cast<uint32_t>(state_ >> 32), out);
        state_ = (state_ ^ out[0]) * kMix + out[1];
    }
    void add_column(sqlite3_stmt* s, int column) {
        switch (sqlite3_column_type(s, column)) {
        case SQLITE_NULL: add("", 0); break;
        case SQLITE_INTEGER: {
            const int64_t value = sqlite3_column_int64(s, column);
            add(&value, sizeof value);
            break;
        }
        default:
            add(sqlite3_column_blob(s, column), static_cast<size_t>(sqlite3_column_bytes(s, column)));
        }
    }
    uint64_t value() const { return state_; }

  private:
    static constexpr uint64_t kMix = 0x9e3779b97f4a7c15ULL;
    uint64_t state_ = 0x5a45504e4f544521ULL;
};

} // namespace

uint64_t index_checksum(sqlite3* db, int* rc) {
    Checksum sum;
    const Statement s = prepare(db, "SELECT rowid, key, blob FROM BINDEX ORDER BY rowid;", rc);
    if (!s) return 0;
    while ((*rc = sqlite3_step(s.get())) == SQLITE_ROW)
        for (int c = 0; c < 3; ++c) sum.add_column(s.get(), c);
    if (*rc != SQLITE_DONE) return 0;
    *rc = SQLITE_OK;
    return sum.value();
}

int write_index_checksum(sqlite3* db) {
    int rc;
    const uint64_t sum = index_checksum(db, &rc);
    if (rc != SQLITE_OK) return rc;
    const Statement s = prepare(db, "INSERT INTO METADATA (key, value) VALUES (?1, ?2);", &rc);
    if (!s) return rc;
    const std::string text = std::to_string(sum);
    sqlite3_bind_text(s.get(), 1, kChecksumKey, -1, SQLITE_STATIC);
    sqlite3_bind_text(s.get(), 2, text.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(s.get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

namespace {

// The file read only, nothing of its own run (no trigger, no view, no function its schema
// names); null when it cannot be opened as a database.
Connection open_untrusted(const char* path) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr);
    Connection db(raw);
    if (opened != SQLITE_OK) return nullptr;
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (!prepare(db.get(), "SELECT 1 FROM sqlite_schema;")) return nullptr;
    return db;
}

} // namespace

std::vector<std::string> pinned_keys_in_index_file(const char* path) {
    std::vector<std::string> keys;
    const Connection db = open_untrusted(path);
    if (!db) return keys;
    const Statement s = prepare(db.get(), "SELECT key FROM main.BINDEX WHERE pinned > 0 ORDER BY rowid;");
    if (!s) return keys;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        if (sqlite3_column_type(s.get(), 0) == SQLITE_TEXT) keys.push_back(text_column(s.get(), 0));
    return keys;
}

std::string index_file_fault(const char* path) {
    const Connection db = open_untrusted(path);
    // A file that is no database at all: the load itself says so.
    if (!db) return {};
    if (std::string fault = schema_fault(db.get()); !fault.empty()) return fault;
    if (std::string fault = filter_fault(db.get()); !fault.empty()) return fault;
    std::optional<std::string> saved;
    {
        const Statement s = prepare(db.get(), "SELECT value FROM METADATA WHERE key = ?1;");
        if (!s) return sqlite3_errmsg(db.get());
        sqlite3_bind_text(s.get(), 1, kChecksumKey, -1, SQLITE_STATIC);
        if (sqlite3_step(s.get()) == SQLITE_ROW) saved = text_column(s.get(), 0);
    }
    // A file saved before checksums were written, or by a store on a file, has none: its
    // schema and filters vouch for it.
    if (!saved) return {};
    int rc;
    const uint64_t sum = index_checksum(db.get(), &rc);
    if (rc != SQLITE_OK) return sqlite3_errmsg(db.get());
    return *saved == std::to_string(sum) ? std::string() : "its rows differ from its checksum";
}

} // namespace zephnote::search
