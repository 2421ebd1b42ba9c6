// SPDX-License-Identifier: MIT
// Searches answer from the connection's in-memory copy of the index rows; whatever
// changes the table between searches, the stored match values must equal what reading
// the table afresh gives.
#include "search/bloom_index.h"
#include "search/bloom_query.h"
#include "search/tests/stored_matches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Adding, searching and working out the expected answer share this one set of parameters, so a
// filter is queried with the values it was built with. The rate goes through float first, so it is
// float's rounding of 0.0002 widened to double, not the nearest double.
bloom_config config() {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, nullptr};
}

using Rows = StoredMatches;

// A failed statement marks the test as failed but lets it run on. SQLite may leave the message
// null, hence the empty fallback; freeing null is harmless.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

// Success is SQLITE_DONE here, not SQLITE_OK. A failed ASSERT returns from this helper only, so
// the calling test goes on.
void add(sqlite3* db, const std::string& key, const std::string& text) {
    ASSERT_EQ(bloom_index_string_key(db, text.c_str(), -1, key.c_str(), -1, config()), SQLITE_DONE);
}

// What a search must store, worked out from the table as it is now: the words' answer
// from each row's own filter, plus 2 when SQL LIKE finds the query in the key.
Rows expected(sqlite3* db, const std::string& query) {
    // LIKE's wildcards in the query must count as plain characters: "a_b" becomes "%a\_b%". An
    // empty query becomes "%%", which any key fits, so the rows then expect the bonus of 2.
    std::string pattern = "%";
    for (char ch : query) {
        if (ch == '%' || ch == '_') pattern += '\\';
        pattern += ch;
    }
    pattern += '%';
    Rows out;
    sqlite3_stmt* s = nullptr;
    // Rowid order is fixed because the result is compared as a sequence with what stored_matches
    // reads.
    sqlite3_prepare_v2(db,
                       "SELECT rowid, key, blob, key LIKE ?1 ESCAPE '\\' FROM BINDEX ORDER BY "
                       "rowid;",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
        // The blob and key pointers belong to the statement and last only until its next step, so
        // both are used up within this turn of the loop.
        BloomPtr filter(bloom_from_data(sqlite3_column_blob(s, 2),
                                        static_cast<size_t>(sqlite3_column_bytes(s, 2))));
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        // The words count 1 only when the filter could be read and the query answers exactly 1.
        // With the key's 2 the sum runs from 0 to 3: "plans" gives a.md 1 + 0.
        int match = filter && bloom_query_filter(filter.get(), query.c_str(), -1, key, nullptr,
                                                 nullptr, config(), -1) == 1;
        match += 2 * sqlite3_column_int(s, 3);
        out.emplace_back(sqlite3_column_int64(s, 0), match);
    }
    sqlite3_finalize(s);
    return out;
}

// The answer is left in the table's match column, so callers compare stored_matches with
// expected() afterwards.
void search(sqlite3* db, const std::string& query) {
    EXPECT_EQ(bloom_index_match_query_with_key_bonus(db, query.c_str(), -1, config()), SQLITE_DONE);
}

// The words overlap on purpose: "plans" stands in a.md and c.md, "notes" only in b.md, "spring"
// only in a.md, "date" only in d.md. Changes below move these words between rows.
void fill(sqlite3* db) {
    add(db, "a.md", "apple plans for spring");
    add(db, "b.md", "banana notes");
    add(db, "c.md", "cherry plans #work");
    add(db, "d.md", "date list");
}

