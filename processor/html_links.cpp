// SPDX-License-Identifier: MIT
// HTML for what refers to something defined elsewhere: links and images
// through the link table, note references numbered by first use, and the
// table of contents built from the header list.
#include "processor/export.h"
#include "processor/label.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_html.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

// '<a href="#fn:7" id="fnref:7" title="..." class="...">' for the prefix "fn" and
// number 7; the id only at the first reference.
void reference_start(DString* out, const char* prefix, int n, bool first, const char* title,
                     const char* css_class) {
    put(out, "<a href=\"#");
    put(out, prefix);
    put(out, ":");
    html_put_int(out, n);
    if (first) {
        put(out, "\" id=\"");
        put(out, prefix);
        put(out, "ref:");
        html_put_int(out, n);
    }
    put(out, "\" title=\"");
    put(out, title);
    put(out, "\" class=\"");
    put(out, css_class);
    put(out, "\">");
}

inline void escaped(DString* out, const char* text) {
    orv_print_string_html(out, text, nullptr, false);
}

// Whether a reference may still be written in full. The first refusal says so in
// the output, where the references stop being expanded.
bool expansion_allowed(DString* out, scratch_pad* scratch) {
    if (scratch->expansion_left > 0) return true;
    if (!scratch->expansion_cut) {
        scratch->expansion_cut = true;
        put(out, "<strong class=\"cut\">[References are not expanded from here on: "
                 "this note's references would write more than ");
        html_put_int(out, static_cast<long>(kExpansionFloor +
                                            kExpansionPerSourceByte * scratch->source_readable));
        put(out, " bytes.]</strong>");
    }
    return false;
}

// Counts what a reference wrote since `before` against the export's allowance.
void expansion_spent(const DString* out, size_t before, scratch_pad* scratch) {
    const size_t written = out->length > before ? out->length - before : 0;
    scratch->expansion_left -= std::min(written, scratch->expansion_left);
}

// A note reference written as its own text: what an unexpanded one shows.
void note_as_text(DString* out, const char* source, token* t, scratch_pad* scratch,
                  std::string_view open);

// An image alone in its paragraph (optionally followed by its destination or
// reference, a line end and a final hard break) stands as a figure.
bool image_stands_alone(const token* image) {
    // A list item's marker writes nothing and does not count as text before it.
    const token* before = image->prev;
    while (before && before->type >= MARKER_BLOCKQUOTE && before->type <= MARKER_DEFLIST_COLON)
        before = before->prev;
    if (before) return false;
    const token* t = image->next;
    if (t && (t->type == PAIR_PAREN || t->type == PAIR_BRACKET)) t = t->next;
    if (t && t->type == NEWLINE) t = t->next;
    return !t || (t->type == LINEBREAK && !t->next);
}

bool is_decimal_size(const char* value, size_t* digits) {
    size_t n = 0;
    while (value[n] >= '0' && value[n] <= '9')
        ++n;
    *digits = n;
    if (!n) return false;
    return value[n] == '\0' || strcmp(value + n, "px") == 0;
}

// Writes the children after the opening marker between the note's own
// brackets: the closing marker already writes "]" unless it was consumed.
void unresolved_note(DString* out, const char* source, token* t, scratch_pad* scratch,
                     std::string_view open) {
    put(out, open);
    if (!t->child) {
        d_string_append_bytes(out, source + t->start, t->len);
        put(out, "]");
        return;
    }
    orv_export_token_tree_html(out, source, t->child->next, scratch);
    token* last = t->child;
    while (last->next)
        last = last->next;
    if (last == t->child || last->type != BRACKET_RIGHT) put(out, "]");
}

void note_as_text(DString* out, const char* source, token* t, scratch_pad* scratch,
                  std::string_view open) {
    if (t->child)
        unresolved_note(out, source, t, scratch, open);
    else
        d_string_append_bytes(out, source + t->start, t->len); // a term found in the text
}

void children_or_source(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (t->child)
        orv_export_token_tree_html(out, source, t->child, scratch);
    else
        d_string_append_bytes(out, source + t->start, t->len);
}

void footnote_reference(DString* out, const char* source, token* t, scratch_pad* scratch) {
    const size_t before = scratch->used_footnotes->size;
    int64_t n = -1;
    footnote_from_bracket(source, scratch, t, &n);
    if (n < 0) return unresolved_note(out, source, t, scratch, "[^");
    const int r = html_footnote_reference_number(static_cast<int>(n), scratch);
    reference_start(out, "fn", r, scratch->used_footnotes->size > before,
                    html_footnote_title(scratch), "footnote");
    put(out, "<sup>");
    html_put_int(out, static_cast<int>(n));
    put(out, "</sup></a>");
}

