// SPDX-License-Identifier: MIT
// LaTeX for what refers to something defined elsewhere: links and images
// through the link table, and footnotes, citations, glossary entries,
// abbreviations and variables resolved at export time.
#include "processor/export.h"
#include "processor/label.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"
#include "processor/writer_metadata.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

// Whether a reference may still be written in full. A footnote writes its
// whole text at every reference, so a few references nested in notes would
// otherwise grow the output exponentially. The first refusal says so in the
// output, where the references stop being expanded.
bool expansion_allowed(DString* out, latex_pad* scratch) {
    if (scratch->shared.expansion_left > 0) return true;
    if (!scratch->shared.expansion_cut) {
        scratch->shared.expansion_cut = true;
        put(out, "\\textbf{[References are not expanded from here on: "
                 "this note's references would write more than ");
        latex_put_int(out, static_cast<long>(kExpansionFloor +
                                             kExpansionPerSourceByte * scratch->shared.source_readable));
        put(out, " bytes.]}");
    }
    return false;
}

// Counts what a reference wrote since `before` against the export's allowance.
void expansion_spent(const DString* out, size_t before, latex_pad* scratch) {
    const size_t written = out->length > before ? out->length - before : 0;
    scratch->shared.expansion_left -= std::min(written, scratch->shared.expansion_left);
}

footnote* used_note(const StackPtr& used, int64_t number) {
    if (number < 1 || static_cast<size_t>(number) > used->size) return nullptr;
    return static_cast<footnote*>(stack_peek_index(used.get(), static_cast<size_t>(number - 1)));
}

void put_source_escaped(DString* out, const char* source, const token* t) {
    for (size_t i = 0; i < t->len; ++i)
        orv_print_char_latex(out, source[t->start + i]);
}

// A note that stays unresolved: its brackets and text inside braces. The
// closing marker already writes "]" unless it was consumed.
void unresolved_note(DString* out, const char* source, token* t, latex_pad* scratch,
                     std::string_view open) {
    put(out, "{");
    put(out, open);
    if (!t->child) {
        put_source_escaped(out, source, t); // a term found in the text
        put(out, "]}");
        return;
    }
    orv_export_token_tree_latex(out, source, t->child->next, scratch);
    const token* last = token_chain_last(t->child);
    if (last == t->child || last->type != BRACKET_RIGHT) put(out, "]");
    put(out, "}");
}

void put_raw(DString* out, const char* text) {
    if (text) put(out, text);
}

// An image alone in its paragraph (optionally followed by its destination or
// reference, a line end and a final hard break) stands as a figure.
bool image_stands_alone(const token* image) {
    if (image->prev) return false;
    const token* t = image->next;
    if (t && (t->type == PAIR_PAREN || t->type == PAIR_BRACKET)) t = t->next;
    if (t && t->type == NEWLINE) t = t->next;
    return !t || (t->type == LINEBREAK && !t->next);
}

// "width=" + value, or the fraction of `whole` a percentage gives, or `absent`.
void dimension(DString* out, const char* key, const char* value, const char* whole,
               const char* absent) {
    put(out, key);
    put(out, "=");
    if (!value) return put(out, absent);
    const size_t n = strlen(value);
    if (n && value[n - 1] == '%') {
        // Single precision, as the fraction has always been computed, printed
        // with four decimals whatever the locale's decimal point.
        float percent = 0;
        std::from_chars(value, value + n - 1, percent);
        const double fraction = static_cast<double>(percent / 100.0f);
        char digits[64];
        const auto r = std::to_chars(digits, digits + sizeof digits, fraction,
                                     std::chars_format::fixed, 4);
        if (r.ec == std::errc())
            d_string_append_bytes(out, digits, static_cast<size_t>(r.ptr - digits));
        put(out, whole);
        return;
    }
    put(out, value);
}

void footnote_reference(DString* out, const char* source, token* t, latex_pad* scratch) {
    int64_t n = -1;
    footnote_from_bracket(source, &scratch->shared, t, &n);
    footnote* note = used_note(scratch->shared.used_footnotes, n);
    if (!note) return unresolved_note(out, source, t, scratch, "[\\^{}");
    put(out, "\\footnote{");
    // The text starts right after the brace at every reference, not only the
    // first: a paragraph break there ends the argument of a footnote command
    // that takes no paragraphs (Beamer's).
    scratch->pending_newlines = 2;
    latex_write_note_content(out, source, note, scratch);
    put(out, "}");
}

