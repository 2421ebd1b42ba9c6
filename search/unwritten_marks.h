// SPDX-License-Identifier: MIT
// Matches a search has found and not yet written to BINDEX.match, and the SQL function
// zephnote_mark(rowid, match) through which the notes list reads them.
//
// A short query changes the match of most rows (at 100,000 notes "s" to "st" changes
// 65,000), and rewriting those records in SQLite was about 90% of the keystroke, some
// 3,000 instructions a row whatever the statement looks like. The list reads each row's
// match through the function instead, which answers the value kept here or, where none
// is kept, the column it is handed: the column needs writing only when someone reads it
// (index_store.h says when).
//
// One writer (the index store, under its own mutex) changes the values; the function
// reads them on whatever thread runs the list's query, under SQLite's connection mutex,
// and the store takes that mutex while holding its own. So the values have a lock of
// their own that is held only to read or change them, and nothing is taken under it.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zephnote::search {

inline constexpr char kMarkFunction[] = "zephnote_mark";

class UnwrittenMarks {
  public:
    // The values as the one-pass write takes them (new_marks.h): the byte of rowid r, at
    // r - first, is '0' + its value, or 'x' where the column holds it.
    struct Values {
        int64_t first = 0;
        std::string digits;
    };

    // zephnote_mark(rowid, match) on `db`: the value kept for rowid, else `match`. Direct
    // only, so no view or trigger of a loaded file can call it. The marks must outlive the
    // connection. SQLite's result.
    int register_function(sqlite3* db) const;

    // The writer's side; none of these may run at once (the store's mutex).
    bool empty() const { return values_.digits.empty(); }
    std::optional<int64_t> value_of(int64_t rowid) const;
    const Values& values() const { return values_; }
    // Keeps `value` for each change (rowid, value; any order) when every value is one
    // digit and the kept values, from the lowest rowid to the highest, would take at most
    // `span_limit` bytes; otherwise keeps nothing and answers false.
    template <class Change> bool keep(const std::vector<Change>& changes, uint64_t span_limit);
    // The column holds the row's value now (it was written, or the row is gone).
    void forget(int64_t rowid);
    void replace(Values values);

  private:
    bool widen(int64_t low, int64_t high, uint64_t span_limit);
    static void answer(sqlite3_context* context, int, sqlite3_value** args);

    Values values_;
    mutable std::mutex lock_;
};

template <class Change>
bool UnwrittenMarks::keep(const std::vector<Change>& changes, uint64_t span_limit) {
    if (changes.empty()) return true;
    int64_t low = changes.front().rowid, high = low;
    for (const Change& c : changes) {
        if (c.match < 0 || c.match > 9) return false;
        low = std::min(low, c.rowid);
        high = std::max(high, c.rowid);
    }
    std::lock_guard hold(lock_);
    if (!widen(low, high, span_limit)) return false;
    for (const Change& c : changes)
        values_.digits[static_cast<size_t>(static_cast<uint64_t>(c.rowid) -
                                           static_cast<uint64_t>(values_.first))] =
            static_cast<char>('0' + c.match);
    return true;
}

} // namespace zephnote::search