void citation_reference(DString* out, const char* source, token* t, scratch_pad* scratch,
                        const char* locator) {
    const size_t before = scratch->used_citations->size;
    int64_t num = -1;
    citation_from_bracket(source, scratch, t, &num);
    if (num < 0) return unresolved_note(out, source, t, scratch, "[#");
    const int n = static_cast<int>(num);
    const bool first = scratch->used_citations->size > before;
    reference_start(out, "cn", n, first, html_citation_title(scratch), "citation");
    put(out, "(");
    if (locator && *locator) {
        // The locator is note text: escaped so that it cannot break the markup.
        escaped(out, locator);
        put(out, ", ");
    }
    html_put_int(out, n);
    put(out, ")</a>");
}

void glossary_reference(DString* out, const char* source, token* t, scratch_pad* scratch) {
    const size_t before = scratch->used_glossaries->size;
    int64_t num = -1;
    glossary_from_bracket(source, scratch, t, &num);
    if (num < 0) return unresolved_note(out, source, t, scratch, "[?");
    const int n = static_cast<int>(num);
    reference_start(out, "gn", n, scratch->used_glossaries->size > before,
                    html_glossary_title(scratch), "glossary");
    auto* entry = static_cast<footnote*>(stack_peek_index(scratch->used_glossaries.get(), n - 1));
    if (entry) orv_print_string_html(out, entry->clean_text, nullptr, true);
    put(out, "</a>");
}

void abbreviation_reference(DString* out, const char* source, token* t, scratch_pad* scratch) {
    const size_t used_before = scratch->used_abbreviations->size;
    const size_t inline_before = scratch->inline_abbreviations->size;
    int64_t num = -1;
    abbreviation_from_bracket(source, scratch, t, &num);
    if (num < 0) return unresolved_note(out, source, t, scratch, "[>");
    auto* a = static_cast<footnote*>(stack_peek_index(scratch->used_abbreviations.get(), num - 1));
    if (!a) return;
    if (t->child) {
        t->child->type = SKIPPED;
        if (t->child->mate) t->child->mate->type = SKIPPED;
    }
    if (scratch->inline_abbreviations->size > inline_before) {
        escaped(out, a->clean_text);
        put(out, " (<abbr title=\"");
        escaped(out, a->clean_text);
        put(out, "\">");
        escaped(out, a->label_id);
        put(out, "</abbr>)");
    } else if (scratch->used_abbreviations->size > used_before) {
        escaped(out, a->clean_text);
        put(out, " (<abbr title=\"");
        escaped(out, a->clean_text);
        put(out, "\">");
        children_or_source(out, source, t, scratch);
        put(out, "</abbr>)");
    } else {
        put(out, "<abbr title=\"");
        escaped(out, a->clean_text);
        put(out, "\">");
        children_or_source(out, source, t, scratch);
        put(out, "</abbr>");
    }
}

void toc_levels(const char* source, const token* t, short* min, short* max) {
    *min = 1;
    *max = 6;
    const token* first = t->child ? t->child->child : nullptr;
    if (first && first->type == TOC) return;
    const auto digit = [&](size_t at) -> short {
        if (at >= t->len) return 0;
        const unsigned char c = static_cast<unsigned char>(source[t->start + at]);
        return isdigit(c) ? static_cast<short>(c - '0') : 0;
    };
    *min = digit(6);
    *max = first && first->type == TOC_RANGE ? digit(8) : *min;
}

} // namespace

void orv_export_link_html(DString* out, const char* source, token* text, struct link* l,
                          scratch_pad* scratch) {
    put(out, "<a href=\"");
    if (l && l->url) escaped(out, l->url);
    put(out, "\"");
    if (l && l->title && *l->title) {
        put(out, " title=\"");
        escaped(out, l->title);
        put(out, "\"");
    }
    for (attr* a = l ? l->attributes : nullptr; a; a = a->next) {
        put(out, " ");
        put(out, a->key ? a->key : "");
        put(out, "=\"");
        if (a->value) escaped(out, a->value);
        put(out, "\"");
    }
    put(out, ">");
    if (text && text->child) {
        token* opener = text->child;
        // The rest of a longer opening marker is written as text.
        if (opener->len > 1 && opener->next) {
            opener->next->start -= 1;
            opener->next->len += 1;
        }
        orv_export_token_tree_html(out, source, text->child, scratch);
    }
    put(out, "</a>");
}

