// SPDX-License-Identifier: MIT
// The index store answers searches from its in-memory copy of the rows; whatever it
// writes between searches, the match values a reader sees must equal what reading the
// table afresh gives, and the connection stays the caller's: no hook or trigger of the
// store's own on it, one function that answers only the store's own statements, and one
// that answers the matches the store keeps unwritten.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1 // sqlite3.h declares the pre-update hook only then
#include "appcore/event_log.h"
#include "search/bloom_index.h"
#include "search/bloom_query.h"
#include "search/bloom_words.h"
#include "search/index_store.h"
#include "search/tests/stored_matches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using zephnote::search::IndexStore;
using zephnote::search::Status;
using StorePtr = std::unique_ptr<IndexStore>;

bloom_config config() {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, nullptr};
}

StorePtr open_store(const std::string& path = ":memory:",
                    zephnote::search::ErrorSink sink = nullptr) {
    auto opened = IndexStore::open(path, std::move(sink));
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    return opened ? std::move(opened.value()) : nullptr;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

void add(IndexStore& store, const std::string& key, const std::string& text) {
    const Status s = store.index_text(key, text, -1, config());
    EXPECT_TRUE(s.ok()) << key << ": " << s.message();
}

// What a search must store, worked out from the table as it is now: the words' answer
// from each row's own filter, plus 2 when SQL LIKE finds the query in the key.
StoredMatches expected(sqlite3* db, const std::string& query) {
    return expected_matches(db, query, [&](const bloom_filter* filter, const char* key) {
        return filter && bloom_query_filter(filter, query.c_str(), -1, key, nullptr, nullptr,
                                            config(), -1) == 1;
    });
}

void search(IndexStore& store, const std::string& query) {
    const Status s = store.match_query_with_key_bonus(query, config());
    EXPECT_TRUE(s.ok()) << query << ": " << s.message();
}

void fill(IndexStore& store) {
    add(store, "a.md", "apple plans for spring");
    add(store, "b.md", "banana notes");
    add(store, "c.md", "cherry plans #work");
    add(store, "Old/d.md", "date list");
    add(store, "Old/e.md", "elderberry plans");
}

// A file in a folder of its own, removed afterwards.
struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/zephnote-store-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string path;
};

struct Change {
    const char* name;
    std::function<void(IndexStore&)> apply;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> list = {
        {"note indexed again", [](IndexStore& s) { add(s, "b.md", "banana plans"); }},
        {"note added", [](IndexStore& s) { add(s, "f.md", "fig plans"); }},
        {"note stored with a match",
         [](IndexStore& s) {
             BloomPtr f(bloom_index_string("fig plans", -1, config()));
             EXPECT_TRUE(s.store("b.md", *f, 7, 9).ok());
         }},
        {"note removed", [](IndexStore& s) { EXPECT_TRUE(s.remove_key("a.md").ok()); }},
        {"folder removed with its contents",
         [](IndexStore& s) { EXPECT_TRUE(s.remove_key_and_contents("Old").ok()); }},
        {"key moved onto another row's key",
         [](IndexStore& s) { EXPECT_TRUE(s.move_key("Old/d.md", "a.md").ok()); }},
        {"key moved onto the last row's key, whose rowid a new note takes",
         [](IndexStore& s) {
             EXPECT_TRUE(s.move_key("a.md", "Old/e.md").ok());
             add(s, "f.md", "fig plans");
         }},
        {"key moved to a new name",
         [](IndexStore& s) { EXPECT_TRUE(s.move_key("c.md", "plans.md").ok()); }},
        {"key pinned, new and existing",
         [](IndexStore& s) {
             EXPECT_TRUE(s.pin_key("Plans/new plans.md", config()).ok());
             EXPECT_TRUE(s.pin_key("b.md", config()).ok());
         }},
        {"transaction rolled back after a search",
         [](IndexStore& s) {
             EXPECT_TRUE(s.begin().ok());
             add(s, "b.md", "banana plans");
             EXPECT_TRUE(s.remove_key("c.md").ok());
             search(s, "plans");
             EXPECT_TRUE(s.rollback().ok());
         }},
        {"another index loaded from a file",
         [](IndexStore& s) {
             TempFolder folder;
             const std::string path = folder.path + "/ZephnoteIndex1";
             {
                 StorePtr other = open_store(path);
                 add(*other, "p.md", "plans and notes");
                 add(*other, "q.md", "quince");
             }
             EXPECT_TRUE(s.load_from_file(path).ok());
         }},
        {"a write that failed",
         [](IndexStore& s) {
             exec(s.connection(), "PRAGMA query_only = ON;");
             testing::internal::CaptureStderr();
             EXPECT_FALSE(s.index_text("b.md", "banana plans", -1, config()).ok());
             EXPECT_FALSE(s.remove_key("a.md").ok());
             testing::internal::GetCapturedStderr();
             exec(s.connection(), "PRAGMA query_only = OFF;");
         }},
    };
    return list;
}