// One way of altering the table, applied to a filled index that has already been searched once;
// the name only labels failures.
struct Change {
    const char* name;
    std::function<void(sqlite3*)> apply;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> list = {
        {"note indexed again", [](sqlite3* db) { add(db, "b.md", "banana plans"); }},
        {"note added", [](sqlite3* db) { add(db, "e.md", "elderberry plans"); }},
        {"note removed", [](sqlite3* db) { bloom_index_delete_key(db, "a.md"); }},
        {"row replaced through its key",
         [](sqlite3* db) {
             // The insert has no conflict clause of its own, so it relies on the table's key
             // constraint to push the old a.md row out.
             exec(db, "INSERT INTO BINDEX (key, blob) SELECT 'a.md', blob FROM BINDEX WHERE key "
                      "= 'b.md';");
         }},
        {"key taken over by another row",
         [](sqlite3* db) { exec(db, "UPDATE BINDEX SET key = 'a.md' WHERE key = 'd.md';"); }},
        {"rowid moved",
         [](sqlite3* db) {
             // Key and blob stay as they were, so only something filed under the old rowid can go
             // wrong.
             exec(db, "UPDATE BINDEX SET rowid = rowid + 100 WHERE key = 'c.md';");
         }},
        {"match written by a statement",
         [](sqlite3* db) { exec(db, "UPDATE BINDEX SET match = 7;"); }},
        {"match written with a pin, and written unchanged",
         [](sqlite3* db) {
             // The first statement changes match along with another column; the second assigns
             // match its own value, which still counts as an update of that column.
             exec(db, "UPDATE BINDEX SET pinned = 1, match = 6 WHERE key = 'b.md';");
             exec(db, "UPDATE BINDEX SET match = match, ignore = 1;");
         }},
        {"every row deleted and others added",
         [](sqlite3* db) {
             // Unless the table forbids reuse, an emptied table hands out rowids from the start
             // again, so x.md can stand under a rowid that belonged to a.md.
             exec(db, "DELETE FROM BINDEX;");
             add(db, "x.md", "plans of x");
             add(db, "y.md", "notes of y");
         }},
        {"transaction rolled back after a search",
         [](sqlite3* db) {
             exec(db, "BEGIN;");
             add(db, "b.md", "banana plans");
             bloom_index_delete_key(db, "c.md");
             // Searching inside the transaction lets the copy take in changes that are then
             // undone. A rollback runs no row triggers, so nothing announces the old rows' return.
             search(db, "plans");
             exec(db, "ROLLBACK;");
         }},
        {"savepoint rolled back after a search",
         [](sqlite3* db) {
             exec(db, "BEGIN;");
             exec(db, "SAVEPOINT s;");
             add(db, "d.md", "date plans");
             search(db, "notes");
             // ROLLBACK TO undoes the work since the savepoint but leaves it and the transaction
             // open, so the COMMIT is still needed.
             exec(db, "ROLLBACK TO s;");
             exec(db, "COMMIT;");
         }},
        {"table dropped and made again",
         [](sqlite3* db) {
             // Dropping a table fires no delete triggers and takes the triggers attached to it
             // along. SQLite refuses the drop while a statement is still reading.
             exec(db, "DROP TABLE BINDEX;");
             exec(db, BLOOM_INDEX_BINDEX_SQL);
             add(db, "z.md", "zucchini plans");
         }},
        {"another index copied in by a backup",
         [](sqlite3* db) {
             sqlite3* other = nullptr;
             ASSERT_EQ(bloom_index_create(&other, ":memory:"), SQLITE_DONE);
             add(other, "p.md", "plans and notes");
             add(other, "q.md", "quince");
             // The destination comes first: the pages of `other` overwrite those of `db` beneath
             // its open connection, without any row trigger running. Passing -1 copies them all in
             // one step.
             sqlite3_backup* b = sqlite3_backup_init(db, "main", other, "main");
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(sqlite3_backup_step(b, -1), SQLITE_DONE);
             sqlite3_backup_finish(b);
             sqlite3_close(other);
         }},
    };
    return list;
}

TEST(IndexCopy, SearchesFollowEveryChangeOfTheTable) {
    for (const Change& change : changes()) {
        // Each pair of change and query gets a fresh database, since both leave their marks in the
        // table. "a.md" brings in the key bonus, and the empty query gives it to all rows.
        for (const char* query : {"plans", "notes", "", "a.md"}) {
            sqlite3* db = nullptr;
            ASSERT_EQ(bloom_index_create(&db, ":memory:"), SQLITE_DONE);
            fill(db);
            search(db, "spring"); // the copy is made and used once
            change.apply(db);
            search(db, query);
            EXPECT_EQ(stored_matches(db), expected(db, query))
                << change.name << ", query " << query;
            // This search starts from the copy as the last one left it, so a match value
            // remembered wrongly shows here even when the previous answer was right.
            search(db, "spring");
            EXPECT_EQ(stored_matches(db), expected(db, "spring")) << change.name << ", then spring";
            bloom_index_close(db);
        }
    }
}