void orv_export_image_html(DString* out, const char* source, token* text, struct link* l,
                           scratch_pad* scratch, bool figure) {
    figure = figure && !(scratch->extensions & EXT_COMPATIBILITY);
    if (figure) {
        if (out->length >= 3 && memcmp(out->text + out->length - 3, "<p>", 3) == 0) {
            out->length -= 3;
            out->text[out->length] = '\0';
            if (text && text->out_start > out->length) text->out_start = out->length;
        }
        put(out, "<figure>\n");
        scratch->close_paragraph = 0;
    }
    put(out, "<img src=\"");
    if (l && l->url) {
        if (scratch->package_assets) {
            store_asset(scratch, l->url);
            asset* a = extract_asset(scratch, l->url);
            put(out, "assets/");
            if (a && a->asset_path) escaped(out, a->asset_path);
        } else {
            if (scratch->record_assets) store_asset(scratch, l->url);
            escaped(out, l->url);
        }
    }
    put(out, "\"");
    if (text) {
        put(out, " alt=\"");
        DStringPtr alt = make_d_string();
        print_token_tree_raw(alt.get(), source, text->child);
        escaped(out, alt->text);
        put(out, "\"");
    }
    if (l && l->label && !(scratch->extensions & EXT_COMPATIBILITY)) {
        CStringPtr id(label_from_token(source, l->label));
        put(out, " id=\"");
        if (id) escaped(out, id.get());
        put(out, "\"");
    }
    if (l && l->title && *l->title) {
        put(out, " title=\"");
        escaped(out, l->title);
        put(out, "\"");
    }
    const char* width = nullptr;
    const char* height = nullptr;
    for (attr* a = l ? l->attributes : nullptr; a; a = a->next) {
        const char* key = a->key ? a->key : "";
        const char* value = a->value ? a->value : "";
        const bool w = strcmp(key, "width") == 0;
        const bool h = strcmp(key, "height") == 0;
        if (w || h) {
            size_t digits = 0;
            if (is_decimal_size(value, &digits)) {
                d_string_append_printf(out, " %s=\"%.*s\"", key, static_cast<int>(digits), value);
                (w ? width : height) = nullptr;
            } else {
                (w ? width : height) = value;
            }
            continue;
        }
        put(out, " ");
        put(out, key);
        put(out, "=\"");
        escaped(out, value);
        put(out, "\"");
    }
    if (width || height) {
        put(out, " style=\"");
        if (height) {
            put(out, "height:");
            escaped(out, height);
            put(out, ";");
        }
        if (width) {
            put(out, "width:");
            escaped(out, width);
            put(out, ";");
        }
        put(out, "\"");
    }
    put(out, " />");
    if (figure) {
        if (text && text->len > 3) {
            put(out, "\n<figcaption>");
            orv_export_token_tree_html(out, source, text->child, scratch);
            put(out, "</figcaption>");
        }
        put(out, "\n</figure>");
    }
}

void html_write_bracket(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (t->type == PAIR_BRACKET && (scratch->extensions & EXT_NOTES) && t->next &&
        t->next->type == PAIR_BRACKET_CITATION) {
        // '[p. 23][#key]': the first bracket is the citation's locator.
        CStringPtr locator(text_inside_pair(source, t));
        CStringPtr label(locator ? label_from_string(locator.get()) : nullptr);
        if (label && strcmp(label.get(), "notcited") == 0) {
            int64_t n = -1;
            citation_from_bracket(source, scratch, t->next, &n);
        } else {
            t->next->out_start = token_offset(out->length);
            html_write_note(out, source, t->next, scratch, locator ? locator.get() : "");
            t->next->out_len = token_offset(out->length - t->next->out_start);
        }
        scratch->skip_count = 1;
        return;
    }
    if (!expansion_allowed(out, scratch)) {
        orv_export_token_tree_html(out, source, t->child, scratch);
        return;
    }
    struct link* l = nullptr;
    short skip = 0;
    bool free_link = false;
    parse_brackets(source, scratch, t, &l, &skip, &free_link);
    if (!l) {
        orv_export_token_tree_html(out, source, t->child, scratch);
        return;
    }
    const size_t before = out->length;
    if (t->type == PAIR_BRACKET)
        orv_export_link_html(out, source, t, l, scratch);
    else
        orv_export_image_html(out, source, t, l, scratch, image_stands_alone(t));
    expansion_spent(out, before, scratch);
    if (free_link) link_free(l);
    scratch->skip_count = skip;
}

