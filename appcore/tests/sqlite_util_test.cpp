// SPDX-License-Identifier: MIT
#include "appcore/sqlite_util.h"
#include "scoped_event_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// An in-memory database with table t(key TEXT, n INTEGER) of `rows` rows: key "k<i>", n = i.
class SqliteUtil : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        fill(195);
    }
    // The last fetched page is still held here. The data in the cells goes before the array that
    // points to it, and a test that fetched nothing passes null with a count of 0.
    void TearDown() override {
        sqlite_value_array_data_free(cells_, static_cast<uint64_t>(cell_count_));
        free(cells_);
        sqlite3_close(db_);
    }
    // A failed assertion in a helper returns only from the helper, so the test that called it goes
    // on after the failure is recorded.
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), 0); }
    // Dropping the table first lets a test refill it, and the single transaction avoids a commit
    // for each row.
    void fill(int rows) {
        exec("DROP TABLE IF EXISTS t; CREATE TABLE t (key TEXT, n INTEGER);");
        exec("BEGIN");
        for (int i = 0; i < rows; ++i) {
            // The string comes from SQLite's own allocator, so it is released with sqlite3_free
            // and not with free.
            char* sql = sqlite3_mprintf("INSERT INTO t VALUES ('k%d', %d);", i, i);
            exec(sql);
            sqlite3_free(sql);
        }
        exec("COMMIT");
    }
    // The count is an integer, which holds no allocated data, so the cell needs no freeing.
    int64_t table_rows() {
        sqlite_cell c = sqlite_value_from_query(db_, "SELECT count(*) FROM t");
        return c.value.integer;
    }
    // Only the data in the old cells is freed. The array itself stays in cells_ and is handed to
    // the call again, together with the members that receive the new sizes. The result is SQLite's
    // code, SQLITE_DONE when the page was read to its end.
    int fetch(const char* condition, const char* order, uint64_t limit, uint64_t offset) {
        sqlite_value_array_data_free(cells_, static_cast<uint64_t>(cell_count_));
        return sqlite_retrieve_query_limited(db_, &row_count_, &cells_, &rows_, &columns_, "key, n",
                                             "t", condition, 0, order, limit, offset, &cell_count_);
    }

    sqlite3* db_ = nullptr;
    sqlite_cell* cells_ = nullptr;
    int64_t row_count_ = 0, rows_ = 0, cell_count_ = 0;
    int32_t columns_ = 0;
};

