// SPDX-License-Identifier: MIT
#include "search/new_marks.h"

namespace zephnote::search {

namespace {

// The type name SQLite checks a bound pointer by; a pointer bound under another name, or
// any other value, reads as none.
constexpr char kPointerType[] = "zephnote_new_marks";

void new_mark(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* marks = static_cast<const NewMarks*>(sqlite3_value_pointer(args[0], kPointerType));
    if (!marks) return; // NULL
    const int64_t rowid = sqlite3_value_int64(args[1]);
    // Unsigned: a rowid before `first` wraps past the end.
    const uint64_t at = static_cast<uint64_t>(rowid) - static_cast<uint64_t>(marks->first);
    if (at >= marks->digits.size()) return;
    const char digit = marks->digits[static_cast<size_t>(at)];
    if (digit < '0' || digit > '9') return; // 'x': the row keeps its value
    sqlite3_result_int(context, digit - '0');
}

} // namespace

int register_new_mark_function(sqlite3* db) {
    // Direct only: no trigger or view can call it, whatever a schema it was loaded with says.
    return sqlite3_create_function_v2(db, kNewMarkFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                      nullptr, new_mark, nullptr, nullptr, nullptr);
}

int bind_new_marks(sqlite3_stmt* s, int index, const NewMarks& marks) {
    return sqlite3_bind_pointer(s, index, const_cast<NewMarks*>(&marks), kPointerType, nullptr);
}

} // namespace zephnote::search
