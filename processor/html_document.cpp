// SPDX-License-Identifier: MIT
// HTML document frame (head from the metadata, foot) and the lists of the
// footnotes, glossary entries and citations used in the body.
#include "processor/asset.h"
#include "processor/export.h"
#include "processor/html_writer_state.h"
#include "processor/meta.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_html.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

// Metadata keys that steer an export and never appear in the head.
constexpr std::string_view silent_keys[] = {
    "baseheaderlevel",  "bibliostyle", "bibtex",         "htmlfooter",     "htmlheaderlevel",
    "language",         "latexbegin",  "latexconfig",    "latexfooter",    "latexheader",
    "latexheaderlevel", "latexinput",  "latexleader",    "latexmode",      "orvfooter",
    "orvheader",        "odfheader",   "quoteslanguage", "transcludebase", "xhtmlheaderlevel"};

bool is_silent(std::string_view key) {
    for (std::string_view k : silent_keys)
        if (k == key) return true;
    return false;
}

const char* language_code(unsigned short language) {
    switch (language) {
    case LANG_SPANISH:
        return "es";
    case LANG_GERMAN:
        return "de";
    case LANG_FRENCH:
        return "fr";
    case LANG_DUTCH:
        return "nl";
    case LANG_SWEDISH:
        return "sv";
    case LANG_HEBREW:
        return "he";
    default:
        return "en";
    }
}

int count_paragraphs(const token* t) {
    int n = 0;
    for (; t; t = t->next)
        if (t->type == BLOCK_PARA) ++n;
    return n;
}

enum class note_list { footnotes, glossary, citations };

void note_list_html(html_writer& w, note_list kind) {
    html_driver& d = *w.d;
    DString* out = d.out;
    scratch_pad* scratch = w.scratch;
    stack* used = kind == note_list::footnotes  ? scratch->used_footnotes.get()
                  : kind == note_list::glossary ? scratch->used_glossaries.get()
                                                : scratch->used_citations.get();
    int& current = kind == note_list::footnotes  ? scratch->current_footnote
                     : kind == note_list::glossary ? scratch->current_glossary
                                                   : scratch->current_citation;
    if (!used || used->size == 0) return;
    d.pad(2);
    put(out, kind == note_list::footnotes  ? "<div class=\"footnotes\">\n<hr />\n<ol>"
             : kind == note_list::glossary ? "<div class=\"glossary\">\n<hr />\n<ol>"
                                           : "<div class=\"citations\">\n<hr />\n<ol>");
    // Notes first used inside a listed note join the list while it is written.
    size_t next_inline = 0; // see release_written_note
    for (size_t i = 1; i <= used->size; ++i) {
        auto* note = static_cast<footnote*>(stack_peek_index(used, i - 1));
        const size_t entry_start = d.position();
        const size_t left_before = scratch->expansion_left;
        d.pending_newlines = 0;
        d.pad(2);
        const int n = static_cast<int>(i);
        switch (kind) {
        case note_list::footnotes:
            put(out, "<li id=\"fn:");
            html_put_int(out, html_footnote_reference_number(n, scratch));
            break;
        case note_list::glossary:
            put(out, "<li id=\"gn:");
            html_put_int(out, n);
            break;
        case note_list::citations:
            put(out, "<li id=\"cn:");
            html_put_int(out, n);
            break;
        }
        put(out, "\">\n");
        d.pending_newlines = 6;
        if (kind == note_list::glossary) {
            orv_print_string_html(out, note ? note->clean_text : nullptr, nullptr, true);
            put(out, ": ");
        }
        w.note_paragraphs_left =
            static_cast<short>(note ? count_paragraphs(note->content) : 0);
        current = n;
        w.inline_note = note && note->owns_content ? note->content : nullptr;
        w.inline_note_is_a_level = w.inline_note && note->owns_level == kOwnsLevel;
        w.inline_note_written_once = w.inline_note && note->written_once;
        if (note && note->content) d.write_chain(note->content);
        w.inline_note = nullptr;
        w.inline_note_is_a_level = false;
        w.inline_note_written_once = false;
        d.pad(1);
        put(out, "</li>");
        // The entry counts against the references' allowance, less what the references
        // in it counted already: an entry is written for every note referenced while the
        // allowance lasted, and the notes referenced in those entries stop there.
        const size_t counted = left_before - scratch->expansion_left;
        const size_t written = d.position() - entry_start;
        const size_t own = written > counted ? written - counted : 0;
        scratch->expansion_left -= std::min(own, scratch->expansion_left);
        // A footnote written inline is written here once and read nowhere else: a nest
        // of footnotes writes thousands, each first referenced in the entry before.
        if (kind == note_list::footnotes)
            release_written_note(used, i - 1, scratch->inline_footnotes.get(), next_inline);
    }
    d.pending_newlines = 0;
    d.pad(2);
    put(out, "</ol>\n</div>");
    d.pending_newlines = 0;
    current = 0;
}

} // namespace

