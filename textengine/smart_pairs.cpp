// SPDX-License-Identifier: MIT
// Smart pairs and the smart period, placeholder jumps with Tab, and smart Tab in list
// items and table rows.
#include "processor/char.h"
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"
#include "textengine/line_scanners.h"
#include "textengine/selection.h"
#include "textengine/smart_typing.h"

#include <cstring>
#include <string_view>

namespace {

using byte = unsigned char;

constexpr std::string_view kDefaultPairs = "\"\"''()<>{}";

byte text_at(const _Glyphwork* gw, uint64_t i) {
    return i < gw_length(gw) ? static_cast<byte>(gw_dstring(gw)->text[i]) : 0;
}

// Whether the byte at `at` is the partner of the opener right before it.
bool partner_follows_opener(const _Glyphwork* gw, uint64_t at) {
    const byte closer = gw->pair_closers[text_at(gw, at - 1)];
    return closer != 0 && text_at(gw, at) == closer;
}

bool is_delimiter(byte c) {
    return c == 0 || char_is_whitespace_or_line_ending_or_punctuation(c);
}

void fill_tables(_Glyphwork* gw, std::string_view pairs) {
    memset(gw->pair_closers, 0, sizeof gw->pair_closers);
    memset(gw->pair_openers, 0, sizeof gw->pair_openers);
    if (gw->options & GLYPH_PAIRS) {
        for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
            byte open = static_cast<byte>(pairs[k]), close = static_cast<byte>(pairs[k + 1]);
            gw->pair_closers[open] = close;
            gw->pair_openers[close] = open;
        }
    }
    if (gw->options & GLYPH_PERIOD) gw->pair_openers[static_cast<byte>('.')] = '.';
}

range not_taken(_Glyphwork* gw) {
    gw->pair_inserted = false;
    return RANGE_NOT_FOUND;
}

} // namespace

void ext_init_pairs(_Glyphwork* gw) {
    fill_tables(gw, kDefaultPairs);
    gw->pair_inserted = false;
}

void ext_cleanup_pairs(_Glyphwork*) {}
void ext_init_placeholder(_Glyphwork*) {}
bool ext_allow_edit_pairs(_Glyphwork*) {
    return true;
}
bool ext_allow_edit_placeholder(_Glyphwork*) {
    return true;
}
bool ext_allow_edit_tabs(_Glyphwork*) {
    return true;
}
bool ext_allow_edit_newlines(_Glyphwork*) {
    return true;
}

void gw_assign_glyph_pairs(_Glyphwork* gw, const char* pairs) {
    if (!gw || !pairs) return;
    fill_tables(gw, pairs);
}

range ext_replace_pairs(_Glyphwork* gw, range* r, DString* text) {
    const uint64_t L = r->location, n = r->length;
    // Backspace right after a fresh pair's opener takes its partner too, when the
    // partner is still there.
    if (n == 1 && text->length == 0 && gw->pair_inserted && gw->selection.location == L + 1) {
        gw->pair_inserted = false;
        byte opener = text_at(gw, L);
        if (gw->pair_closers[opener] && text_at(gw, L + 1) == gw->pair_closers[opener]) {
            r->length = 2;
            return range{L, 0};
        }
        return RANGE_NOT_FOUND;
    }
    if (text->length != 1 || !(gw->options & GLYPH_PAIRS)) return not_taken(gw);
    const byte c = static_cast<byte>(text->text[0]);
    const byte after = text_at(gw, L);
    const bool at_caret = n == 0;

    if (at_caret && gw->pair_openers[c]) {
        if (after == c) { // step over the partner already there
            d_string_erase(text, 0, text->length);
            r->location = L + 1;
            gw->pair_inserted = false;
            return range{L + 1, 0};
        }
        if (L > 0 && text_at(gw, L - 1) == c) return not_taken(gw);
    }
    if (at_caret && gw->pair_inserted) {
        bool possessive = (c == 's' || c == 'S') && L >= 2 && text_at(gw, L - 1) == '\'' &&
                          char_is_alpha(text_at(gw, L - 2));
        if (char_is_whitespace_or_line_ending(c) || possessive) {
            // The typed byte replaces the partner only where the caret still sits between
            // the fresh pair: typed anywhere else, the byte there may be another
            // character's first byte, and replacing it would split that character.
            if (gw->selection.location == L && L > 0 && partner_follows_opener(gw, L)) r->length = 1;
            return not_taken(gw);
        }
    }
    const byte partner = gw->pair_closers[c];
    if (!partner) return not_taken(gw);
    if (!at_caret) { // wrap the selection
        const DString* t = gw_dstring(gw);
        d_string_append_c_array(text, t->text + L, n);
        d_string_append_c(text, static_cast<char>(partner));
        gw->pair_inserted = false;
        return range{L + text->length, 0};
    }
    if (!is_delimiter(after)) return not_taken(gw);
    const bool after_delimiter = L == 0 || is_delimiter(text_at(gw, L - 1));
    if (!after_delimiter && partner == c) return not_taken(gw); // an apostrophe in a word
    d_string_append_c(text, static_cast<char>(partner));
    gw->pair_inserted = true;
    return range{L + 1, 0};
}

range ext_replace_placeholder(_Glyphwork* gw, range* r, DString* text) {
    if (text->length != 1 || text->text[0] != '\t') return RANGE_NOT_FOUND;
    std::string_view all = d_string_view(gw_dstring(gw));
    const uint64_t from = range_max(*r);
    size_t found = std::string_view::npos;
    if (from < all.size()) found = all.find("%|", from);
    if (found == std::string_view::npos) found = all.find("%|");
    if (found == std::string_view::npos) return RANGE_NOT_FOUND;
    d_string_erase(text, 0, text->length);
    r->length = 0;
    return range{found, 2};
}

range ext_replace_tabs(_Glyphwork* gw, range* r, DString* text) {
    if (text->length != 1 || text->text[0] != '\t' || r->length != 0) return RANGE_NOT_FOUND;
    const char* t = gw_dstring(gw)->text;
    const uint64_t L = r->location;
    const uint64_t line_start = find_begin_line(t, L);
    if (L == line_start) return RANGE_NOT_FOUND;
    const uint64_t line_end = find_end_line(t, L);
    if (scan_list_line(t + line_start)) {
        if (L != line_end) return RANGE_NOT_FOUND;
        bool indent = false;
        if (gw->last_char == '\n' || gw->last_char == '\r') {
            gw->tab_pending = true; // the item was just made by Enter
            indent = true;
        } else if (gw->last_char == '\t') {
            indent = gw->tab_pending;
        } else {
            gw->tab_pending = false;
        }
        if (indent) {
            r->location = line_start; // the tab indents the whole item
            return range{line_end + 1, 0};
        }
    }
    if (scan_table_line(t + line_start)) {
        d_string_append(text, "| ");
        return range{L + 3, 0};
    }
    return RANGE_NOT_FOUND;
}