void citation_reference(DString* out, const char* source, token* t, latex_pad* scratch,
                        token* locator_bracket) {
    std::string locator;
    if (locator_bracket) {
        CStringPtr text(text_inside_pair(source, locator_bracket));
        if (text) locator = text.get();
    }
    CStringPtr locator_label(label_from_string(locator.c_str()));
    const bool not_cited = locator_label && strcmp(locator_label.get(), "notcited") == 0;
    if (not_cited) locator.clear();

    int64_t num = -1;
    citation_from_bracket(source, &scratch->shared, t, &num);
    const footnote* record = used_note(scratch->shared.used_citations, num);
    CStringPtr inside(clean_inside_pair(source, t, false));
    std::string key;
    if (record && record->label_id)
        key = record->label_id;
    else if (inside && inside.get()[0])
        key = inside.get() + 1; // without the '#'

    if (not_cited) {
        put(out, "~\\nocite{");
        put(out, key);
        put(out, "}");
        return;
    }
    const std::string_view text = inside ? inside.get() : "";
    const bool author = !text.empty() && text.back() == ';';
    if (author && !key.empty() && key.back() == ';') key.pop_back();
    if (!locator.empty()) {
        const size_t escaped_pair = locator.find("\\]\\[");
        if (escaped_pair != std::string::npos) locator.replace(escaped_pair, 4, "][");
        put(out, author ? "\\citet[" : "~\\citep[");
        put(out, locator);
        put(out, "]");
    } else {
        put(out, author ? "\\citet" : "~\\citep");
    }
    put(out, "{");
    put(out, key);
    put(out, "}");
}

void glossary_reference(DString* out, const char* source, token* t, latex_pad* scratch) {
    const size_t used_before = scratch->shared.used_glossaries->size;
    const size_t inline_before = scratch->shared.inline_glossaries->size;
    int64_t num = -1;
    glossary_from_bracket(source, &scratch->shared, t, &num);
    const footnote* entry = used_note(scratch->shared.used_glossaries, num);
    if (!entry) return unresolved_note(out, source, t, scratch, "[?");
    const char* term = entry->clean_text ? entry->clean_text : "";
    if (scratch->shared.used_glossaries->size > used_before &&
        scratch->shared.inline_glossaries->size > inline_before) {
        put(out, "\\newglossaryentry{");
        put(out, term);
        put(out, "}{name=");
        put(out, term);
        put(out, ", description={");
        // \newglossaryentry takes no paragraph break in its arguments: the
        // description starts right after the brace, as a footnote's text does.
        scratch->pending_newlines = 2;
        latex_write_note_content(out, source, entry, scratch);
        put(out, "}}");
    }
    put(out, "\\gls{");
    put(out, term);
    put(out, "}");
}

void abbreviation_reference(DString* out, const char* source, token* t, latex_pad* scratch) {
    const size_t inline_before = scratch->shared.inline_abbreviations->size;
    int64_t num = -1;
    abbreviation_from_bracket(source, &scratch->shared, t, &num);
    const footnote* a = used_note(scratch->shared.used_abbreviations, num);
    if (!a) return unresolved_note(out, source, t, scratch, "[>");
    if (scratch->shared.inline_abbreviations->size > inline_before) {
        put(out, "\\newacronym{");
        put_raw(out, a->label_id);
        put(out, "}{");
        put_raw(out, a->label_id);
        put(out, "}{");
        put_raw(out, a->clean_text);
        put(out, "}");
    }
    put(out, "\\gls{");
    put_raw(out, a->label_id);
    put(out, "}");
}

} // namespace

char* latex_dimension_px_to_pt(const char* text) {
    if (!text) return nullptr;
    char* copy = strdup(text);
    if (!copy) return nullptr;
    const size_t n = strlen(copy);
    for (size_t i = 0; i < n; ++i)
        copy[i] = static_cast<char>(tolower(static_cast<unsigned char>(copy[i])));
    if (n >= 2 && copy[n - 2] == 'p' && copy[n - 1] == 'x') copy[n - 1] = 't';
    return copy;
}

void orv_export_link_latex(DString* out, const char* source, token* text, struct link* l,
                           latex_pad* scratch) {
    const char* url = l && l->url ? l->url : "";
    if (url[0] == '#') {
        // An internal reference: LaTeX numbers and names the target itself.
        const auto target = [&] {
            put(out, "\\autoref{");
            latex_put_reference(out, url + 1);
            put(out, "}");
        };
        if (!text || !text->child) return target();
        CStringPtr label(label_from_token(source, text));
        if (!label || !label.get()[0]) return target();
        orv_export_token_tree_latex(out, source, text->child, scratch);
        put(out, " (");
        target();
        put(out, ")");
        return;
    }
    put(out, "\\href{");
    latex_put_url(out, url);
    put(out, "}{");
    if (text && text->child) {
        token* opener = text->child;
        // The rest of a longer opening marker is written as text.
        if (opener->len > 1 && opener->next) {
            opener->next->start -= 1;
            opener->next->len += 1;
        }
        orv_export_token_tree_latex(out, source, text->child, scratch);
    }
    put(out, "}\\footnote{\\href{");
    latex_put_url(out, url);
    put(out, "}{");
    orv_print_string_latex(out, url);
    put(out, "}}");
}