// Every column of every BINDEX row, and the database's tables and indexes, as text.
std::vector<std::string> column_texts(sqlite3* db, const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}
int count(sqlite3* db, const char* sql) {
    const std::vector<std::string> texts = column_texts(db, sql);
    return texts.empty() ? -1 : std::stoi(texts[0]);
}
std::vector<std::string> file_rows(sqlite3* db) {
    return column_texts(db,
                        "SELECT quote(rowid) || ',' || quote(key) || ',' || quote(blob) || ',' "
                        "|| quote(match) || ',' || quote(pinned) || ',' || quote(ignore) || ',' "
                        "|| quote(similarity) || ',' || quote(date) || ',' || quote(creation) "
                        "|| ',' || quote(size) FROM BINDEX ORDER BY rowid;");
}
std::vector<std::string> file_schema(sqlite3* db) {
    return column_texts(db, "SELECT type || ' ' || name || ' ' || quote(sql) FROM sqlite_schema "
                            "ORDER BY name;");
}
std::vector<std::string> file_rows(const std::string& path, std::vector<std::string>* schema) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> rows = file_rows(db);
    if (schema) *schema = file_schema(db);
    sqlite3_close(db);
    return rows;
}

// The writes a notebook's index goes through, the same on any store.
void live_a_while(IndexStore& s) {
    fill(s);
    add(s, "b.md", "banana plans");                              // indexed again
    EXPECT_TRUE(s.pin_key("Plans/new plans.md", config()).ok()); // a pinned row of its own
    EXPECT_TRUE(s.pin_key("a.md", config()).ok());
    EXPECT_TRUE(s.set_dates("c.md", 1700000000, 1600000000).ok());
    EXPECT_TRUE(s.move_key("Old/d.md", "a.md").ok()); // onto another row's key
    EXPECT_TRUE(s.remove_key_and_contents("Old").ok());
    add(s, "f.md", "fig notes");
    EXPECT_TRUE(s.remove_key("f.md").ok());
    add(s, "g.md", "grape plans"); // takes the rowid f.md had
    BloomPtr stored(bloom_index_string("quince notes", -1, config()));
    EXPECT_TRUE(s.store("q.md", *stored, 7, 12).ok());
    search(s, "plans");
    EXPECT_TRUE(s.update_similarity("b.md").ok());
}

// An index in memory keeps its filters apart from BINDEX; its files must still hold them
// in BINDEX.blob, row for row what a store working on the file itself writes, and read
// back to the same searches.
TEST(IndexFiles, SavedFilesHoldTheFiltersInTheirRows) {
    TempFolder folder;
    const std::string in_place = folder.path + "/in place", saved = folder.path + "/saved",
                      saved_again = folder.path + "/saved again";
    StorePtr file_store = open_store(in_place);
    StorePtr memory = open_store();
    live_a_while(*file_store);
    live_a_while(*memory);
    ASSERT_TRUE(memory->save_to_file(saved).ok());

    std::vector<std::string> schema, expected_schema;
    const std::vector<std::string> rows = file_rows(saved, &schema);
    EXPECT_EQ(rows, file_rows(file_store->connection()));
    EXPECT_EQ(schema, file_schema(file_store->connection()));
    EXPECT_FALSE(std::filesystem::exists(saved + ".part"));

    // Loaded, the filters are in their rows until moved apart; searches and writes before,
    // during (a row written after the load) and after.
    StorePtr loaded = open_store();
    ASSERT_TRUE(loaded->load_from_file(saved).ok());
    auto same_searches = [&](const char* when) {
        for (const char* query : {"notes", "plans", "a.md", ""}) {
            search(*loaded, query);
            search(*file_store, query);
            EXPECT_EQ(stored_matches(loaded->connection()),
                      stored_matches(file_store->connection()))
                << when << ": " << query;
            const auto keys = loaded->matching_keys(query, config());
            ASSERT_TRUE(keys.ok());
            EXPECT_EQ(keys.value(), file_store->matching_keys(query, config()).value())
                << when << ": " << query;
        }
    };
    same_searches("loaded");
    for (IndexStore* s : {loaded.get(), file_store.get()}) {
        add(*s, "c.md", "cherry notes");
        add(*s, "h.md", "huckleberry plans");
    }
    same_searches("written after the load");
    ASSERT_TRUE(loaded->move_loaded_filters_apart().ok());
    EXPECT_EQ(
        column_texts(loaded->connection(), "SELECT count(*) FROM BINDEX WHERE length(blob) > 0;"),
        std::vector<std::string>{"0"});
    same_searches("moved apart");
    const auto similar = loaded->similar_keys("b.md", 0.1);
    ASSERT_TRUE(similar.ok());
    EXPECT_EQ(similar.value().size(), file_store->similar_keys("b.md", 0.1).value().size());
    ASSERT_TRUE(loaded->update_similarity("b.md").ok());
    ASSERT_TRUE(file_store->update_similarity("b.md").ok());
    ASSERT_TRUE(loaded->save_to_file(saved_again).ok());
    EXPECT_EQ(file_rows(saved_again, nullptr), file_rows(file_store->connection()));
}

