// SPDX-License-Identifier: MIT
// Texts with their selections written in: « and » around a selected range, ‸ for a
// caret. Command tests read a case's text and selections from such a string and write
// the object's text and selections back the same way for comparison.
#pragma once

#include "textengine/selection.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"

#include <string>
#include <string_view>
#include <vector>

struct MarkedText {
    std::string text;
    std::vector<range> selections;
};

inline MarkedText parse_marked(std::string_view marked) {
    static constexpr std::string_view kOpen = "«", kClose = "»", kCaret = "‸";
    MarkedText out;
    uint64_t open = 0;
    for (size_t i = 0; i < marked.size();) {
        std::string_view rest = marked.substr(i);
        if (rest.starts_with(kOpen)) {
            open = out.text.size();
            i += kOpen.size();
        } else if (rest.starts_with(kClose)) {
            out.selections.push_back({open, out.text.size() - open});
            i += kClose.size();
        } else if (rest.starts_with(kCaret)) {
            out.selections.push_back({out.text.size(), 0});
            i += kCaret.size();
        } else {
            out.text += marked[i++];
        }
    }
    return out;
}

inline std::string render_marked(std::string_view text, std::vector<range> selections) {
    std::string out;
    for (size_t i = 0; i <= text.size(); ++i) {
        for (const range& r : selections) {
            if (range_is_not_found(r)) continue;
            if (r.length == 0 && r.location == i) out += "‸";
            if (r.length > 0 && range_max(r) == i) out += "»";
        }
        for (const range& r : selections)
            if (!range_is_not_found(r) && r.length > 0 && r.location == i) out += "«";
        if (i < text.size()) out += text[i];
    }
    return out;
}

// The object's text with its selections: every selected range when there are several,
// else the selection a single edit left.
inline std::string marked_state(_Glyphwork* gw) {
    std::vector<range> selections;
    if (gw->selections->count > 1)
        selections.assign(gw->selections->items, gw->selections->items + gw->selections->count);
    else
        selections.push_back(gw->selection);
    return render_marked(gw_text(gw), selections);
}

inline GwPtr make_marked_gw(std::string_view marked, uint64_t options) {
    MarkedText m = parse_marked(marked);
    GwPtr gw = make_gw(m.text, options);
    gw_set_selections(gw.get(), m.selections.data(), m.selections.size());
    if (!m.selections.empty()) gw->selection = m.selections.front();
    return gw;
}
