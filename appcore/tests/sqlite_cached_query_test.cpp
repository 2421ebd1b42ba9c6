// SPDX-License-Identifier: MIT
#include "appcore/sqlite_cached_query.h"
#include "cache_fixture.h"
#include "processor/d_string.h"
#include "scoped_event_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests rely on notes holding the key k<i> and n = i for i from 0 to 999, with rowid i + 1.
// For example, rowid 7 is the row with key "k6".
class QueryCache : public testing::Test {
  protected:
    void SetUp() override {
        db_ = open_memory_db();
        ASSERT_NE(db_, nullptr);
        fill_notes(db_, 1000);
    }
    // Caches are locals of the test bodies, so they are destroyed before this runs and none
    // outlives its connection.
    void TearDown() override { sqlite3_close(db_); }

    // With the default order by n, the index of a row equals its n, which lets the tests compare
    // the two directly.
    CachedQueryPtr make(const char* where = nullptr, const char* order = "ORDER BY n") {
        return CachedQueryPtr(sqlite_cached_query_new(db_, "key, n", "notes", where, order));
    }

    sqlite3* db_ = nullptr;
};

TEST_F(QueryCache, NewCacheKnowsNothingYet) {
    CachedQueryPtr c = make();
    EXPECT_EQ(c->page_size, 200);
    // A count of -1 means "not asked yet" and stays distinct from 0, a valid count for an empty
    // table.
    EXPECT_EQ(c->row_count, -1);
    EXPECT_EQ(c->column_count, -1);
    EXPECT_EQ(c->window_rows, 0);
    EXPECT_EQ(sqlite_cached_query_db(c.get()), db_);
    EXPECT_STREQ(sqlite_cached_query_from(c.get()), "notes");
    char* q = sqlite_cached_query_query(c.get());
    // The missing condition leaves an empty place between the table and the order, hence the two
    // blanks. The offset is a bound parameter, so the text does not depend on which page is read.
    EXPECT_STREQ(q, "SELECT key, n FROM notes  ORDER BY n LIMIT 200 OFFSET ?1;");
    sqlite3_free(q);
}

TEST_F(QueryCache, EmptyTableHasNoRows) {
    exec_sql(db_, "CREATE TABLE empty (x);");
    CachedQueryPtr c(sqlite_cached_query_new(db_, "x", "empty", nullptr, nullptr));
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 0);
    // Asking for row 0 of an empty table is an ordinary miss, so it must give null without
    // printing an error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sqlite_cached_retrieval(c.get(), 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(QueryCache, PagesStartAtTheRequestedRow) {
    CachedQueryPtr c = make();
    // The order of the steps matters, because each one starts from the window the previous one
    // left. A window at 450 with 200 rows ends at 649, so 649 is a hit and 650 loads a new page.
    // Row 999 is the last one, so its page holds a single row.
    struct Step {
        int64_t row;
        int64_t window_start, window_rows; // after the request
    } steps[] = {
        {450, 450, 200},                // miss: rows 450-649
        {649, 450, 200},                // hit
        {500, 450, 200},                // hit
        {449, 449, 200},                // one row above: a new page 449-648
        {650, 650, 200}, {999, 999, 1}, // the last row
    };
    for (const Step& s : steps) {
        EXPECT_EQ(n_of_row(c.get(), s.row), s.row) << s.row;
        EXPECT_EQ(c->window_start, s.window_start) << s.row;
        EXPECT_EQ(c->window_rows, s.window_rows) << s.row;
        EXPECT_EQ(c->row_count, 1000);
    }
    // Rows past either end give null; the valid range here is 0 to 999.
    EXPECT_EQ(sqlite_cached_retrieval(c.get(), 1000), nullptr);
    EXPECT_EQ(sqlite_cached_retrieval(c.get(), -1), nullptr);
    {
        CachedQueryLock lock; // the page pointer is only used under the lock
        sqlite_cell* row = sqlite_cached_retrieval(c.get(), 3);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row[0].value.text, "k3");
        EXPECT_EQ(row[0].size, 2);
    }
    EXPECT_EQ(sqlite_cached_retrieval(nullptr, 0), nullptr);
    EXPECT_EQ(sqlite_cached_query_row_count(nullptr), 0);
}

