// SPDX-License-Identifier: MIT
#include "editor/engine_queries.h"

#include "editor/document_lists.h"
#include "processor/d_string.h"
#include "processor/export.h"
#include "processor/token.h"
#include "processor/transclude.h"
#include "processor/writer.h"

#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace editor {
namespace {

// Labels from label_of_header are held in a CString and released with free(), not delete.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// Goes left to right and resumes after the inserted text, so a replacement is not itself searched
// again. `from` must not be empty, since an empty one matches at any position and the loop would
// not end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Composes to NFC, so that "e" followed by U+0301 and the single character U+00E9 give the same
// tag. If ICU has no normalizer or fails on the text, the text is returned as it came.
std::string precomposed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString composed = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
    std::string out;
    if (U_FAILURE(status))
        return std::string(text);
    composed.toUTF8String(out);
    return out;
}

// Changes the string in place, so it is to run once on a fresh copy of the text, before the engine
// is asked for a value. With EXT_COMPATIBILITY the text stays bare.
void prepareMetadataSource(DString* source, uint64_t extensions) {
    if (!(extensions & EXT_COMPATIBILITY)) {
        orv_prepend_orv_header(source);
        orv_append_orv_footer(source);
    }
}

// Runs a query with one parameter, the location, and takes the first column of its first row. An
// empty result gives nothing silently; a failed prepare or step also gives nothing, but is
// reported on stderr.
std::optional<uint64_t> headingStart(sqlite3* db, const char* sql, uint64_t location) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite error: %s\n", sqlite3_errmsg(db));
        return std::nullopt;
    }
    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(location));
    std::optional<uint64_t> start;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        start = static_cast<uint64_t>(sqlite3_column_int64(statement, 0));
    else if (rc != SQLITE_DONE)
        std::fprintf(stderr, "SQLite error: %s\n", sqlite3_errmsg(db));
    // Reached after a row, no row or a failed step alike; the early return above has no statement
    // to release.
    sqlite3_finalize(statement);
    return start;
}

} // namespace

// The text replaces what `e` held before, so the engine's earlier source is lost to the caller. A
// key that is present with an empty value gives an empty string, not nothing.
std::optional<std::string> metadataForKey(orv_engine* e, uint64_t extensions, std::string_view key,
                                          std::string_view text) {
    if (key.empty() || !e || !e->source)
        return std::nullopt;
    orv_engine_reset(e);
    DString* source = e->source;
    // The engine's own string is emptied and refilled rather than exchanged, so e->source stays
    // the same object.
    source->length = 0;
    source->text[0] = '\0';
    d_string_append_c_array(source, text.data(), text.size());
    prepareMetadataSource(source, extensions);
    const std::string k(key);
    const char* value = orv_engine_metavalue_for_key(e, k.c_str()); // the engine's
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Works on words first and commas second. "- one\n- two three" becomes "- one , - two three", then
// the words "one", ",", "two", "three", then "one,two three", and so the tags "one" and "two
// three".
std::vector<std::string> tagsFromMetadataValue(std::string_view value) {
    std::string text = precomposed(value);
    replaceAll(text, "\n", " , ");
    // A value that starts with a line break would otherwise begin with a comma and yield an empty
    // first tag; 3 is the length of " , ".
    if (text.rfind(" , ", 0) == 0)
        text.erase(0, 3);
    std::erase(text, '[');
    std::erase(text, ']');
    std::vector<std::string> words;
    for (size_t start = 0; start <= text.size();) {
        size_t space = text.find(' ', start);
        if (space == std::string::npos)
            space = text.size();
        std::string word = text.substr(start, space - start);
        // Runs of spaces produce empty words, which are dropped here, so the joined text has
        // single spaces. A hyphen inside a word, as in "to-do", stays.
        if (!word.empty() && word != "-")
            words.push_back(std::move(word));
        start = space + 1;
    }
    // Without this, splitting an empty joined text below would return one empty tag.
    if (words.empty())
        return {};
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i)
        joined += (i ? " " : "") + words[i];
    // The words were joined by single spaces, so a comma has at most one space on either side and
    // one pass for each side is enough.
    replaceAll(joined, " ,", ",");
    replaceAll(joined, ", ", ",");
    std::vector<std::string> tags;
    for (size_t start = 0; start <= joined.size();) {
        size_t comma = joined.find(',', start);
        if (comma == std::string::npos)
            comma = joined.size();
        tags.push_back(joined.substr(start, comma - start));
        start = comma + 1;
    }
    return tags;
}

// Builds a private engine over a copy of the text and tears both down again. A value made up of
// lone hyphens gives an empty list, which differs from nothing.
std::optional<std::vector<std::string>> orvTagsFromString(std::string_view text, uint64_t extensions) {
    DString* copy = d_string_new("");
    d_string_append_c_array(copy, text.data(), text.size());
    OrvEnginePtr e(orv_engine_create_with_dstring(copy, extensions));
    if (!e) {
        d_string_free(copy, true);
        return std::nullopt;
    }
    prepareMetadataSource(e->source, extensions);
    const char* value = orv_engine_metavalue_for_key(e.get(), "tags"); // the engine's
    std::optional<std::vector<std::string>> tags;
    if (value && *value)
        tags = tagsFromMetadataValue(value);
    // The pointer has to be fetched while the engine exists, and the string is freed after the
    // engine that uses it. The tags are copies by then, so they outlive both.
    DString* source = e->source;
    e.reset();
    d_string_free(source, true);
    return tags;
}

// Without headings, or without a scratch pad to work out labels, the result is the reference keys
// alone.
std::vector<std::string> autocompletionKeys(orv_engine* e) {
    std::vector<std::string> keys = orv_export_references(e);
    const std::vector<const token*> headers = orv_header_stack(e);
    if (headers.empty())
        return keys;
    std::unique_ptr<scratch_pad, ScratchPadDeleter> pad(scratch_pad_new(e, 0));
    if (!pad)
        return keys;
    pad->extensions &= ~uint64_t(EXT_SMART); // labels from the text as typed
    const char* source = e->source ? e->source->text : "";
    for (const token* h : headers) {
        std::string text;
        export_token_tree_text(text, source, h->child);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                                 text.back() == '\r'))
            text.pop_back();
        keys.push_back(text);
        // A heading for which no label comes back still offers its text.
        if (CString label{label_of_header(source, h, pad.get())})
            keys.emplace_back(label.get());
    }
    return keys;
}

// The comparison is strict: with headings at 0, 40 and 90, location 40 gives 0 here and 90 from
// headerRangeAfter, so repeated jumps do not stick on the current heading.
std::optional<uint64_t> headerRangeBefore(sqlite3* db, uint64_t location) {
    return headingStart(db, "SELECT start FROM toc WHERE start < ? ORDER BY start DESC limit 1", location);
}

std::optional<uint64_t> headerRangeAfter(sqlite3* db, uint64_t location) {
    return headingStart(db, "SELECT start FROM toc WHERE start > ? ORDER BY start ASC limit 1", location);
}

} // namespace editor