// Saving writes a new file and then puts it in place: when the writing fails, the file
// saved before is still there, whole, and the failure is returned.
TEST(IndexFiles, AFailedSaveLeavesTheFileSavedBefore) {
    TempFolder folder;
    const std::string path = folder.path + "/ZephnoteIndex1";
    StorePtr store = open_store();
    fill(*store);
    ASSERT_TRUE(store->save_to_file(path).ok());
    const std::vector<std::string> before = file_rows(path, nullptr);
    add(*store, "z.md", "zucchini");
    std::filesystem::create_directories(path + ".part/in the way");
    EXPECT_FALSE(store->save_to_file(path).ok());
    EXPECT_EQ(file_rows(path, nullptr), before);
    EXPECT_FALSE(store->save_to_file(folder.path + "/no such folder/ZephnoteIndex1").ok());
}

// A column's value as text, a blob in hex.
std::string value_text(sqlite3_stmt* s, int c) {
    if (sqlite3_column_type(s, c) != SQLITE_BLOB) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return std::to_string(sqlite3_column_type(s, c)) + ":" + (text ? text : "");
    }
    static const char kHex[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s, c));
    std::string out = "blob:";
    for (int i = 0; i < sqlite3_column_bytes(s, c); i++) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// Everything a database holds, as text: its user version and application id, each table,
// index, trigger and view with its SQL, and every table's rows with their rowids. A
// store's working layout is shown as its file has it: each filter in its BINDEX row. The
// checksum a store's save writes of its filters is left out (a store on a file writes none).
std::vector<std::string> everything(sqlite3* db) {
    std::vector<std::string> out = column_texts(db, "PRAGMA user_version;");
    for (const std::string& v : column_texts(db, "PRAGMA application_id;")) out.push_back(v);
    const std::vector<std::string> tables = column_texts(
        db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name != 'bindex_filter' ORDER BY name;");
    for (const std::string& entry : file_schema(db))
        if (entry.find("bindex_filter") == std::string::npos) out.push_back(entry);
    for (const std::string& table : tables) {
        sqlite3_stmt* s = nullptr;
        std::string sql = "SELECT _rowid_, * FROM \"" + table + "\" ORDER BY _rowid_;";
        if (table == "BINDEX" && has_filter_table(db))
            sql = "SELECT b._rowid_, b.rowid, b.key, CASE WHEN length(b.blob) > 0 THEN b.blob ELSE "
                  "coalesce(f.blob, b.blob) END, b.match, b.pinned, b.ignore, b.similarity, b.date, "
                  "b.creation, b.size FROM BINDEX b LEFT JOIN bindex_filter f ON f.rowid = b.rowid "
                  "ORDER BY b.rowid;";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) // without rowid
            sqlite3_prepare_v2(db, ("SELECT 0, * FROM \"" + table + "\" ORDER BY 2;").c_str(), -1,
                               &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row = table;
            for (int c = 0; c < sqlite3_column_count(s); c++) row += "|" + value_text(s, c);
            if (table == "METADATA" && row.find("|3:checksum|") != std::string::npos) continue;
            out.push_back(std::move(row));
        }
        sqlite3_finalize(s);
    }
    return out;
}
std::vector<std::string> everything(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> out = everything(db);
    sqlite3_close(db);
    return out;
}