TEST_F(QueryCache, SetWhereResetsOnlyOnANewText) {
    CachedQueryPtr c = make("WHERE n < 300");
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 300);
    EXPECT_EQ(n_of_row(c.get(), 10), 10);
    ASSERT_EQ(c->window_rows, 200);
    // The outline flag is passed as 1 here, but with unchanged text the call returns without
    // storing it, as the next check shows.
    sqlite_cached_query_set_where(c.get(), "WHERE n < 300", 1); // same text: nothing
    EXPECT_EQ(c->outline, 0);
    EXPECT_EQ(c->window_rows, 200);
    sqlite_cached_query_set_where(c.get(), "WHERE n >= 900", 0);
    EXPECT_EQ(c->window_rows, 0);
    // The field is read directly and not through the counting function, so the count must already
    // have been made inside the call above: n from 900 to 999 gives 100.
    EXPECT_EQ(c->row_count, 100); // counted by the synchronous reset
    EXPECT_EQ(n_of_row(c.get(), 0), 900);
    sqlite_cached_query_set_where(c.get(), nullptr, 0);
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 1000);
    sqlite_cached_query_set_where(c.get(), nullptr, 0); // both absent: nothing
}

TEST_F(QueryCache, SortingAlwaysResets) {
    CachedQueryPtr c = make();
    EXPECT_EQ(n_of_row(c.get(), 0), 0);
    // The text is the same as before, yet the page is dropped. This differs from setting the
    // condition, where equal text changes nothing.
    sqlite_cached_query_update_sorting(c.get(), "ORDER BY n");
    EXPECT_EQ(c->window_rows, 0);
    sqlite_cached_query_update_sorting(c.get(), "ORDER BY n DESC");
    EXPECT_EQ(n_of_row(c.get(), 0), 999);
    EXPECT_EQ(n_of_row(c.get(), 999), 0);
}

TEST_F(QueryCache, BrokenWhereFallsBackToTheWholeTable) {
    // The log has to be open before the cache runs its first query, or the error that is looked up
    // at the end would have nowhere to go.
    ScopedEventLog log;
    testing::internal::CaptureStderr();
    CachedQueryPtr c = make("WHERE n <");
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 1000);
    EXPECT_EQ(n_of_row(c.get(), 5), 5);
    EXPECT_EQ(sqlite_cached_query_column_count(c.get()), 2);
    std::string printed = testing::internal::GetCapturedStderr();
    // The whole table is shown, but not silently: SQLite's complaint is printed and logged.
    EXPECT_NE(printed.find("SQLITE error: near \";\": syntax error"), std::string::npos) << printed;
    EXPECT_NE(ScopedEventLog::latest_sqlite_error().find("syntax error"), std::string::npos);
}

TEST_F(QueryCache, FilteringBySearchText) {
    // This row brings the table to 1001 rows. Its key contains both kinds of quote, and its n of
    // 5000 lies outside the range of the others.
    exec_sql(db_, "INSERT INTO notes VALUES ('say \"hi\" it''s', 5000);");
    CachedQueryPtr c = make();
    ASSERT_EQ(sqlite_cached_query_load_columns(c.get()), SQLITE_OK);
    // In the OR case, k1, k10 to k19 and k100 to k199 are 1 + 10 + 100 = 111 rows, and k2 gives as
    // many, 222 together. The raw clause with n >= 990 needs its upper bound to leave out the row
    // with n = 5000. A count of 1001 means that no filter was applied.
    struct {
        const char* search;
        int64_t count;
    } cases[] = {
        {"k99", 11},                            // k99, k990 .. k999
        {"k99 NOT k990", 10},                   // AND NOT
        {"k1 OR k2", 222},                      // k1* and k2*
        {"42", 1},                              // number: n = 42 (key = 42 matches nothing)
        {"it's", 1},                            // the apostrophe stays inside the literal
        {"\"hi\"", 1},                          // a word with double quotes, searched as typed
        {"\\where n >= 990 AND n < 5000", 10},  // raw SQL
        {"\\where 1; DELETE FROM notes", 1001}, // not one read-only statement: dropped
        {"  \\where n < 3", 3},                 // blanks before the raw clause
        {"..5", 0},                             // number-like words are words
        {"1.2.3", 0},
        {"100%", 0}, // "%" is no wildcard: k100 does not match
        {"k_0", 0},  // nor is "_": k100 .. k190 do not match
        {"", 1001},
    };
    for (const auto& k : cases) {
        char* where = query_to_where(c.get(), k.search, strlen(k.search), false);
        // The case whose condition is dropped prints an error, so the output is captured to keep
        // it out of the test report.
        testing::internal::CaptureStderr();
        sqlite_cached_query_set_where(c.get(), where, 0);
        EXPECT_EQ(sqlite_cached_query_row_count(c.get()), k.count) << k.search << ": " << where;
        testing::internal::GetCapturedStderr();
        // The condition can be freed here because the cache is not asked for anything more before
        // the next pass sets a new one.
        free(where);
    }
    // All rows are still there after the loop, so the DELETE typed into one of the searches never
    // ran.
    EXPECT_EQ(sqlite_count_for_query(db_, "notes", nullptr, 0), 1001);
}