TEST_F(SqliteUtil, CountsDropAConditionThatDoesNotPrepare) {
    EXPECT_EQ(sqlite_count_for_query(db_, "t", "WHERE n < 3", 0), 3);
    EXPECT_EQ(sqlite_count_for_query(db_, "t", nullptr, 0), 195);
    // The condition does not parse, so the count is made again without it and covers the whole
    // table.
    EXPECT_EQ(sqlite_count_for_query(db_, "t", "WHERE n <", 0), 195);
    // With the last argument set, the condition is a complete subselect that takes the place of
    // the table. It yields n from 190 to 194, which is 5 rows.
    EXPECT_EQ(sqlite_count_for_query(db_, "t", "(SELECT * FROM t WHERE n >= 190)", 1), 5);
    EXPECT_EQ(sqlite_count_for_query(db_, "t", "", 1), 195);
    EXPECT_EQ(sqlite_count_for_query(nullptr, "t", nullptr, 0), -1);
    testing::internal::CaptureStderr();
    // Dropping the condition cannot help when the table itself is missing, so the result is -1 and
    // the error is printed. A count of 0 would look like an empty table.
    EXPECT_EQ(sqlite_count_for_query(db_, "missing", nullptr, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("SQLITE error: no such table: missing"),
              std::string::npos);
    // The two placeholders take the two conditions in order. Together they leave n from 101 to
    // 109, which is 9 rows.
    EXPECT_EQ(sqlite_count_for_manual_query(db_, "SELECT count(*) FROM t %s %s", "WHERE n > 100",
                                            "AND n < 110"),
              9);
    EXPECT_EQ(sqlite_count_for_manual_query(db_, "SELECT count(*) FROM t %s %s", "WHERE ((", ""),
              195);
}

TEST_F(SqliteUtil, ADroppedConditionIsReported) {
    // Showing every row instead of a failed search is never silent: each function that
    // drops a condition reports SQLite's error once, on standard error and in the log.
    ScopedEventLog log;
    // Each case pairs a call with the number of rows it must yield once the bad condition is gone:
    // 195 for the counts, and the limit of 10 for the pages.
    struct Case {
        const char* name;
        std::function<int64_t()> run; // rows the call counted or fetched
        int64_t rows;
    } cases[] = {
        {"count", [&] { return sqlite_count_for_query(db_, "t", "WHERE n <", 0); }, 195},
        {"outline count",
         [&] { return sqlite_count_for_query(db_, "t", "(SELECT * FROM t WHERE)", 1); }, 195},
        {"manual count",
         [&] {
             return sqlite_count_for_manual_query(db_, "SELECT count(*) FROM t %s %s", "WHERE ((",
                                                  "");
         },
         195},
        {"page",
         [&] {
             fetch("WHERE n <", "", 10, 0);
             return rows_;
         },
         10},
        {"manual page",
         [&] {
             // The data of the previous page is released first, as in fetch, because the call
             // below fills the same array again.
             sqlite_value_array_data_free(cells_, static_cast<uint64_t>(cell_count_));
             sqlite_retrieve_manual_query(db_, &row_count_, &cells_, &rows_, &columns_,
                                          "SELECT key, n FROM t %s %s", "WHERE ((", nullptr, "", 10,
                                          0, &cell_count_);
             return rows_;
         },
         10},
    };
    for (const Case& c : cases) {
        // The log keeps the errors of earlier cases, so each case is measured against the number
        // just before it. The page case both counts and fetches with the same bad condition but
        // must still add exactly one entry.
        int64_t before = ScopedEventLog::sqlite_error_count();
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(), c.rows) << c.name;
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("SQLITE error: "), std::string::npos) << c.name;
        EXPECT_EQ(ScopedEventLog::sqlite_error_count(), before + 1) << c.name;
    }
    EXPECT_NE(ScopedEventLog::latest_sqlite_error(), "");
    // A condition that prepares reports nothing.
    int64_t before = ScopedEventLog::sqlite_error_count();
    EXPECT_EQ(fetch("WHERE n < 3", "", 10, 0), SQLITE_DONE);
    EXPECT_EQ(sqlite_count_for_query(db_, "t", "WHERE n < 3", 0), 3);
    EXPECT_EQ(ScopedEventLog::sqlite_error_count(), before);
}