void orv_export_image_latex(DString* out, const char* source, token* text, struct link* l,
                            latex_pad* scratch, bool figure) {
    if (figure) {
        put(out, "\\begin{figure}[htbp]\n\\centering\n");
        scratch->close_paragraph = 0;
    }
    CStringPtr width;
    CStringPtr height;
    for (attr* a = l ? l->attributes : nullptr; a; a = a->next) {
        if (!a->key) continue;
        if (!width && strcmp(a->key, "width") == 0) width.reset(latex_dimension_px_to_pt(a->value));
        if (!height && strcmp(a->key, "height") == 0)
            height.reset(latex_dimension_px_to_pt(a->value));
    }
    put(out, "\\includegraphics[");
    if (!width && !height) {
        put(out, "keepaspectratio,width=\\textwidth,height=0.75\\textheight");
    } else {
        if (!width || !height) put(out, "keepaspectratio,");
        dimension(out, "width", width.get(), "\\textwidth", "\\textwidth");
        put(out, ",");
        dimension(out, "height", height.get(), "\\textheight", "0.75\\textheight");
    }
    put(out, "]{");
    if (l && l->url) latex_put_url(out, l->url);
    put(out, "}");
    if (!figure) return;
    put(out, "\n");
    const bool alt = text && text->len > 3;
    const bool title = l && l->title && l->title[0];
    if (alt || title) {
        if (title) {
            put(out, "\\caption[");
            put(out, l->title);
            put(out, "]{");
        } else {
            put(out, "\\caption{");
        }
        if (text) orv_export_token_tree_latex(out, source, text->child, scratch);
        put(out, "}\n");
    }
    if (l && l->label) {
        CStringPtr label(label_from_token(source, l->label));
        put(out, "\\label{");
        if (label) put(out, label.get());
        put(out, "}\n");
    }
    put(out, "\\end{figure}");
}

void latex_write_bracket(DString* out, const char* source, token* t, latex_pad* scratch) {
    if (t->type == PAIR_BRACKET && (scratch->shared.extensions & EXT_NOTES) && t->next &&
        t->next->type == PAIR_BRACKET_CITATION) {
        // '[p. 23][#key]': the first bracket is the citation's locator.
        latex_write_note(out, source, t->next, scratch, t);
        scratch->skip_count = 1;
        return;
    }
    const auto unresolved = [&] {
        put(out, "{");
        orv_export_token_tree_latex(out, source, t->child, scratch);
        put(out, "}");
    };
    if (!expansion_allowed(out, scratch)) return unresolved();
    struct link* l = nullptr;
    short skip = 0;
    bool free_link = false;
    parse_brackets(source, &scratch->shared, t, &l, &skip, &free_link);
    if (!l) return unresolved();
    // The link's text is written without the bracket's markers.
    if (t->child) {
        t->child->type = SKIPPED;
        if (t->child->mate) t->child->mate->type = SKIPPED;
    }
    const size_t before = out->length;
    if (t->type == PAIR_BRACKET)
        orv_export_link_latex(out, source, t, l, scratch);
    else
        orv_export_image_latex(out, source, t, l, scratch, image_stands_alone(t));
    expansion_spent(out, before, scratch);
    if (free_link) link_free(l);
    scratch->skip_count = skip;
}

void latex_write_note(DString* out, const char* source, token* t, latex_pad* scratch,
                      token* locator) {
    const char* open = t->type == PAIR_BRACKET_CITATION       ? "[\\#"
                       : t->type == PAIR_BRACKET_GLOSSARY     ? "[?"
                       : t->type == PAIR_BRACKET_ABBREVIATION ? "[>"
                                                              : "[\\^{}";
    if (!expansion_allowed(out, scratch)) {
        if (t->child)
            unresolved_note(out, source, t, scratch, open);
        else
            put_source_escaped(out, source, t);
        return;
    }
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
        orv_export_token_tree_latex(out, source, t->child, scratch);
    }
    expansion_spent(out, before, scratch);
}

void latex_write_note_content(DString* out, const char* source, const footnote* note,
                              latex_pad* scratch) {
    if (!note || !note->content) return;
    if (!note->owns_content) return orv_export_token_tree_latex(out, source, note->content, scratch);
    // The paragraph the record made holds the reference's own tokens.
    const inline_note_parts parts = inline_note_parts_of(note->content, source);
    if (scratch->recursion_depth >= MAX_RECURSION_DEPTH) return;
    ++scratch->recursion_depth;
    pad(out, 2, scratch);
    for (token* t = note->content->child; t; t = t->next) {
        if (scratch->skip_count > 0) {
            --scratch->skip_count;
            continue;
        }
        if (t == parts.text) {
            const size_t end = t->start + t->len;
            if (end > parts.text_from)
                d_string_append_bytes(out, source + parts.text_from, end - parts.text_from);
            continue;
        }
        if (t == parts.hide_a || t == parts.hide_b) continue;
        orv_export_token_latex(out, source, t, scratch);
    }
    scratch->pending_newlines = 0;
    --scratch->recursion_depth;
}

void latex_write_variable(DString* out, const char* source, token* t, latex_pad* scratch) {
    CStringPtr key(text_inside_pair(source, t));
    const char* value = key ? extract_metadata(&scratch->shared, key.get()) : nullptr;
    if (value && expansion_allowed(out, scratch)) {
        const size_t before = out->length;
        orv_print_string_latex(out, value);
        expansion_spent(out, before, scratch);
        return;
    }
    put(out, "{");
    orv_export_token_tree_latex(out, source, t->child, scratch);
    put(out, "}");
}
