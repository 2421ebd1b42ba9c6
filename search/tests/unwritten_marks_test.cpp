// SPDX-License-Identifier: MIT
// Marks kept unwritten: which changes can be kept, and what zephnote_mark answers for a
// row, kept or not, whatever its rowid; no schema's view or trigger can call it.
#include "search/unwritten_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using zephnote::search::UnwrittenMarks;

// keep() is a template over the change type and uses just its rowid and match, so this plain
// struct is enough.
struct Change {
    int64_t rowid;
    int64_t match;
};

// zephnote_mark(rowid, column) on a connection that answers from `marks`.
int64_t answer(const UnwrittenMarks& marks, int64_t rowid, int64_t column) {
    // Each call opens its own in-memory database and closes it before returning, so `marks`
    // outlives the connection it is registered on, as register_function() requires.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    EXPECT_EQ(marks.register_function(db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT zephnote_mark(?1, ?2);", -1, &s, nullptr), SQLITE_OK);
    sqlite3_bind_int64(s, 1, rowid);
    sqlite3_bind_int64(s, 2, column);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int64_t out = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

TEST(UnwrittenMarks, KeptWhileOneDigitEachWithinTheSpan) {
    const struct {
        const char* name;
        std::vector<std::vector<Change>> batches; // kept one after the other
        // Counted in bytes, one for each rowid from the lowest to the highest: 1 to 10 takes 10
        // and fits a limit of 10, 1 to 11 takes 11 and does not.
        uint64_t limit;
        bool last_kept;
        // In "widened below and above", rowid 5 gives "1", then 3 stretches it to "2x1", then 8 to
        // "2x1xx3"; rowids 4, 6 and 7 were never given and stay 'x'.
        std::string digits; // what is kept in the end
        int64_t first;
    } cases[] = {
        {"one batch", {{{5, 1}, {7, 0}}}, 10, true, "1x0", 5},
        {"widened below and above", {{{5, 1}}, {{3, 2}}, {{8, 3}}}, 10, true, "2x1xx3", 3},
        {"a value written over", {{{5, 1}, {6, 1}}, {{5, 0}}}, 10, true, "01", 5},
        {"as many rowids as the limit", {{{1, 1}, {10, 1}}}, 10, true, "1xxxxxxxx1", 1},
        {"one rowid more", {{{1, 1}, {11, 1}}}, 10, false, "", 0},
        {"a later batch past the limit keeps nothing of its own", {{{1, 1}}, {{20, 1}, {2, 2}}}, 10, false, "1", 1},
        {"two digits", {{{1, 1}, {2, 10}}}, 10, false, "", 0},
        {"below zero", {{{1, -1}}}, 10, false, "", 0},
        {"rowids far apart at both ends", {{{INT64_MIN, 1}, {INT64_MAX, 1}}}, UINT64_MAX, false, "", 0},
        {"negative rowids", {{{-2, 4}, {-1, 5}}}, 10, true, "45", -2},
    };
    for (const auto& c : cases) {
        UnwrittenMarks marks;
        // The last batch's answer is the one that survives the loop; earlier batches are checked
        // through the digits they leave.
        bool kept = true;
        for (const auto& batch : c.batches)
            kept = marks.keep(batch, c.limit);
        EXPECT_EQ(kept, c.last_kept) << c.name;
        EXPECT_EQ(marks.values().digits, c.digits) << c.name;
        // With nothing kept, `first` has no meaning, so it is not compared.
        if (!c.digits.empty()) {
            EXPECT_EQ(marks.values().first, c.first) << c.name;
        }
    }
}

TEST(UnwrittenMarks, TheFunctionAnswersKeptValuesElseTheColumn) {
    UnwrittenMarks marks;
    // Kept as "3x0x9" from rowid 10: rowids 11 and 13 lie inside the string without a value.
    ASSERT_TRUE(marks.keep(std::vector<Change>{{10, 3}, {12, 0}, {14, 9}}, 100));
    const struct {
        int64_t rowid, column, want;
    } cases[] = {
        {10, 0, 3}, {12, 2, 0}, // a kept 0 is a value
        {14, 1, 9}, {11, 7, 7}, // between kept rows: the column
        {9, 5, 5},  {15, 6, 6}, // before and past them
        {INT64_MIN, 4, 4}, {INT64_MAX, 4, 4}, {-10, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(marks, c.rowid, c.column), c.want) << c.rowid;
    // Rowid 12's byte turns to 'x' and the string keeps its length, so 14 still gives 9 below.
    marks.forget(12);
    marks.forget(99); // not kept: nothing to do
    EXPECT_EQ(answer(marks, 12, 2), 2);
    EXPECT_EQ(marks.value_of(12), std::nullopt);
    EXPECT_EQ(marks.value_of(14), 9);
    // With no digits, every offset is past the end, so rowid 10 falls back to its column.
    marks.replace({});
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(answer(marks, 10, 1), 1);
}

TEST(UnwrittenMarks, NoViewOrTriggerCallsIt) {
    UnwrittenMarks marks;
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    ASSERT_EQ(marks.register_function(db), SQLITE_OK);
    // SQLite accepts these definitions; it refuses the function when a statement that reads the
    // view or fires the trigger is compiled.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t (a); CREATE VIEW v AS SELECT zephnote_mark(1, 1); "
                           "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT zephnote_mark(1, 1); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "SELECT * FROM v;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace
