// SPDX-License-Identifier: MIT
// The C-style results of the text engine are malloc'd, NUL-terminated strings that the
// caller frees.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>

// A copy of `s` the caller frees; null when out of memory.
inline char* heap_copy(std::string_view s) {
    auto* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (!out) return nullptr;
    if (!s.empty()) std::memcpy(out, s.data(), s.size()); // an empty view may have no data
    out[s.size()] = '\0';
    return out;
}