TEST_F(QueryCache, MetadataCopiesAndPositions) {
    CachedQueryPtr c(sqlite_cached_query_new(db_, "rowid, key, n", "notes", "WHERE n >= 500",
                                             "ORDER BY n DESC"));
    int32_t count = 0;
    char** names = sqlite_cached_query_column_names(c.get(), &count);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(names[0], "rowid");
    EXPECT_STREQ(names[2], "n");
    for (int i = 0; i < count; ++i)
        free(names[i]);
    // The caller owns both the strings and the array that holds them, so the strings go first and
    // then the array. The types and declared types below are read in place and not freed.
    free(names);
    EXPECT_EQ(sqlite_cached_query_column_types(c.get())[0],
              SQLITE_KIND_INTEGER | SQLITE_KIND_FIXED);
    EXPECT_STREQ(sqlite_cached_query_column_decltypes(c.get())[1], "TEXT");

    EXPECT_EQ(sqlite_cached_query_row_number(c.get(), 1000), 0); // n = 999 comes first
    // Rowid 501 has n = 500. In descending order from 999 it follows 499 other rows, so its
    // zero-based position is 499.
    EXPECT_EQ(sqlite_cached_query_row_number(c.get(), 501), 499);
    EXPECT_EQ(sqlite_cached_query_row_number(c.get(), 1), -1); // excluded by the WHERE
    // The condition passed here is used in place of the cache's own, which would exclude this row.
    // Rowid 1 has n = 0 and comes last among n = 9 down to 0, at position 9.
    EXPECT_EQ(sqlite_cached_query_child_rank(c.get(), 1, "WHERE n < 10"), 9);

    // Lookup by key ignores the cache's condition: rowid 7 has n = 6 and is found although the
    // cache shows only n >= 500. The result is a separate copy, so its cell data and then the
    // array are freed by the caller.
    sqlite_cell* pk = sqlite_cached_retrieve_pk(c.get(), 7);
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk[0].value.integer, 7);
    EXPECT_STREQ(pk[1].value.text, "k6");
    sqlite_value_array_data_free(pk, 3);
    free(pk);
    EXPECT_EQ(sqlite_cached_retrieve_pk(c.get(), 5000), nullptr);
    EXPECT_EQ(c->window_rows, 0); // the page was not touched
}

TEST_F(QueryCache, SetFromReadsTheNewTable) {
    exec_sql(db_, "CREATE TABLE other (a, b, c); INSERT INTO other VALUES (1, 2, 3);");
    // Selecting "*" makes the number of columns depend on the table, so a cache that kept its old
    // metadata after the switch would still report 2.
    CachedQueryPtr c(sqlite_cached_query_new(db_, "*", "notes", nullptr, nullptr));
    EXPECT_EQ(sqlite_cached_query_column_count(c.get()), 2);
    sqlite_cached_query_set_from(c.get(), "other");
    EXPECT_EQ(c->column_count, 3);
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 1);
    EXPECT_EQ(n_of_row(c.get(), 0, 2), 3);
}

