// SPDX-License-Identifier: MIT
// Typographic HTML entities and Unicode punctuation turned into ASCII, inside a range.
#include "textengine/cleanup.h"
#include "textengine/cleanup_internal.h"

#include <string>
#include <utility>

using namespace cleanup;

namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Turns typographic punctuation into ASCII within a byte range of the engine's text. The two entry
// points differ only in their tables; the shared worker clamps the range, applies the pairs to a
// copy and writes it back in one splice. No parse is needed, as the search matches plain bytes.
void replace_in_range(orv_engine* e, uint64_t location, uint64_t length, uint64_t* new_length,
                      std::initializer_list<Replacement> replacements) {
    if (!e || !orv_engine_d_string(e)) return;
    DString* d = orv_engine_d_string(e);
    if (location > d->length) location = d->length;
    // Subtracting avoids overflow: with 100 bytes and location 90, any length above 10 becomes 10.
    if (length > d->length - location) length = d->length - location;
    std::string text(d->text + location, length);
    // No replacement contains a byte of any search text, so a later pair cannot alter what an
    // earlier one wrote.
    for (const Replacement& r : replacements)
        replace_all(text, r.first, r.second);
    splice(d, location, length, text, nullptr);
    // Counted in bytes, within the clamped range.
    if (new_length) *new_length = text.size();
}

} // namespace

void orv_engine_cleanup_html_entities(orv_engine* e, uint64_t location, uint64_t length,
                                      uint64_t* new_length) {
    replace_in_range(e, location, length, new_length,
                     {{"&#8216;", "'"},
                      {"&#8217;", "'"},
                      {"&#8220;", "\""},
                      {"&#8221;", "\""},
                      {"&#8211;", "--"},
                      {"&#8212;", "---"},
                      {"&#8230;", "..."}});
}

void orv_engine_cleanup_smart_typography(orv_engine* e, uint64_t location, uint64_t length,
                                         uint64_t* new_length) {
    replace_in_range(e, location, length, new_length,
                     {{"\u201A", "'"},
                      {"\u2018", "'"},
                      {"\u2039", "'"},
                      {"\u203A", "'"},
                      {"\u2019", "'"},
                      {"\u00AB", "\""},
                      {"\u00BB", "\""},
                      {"\u201C", "\""},
                      {"\u201D", "\""},
                      {"\u201E", "\""},
                      {"\u2013", "--"},
                      {"\u2014", "---"},
                      {"\u2026", "..."}});
}