// A search that changes the match of hundreds of rows; matches written by others
// afterwards, or after the search was rolled back, must still be followed, and the
// connection keeps its triggers.
TEST(IndexCopy, ManyWritesInOneSearchKeepTheCopyTrue) {
    struct Flow {
        const char* name;
        bool rolled_back;
    };
    for (const Flow& flow : {Flow{"committed", false}, Flow{"rolled back", true}}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(bloom_index_create(&db, ":memory:"), SQLITE_DONE);
        // One transaction spares a commit for each of the 600 notes.
        exec(db, "BEGIN;");
        for (int i = 0; i < 600; i++)
            add(db, "n" + std::to_string(i) + ".md", i % 2 ? "plans here" : "notes here");
        exec(db, "COMMIT;");
        search(db, "plans");
        exec(db, "BEGIN;");
        // Even notes hold "notes" and odd ones "plans", so going from one query to the other turns
        // 1 to 0 in half the rows and 0 to 1 in the rest.
        search(db, "notes"); // every row changes
        EXPECT_EQ(stored_matches(db), expected(db, "notes")) << flow.name;
        exec(db, flow.rolled_back ? "ROLLBACK;" : "COMMIT;");
        // A search can store only 0 to 3, so a 7 that is left over stands out.
        exec(db, "UPDATE BINDEX SET match = 7 WHERE rowid % 50 = 0;");
        // The query is the one whose answers the table already held before the 7s: "plans" after
        // the rollback, "notes" after the commit. A copy that missed the outside writes would find
        // nothing to change and leave the 7s.
        search(db, flow.rolled_back ? "plans" : "notes");
        EXPECT_EQ(stored_matches(db), expected(db, flow.rolled_back ? "plans" : "notes"))
            << flow.name;
        sqlite3_stmt* s = nullptr;
        // Triggers in the temp schema belong to this connection alone; all three must still be
        // there after the large write.
        sqlite3_prepare_v2(db, "SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger';",
                           -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), 3) << flow.name;
        sqlite3_finalize(s);
        bloom_index_close(db);
    }
}

// A search whose writes fail says so, and the rows it could not write are read again:
// one row's change is written alone, most of the rows' in one statement.
TEST(IndexCopy, FailedWritesAreReportedAndFollowed) {
    struct Flow {
        const char* name;
        const char* query; // after "plans", which every note matches
    };
    for (const Flow& flow : {Flow{"one row changes", "apple"}, Flow{"most rows change", "pear"}}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(bloom_index_create(&db, ":memory:"), SQLITE_DONE);
        exec(db, "BEGIN;");
        // Only n0 holds "pear". After "plans" has set all 40 rows to 1, "apple" changes just n0 to
        // 0, while "pear" changes the other 39.
        for (int i = 0; i < 40; i++)
            add(db, "n" + std::to_string(i) + ".md", i ? "apple plans" : "pear plans");
        exec(db, "COMMIT;");
        search(db, "plans");
        // RAISE(ABORT) undoes the whole statement and makes it fail with SQLITE_CONSTRAINT, so the
        // matches of "plans" must still be stored.
        exec(db, "CREATE TEMP TRIGGER refuse_match BEFORE UPDATE OF match ON main.BINDEX BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END;");
        EXPECT_EQ(bloom_index_match_query_with_key_bonus(db, flow.query, -1, config()),
                  SQLITE_CONSTRAINT)
            << flow.name;
        EXPECT_EQ(stored_matches(db), expected(db, "plans")) << flow.name;
        exec(db, "DROP TRIGGER temp.refuse_match;");
        // The same query must now write what was refused. Had the copy taken the failed writes as
        // done, it would skip those rows.
        search(db, flow.query);
        EXPECT_EQ(stored_matches(db), expected(db, flow.query)) << flow.name;
        bloom_index_close(db);
    }
}

