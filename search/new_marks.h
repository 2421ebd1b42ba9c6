// SPDX-License-Identifier: MIT
// The SQL function through which the index store's one-pass write of many matches reads
// each row's new value from memory, by rowid.
//
// A short query changes the match of most rows (at 100,000 notes "s" to "st" rewrites
// 65,000), written in one UPDATE over their rowid range. Read with SQL's own functions (a
// byte cut out of a bound blob, compared, then cut again and cast), the value took about
// 900 instructions for every row of the range and as much again for every row written,
// beside the 3,000 of the rewrite itself; a call of this function takes about 70.
//
// The values reach it only as a pointer bound to the store's own statement (SQLite's
// pointer passing): called anywhere else, or with any other value, it answers NULL, so the
// function holds no state and no other SQL on the connection can make it read memory.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace zephnote::search {

inline constexpr char kNewMarkFunction[] = "zephnote_new_mark";

// New matches of the rows from `first` on: the byte of rowid r, at r - first, is '0' + its
// new value, or 'x' where the row keeps its value.
struct NewMarks {
    int64_t first;
    std::string_view digits;
};

// zephnote_new_mark(marks, rowid): the row's new value, NULL where it keeps its own (or
// where `marks` is not a NewMarks bound by bind_new_marks). SQLite's result.
int register_new_mark_function(sqlite3* db);
// Binds `marks` (kept alive by the caller until the statement is reset) as parameter
// `index`.
int bind_new_marks(sqlite3_stmt* s, int index, const NewMarks& marks);

} // namespace zephnote::search