// A store in memory reads an index file straight into its working layout, filters apart,
// or page for page when the file holds what rows cannot carry; either way everything in
// the file arrives as it was (rowids, tags, pins, the version, the tag index), a search
// answers as on the file, and a save writes the file again. A file with tables, views or
// triggers of its own is refused whole, the store left as it was: they would run in it.
TEST(IndexFiles, LoadedFilesArriveWhole) {
    struct Case {
        const char* name;
        const char* extra_sql; // run on the file after the notes are written
        bool filters_apart;    // read row by row
        bool taken = true;
    };
    const std::vector<Case> cases = {
        {"a notebook's index", "", true},
        {"with a view, a trigger and a table of its own",
         "CREATE TABLE notes_seen (k TEXT, at INTEGER); INSERT INTO notes_seen VALUES ('a.md', 3);"
         "CREATE VIEW pinned_keys AS SELECT key FROM BINDEX WHERE pinned > 0;"
         "CREATE TRIGGER seen AFTER UPDATE OF match ON BINDEX BEGIN "
         "INSERT INTO notes_seen VALUES (new.key, new.match); END;",
         true, false},
        {"with SQLite's statistics", "ANALYZE;", false},
        {"with a table without rowid", "CREATE TABLE lookup (k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
                                       "INSERT INTO lookup VALUES ('x', 1);",
         false, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.path + "/ZephnoteIndex1", saved = folder.path + "/saved";
        {
            StorePtr file_store = open_store(path);
            for (const char* sql : {BLOOM_INDEX_TAG_SQL, BLOOM_INDEX_TAG_KEY_SQL})
                exec(file_store->connection(), sql);
            live_a_while(*file_store); // rowids with gaps, pins, dates, a similarity
            exec(file_store->connection(),
                 "INSERT INTO tag (t) VALUES ('work'), ('home');"
                 "INSERT INTO tag_key (t_id, k_id) SELECT 2, rowid FROM BINDEX WHERE key = 'c.md';"
                 "DELETE FROM tag WHERE t = 'work';"
                 "CREATE INDEX tag_key_k_id ON tag_key (k_id);"
                 "PRAGMA user_version = 7; PRAGMA application_id = 1234;");
            exec(file_store->connection(), c.extra_sql);
        }
        const std::vector<std::string> before = everything(path);
        StorePtr file_store = open_store(path);
        StorePtr loaded = open_store();
        exec(loaded->connection(), BLOOM_INDEX_FOREIGN_KEYS_SQL);
        add(*loaded, "z.md", "what the store held before");
        if (!c.taken) {
            const std::vector<std::string> held = everything(loaded->connection());
            testing::internal::CaptureStderr();
            EXPECT_FALSE(loaded->load_from_file(path).ok()) << c.name;
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(everything(loaded->connection()), held) << c.name;
            continue;
        }
        ASSERT_TRUE(loaded->load_from_file(path).ok()) << c.name;
        const char* rows_with_filters = c.filters_apart ? "SELECT 0;" : "SELECT count(*) FROM BINDEX;";
        EXPECT_EQ(column_texts(loaded->connection(), "SELECT count(*) FROM BINDEX WHERE length(blob) > 0;"),
                  column_texts(loaded->connection(), rows_with_filters))
            << c.name;
        EXPECT_EQ(column_texts(loaded->connection(), "PRAGMA foreign_keys;"), std::vector<std::string>{"1"})
            << c.name;
        ASSERT_TRUE(loaded->move_loaded_filters_apart().ok()) << c.name;
        EXPECT_EQ(everything(loaded->connection()), before) << c.name;
        for (const char* query : {"plans", "notes", "a.md", ""}) {
            search(*loaded, query);
            search(*file_store, query);
            EXPECT_EQ(stored_matches(loaded->connection()), stored_matches(file_store->connection()))
                << c.name << ": " << query;
        }
        ASSERT_TRUE(loaded->save_to_file(saved).ok()) << c.name;
        EXPECT_EQ(everything(saved), everything(file_store->connection())) << c.name;
    }
}

// A store loaded from a file leaves the filters in the file until something needs them:
// whatever comes first after the load, a search answers, and a save writes, what a store
// working on the file itself does after the same calls.
TEST(IndexFiles, FiltersLeftInTheFileArriveWhenNeeded) {
    TempFolder folder;
    const std::string path = folder.path + "/ZephnoteIndex1", other = folder.path + "/other";
    {
        StorePtr file_store = open_store(path);
        live_a_while(*file_store);
        StorePtr another = open_store(other);
        add(*another, "p.md", "plans and notes");
        add(*another, "q.md", "quince plans");
    }
    const std::vector<Change> firsts = {
        {"a search for words", [](IndexStore& s) { search(s, "plans"); }},
        {"a search in a transaction rolled back",
         [](IndexStore& s) {
             EXPECT_TRUE(s.begin().ok());
             search(s, "plans");
             EXPECT_TRUE(s.rollback().ok());
         }},
        {"a search in a transaction committed",
         [](IndexStore& s) {
             EXPECT_TRUE(s.begin().ok());
             search(s, "notes");
             EXPECT_TRUE(s.commit().ok());
         }},
        {"notes written, removed and moved, with no search",
         [](IndexStore& s) {
             search(s, "");
             add(s, "b.md", "blueberry scones");
             EXPECT_TRUE(s.remove_key("c.md").ok());
             EXPECT_TRUE(s.remove_key("q.md").ok()); // the last row: the next takes its rowid
             add(s, "k.md", "kiwi notes");
             EXPECT_TRUE(s.move_key("g.md", "grape.md").ok());
             EXPECT_TRUE(s.pin_key("a.md", config()).ok());
         }},
        {"similar keys", [](IndexStore& s) { EXPECT_TRUE(s.similar_keys("b.md", 0.1).ok()); }},
        {"a save", [&](IndexStore& s) { EXPECT_TRUE(s.save_to_file(folder.path + "/saved first").ok()); }},
        {"another file loaded", [&](IndexStore& s) { EXPECT_TRUE(s.load_from_file(other).ok()); }},
    };
    // The loaded store also keeps its marks unwritten, as the folder indexer's do: a save
    // must write them into the file all the same.
    for (const bool kept : {false, true}) {
        for (const Change& first : firsts) {
            const std::string name = std::string(kept ? "kept, " : "written, ") + first.name;
            const std::string twin = folder.path + "/twin", saved = folder.path + "/saved";
            std::filesystem::copy_file(path, twin, std::filesystem::copy_options::overwrite_existing);
            StorePtr file_store = open_store(twin);
            StorePtr loaded = open_store();
            ASSERT_TRUE(loaded->keep_marks_unwritten(kept).ok());
            ASSERT_TRUE(loaded->load_from_file(path).ok());
            first.apply(*loaded);
            first.apply(*file_store);
            ASSERT_TRUE(loaded->save_to_file(saved).ok()) << name;
            EXPECT_EQ(everything(saved), everything(file_store->connection())) << name << ", saved at once";
            for (const char* query : {"plans", "notes", "", "quince", "blueberry", "kiwi"}) {
                search(*loaded, query);
                search(*file_store, query);
                EXPECT_EQ(stored_matches(loaded->connection()), stored_matches(file_store->connection()))
                    << name << ": " << query;
            }
            ASSERT_TRUE(loaded->save_to_file(saved).ok()) << name;
            EXPECT_EQ(everything(saved), everything(file_store->connection())) << name;
        }
    }
}

// A load that cannot read its file fails with what SQLite said of the file and leaves the
// store as it was, a load before it included; a missing file is not made.
TEST(IndexFiles, AFailedLoadLeavesTheStoreAsItWas) {
    TempFolder folder;
    const std::string missing = folder.path + "/ZephnoteIndex1", broken = folder.path + "/ZephnoteIndex2",
                      good = folder.path + "/good";
    std::ofstream(broken) << "not a database, though long enough to look like one at first sight";
    {
        StorePtr file_store = open_store(good);
        fill(*file_store);
    }
    const std::vector<std::pair<std::string, std::string>> failures = {
        {missing, "unable to open database file"}, {broken, "file is not a database"}};
    for (const bool loaded_before : {false, true}) {
        for (const auto& [path, message] : failures) {
            StorePtr store = open_store();
            if (loaded_before) {
                ASSERT_TRUE(store->load_from_file(good).ok());
            } else {
                fill(*store);
            }
            search(*store, "plans");
            const std::vector<std::string> before = everything(store->connection());
            testing::internal::CaptureStderr();
            const Status failed = store->load_from_file(path);
            testing::internal::GetCapturedStderr();
            EXPECT_FALSE(failed.ok()) << path;
            EXPECT_EQ(failed.message(), message) << path;
            EXPECT_EQ(everything(store->connection()), before) << path << ", loaded before " << loaded_before;
            search(*store, "notes");
            EXPECT_EQ(stored_matches(store->connection()), expected(store->connection(), "notes"))
                << path << ", loaded before " << loaded_before;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The copy is made and used once before the change: by a search for words, which reads
// the filters, or by one for no text, which reads only keys and matches and must read the
// filters when a later search tests them. A store that keeps its marks unwritten goes
// through the same calls beside one that writes them: after every step a reader sees the
// same matches through zephnote_mark, and once written the column holds them.
TEST(IndexCopy, SearchesFollowEveryWriteOfTheStore) {
    for (const char* first : {"spring", ""}) {
        for (const Change& change : changes()) {
            for (const char* query : {"plans", "notes", "", "a.md"}) {
                StorePtr stores[2] = {open_store(), open_store()};
                ASSERT_TRUE(stores[1]->keep_marks_unwritten(true).ok());
                const std::string name = std::string("after '") + first + "', " + change.name + ", ";
                auto same = [&](const std::string& step) {
                    EXPECT_EQ(stored_matches(stores[1]->connection()), stored_matches(stores[0]->connection()))
                        << name << step;
                };
                for (StorePtr& store : stores) {
                    fill(*store);
                    search(*store, first);
                }
                same("first search");
                for (StorePtr& store : stores)
                    change.apply(*store);
                same("change");
                for (StorePtr& store : stores) {
                    search(*store, query);
                    sqlite3* db = store->connection();
                    const std::string which = store == stores[1] ? "kept, " : "written, ";
                    // What a search must store is read from the table, which has the filters a
                    // load leaves in its file once they are taken.
                    ASSERT_TRUE(store->move_loaded_filters_apart().ok());
                    EXPECT_EQ(stored_matches(db), expected(db, query)) << which << name << query;
                    search(*store, "spring");
                    EXPECT_EQ(stored_matches(db), expected(db, "spring")) << which << name << "spring";
                    ASSERT_TRUE(store->write_marks().ok());
                    EXPECT_EQ(written_matches(db), expected(db, "spring")) << which << name << "spring, written";
                }
            }
        }
    }
}

// A search that changes the match of hundreds of rows, committed or rolled back, by a
// store that writes its marks at once and by one that keeps them unwritten (as the folder
// indexer's do). A caller's update hook (the notes list's) sees each changed row once:
// in the search itself, or when the kept marks are written. Readers see the search's
// values through zephnote_mark either way, and the column once they are written. The store
// leaves no trigger or pre-update hook of its own on the connection, and no function but
// the one its writes read new matches through, which answers nothing to anyone else, and
// the one the list reads matches through.
TEST(IndexCopy, ManyWritesInOneSearchKeepTheCopyTrue) {
    for (const bool kept : {false, true}) {
        for (const bool rolled_back : {false, true}) {
            const std::string name = std::string(kept ? "kept" : "written") + (rolled_back ? ", rolled back" : "");
            StorePtr store = open_store();
            ASSERT_TRUE(store->keep_marks_unwritten(kept).ok());
            sqlite3* db = store->connection();
            int preupdates = 0, updates = 0;
            sqlite3_preupdate_hook(
                db,
                [](void* n, sqlite3*, int, const char*, const char*, sqlite3_int64, sqlite3_int64) {
                    ++*static_cast<int*>(n);
                },
                &preupdates);
            sqlite3_update_hook(
                db,
                [](void* n, int, const char*, const char*, sqlite3_int64) { ++*static_cast<int*>(n); },
                &updates);
            ASSERT_TRUE(store->begin().ok());
            for (int i = 0; i < 600; i++)
                add(*store, "n" + std::to_string(i) + ".md", i % 2 ? "plans here" : "notes here");
            ASSERT_TRUE(store->commit().ok());
            search(*store, "plans");
            ASSERT_TRUE(store->write_marks().ok());
            ASSERT_TRUE(store->begin().ok());
            preupdates = updates = 0;
            search(*store, "notes"); // every row changes
            EXPECT_EQ(updates, kept ? 0 : 600) << name;
            EXPECT_EQ(preupdates, kept ? 0 : 600) << name;
            EXPECT_EQ(stored_matches(db), expected(db, "notes")) << name;
            EXPECT_EQ(written_matches(db), expected(db, kept ? "plans" : "notes")) << name;
            ASSERT_TRUE((rolled_back ? store->rollback() : store->commit()).ok());
            const char* query = rolled_back ? "plans" : "notes";
            EXPECT_EQ(stored_matches(db), expected(db, query)) << name;
            updates = 0;
            search(*store, query); // nothing changes
            EXPECT_EQ(updates, 0) << name;
            EXPECT_EQ(stored_matches(db), expected(db, query)) << name;
            ASSERT_TRUE(store->write_marks().ok());
            EXPECT_EQ(updates, kept && !rolled_back ? 600 : 0) << name;
            EXPECT_EQ(written_matches(db), expected(db, query)) << name;
            updates = 0;
            ASSERT_TRUE(store->write_marks().ok()); // nothing left to write
            EXPECT_EQ(updates, 0) << name;

            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT (SELECT count(*) FROM temp.sqlite_master), (SELECT group_concat(name) "
                               "FROM (SELECT name FROM pragma_function_list WHERE name LIKE 'zephnote%' "
                               "ORDER BY name)), zephnote_new_mark(x'3131', 1), zephnote_new_mark('11', 1), "
                               "zephnote_new_mark(NULL, 1);",
                               -1, &s, nullptr);
            ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int(s, 0), 0);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                         "zephnote_mark,zephnote_new_mark");
            for (int column = 2; column < 5; column++)
                EXPECT_EQ(sqlite3_column_type(s, column), SQLITE_NULL) << column;
            sqlite3_finalize(s);
            sqlite3_preupdate_hook(db, nullptr, nullptr);
            sqlite3_update_hook(db, nullptr, nullptr);
        }
    }
}

// A search whose writes fail returns the failure with SQLite's code and message and
// tells the error sink; the next search reads the table again and is right.
TEST(IndexCopy, FailedWritesAreReturnedAndReported) {
    struct Flow {
        const char* name;
        const char* query; // after "plans", which every note matches
    };
    for (const Flow& flow : {Flow{"one row changes", "apple"}, Flow{"most rows change", "pear"}}) {
        std::vector<std::string> reported;
        StorePtr store =
            open_store(":memory:", [&](std::string_view m) { reported.emplace_back(m); });
        ASSERT_TRUE(store->begin().ok());
        for (int i = 0; i < 40; i++)
            add(*store, "n" + std::to_string(i) + ".md", i ? "apple plans" : "pear plans");
        ASSERT_TRUE(store->commit().ok());
        search(*store, "plans");
        sqlite3* db = store->connection();
        exec(db, "PRAGMA query_only = ON;");
        const Status failed = store->match_query_with_key_bonus(flow.query, config());
        EXPECT_FALSE(failed.ok()) << flow.name;
        EXPECT_EQ(failed.code(), SQLITE_READONLY) << flow.name;
        EXPECT_FALSE(failed.message().empty()) << flow.name;
        ASSERT_EQ(reported.size(), 1u) << flow.name;
        EXPECT_EQ(reported[0], "sqlite3 error: " + failed.message() + "\n\n") << flow.name;
        EXPECT_EQ(stored_matches(db), expected(db, "plans")) << flow.name;
        exec(db, "PRAGMA query_only = OFF;");
        search(*store, flow.query);
        EXPECT_EQ(stored_matches(db), expected(db, flow.query)) << flow.name;

        // Kept unwritten, the marks meet the failure when they are written: they stay
        // kept, the column as it was, until a later write succeeds.
        reported.clear();
        ASSERT_TRUE(store->keep_marks_unwritten(true).ok());
        search(*store, "plans");
        exec(db, "PRAGMA query_only = ON;");
        const Status unwritten = store->write_marks();
        EXPECT_EQ(unwritten.code(), SQLITE_READONLY) << flow.name;
        ASSERT_EQ(reported.size(), 1u) << flow.name;
        EXPECT_EQ(reported[0], "sqlite3 error: " + unwritten.message() + "\n\n") << flow.name;
        EXPECT_EQ(written_matches(db), expected(db, flow.query)) << flow.name;
        EXPECT_EQ(stored_matches(db), expected(db, "plans")) << flow.name;
        exec(db, "PRAGMA query_only = OFF;");
        ASSERT_TRUE(store->write_marks().ok()) << flow.name;
        EXPECT_EQ(written_matches(db), expected(db, "plans")) << flow.name;
    }
}

// The application routes the store's failures to its event log: errors of the indexing
// domain, one line each.
TEST(IndexCopy, FailuresCanGoToTheEventLog) {
    TempFolder folder;
    ASSERT_EQ(event_log_init((folder.path + "/Zephnote.log").c_str()), 0);
    {
        StorePtr store = open_store(":memory:", zephnote::search::event_log_sink());
        fill(*store);
        exec(store->connection(), "PRAGMA query_only = ON;");
        const Status failed = store->match_query_with_key_bonus("plans", config());
        ASSERT_FALSE(failed.ok());
        event_log_entry* entry =
            event_log_retrieve_latest(EVENT_PRIORITY_ERROR, EVENT_DOMAIN_INDEXING);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->description), "sqlite3 error: " + failed.message());
        log_event_free(entry);
        exec(store->connection(), "PRAGMA query_only = OFF;");
    }
    event_log_shutdown();
}