TEST(IndexCopy, KeyListFollowsChanges) {
    sqlite3* db = nullptr;
    ASSERT_EQ(bloom_index_create(&db, ":memory:"), SQLITE_DONE);
    fill(db);
    // StackPtr releases the list but not the strings in it, so each is freed once copied.
    auto keys = [&](const char* query) {
        StackPtr found(bloom_index_query(db, query, -1, config()));
        std::vector<std::string> out;
        for (size_t i = 0; i < found->size; i++) {
            out.emplace_back(static_cast<char*>(found->item[i]));
            free(found->item[i]);
        }
        return out;
    };
    EXPECT_EQ(keys("plans"), (std::vector<std::string>{"a.md", "c.md"}));
    add(db, "b.md", "banana plans");
    bloom_index_delete_key(db, "a.md");
    EXPECT_EQ(keys("plans"), (std::vector<std::string>{"b.md", "c.md"}));
    // Rows that another row's key pushes out fire no trigger of their own; b.md was
    // just read again, c.md only at the start.
    exec(db, "INSERT INTO BINDEX (key, blob) SELECT 'b.md', blob FROM BINDEX WHERE key = 'd.md';");
    // The new b.md carries d.md's filter, and the b.md that held "plans" is gone.
    EXPECT_EQ(keys("plans"), (std::vector<std::string>{"c.md"}));
    exec(db, "UPDATE BINDEX SET key = 'c.md' WHERE key = 'b.md';");
    EXPECT_EQ(keys("plans"), (std::vector<std::string>{}));
    // The date row now named c.md has replaced the last "plans" row. It comes after d.md, so the
    // list does not follow key order.
    EXPECT_EQ(keys("date"), (std::vector<std::string>{"d.md", "c.md"}));
    bloom_index_close(db);
}

// Changes committed by another connection to the same file.
TEST(IndexCopy, FollowsOtherConnections) {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char folder[] = "/tmp/zephnote-copy-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/ZephnoteIndex1";
    sqlite3 *db = nullptr, *other = nullptr;
    ASSERT_EQ(bloom_index_create(&db, path.c_str()), SQLITE_DONE);
    fill(db);
    search(db, "plans");
    // Temporary triggers made on `db` do not fire for writes through this second connection, so
    // its changes have to be noticed in another way.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    add(other, "b.md", "banana plans");
    bloom_index_delete_key(other, "c.md");
    exec(other, "UPDATE BINDEX SET match = 5 WHERE key = 'd.md';");
    sqlite3_close(other);
    search(db, "plans");
    EXPECT_EQ(stored_matches(db), expected(db, "plans"));
    sqlite3_close(db);
    std::filesystem::remove_all(folder);
}

// One connection shared by threads that search and index at once, as the notebook's
// search field and its indexing passes do.
TEST(IndexCopy, ThreadsSharingAConnection) {
    sqlite3* db = nullptr;
    ASSERT_EQ(bloom_index_create(&db, ":memory:"), SQLITE_DONE);
    fill(db);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([db, t] {
            // The two searchers run in opposite phase, one starting with "notes" and the other
            // with "plans", so they keep overwriting each other's matches.
            for (int i = 0; i < 100; i++)
                bloom_index_match_query_with_key_bonus(db, (i + t) % 2 ? "plans" : "notes", -1,
                                                       config());
        });
    threads.emplace_back([db] {
        for (int i = 0; i < 100; i++) {
            // Seven keys are written over and over while the text follows i % 3, so a key's words
            // change between rounds. Deleting a.md removes it once; later calls meet a key that is
            // gone.
            const std::string key = "n" + std::to_string(i % 7) + ".md";
            bloom_index_string_key(db, i % 3 ? "plans here" : "notes here", -1, key.c_str(), -1,
                                   config());
            if (i % 5 == 0) bloom_index_delete_key(db, "a.md");
        }
    });
    for (auto& t : threads)
        t.join();
    // Which search ended last is left to chance, so one more after the joins settles what the
    // table must hold.
    search(db, "plans");
    EXPECT_EQ(stored_matches(db), expected(db, "plans"));
    bloom_index_close(db);
}

} // namespace
