// SPDX-License-Identifier: MIT
// The function a store's writes read new matches through answers its own bound marks by
// rowid, and nothing else: other values, rows outside the marks, rows left as they are,
// and calls from a schema's triggers or views.
#include "search/new_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using zephnote::search::bind_new_marks;
using zephnote::search::NewMarks;
using zephnote::search::register_new_mark_function;

struct Db {
    sqlite3* db = nullptr;
    Db() {
        sqlite3_open(":memory:", &db);
        EXPECT_EQ(register_new_mark_function(db), SQLITE_OK);
    }
    ~Db() { sqlite3_close(db); }
};

// The function's answer for `rowid`, with `marks` bound: nullopt for NULL.
std::optional<int64_t> answer(sqlite3* db, const NewMarks& marks, int64_t rowid) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT zephnote_new_mark(?1, ?2);", -1, &s, nullptr),
              SQLITE_OK);
    bind_new_marks(s, 1, marks);
    sqlite3_bind_int64(s, 2, rowid);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    std::optional<int64_t> out;
    if (sqlite3_column_type(s, 0) != SQLITE_NULL) out = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return out;
}

TEST(NewMarks, EachRowReadsItsOwnDigit) {
    Db db;
    const std::string digits = "3x0x9";
    const struct {
        int64_t first, rowid;
        std::optional<int64_t> want;
    } cases[] = {
        {10, 10, 3},            // the first row
        {10, 12, 0},            // a value of 0 is a value
        {10, 14, 9},            // the last row
        {10, 11, std::nullopt}, // 'x': the row keeps its value
        {10, 9, std::nullopt},  // before the first row
        {10, 15, std::nullopt}, // past the last
        {1, -5, std::nullopt},  // a rowid below 0 does not wrap into the marks
        {INT64_MAX - 4, INT64_MAX, 9},
        {INT64_MAX - 4, INT64_MIN, std::nullopt},
    };
    for (const auto& c : cases) {
        const NewMarks marks{c.first, digits};
        EXPECT_EQ(answer(db.db, marks, c.rowid), c.want) << c.first << " " << c.rowid;
    }
}

TEST(NewMarks, NothingButBoundMarksIsRead) {
    Db db;
    for (const char* sql : {
             "SELECT zephnote_new_mark(x'33', 1);", // the digits as a plain blob
             "SELECT zephnote_new_mark('3', 1);",
             "SELECT zephnote_new_mark(NULL, 1);",
             "SELECT zephnote_new_mark(1, 1);",
         }) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << sql;
        EXPECT_EQ(sqlite3_column_type(s, 0), SQLITE_NULL) << sql;
        sqlite3_finalize(s);
    }
    // A pointer bound under another type name reads as none.
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db, "SELECT zephnote_new_mark(?1, 1);", -1, &s, nullptr),
              SQLITE_OK);
    const NewMarks marks{1, "5"};
    sqlite3_bind_pointer(s, 1, const_cast<NewMarks*>(&marks), "carray", nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(s, 0), SQLITE_NULL);
    sqlite3_finalize(s);
    // A schema loaded with an index file cannot call it from a view or trigger.
    ASSERT_EQ(
        sqlite3_exec(
            db.db,
            "CREATE TABLE t (a); CREATE VIEW v AS SELECT zephnote_new_mark(NULL, 1); "
            "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT zephnote_new_mark(NULL, 1); END;",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db.db, "SELECT * FROM v;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db.db, "INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
}

} // namespace