void orv_start_complete_html(DString* out, const char* /*source*/, scratch_pad* scratch) {
    put(out, "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"");
    meta* const* language = scratch->metadata_table.find("language");
    if (language && *language) {
        // The value is note text: escaped so that a quote cannot end the attribute.
        put(out, " lang=\"");
        orv_print_string_html(out, (*language)->value, nullptr, false);
        put(out, "\"");
    } else {
        d_string_append_printf(out, " lang=\"%s\"", language_code(scratch->language));
    }
    put(out, ">\n<head>\n\t<meta charset=\"utf-8\"/>\n");
    for (auto& entry : scratch->metadata_table) {
        const meta* m = entry.value;
        const std::string_view key = entry.key;
        const char* value = m && m->value ? m->value : "";
        if (key == "css") {
            put(out, "\t<link type=\"text/css\" rel=\"stylesheet\" href=\"");
            if (scratch->package_assets) {
                store_asset(scratch, value);
                asset* a = extract_asset(scratch, value);
                orv_print_string_html(out, "assets/", nullptr, false);
                if (a) orv_print_string_html(out, a->asset_path, nullptr, false);
            } else {
                orv_print_string_html(out, value, nullptr, false);
            }
            put(out, "\"/>\n");
        } else if (key == "htmlheader" || key == "xhtmlheader") {
            put(out, value);
            put(out, "\n");
        } else if (key == "title") {
            put(out, "\t<title>");
            orv_print_string_html(out, value, nullptr, true);
            put(out, "</title>\n");
        } else if (!is_silent(key)) {
            put(out, "\t<meta name=\"");
            orv_print_string_html(out, entry.key.c_str(), nullptr, false);
            put(out, "\" content=\"");
            orv_print_string_html(out, value, nullptr, false);
            put(out, "\"/>\n");
        }
    }
    put(out, "</head>\n<body>\n\n");
}

void orv_end_complete_html(DString* out, const char* /*source*/, scratch_pad* scratch) {
    meta* const* footer = scratch->metadata_table.find("htmlfooter");
    if (footer && *footer && (*footer)->value) {
        put(out, (*footer)->value);
        put(out, "\n");
    }
    put(out, "\n\n</body>\n</html>\n");
}

void orv_export_footnote_list_html(html_writer& w) {
    note_list_html(w, note_list::footnotes);
}

void orv_export_glossary_list_html(html_writer& w) {
    note_list_html(w, note_list::glossary);
}

void orv_export_citation_list_html(html_writer& w) {
    note_list_html(w, note_list::citations);
}

void orv_export_html(DString* out, const char* source, const token* root, scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    const short format = scratch->output_format;
    const bool complete = (scratch->extensions & EXT_COMPLETE) || format == EXPORT_EPUB ||
                          format == EXPORT_TEXTBUNDLE || format == EXPORT_TEXTBUNDLE_ZIP;
    // HTML runs somewhat longer than its source: one growth step ahead of time
    // spares copying the text over and over while it grows. A buffer reserved at its
    // owner's estimate (orv_engine_state::expected_output) is left at that size: a
    // step past it would copy the whole empty block for a worse guess. An output handed
    // on as it is written holds a piece at a time.
    if (root && !scratch->engine_state->expected_output && !scratch->stream)
        d_string_reserve(out, root->len + root->len / 2);
    // The tree of a note this long takes some tens of bytes a source byte: past
    // any cache by the time it is written.
    constexpr uint32_t kLargeNote = 256 * 1024;
    scratch->ahead.on = root && root->len > kLargeNote;
    if (complete) orv_start_complete_html(out, source, scratch);
    html_export html(out, source, scratch);
    html.driver.stream_to(scratch->stream);
    html.driver.write_chain(root);
    orv_export_footnote_list_html(html.writer);
    orv_export_glossary_list_html(html.writer);
    orv_export_citation_list_html(html.writer);
    if (complete) orv_end_complete_html(out, source, scratch);
}
