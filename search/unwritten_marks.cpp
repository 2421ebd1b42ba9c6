// SPDX-License-Identifier: MIT
#include "search/unwritten_marks.h"

namespace zephnote::search {

void UnwrittenMarks::answer(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* marks = static_cast<const UnwrittenMarks*>(sqlite3_user_data(context));
    const int64_t rowid = sqlite3_value_int64(args[0]);
    {
        // Held while the digits are read, as the writer may replace or reallocate the string from
        // another thread.
        std::lock_guard hold(marks->lock_);
        const Values& v = marks->values_;
        // Unsigned: a rowid before `first` wraps past the end.
        const uint64_t at = static_cast<uint64_t>(rowid) - static_cast<uint64_t>(v.first);
        if (at < v.digits.size()) {
            const char digit = v.digits[static_cast<size_t>(at)];
            // An 'x' falls through to the column; a kept '0' is a value and answers 0.
            if (digit >= '0' && digit <= '9') {
                sqlite3_result_int(context, digit - '0');
                return;
            }
        }
    }
    sqlite3_result_value(context, args[1]);
}

int UnwrittenMarks::register_function(sqlite3* db) const {
    return sqlite3_create_function_v2(db, kMarkFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                      const_cast<UnwrittenMarks*>(this), answer, nullptr, nullptr,
                                      nullptr);
}

std::optional<int64_t> UnwrittenMarks::value_of(int64_t rowid) const {
    // No lock: the values change on the writer's side alone, and this runs there too.
    const uint64_t at = static_cast<uint64_t>(rowid) - static_cast<uint64_t>(values_.first);
    if (at >= values_.digits.size()) return std::nullopt;
    const char digit = values_.digits[static_cast<size_t>(at)];
    if (digit < '0' || digit > '9') return std::nullopt;
    return digit - '0';
}

// keep() calls this with lock_ held, and std::mutex is not recursive, so it must not be locked
// again here.
bool UnwrittenMarks::widen(int64_t low, int64_t high, uint64_t span_limit) {
    if (!values_.digits.empty()) {
        low = std::min(low, values_.first);
        high = std::max(high, static_cast<int64_t>(static_cast<uint64_t>(values_.first) +
                                                   values_.digits.size() - 1));
    }
    // One less than the bytes needed, so a span equal to the limit is already too long. Unsigned,
    // it holds even INT64_MIN to INT64_MAX, and refusing that here keeps `span + 1` from wrapping
    // to 0.
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (span >= span_limit) return false;
    if (!values_.digits.empty() && low == values_.first &&
        span + 1 == values_.digits.size())
        return true;
    std::string digits(static_cast<size_t>(span) + 1, 'x');
    // Old digits move up by the number of rowids added below: "1" with `first` 5, widened down to
    // 3, lands at offset 2 as "xx1".
    if (!values_.digits.empty())
        digits.replace(static_cast<size_t>(static_cast<uint64_t>(values_.first) - static_cast<uint64_t>(low)),
                       values_.digits.size(), values_.digits);
    values_.first = low;
    values_.digits = std::move(digits);
    return true;
}

void UnwrittenMarks::forget(int64_t rowid) {
    const uint64_t at = static_cast<uint64_t>(rowid) - static_cast<uint64_t>(values_.first);
    if (at >= values_.digits.size()) return;
    std::lock_guard hold(lock_);
    // The length and `first` stay as they are, so other rows keep their offsets.
    values_.digits[static_cast<size_t>(at)] = 'x';
}

void UnwrittenMarks::replace(Values values) {
    std::lock_guard hold(lock_);
    values_ = std::move(values);
}

} // namespace zephnote::search