// The bonus alone, as a search in similarity mode adds it to the search index: the same
// values as SQL's LIKE update, a few rows or hundreds.
TEST(IndexCopy, KeyBonusAloneAddsTwo) {
    for (const int notes : {5, 300}) {
        StorePtr store = open_store();
        sqlite3* plain = nullptr;
        ASSERT_EQ(bloom_index_create(&plain, ":memory:"), SQLITE_DONE);
        for (int i = 0; i < notes; i++) {
            const std::string key = (i % 3 ? "Plans " : "Notes ") + std::to_string(i) + ".md";
            add(*store, key, "text");
            ASSERT_EQ(bloom_index_string_key(plain, "text", -1, key.c_str(), -1, config()),
                      SQLITE_DONE);
        }
        for (const char* query : {"plans", "PLANS 1", "", "plans"}) { // the bonus piles up
            ASSERT_TRUE(store->add_key_bonus(query).ok()) << query;
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(plain,
                               "UPDATE BINDEX SET match = match + 2 WHERE key LIKE ?1 ESCAPE '\\';",
                               -1, &s, nullptr);
            sqlite3_bind_text(s, 1, ("%" + std::string(query) + "%").c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_finalize(s);
            EXPECT_EQ(stored_matches(store->connection()), stored_matches(plain))
                << notes << " " << query;
        }
        // Searches after it still follow.
        search(*store, "text");
        EXPECT_EQ(stored_matches(store->connection()), expected(store->connection(), "text"));
        sqlite3_close(plain);
    }
}

// Many rows' new values are written whether the changed rows lie close together or far
// apart, over gaps left by removed rows, and with values of more than one digit: each row
// that changes is written once, and only those.
TEST(IndexCopy, ManyChangedRowsAreWrittenWhereverTheyLie) {
    struct Case {
        const char* name;
        int bonus_every;   // one key in this many gets the bonus
        int removed_every; // one row in this many is removed first (0: none)
    };
    const Case cases[] = {
        {"every row", 1, 0},
        {"one row in three", 3, 0},
        {"one row in ten", 10, 0},
        {"gaps between the rows", 2, 3},
    };
    for (const Case& c : cases) {
        auto key = [&](int i) {
            std::string k = i % c.bonus_every ? "Notes " : "Plans ";
            k += std::to_string(i);
            k += ".md";
            return k;
        };
        StorePtr store = open_store();
        sqlite3* db = store->connection();
        ASSERT_TRUE(store->begin().ok());
        for (int i = 0; i < 400; i++)
            add(*store, key(i), "text");
        ASSERT_TRUE(store->commit().ok());
        for (int i = 0; c.removed_every && i < 400; i += c.removed_every)
            ASSERT_TRUE(store->remove_key(key(i)).ok());
        int updates = 0;
        sqlite3_update_hook(
            db,
            [](void* n, int, const char*, const char*, sqlite3_int64) { ++*static_cast<int*>(n); },
            &updates);
        // Six bonuses take the values of the bonus keys past 9.
        for (int round = 0; round < 6; round++) {
            StoredMatches want = stored_matches(db);
            int changed = 0;
            for (auto& [rowid, match] : want) {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(db, "SELECT key LIKE '%plans%' FROM BINDEX WHERE rowid = ?1;",
                                   -1, &s, nullptr);
                sqlite3_bind_int64(s, 1, rowid);
                ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
                if (sqlite3_column_int(s, 0)) {
                    match += 2;
                    changed++;
                }
                sqlite3_finalize(s);
            }
            updates = 0;
            ASSERT_TRUE(store->add_key_bonus("plans").ok()) << c.name;
            EXPECT_EQ(stored_matches(db), want) << c.name << ", round " << round;
            EXPECT_EQ(updates, changed) << c.name << ", round " << round;
        }
        for (const char* query : {"notes", "plans", "text", "notes"}) {
            search(*store, query);
            EXPECT_EQ(stored_matches(db), expected(db, query)) << c.name << ", " << query;
        }
        sqlite3_update_hook(db, nullptr, nullptr);
    }
}

TEST(IndexCopy, KeyListFollowsWrites) {
    StorePtr store = open_store();
    fill(*store);
    auto keys = [&](const char* query) {
        auto found = store->matching_keys(query, config());
        EXPECT_TRUE(found.ok());
        return found ? found.value() : std::vector<std::string>{};
    };
    EXPECT_EQ(keys("plans"), (std::vector<std::string>{"a.md", "c.md", "Old/e.md"}));
    add(*store, "b.md", "banana plans");
    ASSERT_TRUE(store->remove_key("a.md").ok());
    EXPECT_EQ(keys("plans"), (std::vector<std::string>{"b.md", "c.md", "Old/e.md"}));
    ASSERT_TRUE(store->move_key("Old/d.md", "b.md").ok());
    EXPECT_EQ(keys("plans"), (std::vector<std::string>{"c.md", "Old/e.md"}));
    EXPECT_EQ(keys("date"), (std::vector<std::string>{"b.md"}));
}

// The store keeps the writes the indexer makes besides filters and matches: pins, dates,
// ignore flags.
TEST(IndexCopy, PinsDatesAndIgnoreFlags) {
    StorePtr store = open_store();
    fill(*store);
    sqlite3* db = store->connection();
    auto column = [&](const char* sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    };
    ASSERT_TRUE(store->set_pinned("b.md", true).ok());
    ASSERT_TRUE(store->pin_key("Plans/Zucchini.md", config()).ok());
    EXPECT_EQ(column("SELECT key FROM BINDEX WHERE pinned > 0 ORDER BY key;"),
              (std::vector<std::string>{"Plans/Zucchini.md", "b.md"}));
    auto found = store->matching_keys("zucchini", config());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), (std::vector<std::string>{"Plans/Zucchini.md"}));
    ASSERT_TRUE(store->set_pinned("b.md", false).ok());
    ASSERT_TRUE(store->set_dates("c.md", 1700000000, 1600000000).ok());
    EXPECT_EQ(column("SELECT date || ' ' || creation FROM BINDEX WHERE key = 'c.md';"),
              (std::vector<std::string>{"1700000000 1600000000"}));
    exec(db, "UPDATE BINDEX SET ignore = 1 WHERE key = 'a.md';");
    ASSERT_TRUE(store->set_ignored({"", "Old/%"}).ok());
    EXPECT_EQ(column("SELECT key FROM BINDEX WHERE ignore = 1 ORDER BY key;"),
              (std::vector<std::string>{"Old/d.md", "Old/e.md"}));
    EXPECT_EQ(column("SELECT key FROM BINDEX WHERE pinned > 0;"),
              (std::vector<std::string>{"Plans/Zucchini.md"}));
}

