// SPDX-License-Identifier: MIT
#include "editor/note_conversions.h"

#include "editor/engine_queries.h"
#include "editor/text_decoding.h"
#include "processor/d_string.h"
#include "processor/orvelle.h"

#include <cctype>
#include <memory>

namespace GWTextFileConversions {

namespace {

// Takes ownership of `d`, which is freed when this returns. The copy goes by the stored length,
// not by a terminator, so zip bytes that contain zeros come through whole. A null `d` gives
// nothing, while an empty one gives an empty string.
std::optional<std::string> taken(DString* d) {
    DStringPtr owned(d);
    if (!owned) return std::nullopt;
    return std::string(owned->text, owned->length);
}

DStringPtr dstringFrom(std::string_view bytes) {
    DStringPtr d = make_d_string();
    d_string_append_c_array(d.get(), bytes.data(), bytes.size());
    return d;
}

std::optional<std::string> exported(std::string_view text, unsigned short format) {
    const std::string source(text); // NUL-terminated for the processor
    return taken(orv_string_convert_to_data(source.c_str(), 0, format, LANG_ENGLISH, nullptr));
}

// A fixed ASCII set, independent of the locale; bytes of multi-byte UTF-8 characters never match,
// so trimming cannot cut one apart.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::optional<std::string> ITMZDataFromORVText(std::string_view text) {
    return exported(text, EXPORT_ITMZ);
}

std::optional<std::string> OPMLDataFromORVText(std::string_view text) {
    return exported(text, EXPORT_OPML);
}

// The input buffer stays owned by `d` here, and only the converter's result is handed over to
// taken().
std::optional<std::string> ORVTextFromITMZData(std::string_view data) {
    DStringPtr d = dstringFrom(data);
    return taken(orv_d_string_convert_itmz_to_text(d.get()));
}

std::optional<std::string> ORVTextFromOPMLData(std::string_view data) {
    // The bytes are decoded first, and data that cannot be decoded ends the conversion. `text`
    // outlives the call that reads its c_str().
    const std::optional<std::string> text = KLBTextEngine::textFromData(data);
    if (!text) return std::nullopt;
    return taken(orv_string_convert_opml_to_text(text->c_str()));
}

std::optional<std::string> guessTitleForString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // An engine with a source of its own, freed with it.
    const std::unique_ptr<orv_engine, void (*)(orv_engine*)> engine(
        orv_engine_create_with_dstring(d_string_new(""), 0), [](orv_engine* e) { orv_engine_free(e, true); });
    const std::optional<std::string> title = editor::metadataForKey(engine.get(), 0, "title", text);
    // A title made only of blanks counts as missing and falls through to the first line.
    if (title && !trimmed(*title).empty()) return trimmed(*title);
    // Without a line feed the whole text is the first line. "  Plan \r\nmore" gives "Plan": the
    // cut at the line feed leaves the CR, which trimming removes. "\nPlan" gives nothing, as later
    // lines are not tried.
    const std::string firstLine = trimmed(text.substr(0, text.find('\n')));
    if (firstLine.empty()) return std::nullopt;
    return firstLine;
}

} // namespace GWTextFileConversions
