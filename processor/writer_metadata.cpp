// SPDX-License-Identifier: MIT
#include "processor/writer_metadata.h"

#include "processor/export.h"
#include "processor/label.h"
#include "processor/meta.h"
#include "processor/orvelle.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Looks up metadata through the scratch pad's table and turns certain metadata keys into export
// settings. The two lookups normalize the key differently before searching, and neither changes
// the pad. process_metadata_stack walks the engine's stack once by rising index and writes
// language, quote style, output format, header level, bibliography and the complete-document flag
// into the pad. Where two entries set the same field, their order usually decides, so the walk
// must stay in index order.
constexpr int HEADER_LEVEL_UNSET = -10;

struct code_for_name {
    const char* name;
    unsigned short code;
};

// Language settings: the language and the quote style that goes with it.
struct language_setting {
    const char* name;
    unsigned short language;
    unsigned short quotes;
};

// Names are compared exactly with the output of label_from_string. Hebrew has its own language
// code but takes English quotes.
constexpr language_setting languages[] = {
    {"es", LANG_SPANISH, QUOTES_SPANISH}, {"de", LANG_GERMAN, QUOTES_GERMAN},
    {"fr", LANG_FRENCH, QUOTES_FRENCH},   {"nl", LANG_DUTCH, QUOTES_DUTCH},
    {"sv", LANG_SWEDISH, QUOTES_SWEDISH}, {"he", LANG_HEBREW, QUOTES_ENGLISH},
};

// Several names may share one code. English has no row because the caller sets it before
// searching.
constexpr code_for_name quote_styles[] = {
    {"dutch", QUOTES_DUTCH},
    {"nl", QUOTES_DUTCH},
    {"french", QUOTES_FRENCH},
    {"fr", QUOTES_FRENCH},
    {"german", QUOTES_GERMAN},
    {"de", QUOTES_GERMAN},
    {"germanguillemets", QUOTES_GERMAN_GUILL},
    {"spanish", QUOTES_SPANISH},
    {"es", QUOTES_SPANISH},
    {"swedish", QUOTES_SWEDISH},
    {"sv", QUOTES_SWEDISH},
};

bool format_is(short format, std::initializer_list<short> formats) {
    for (short f : formats)
        if (f == format) return true;
    return false;
}

} // namespace

// The table yields a pointer to its slot, hence the extra dereference. The cleaned key is only a
// temporary for the search; the returned entry still belongs to the table's side.
meta* extract_meta_from_stack(scratch_pad* scratch, const char* key) {
    if (!scratch || !key) return nullptr;
    CStringPtr clean(clean_string(key, true, false));
    if (!clean) return nullptr;
    meta** found = scratch->metadata_table.find(clean.get());
    return found ? *found : nullptr;
}

const char* extract_metadata(scratch_pad* scratch, const char* key) {
    if (!scratch || !key) return nullptr;
    CStringPtr label(label_from_string(key));
    if (!label) return nullptr;
    meta** found = scratch->metadata_table.find(label.get());
    return found ? (*found)->value : nullptr;
}

// Does nothing in compatibility mode or when metadata is to be skipped, so the pad keeps the
// settings it came with.
void process_metadata_stack(orv_engine* e, scratch_pad* scratch) {
    if (!e || !scratch) return;
    if (scratch->extensions & (EXT_COMPATIBILITY | EXT_SKIP_METADATA)) return;
    if (!e->metadata_stack || !e->metadata_stack->size) return;
    // Copied once, so a "latexmode" entry that changes the pad's format does not affect how later
    // entries are judged.
    const short format = scratch->output_format;
    // Gathered here and stored after the loop, so the pad's own level survives when no key
    // applies.
    int header_level = HEADER_LEVEL_UNSET;
    for (size_t i = 0; i < e->metadata_stack->size; ++i) {
        const meta* m = static_cast<const meta*>(stack_peek_index(e->metadata_stack, i));
        const std::string_view key = m->key ? m->key : "";
        const char* value = m->value ? m->value : "";
        if (key == "baseheaderlevel") {
            // The general level only fills a gap, while a level for the current format overwrites.
            // With base 2 and HTML 3, an HTML export gets 3 in either order.
            if (header_level == HEADER_LEVEL_UNSET) header_level = atoi(value);
        } else if (key == "epubheaderlevel") {
            if (format == EXPORT_EPUB) header_level = atoi(value);
        } else if (key == "htmlheaderlevel" || key == "xhtmlheaderlevel") {
            if (format == EXPORT_HTML) header_level = atoi(value);
        } else if (key == "latexheaderlevel") {
            if (format_is(format, {EXPORT_LATEX, EXPORT_BEAMER, EXPORT_MEMOIR}))
                header_level = atoi(value);
        } else if (key == "odfheaderlevel") {
            if (format_is(format, {EXPORT_FODT, EXPORT_ODT})) header_level = atoi(value);
        } else if (key == "language") {
            CStringPtr label(label_from_string(value));
            // Reset first, so an unknown language means English. This also replaces a quote style
            // set by an earlier "quoteslanguage"; a later one replaces this.
            scratch->language = LANG_ENGLISH;
            scratch->quote_style = QUOTES_ENGLISH;
            for (const auto& l : languages)
                if (label && !strcmp(label.get(), l.name)) {
                    scratch->language = l.language;
                    scratch->quote_style = l.quotes;
                }
        } else if (key == "latexmode") {
            if (format != EXPORT_LATEX) continue;
            CStringPtr label(label_from_string(value));
            if (label && !strcmp(label.get(), "beamer")) scratch->output_format = EXPORT_BEAMER;
            if (label && !strcmp(label.get(), "memoir")) scratch->output_format = EXPORT_MEMOIR;
        } else if (key == "quoteslanguage") {
            CStringPtr label(label_from_string(value));
            scratch->quote_style = QUOTES_ENGLISH;
            for (const auto& q : quote_styles)
                if (label && !strcmp(label.get(), q.name)) scratch->quote_style = q.code;
        } else {
            if (key == "bibtex") scratch->bibtex_value.reset(strdup(value));
            // Reached by "bibtex" and by every key not named above: a lone "title" makes the
            // document complete, a lone "language" does not.
            if (!(scratch->extensions & EXT_SNIPPET)) scratch->extensions |= EXT_COMPLETE;
        }
    }
    if (header_level != HEADER_LEVEL_UNSET)
        scratch->base_header_level = static_cast<short>(header_level);
}
