// SPDX-License-Identifier: MIT
#include "processor/engine_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

parser_record_pool::~parser_record_pool() {
    while (count)
        free(kept[--count]);
}

bool line_bits::bits_over(size_t start, size_t len, uint16_t* bits) const {
    // The last stretch that starts at or before `start`, then the ones after it up to
    // the end, each starting where the one before ends. The blocks of a parse ask in
    // text order, mostly about the stretch the last one ended in or the next few: those
    // are looked at first, before a search of the rest.
    const auto last_at_or_before = [this](size_t at) {
        auto from = stretches_.begin();
        if (hint_ < stretches_.size() && stretches_[hint_].start <= at) {
            from += static_cast<std::ptrdiff_t>(hint_);
            for (int near = 0; near < kNearStretches; ++near) {
                if (from + 1 == stretches_.end() || (from + 1)->start > at) return from;
                ++from;
            }
        }
        auto after = std::upper_bound(from, stretches_.end(), at,
                                      [](size_t a, const stretch& x) { return a < x.start; });
        return after == stretches_.begin() ? stretches_.end() : after - 1;
    };
    auto s = last_at_or_before(start);
    if (s == stretches_.end()) return false;
    hint_ = static_cast<size_t>(s - stretches_.begin());
    if (start > s->end || (start == s->end && len > 0)) return false;
    const size_t end = len > SIZE_MAX - start ? SIZE_MAX : start + len;
    uint16_t together = 0;
    for (;; ++s) {
        together |= s->bits;
        if (end <= s->end) break;
        if (s + 1 == stretches_.end() || (s + 1)->start != s->end) return false;
    }
    *bits = together;
    return true;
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
