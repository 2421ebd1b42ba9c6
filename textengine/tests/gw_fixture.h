// SPDX-License-Identifier: MIT
// Helpers shared by the text object tests.
#pragma once

#include "textengine/glyphwork.h"

#include <memory>
#include <string>

// Lets a test own a text object through a smart pointer that frees it at the end of its scope,
// build one from a string, copy its text out and compare ranges.
struct GwDeleter {
    void operator()(_Glyphwork* gw) const { gw_free(gw, true); }
};
using GwPtr = std::unique_ptr<_Glyphwork, GwDeleter>;

inline GwPtr make_gw(const std::string& text, uint64_t options) {
    return GwPtr(gw_new(text.data(), text.size(), options));
}

inline std::string gw_text(const _Glyphwork* gw) {
    return std::string(d_string_view(gw_dstring(gw)));
}

inline bool same_range(range a, range b) {
    return ranges_equal(a, b);
}