TEST_F(QueryCache, AsynchronousResetIsSeenByTheNextRead) {
    CachedQueryPtr c = make(); // not in a hook chain: changes go unnoticed
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 1000);
    EXPECT_EQ(n_of_row(c.get(), 0), 0);
    exec_sql(db_, "DELETE FROM notes WHERE n < 10;");
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 1000);
    EXPECT_EQ(n_of_row(c.get(), 0), 0);
    // The reset is asynchronous, but the next read may not return old data even if the worker has
    // not run yet. With ten rows gone the count is 990 and the first row has n = 10.
    sqlite_cached_query_reset(c.get(), 1);
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 990);
    EXPECT_EQ(n_of_row(c.get(), 0), 10);
}

TEST(QueryCacheOutline, TemplatesAndParents) {
    CStringPtr both_absent(combined_where_parent(nullptr, nullptr));
    EXPECT_EQ(both_absent, nullptr);
    CStringPtr parent_only(combined_where_parent(nullptr, "parent = 7"));
    EXPECT_STREQ(parent_only.get(), "WHERE parent = 7");
    // Without a parent, the placeholder in a template becomes the test for top-level rows, so the
    // result is still complete SQL.
    CStringPtr top(combined_where_parent("(SELECT * FROM t WHERE %s)", nullptr));
    EXPECT_STREQ(top.get(), "(SELECT * FROM t WHERE parent is NULL)");
    // A "%s" typed in a search word sits inside a literal and is left alone.
    CStringPtr quoted(insert_parent_in_where("parent = 7", "(x LIKE '%50%s%' AND \"a%s\" AND %s)"));
    EXPECT_STREQ(quoted.get(), "(x LIKE '%50%s%' AND \"a%s\" AND parent = 7)");
    // The doubled apostrophe stands for a quote inside the literal and does not end it, so the
    // first placeholder is still text and only the second is replaced.
    CStringPtr doubled(insert_parent_in_where("p", "('it''s %s' AND %s)"));
    EXPECT_STREQ(doubled.get(), "('it''s %s' AND p)");
}

class OutlineCache : public testing::Test {
  protected:
    // The rows place matches at several depths, under expanded and collapsed parents, so a search
    // can be checked for which branches it enters.
    void SetUp() override {
        db_ = open_memory_db();
        // 1 intro (expanded) > 2 intro detail > 6 intro deep; 1 > 3 other;
        // 4 outro (collapsed) > 5 intro late
        exec_sql(db_, "CREATE TABLE toc (rowid INTEGER PRIMARY KEY, key TEXT, parent INTEGER, "
                      "expanded INTEGER);"
                      "INSERT INTO toc VALUES (1, 'intro', NULL, 1), (2, 'intro detail', 1, 1), "
                      "(3, 'other', 1, 0), (4, 'outro', NULL, 0), (5, 'intro late', 4, 0), "
                      "(6, 'intro deep', 2, 0);");
    }
    void TearDown() override { sqlite3_close(db_); }
    sqlite3* db_ = nullptr;
};