// Changes made to BINDEX behind the store's back (another connection to the same file)
// are the caller's to announce; after reload() searches see them.
TEST(IndexCopy, ReloadTakesChangesMadeElsewhere) {
    TempFolder folder;
    const std::string path = folder.path + "/ZephnoteIndex1";
    StorePtr store = open_store(path);
    fill(*store);
    search(*store, "plans");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(bloom_index_string_key(other, "banana plans", -1, "b.md", -1, config()), SQLITE_DONE);
    bloom_index_delete_key(other, "c.md");
    exec(other, "UPDATE BINDEX SET match = 5 WHERE key = 'Old/d.md';");
    sqlite3_close(other);
    store->reload();
    search(*store, "plans");
    EXPECT_EQ(stored_matches(store->connection()), expected(store->connection(), "plans"));
}

// One store shared by threads that search and index at once, as the notebook's search
// field and its indexing passes do; with the marks kept unwritten, a thread reads them
// through the function as the notes list does while searches change them.
TEST(IndexCopy, ThreadsSharingAStore) {
    for (const bool kept : {false, true}) {
        StorePtr store = open_store();
        ASSERT_TRUE(store->keep_marks_unwritten(kept).ok());
        fill(*store);
        IndexStore* shared = store.get();
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; t++)
            threads.emplace_back([shared, t] {
                for (int i = 0; i < 100; i++)
                    shared->match_query_with_key_bonus((i + t) % 2 ? "plans" : "notes", config());
            });
        threads.emplace_back([shared] {
            for (int i = 0; i < 100; i++) {
                const std::string key = "n" + std::to_string(i % 7) + ".md";
                shared->index_text(key, i % 3 ? "plans here" : "notes here", -1, config());
                if (i % 5 == 0) shared->remove_key("a.md");
            }
        });
        threads.emplace_back([shared] {
            for (int i = 0; i < 100; i++)
                EXPECT_LE(count(shared->connection(),
                                "SELECT count(*) FROM BINDEX WHERE zephnote_mark(rowid, match) > 0;"),
                          20);
        });
        // Saving, as the indexer's queue does while the search field searches.
        TempFolder folder;
        const std::string saved = folder.path + "/ZephnoteIndex1";
        threads.emplace_back([shared, &saved] {
            for (int i = 0; i < 5; i++)
                EXPECT_TRUE(shared->save_to_file(saved).ok());
        });
        for (auto& t : threads)
            t.join();
        search(*store, "plans");
        EXPECT_EQ(stored_matches(store->connection()), expected(store->connection(), "plans")) << kept;
        StorePtr loaded = open_store();
        ASSERT_TRUE(loaded->load_from_file(saved).ok());
        search(*loaded, "plans");
        EXPECT_EQ(stored_matches(loaded->connection()), expected(loaded->connection(), "plans")) << kept;
    }
}

} // namespace