void html_write_note(DString* out, const char* source, token* t, scratch_pad* scratch,
                     const char* locator) {
    // A footnote reference writes its number only; the others copy text from
    // elsewhere (a locator, a term, an expansion) and count against the allowance.
    const char* open = t->type == PAIR_BRACKET_CITATION       ? "[#"
                       : t->type == PAIR_BRACKET_GLOSSARY     ? "[?"
                       : t->type == PAIR_BRACKET_ABBREVIATION ? "[>"
                                                              : nullptr;
    if (open && !expansion_allowed(out, scratch)) return note_as_text(out, source, t, scratch, open);
    const size_t before = out->length;
    switch (t->type) {
    case PAIR_BRACKET_FOOTNOTE:
        footnote_reference(out, source, t, scratch);
        break;
    case PAIR_BRACKET_CITATION:
        citation_reference(out, source, t, scratch, locator);
        break;
    case PAIR_BRACKET_GLOSSARY:
        glossary_reference(out, source, t, scratch);
        break;
    case PAIR_BRACKET_ABBREVIATION:
        abbreviation_reference(out, source, t, scratch);
        break;
    default:
        orv_export_token_tree_html(out, source, t->child, scratch);
    }
    if (open) expansion_spent(out, before, scratch);
}

void html_write_toc(DString* out, const char* source, token* t, scratch_pad* scratch) {
    // An EPUB package carries its own navigation.
    if (scratch->output_format == EXPORT_EPUB) return;
    if (!expansion_allowed(out, scratch)) return;
    short min = 1;
    short max = 6;
    toc_levels(source, t, &min, &max);
    const size_t before = out->length;
    orv_export_toc_html(out, source, scratch, min, max);
    expansion_spent(out, before, scratch);
}

void orv_export_toc_html(DString* out, const char* source, scratch_pad* scratch, short min_level,
                         short max_level) {
    pad(out, 2, scratch);
    put(out, "<div class=\"TOC\">\n");
    const int saved = scratch->label_counter;
    // A random label is drawn for the headers without a manual one, in order: the
    // header at index i has the label the body gave it when the counter stands at
    // the number of such headers before it.
    scratch->toc_label_counters.clear();
    if (scratch->extensions & EXT_RANDOM_LABELS) {
        stack* headers = scratch->header_list;
        int counter = 0;
        for (size_t i = 0; headers && i < headers->size; ++i) {
            scratch->toc_label_counters.push_back(counter);
            if (!find_manual_label(static_cast<token*>(stack_peek_index(headers, i)), source))
                ++counter;
        }
    }
    int index = 0;
    orv_export_toc_entry_html(out, source, scratch, &index, 0, min_level, max_level);
    scratch->label_counter = saved;
    put(out, "</div>");
    scratch->pending_newlines = 0;
}

void orv_export_toc_entry_html(DString* out, const char* source, scratch_pad* scratch,
                               int* header_index, short current_level, short min_level,
                               short max_level) {
    put(out, "\n<ul>\n");
    stack* headers = scratch->header_list;
    int i = *header_index;
    const int count = headers ? static_cast<int>(headers->size) : 0;
    while (i < count) {
        auto* h = static_cast<token*>(stack_peek_index(headers, static_cast<size_t>(i)));
        const short level = raw_level_for_header(h);
        if (level >= min_level && level <= max_level) {
            if (level < current_level) {
                --i;
                break;
            }
            const auto at = static_cast<size_t>(i);
            scratch->label_counter =
                at < scratch->toc_label_counters.size() ? scratch->toc_label_counters[at] : i;
            CStringPtr label(label_from_header(source, h, scratch));
            put(out, "<li><a href=\"#");
            if (label) escaped(out, label.get());
            put(out, "\">");
            orv_export_token_tree_html(out, source, h->child, scratch);
            trim_trailing_whitespace_d_string(out);
            put(out, "</a>");
            if (i + 1 < count) {
                auto* next =
                    static_cast<token*>(stack_peek_index(headers, static_cast<size_t>(i + 1)));
                if (raw_level_for_header(next) > level) {
                    ++i;
                    orv_export_toc_entry_html(out, source, scratch, &i,
                                              static_cast<short>(level + 1), min_level, max_level);
                    trim_trailing_whitespace_d_string(out);
                }
            }
            put(out, "</li>\n");
        }
        ++i;
    }
    put(out, "</ul>\n");
    *header_index = i;
}