TEST_F(OutlineCache, RecursiveSearchAndChildren) {
    // Before any search, the condition selects the rows without a parent, 1 and 4, hence the count
    // of 2.
    CachedQueryPtr c(sqlite_cached_query_new(db_, "rowid, key", "toc", "WHERE parent is NULL",
                                             "ORDER BY rowid"));
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 2);
    char* sub =
        query_to_recursive_where(c.get(), "intro", 5, "toc", "parent", "rowid", "expanded", false);
    sqlite_cached_query_set_where(c.get(), sub, 1);
    free(sub);
    EXPECT_EQ(c->outline, 1);
    // Top level: intro, then its matching descendants under expanded rows.
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 3);
    EXPECT_EQ(n_of_row(c.get(), 0, 0), 1);
    // Row 3 is missing because its key does not match, and row 5 because its parent, row 4, is
    // collapsed. That leaves 1, 2 and 6.
    EXPECT_EQ(n_of_row(c.get(), 1, 0), 2);
    EXPECT_EQ(n_of_row(c.get(), 2, 0), 6);
    char* q = sqlite_cached_query_query(c.get());
    EXPECT_NE(strstr(q, "AND parent is NULL\n"), nullptr);
    sqlite3_free(q);
    EXPECT_EQ(sqlite_cached_query_row_number(c.get(), 6), 2);

    // Children of the collapsed "outro": its matching child is the seed itself.
    EXPECT_EQ(sqlite_cached_children_count(c.get(), "parent = 4"), 1);
    // The returned row is a copy owned by the caller, so its two cells and the array are freed
    // below.
    sqlite_cell* child = sqlite_cached_children_retrieval_copy(c.get(), 0, "parent = 4");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child[0].value.integer, 5);
    sqlite_value_array_data_free(child, 2);
    free(child);
    // Children of "intro": the recursion finds the grandchild too; retrieval keeps the
    // direct children only.
    EXPECT_EQ(sqlite_cached_children_count(c.get(), "parent = 1"), 2);
    // The children call leaves its parent set in the cache, so an ordinary read now starts at row
    // 2, the first child of row 1. Setting the parent back to null restores the top level with its
    // 3 rows.
    EXPECT_EQ(n_of_row(c.get(), 0, 0), 2);
    sqlite_cached_query_set_parent(c.get(), nullptr);
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 3);
}

// Records the order in which owners are called back.
struct Recorder {
    std::vector<char> calls;
};
// Passed to the callback as its data pointer. It has to outlive the registration, so the tests
// declare owners before the caches that refer to them.
struct Owner {
    Recorder* recorder;
    char name;
};
// The signature matches what the cache calls back, so the owner arrives as an untyped pointer and
// is cast back here.
void record(void* data) {
    auto* owner = static_cast<Owner*>(data);
    owner->recorder->calls.push_back(owner->name);
}

TEST_F(QueryCache, HookChainCallsNewestFirstAndOncePerChange) {
    Recorder rec;
    Owner a_owner{&rec, 'A'}, b_owner{&rec, 'B'};
    CachedQueryPtr a = make(), b = make("WHERE n < 10");
    // A is registered first and B second. The newest registration becomes the head of the chain,
    // so B is expected to be called before A.
    sqlite_cached_query_set_callback(a.get(), record, &a_owner);
    sqlite_cached_query_set_callback(b.get(), record, &b_owner);
    // Both caches are read once before the change, because an owner that has been called is not
    // called again until it reads.
    EXPECT_EQ(n_of_row(a.get(), 0), 0);
    EXPECT_EQ(n_of_row(b.get(), 0), 0);

    exec_sql(db_, "UPDATE notes SET n = -1 WHERE rowid = 1;");
    EXPECT_EQ(rec.calls, (std::vector<char>{'B', 'A'}));
    // The change is seen at once, whether or not the worker has dropped the page yet.
    EXPECT_EQ(n_of_row(a.get(), 0), -1);
    EXPECT_EQ(n_of_row(b.get(), 0), -1);

    // A thousand changed rows cost one callback per owner until the owner reads again.
    rec.calls.clear();
    exec_sql(db_, "UPDATE notes SET n = n + 1;");
    exec_sql(db_, "UPDATE notes SET n = n - 1;");
    EXPECT_EQ(rec.calls, (std::vector<char>{'B', 'A'}));
    // Reading B makes it ready for another callback while A is left unread. The DELETE that
    // follows therefore adds only one more B to the calls.
    EXPECT_EQ(sqlite_cached_query_row_count(b.get()), 10);
    exec_sql(db_, "DELETE FROM notes WHERE rowid = 1000;");
    EXPECT_EQ(rec.calls, (std::vector<char>{'B', 'A', 'B'}));
    EXPECT_EQ(sqlite_cached_query_row_count(a.get()), 999);

    rec.calls.clear();
    sqlite_cached_query_remove_callback(b.get());
    // Writing the same value back still counts as a changed row for SQLite's update hook, so A is
    // called.
    exec_sql(db_, "UPDATE notes SET n = n WHERE rowid = 2;");
    EXPECT_EQ(rec.calls, (std::vector<char>{'A'}));
    sqlite_cached_query_remove_callback(a.get());
    // SQLite returns the data pointer of the hook being replaced, so null here shows that the last
    // removal left no cache registered.
    EXPECT_EQ(sqlite3_update_hook(db_, nullptr, nullptr), nullptr); // no hook left
}