TEST_F(SqliteUtil, QueriesRunOnlyAsOneReadOnlyStatement) {
    // A second statement or a write never runs: the condition is dropped instead.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sqlite_count_for_query(db_, "t", "WHERE 1; DELETE FROM t", 0), 195);
    // The limit of 200 is above the table's 195 rows, so a complete page shows both that the
    // condition was dropped and that nothing was deleted.
    EXPECT_EQ(fetch("WHERE 1; DELETE FROM t;", "", 200, 0), SQLITE_DONE);
    EXPECT_EQ(rows_, 195);
    // With RETURNING, a DELETE produces rows just as a SELECT does. It has to be refused because
    // it writes, and not because it gives no result.
    sqlite_cell c = sqlite_value_from_query(db_, "DELETE FROM t RETURNING n");
    EXPECT_EQ(c.type, SQLITE_NULL);
    // A row position has no fallback to the whole table here: a condition that is refused gives
    // -1, the same answer as for a row that is not found.
    EXPECT_EQ(sqlite_row_number_for_rowid(db_, 1, "t", "WHERE 1; DROP TABLE t", ""), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(table_rows(), 195);
    // A trailing comment is not a second statement.
    EXPECT_EQ(sqlite_count_for_query(db_, "t", "WHERE n < 2 /* note */", 0), 2);
}

TEST_F(SqliteUtil, PageStaysWithinItsAllocationWhenRawSqlHidesTheLimit) {
    // The comment swallows LIMIT and OFFSET; the fetch still stops at the limit.
    EXPECT_EQ(fetch("WHERE n >= 0 --", "", 10, 0), SQLITE_DONE);
    EXPECT_EQ(row_count_, 195);
    // The array is sized for the limit, 10 rows of 2 columns, although the query could deliver 195
    // rows. Reading on past the limit would write beyond the 20 cells.
    EXPECT_EQ(cell_count_, 20);
    EXPECT_EQ(rows_, 10);
}

TEST_F(SqliteUtil, PagesAreSizedByTheCount) {
    EXPECT_EQ(fetch(nullptr, "ORDER BY n", 200, 190), SQLITE_DONE);
    EXPECT_EQ(row_count_, 195);
    EXPECT_EQ(columns_, 2);
    // The size follows the smaller of the limit and the count, 195 rows instead of 200, and does
    // not subtract the offset. Only 195 - 190 = 5 rows are actually filled.
    EXPECT_EQ(cell_count_, 195 * 2);
    EXPECT_EQ(rows_, 5);
    EXPECT_STREQ(cells_[0].value.text, "k190");
    // Cells are stored row by row, so the cell of a column is at row * 2 + column. Index 1 is
    // therefore n of the first row.
    EXPECT_EQ(cells_[1].value.integer, 190);

    EXPECT_EQ(fetch("WHERE n >= 10", "ORDER BY n DESC", 3, 1), SQLITE_DONE);
    EXPECT_EQ(row_count_, 185);
    EXPECT_EQ(rows_, 3);
    // In descending order the rows start at 194, and the offset skips that one. The page holds
    // 193, 192 and 191, and index 5 is n of its third row.
    EXPECT_EQ(cells_[1].value.integer, 193);
    EXPECT_EQ(cells_[5].value.integer, 191);

    // An offset past the end is no error: the page is simply empty.
    EXPECT_EQ(fetch(nullptr, "", 200, 500), SQLITE_DONE);
    EXPECT_EQ(rows_, 0);

    // A condition with a syntax error falls back to the whole table.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fetch("WHERE n >", "", 200, 0), SQLITE_DONE);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(row_count_, 195);
    EXPECT_EQ(rows_, 195);
}

TEST_F(SqliteUtil, MissingOutputsAndManualPages) {
    int64_t a = 0, b = 0;
    int32_t c = 0;
    // The place for the cells is missing, so the call is refused with 1 and there is no page to
    // release.
    EXPECT_EQ(sqlite_retrieve_query_limited(db_, &a, nullptr, &b, &c, "key", "t", nullptr, 0,
                                            nullptr, 1, 0, &a),
              1);
    // This value could not come from a count, so finding it unchanged below proves that the manual
    // query leaves the total alone.
    row_count_ = -7;
    EXPECT_EQ(sqlite_retrieve_manual_query(db_, &row_count_, &cells_, &rows_, &columns_,
                                           "SELECT key, n FROM t %s %s", "WHERE n % 2 = 0", nullptr,
                                           "ORDER BY n", 4, 2, &cell_count_),
              SQLITE_DONE);
    EXPECT_EQ(row_count_, -7); // not written
    EXPECT_EQ(rows_, 4);
    EXPECT_EQ(cells_[1].value.integer, 4);
    // The even values start 0, 2, 4, and the offset of 2 skips the first two. The page is 4, 6, 8,
    // 10, and index 7 is n of the fourth row.
    EXPECT_EQ(cells_[7].value.integer, 10);
    testing::internal::CaptureStderr();
    sqlite_value_array_data_free(cells_, static_cast<uint64_t>(cell_count_));
    // The second statement is part of the query itself, so dropping the condition would not remove
    // it. The call fails with SQLITE_AUTH where a bad condition alone would be dropped.
    EXPECT_EQ(sqlite_retrieve_manual_query(db_, &row_count_, &cells_, &rows_, &columns_,
                                           "SELECT key, n FROM t %s %s; SELECT 1", "WHERE n = 1",
                                           nullptr, "", 4, 0, &cell_count_),
              SQLITE_AUTH);
    testing::internal::GetCapturedStderr();
}

TEST_F(SqliteUtil, CellsKeepTypeSizeAndOwnedCopies) {
    // The column has no declared type, so SQLite stores every value with the type it was written
    // with, and one column covers all five cell types.
    exec("CREATE TABLE v (x); INSERT INTO v VALUES (42), (1.5), ('abc'), (x''), (x'00ff'), "
         "(NULL);");
    sqlite_value_array_data_free(cells_, static_cast<uint64_t>(cell_count_));
    ASSERT_EQ(sqlite_retrieve_query(db_, &row_count_, &cells_, &rows_, &columns_, "x", "v", nullptr,
                                    0, "ORDER BY rowid", &cell_count_),
              SQLITE_DONE);
    ASSERT_EQ(rows_, 6);
    EXPECT_EQ(cells_[0].type, SQLITE_INTEGER);
    EXPECT_EQ(cells_[0].value.integer, 42);
    EXPECT_EQ(cells_[1].type, SQLITE_FLOAT);
    EXPECT_EQ(cells_[1].value.real, 1.5);
    EXPECT_EQ(cells_[2].type, SQLITE_TEXT);
    // The size is the length in bytes without the terminating zero, while the text itself is still
    // terminated.
    EXPECT_EQ(cells_[2].size, 3);
    EXPECT_STREQ(cells_[2].value.text, "abc");
    EXPECT_EQ(cells_[3].type, SQLITE_BLOB);
    // An empty blob keeps its type and has size 0, so it can be told apart from NULL.
    EXPECT_EQ(cells_[3].size, 0);
    EXPECT_EQ(cells_[4].type, SQLITE_BLOB);
    EXPECT_EQ(cells_[4].size, 2);
    EXPECT_EQ(cells_[4].value.blob[1], 0xff);
    EXPECT_EQ(cells_[5].type, SQLITE_NULL);

    sqlite_cell* copy = sqlite_value_array_duplicate(cells_, 6);
    ASSERT_NE(copy, nullptr);
    // Different pointers with equal contents show a deep copy. Freeing the copy below must leave
    // the original cells usable, since TearDown frees those as well.
    EXPECT_NE(copy[2].value.text, cells_[2].value.text);
    EXPECT_STREQ(copy[2].value.text, "abc");
    EXPECT_NE(copy[4].value.blob, cells_[4].value.blob);
    EXPECT_EQ(memcmp(copy[4].value.blob, cells_[4].value.blob, 2), 0);
    sqlite_value_array_data_free(copy, 6);
    free(copy);
    EXPECT_EQ(sqlite_value_array_duplicate(cells_, 0), nullptr);
    // Multiplying this count by the size of a cell would overflow, so the request has to fail
    // instead of allocating a small array.
    EXPECT_EQ(sqlite_value_array_duplicate(cells_, UINT64_MAX), nullptr);
    EXPECT_EQ(sqlite_value_array_duplicate(nullptr, 3), nullptr);

    // Two rows match, 42 and then 'abc'. The call returns the last row, so the integer is passed
    // over and the text is the result.
    sqlite_cell last = sqlite_value_from_query(db_, "SELECT x FROM v WHERE typeof(x) = 'text' "
                                                    "OR x = 42 ORDER BY rowid");
    EXPECT_EQ(last.type, SQLITE_TEXT);
    EXPECT_STREQ(last.value.text, "abc");
    // Text in a returned cell belongs to the caller and is freed with its type, which tells which
    // member of the value is in use.
    sqlite_value_data_free(last.type, last.value);
    EXPECT_EQ(sqlite_value_from_query(db_, "SELECT x FROM v WHERE 0").type, SQLITE_NULL);
    EXPECT_EQ(sqlite_value_from_query(db_, "SELECT nonsense(").type, SQLITE_NULL);
    EXPECT_EQ(sqlite_value_from_query(db_, nullptr).type, SQLITE_NULL);
}

TEST(SqliteColumnKind, FromDeclaredTypes) {
    // More specific words win over the INT they come with: "BOOLEAN INT" is 10 and not 1, and a
    // datetime is 12 although it also contains "date". FIXED adds 128, so 1 becomes 129 and 12
    // becomes 140. A column named rowid gets the same addition, but only if it has a declared
    // type; without one the kind is 2 whatever the name.
    struct {
        const char* declared;
        const char* name;
        sqlite_column_kind kind;
    } cases[] = {
        {"INTEGER", "n", 1},
        {"BOOLEAN INT", "b", 10},
        {"int datetime", "d", 12},
        {"DATE INT", "d", 11},
        {"TIMEINT", "d", 13},
        {"VARCHAR(20)", "s", 3},
        {"CLOB", "s", 3},
        {"MEDIUMTEXT", "s", 3},
        {"LONGTEXT", "s", 14},
        {"text", "context", 3},
        {"BLOB", "b", 4},
        {"REAL", "r", 2},
        {"NUMERIC", "r", 2},
        {nullptr, "expr", 2},
        {"INTEGER FIXED", "n", 129},
        {"DATETIMEINTFIXED", "timestamp", 140},
        {"INTEGER", "rowid", 129},
        {nullptr, "rowid", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sqlite_column_kind_for(c.declared, c.name), c.kind)
            << (c.declared ? c.declared : "(none)") << " " << c.name;
    }
}

TEST_F(SqliteUtil, ColumnMetadata) {
    exec("CREATE TABLE event (`priority` INTEGER NOT NULL, `timestamp` DATETIMEINTFIXED, "
         "`context` text);");
    int32_t count = -1;
    char** names = nullptr;
    sqlite_column_kind* kinds = nullptr;
    char** declared = nullptr;
    char** origins = nullptr;
    char** tables = nullptr;
    // The query mixes the cases that differ: the rowid, a renamed column, a plain column and an
    // expression. The alias appears as the name, while the origin still gives the real column. The
    // expression has no declared type and no table.
    ASSERT_EQ(sqlite_columns_for_query(db_,
                                       "SELECT rowid, timestamp AS ts, context, 1 + 1 FROM event",
                                       &count, &names, &kinds, &declared, &origins, &tables),
              SQLITE_OK);
    ASSERT_EQ(count, 4);
    const char* expected_names[] = {"rowid", "ts", "context", "1 + 1"};
    sqlite_column_kind expected_kinds[] = {129, 140, 3, 2};
    const char* expected_declared[] = {"INTEGER", "DATETIMEINTFIXED", "text", nullptr};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(names[i], expected_names[i]);
        EXPECT_EQ(kinds[i], expected_kinds[i]);
        // The comparison ignores case and accepts null on both sides, which the expression in the
        // last column needs.
        EXPECT_STRCASEEQ(declared[i], expected_declared[i]);
    }
    EXPECT_STREQ(origins[1], "timestamp");
    EXPECT_STREQ(tables[1], "event");
    EXPECT_EQ(tables[3], nullptr);
    // The strings are freed before the arrays are passed in again below, because the next
    // successful call stores new pointers over them. Entries that are null need no check, since
    // free ignores null.
    for (int i = 0; i < count; ++i) {
        free(names[i]);
        free(declared[i]);
        free(origins[i]);
        free(tables[i]);
    }
    // A statement that does not prepare leaves the outputs as they were.
    EXPECT_NE(sqlite_columns_for_query(db_, "SELECT nothing FROM nowhere", &count, &names, &kinds,
                                       &declared, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(count, 4);
    // The origin and table outputs are optional, so null is passed for them, and those two arrays
    // keep their size from the first call.
    ASSERT_EQ(
        sqlite_columns_for_table(db_, "t", &count, &names, &kinds, &declared, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(names[1], "n");
    for (int i = 0; i < count; ++i) {
        free(names[i]);
        free(declared[i]);
    }
    // The arrays served both calls and are freed once, at the end. Their strings have been
    // released already.
    free(names);
    free(kinds);
    free(declared);
    free(origins);
    free(tables);
    EXPECT_EQ(sqlite_columns_for_query(nullptr, "SELECT 1", &count, &names, &kinds, &declared,
                                       nullptr, nullptr),
              1);
}

TEST_F(SqliteUtil, RowPositions) {
    // Positions count from 0, and rowid is n + 1 because the rows were inserted in the order of n.
    EXPECT_EQ(sqlite_row_number_for_rowid(db_, 1, "t", nullptr, "ORDER BY n"), 0);
    EXPECT_EQ(sqlite_row_number_for_rowid(db_, 1, "t", nullptr, "ORDER BY n DESC"), 194);
    // Rowid 51 has n = 50. The rows with n from 40 to 49 come before it, so its position is 10.
    EXPECT_EQ(sqlite_row_number_for_rowid(db_, 51, "t", "WHERE n >= 40", "ORDER BY n"), 10);
    // The row exists but its n of 0 fails the condition. This gives -1, as does a rowid that is
    // not in the table at all.
    EXPECT_EQ(sqlite_row_number_for_rowid(db_, 1, "t", "WHERE n >= 40", "ORDER BY n"), -1);
    EXPECT_EQ(sqlite_row_number_for_rowid(db_, 9999, "t", nullptr, "ORDER BY n"), -1);
    EXPECT_EQ(sqlite_row_number_for_rowid_manual_query(db_, 51, "SELECT rowid, n FROM t %s %s",
                                                       "WHERE n >= 40", "AND n < 60", "ORDER BY n"),
              10);
    EXPECT_EQ(sqlite_row_number_for_rowid(nullptr, 1, "t", nullptr, nullptr), -1);
}

TEST_F(SqliteUtil, ValidateAndCopyWholeDatabases) {
    EXPECT_TRUE(sqlite_validate_db(db_));
    EXPECT_FALSE(sqlite_validate_db(nullptr));
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // folder.
    fs::path dir = fs::temp_directory_path() / ("zephnote-sqlite-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string file = (dir / "index.db").string();
    // The last argument gives the direction: 1 writes the connection's content to the file, and 0
    // reads the file into the connection.
    EXPECT_EQ(loadOrSaveDb(db_, file.c_str(), 1), SQLITE_OK);

    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &copy), SQLITE_OK);
    EXPECT_EQ(loadOrSaveDb(copy, file.c_str(), 0), SQLITE_OK);
    EXPECT_EQ(sqlite_count_for_query(copy, "t", "WHERE key = 'k7'", 0), 1);
    EXPECT_EQ(sqlite_count_for_query(copy, "t", nullptr, 0), 195);
    sqlite3_close(copy);

    std::string nowhere = (dir / "missing" / "index.db").string();
    // Saving creates the file but not the folder it belongs in, so a missing folder is reported as
    // SQLITE_CANTOPEN.
    EXPECT_EQ(loadOrSaveDb(db_, nowhere.c_str(), 1), SQLITE_CANTOPEN);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::remove_all(dir);
}

TEST_F(SqliteUtil, LoadingFromAMissingOrBrokenFileLeavesTheConnectionAlone) {
    fs::path dir = fs::temp_directory_path() / ("zephnote-sqlite-load-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path missing = dir / "ZephnoteIndex1";
    // SQLite creates a missing file when it is opened in the default way, and loading that empty
    // database would replace the table in memory. The load must fail instead and leave all 195
    // rows.
    EXPECT_NE(loadOrSaveDb(db_, missing.c_str(), 0), SQLITE_OK);
    EXPECT_FALSE(fs::exists(missing)) << "loading must not create the file";
    EXPECT_EQ(table_rows(), 195);

    fs::path broken = dir / "broken";
    {
        std::FILE* f = std::fopen(broken.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // These bytes do not begin with the header of an SQLite database. The file exists and can
        // be opened, so the failure comes from reading its content.
        std::string junk(8192, 'x');
        std::fwrite(junk.data(), 1, junk.size(), f);
        // Closing the file writes out what is still buffered, so the load below sees all 8192
        // bytes.
        std::fclose(f);
    }
    EXPECT_NE(loadOrSaveDb(db_, broken.c_str(), 0), SQLITE_OK);
    EXPECT_EQ(table_rows(), 195);
    // The rejected file keeps its size, so the failed load did not turn it into a new database.
    EXPECT_EQ(fs::file_size(broken), 8192u);
    fs::remove_all(dir);
}

} // namespace
