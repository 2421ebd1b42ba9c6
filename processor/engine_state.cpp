// SPDX-License-Identifier: MIT
#include "processor/engine_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

parser_record_pool::~parser_record_pool() {
    while (count)
        free(kept[--count]);
}

bool line_stretches::covers(size_t start, size_t len) const {
    // The last stretch that starts at or before `start`.
    auto after = std::upper_bound(stretches_.begin(), stretches_.end(), start,
                                  [](size_t at, const stretch& s) { return at < s.start; });
    if (after == stretches_.begin()) return false;
    const stretch& s = *(after - 1);
    return start <= s.end && len <= s.end - start;
}

void* parser_record_pool::take(size_t record_size) {
    // Records are all one size; the first one asked for tells which.
    if (!size) size = record_size;
    if (count && size == record_size) return kept[--count];
    return malloc(record_size);
}

void parser_record_pool::give(void* record) {
    if (record && count < kKept) {
        kept[count++] = record;
        return;
    }
    free(record);
}

void orv_engine_state::report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(message.data(), message.size() + 1, format, again);
    va_end(again);
    if (errors.report)
        errors.report(errors.context, message.c_str());
    else
        fputs(message.c_str(), stderr);
}