TEST_F(QueryCache, ExecWithoutCallbackSkipsOnlyItsOwnCache) {
    Recorder rec;
    Owner a_owner{&rec, 'A'}, b_owner{&rec, 'B'};
    CachedQueryPtr a = make(), b = make();
    sqlite_cached_query_set_callback(a.get(), record, &a_owner);
    sqlite_cached_query_set_callback(b.get(), record, &b_owner);
    EXPECT_EQ(n_of_row(a.get(), 0), 0);
    EXPECT_EQ(n_of_row(b.get(), 0), 0);
    // The cache that makes the change is taken out of the chain for this statement only. B is
    // still called and reloads, while A is expected to know about its own change already.
    sqlite_cached_query_exec_without_callback(a.get(), "UPDATE notes SET n = 77 WHERE rowid = 1;");
    EXPECT_EQ(rec.calls, (std::vector<char>{'B'}));
    EXPECT_EQ(n_of_row(a.get(), 0), 0); // A keeps its page with the old value
    EXPECT_EQ(n_of_row(b.get(), 0), 1); // B sees the change (77 sorts later)
    // A is head of the chain again.
    void* head = sqlite3_update_hook(db_, callback, a.get());
    EXPECT_EQ(head, a.get());
    testing::internal::CaptureStderr();
    sqlite_cached_query_exec_without_callback(a.get(), "UPDATE nowhere SET x = 1;");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no such table"), std::string::npos);
}

TEST_F(QueryCache, SetDbMovesTheCallback) {
    sqlite3* other = open_memory_db();
    fill_notes(other, 5);
    Recorder rec;
    Owner owner{&rec, 'A'};
    CachedQueryPtr c = make();
    sqlite_cached_query_set_callback(c.get(), record, &owner);
    // The registration has to move with the connection: afterwards a change in the old database
    // must not reach the owner, and one in the new database must.
    sqlite_cached_query_set_db(c.get(), other);
    EXPECT_EQ(sqlite_cached_query_row_count(c.get()), 5);
    EXPECT_EQ(c->column_count, 2);
    exec_sql(db_, "UPDATE notes SET n = 0;");
    EXPECT_TRUE(rec.calls.empty());
    exec_sql(other, "UPDATE notes SET n = 0 WHERE rowid = 1;");
    EXPECT_EQ(rec.calls, (std::vector<char>{'A'}));
    // The cache is released before its connection is closed, and doing so must remove its hook
    // from that connection.
    c.reset();
    EXPECT_EQ(sqlite3_update_hook(other, nullptr, nullptr), nullptr);
    EXPECT_EQ(sqlite3_update_hook(db_, nullptr, nullptr), nullptr);
    sqlite3_close(other);
}

TEST_F(QueryCache, FreeWithPendingInvalidations) {
    // Caches freed right after changes: their queued invalidations must find nothing.
    for (int i = 0; i < 50; ++i) {
        // A new cache is made and destroyed on each pass, while the invalidations from the update
        // and the reset may still be queued. Repeating this gives the worker many chances to run
        // at different moments around the free.
        CachedQueryPtr c = make();
        sqlite_cached_query_set_callback(
            c.get(), [](void*) {}, nullptr);
        EXPECT_EQ(n_of_row(c.get(), 0), 0);
        exec_sql(db_, "UPDATE notes SET n = n WHERE rowid = 1;");
        sqlite_cached_query_reset(c.get(), 1);
    }
    CachedQueryPtr plain = make(); // never in a chain: freeing it leaves the chain alone
    sqlite_cached_query_restore_callback(plain.get());
    plain.reset();
    EXPECT_EQ(sqlite3_update_hook(db_, nullptr, nullptr), nullptr);
    sqlite_cached_query_free(nullptr);
}

} // namespace
