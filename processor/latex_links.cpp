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
bool expansion_allowed(DString* out, scratch_pad* scratch) {
    if (scratch->expansion_left > 0) return true;
    if (!scratch->expansion_cut) {
        scratch->expansion_cut = true;
        put(out, "\\textbf{[References are not expanded from here on: "
                 "this note's references would write more than ");
        latex_put_int(out, static_cast<long>(kExpansionFloor +
                                             kExpansionPerSourceByte * scratch->source_readable));
        put(out, " bytes.]}");
    }
    return false;
}

// Counts what a reference wrote since `before` against the export's allowance.
void expansion_spent(const DString* out, size_t before, scratch_pad* scratch) {
    const size_t written = out->length > before ? out->length - before : 0;
    scratch->expansion_left -= std::min(written, scratch->expansion_left);
}

// What a reference left as text closes at its exit, kept in the rule's word with
// whether its output counts against the allowance and where it started.
enum reference_close : int64_t { kCloseNothing = 0, kCloseBrace = 1, kCloseNote = 2 };
static_assert(kCloseBrace == kLatexCloseBrace);
constexpr int64_t kCloseMask = 3;
constexpr int64_t kCounted = 4;
constexpr int kStartShift = 3;

visit write_children_then(latex_driver& d, int64_t close, bool counted, size_t start) {
    d.word() = close | (counted ? kCounted : 0) | (static_cast<int64_t>(start) << kStartShift);
    return visit::children;
}

footnote* used_note(const StackPtr& used, int64_t number) {
    if (number < 1 || static_cast<size_t>(number) > used->size) return nullptr;
    return static_cast<footnote*>(stack_peek_index(used.get(), static_cast<size_t>(number - 1)));
}

void put_source_escaped(DString* out, const char* source, const token* t) {
    for (size_t i = 0; i < t->len; ++i)
        orv_print_char_latex(out, source[t->start + i]);
}

// A note that stays unresolved: its brackets and text inside braces. Its text
// (the children less the opening marker) is written by the walk, and the exit
// closes it; the closing marker writes "]" itself.
visit unresolved_note(latex_writer& w, const token* t, std::string_view open, size_t start) {
    latex_driver& d = *w.d;
    put(d.out, "{");
    put(d.out, open);
    if (!t->child) {
        put_source_escaped(d.out, d.source, t); // a term found in the text
        put(d.out, "]}");
        expansion_spent(d.out, start, w.scratch);
        return visit::done;
    }
    d.hide(t->child);
    return write_children_then(d, kCloseNote, true, start);
}

void close_unresolved_note(DString* out, const token* t) {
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
    if (image->prev()) return false;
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
        const auto r =
            std::to_chars(digits, digits + sizeof digits, fraction, std::chars_format::fixed, 4);
        if (r.ec == std::errc())
            d_string_append_bytes(out, digits, static_cast<size_t>(r.ptr - digits));
        put(out, whole);
        return;
    }
    put(out, value);
}

// Beamer's footnote command takes no paragraphs: a blank line inside its argument
// stops LaTeX ("Paragraph ended before \@makefntext was complete"). There, the note's
// paragraph breaks written since `from` become \endgraf, which ends a paragraph as
// a blank line does without being one.
void paragraph_breaks_as_endgraf(DString* out, size_t from) {
    const std::string_view text(out->text + from, out->length - from);
    std::string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        int line_ends = 0;
        while (end < text.size() && (text[end] == '\n' || text[end] == ' ' || text[end] == '\t'))
            line_ends += text[end++] == '\n';
        if (line_ends >= 2 && text[i] == '\n') {
            joined += "\n\\endgraf\n";
            i = end;
        } else {
            joined += text[i++];
        }
    }
    if (joined.size() == text.size()) return;
    d_string_erase(out, from, text.size());
    put(out, joined);
}

visit footnote_reference(latex_writer& w, const token* t, size_t start) {
    latex_driver& d = *w.d;
    int64_t n = -1;
    footnote_from_bracket(d.source, w.scratch, t, &n);
    footnote* note = used_note(w.scratch->used_footnotes, n);
    if (!note) return unresolved_note(w, t, "[\\^{}", start);
    put(d.out, "\\footnote{");
    // The text starts right after the brace at every reference, not only the
    // first: a paragraph break there ends the argument of a footnote command
    // that takes no paragraphs (Beamer's).
    d.pending_newlines = 2;
    const size_t content_start = d.out->length;
    ++w.argument_depth;
    ++w.notes_open;
    latex_write_note_content(w, note);
    --w.notes_open;
    --w.argument_depth;
    // The outermost note turns the breaks of all it holds, the notes in it included, in
    // one pass: each note doing its own, a chain of notes each in the one before read the
    // innermost note's text again at every level, a thousand levels at most.
    if (w.format == latex_format::beamer && w.notes_open == 0)
        paragraph_breaks_as_endgraf(d.out, content_start);
    put(d.out, "}");
    return visit::done;
}

void citation_reference(latex_writer& w, const token* t, const token* locator_bracket) {
    DString* out = w.d->out;
    const char* source = w.d->source;
    std::string locator;
    if (locator_bracket) {
        CStringPtr text(text_inside_pair(source, locator_bracket));
        if (text) locator = text.get();
    }
    CStringPtr locator_label(label_from_string(locator.c_str()));
    const bool not_cited = locator_label && strcmp(locator_label.get(), "notcited") == 0;
    if (not_cited) locator.clear();

    int64_t num = -1;
    citation_from_bracket(source, w.scratch, t, &num);
    const footnote* record = used_note(w.scratch->used_citations, num);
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

visit glossary_reference(latex_writer& w, const token* t, size_t start) {
    latex_driver& d = *w.d;
    scratch_pad* scratch = w.scratch;
    const size_t used_before = scratch->used_glossaries->size;
    const size_t inline_before = scratch->inline_glossaries->size;
    int64_t num = -1;
    glossary_from_bracket(d.source, scratch, t, &num);
    const footnote* entry = used_note(scratch->used_glossaries, num);
    if (!entry) return unresolved_note(w, t, "[?", start);
    const char* term = entry->clean_text ? entry->clean_text : "";
    if (scratch->used_glossaries->size > used_before &&
        scratch->inline_glossaries->size > inline_before) {
        put(d.out, "\\newglossaryentry{");
        put(d.out, term);
        put(d.out, "}{name=");
        put(d.out, term);
        put(d.out, ", description={");
        // \newglossaryentry takes no paragraph break in its arguments: the
        // description starts right after the brace, as a footnote's text does.
        d.pending_newlines = 2;
        latex_write_note_content(w, entry);
        put(d.out, "}}");
    }
    put(d.out, "\\gls{");
    put(d.out, term);
    put(d.out, "}");
    return visit::done;
}

visit abbreviation_reference(latex_writer& w, const token* t, size_t start) {
    DString* out = w.d->out;
    scratch_pad* scratch = w.scratch;
    const size_t inline_before = scratch->inline_abbreviations->size;
    int64_t num = -1;
    abbreviation_from_bracket(w.d->source, scratch, t, &num);
    const footnote* a = used_note(scratch->used_abbreviations, num);
    if (!a) return unresolved_note(w, t, "[>", start);
    if (scratch->inline_abbreviations->size > inline_before) {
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
    return visit::done;
}

const char* note_opener(const token* t) {
    return t->type == PAIR_BRACKET_CITATION       ? "[\\#"
           : t->type == PAIR_BRACKET_GLOSSARY     ? "[?"
           : t->type == PAIR_BRACKET_ABBREVIATION ? "[>"
                                                  : "[\\^{}";
}

// The text of a link or image: the bracket's children less its markers.
void write_bracket_text(latex_driver& d, const token* text) {
    if (text && text->child)
        d.write_range(text->child, nullptr, kLatexText, text->child, text->child->mate());
}

// A citation with the locator bracket before it, written from the locator's rule:
// the whole reference in place.
void citation_with_locator(latex_writer& w, const token* t, const token* locator) {
    latex_driver& d = *w.d;
    if (expansion_allowed(d.out, w.scratch)) {
        const size_t before = d.out->length;
        citation_reference(w, t, locator);
        expansion_spent(d.out, before, w.scratch);
        return;
    }
    if (!t->child) return put_source_escaped(d.out, d.source, t);
    const size_t before = d.out->length;
    put(d.out, "{");
    put(d.out, note_opener(t));
    d.write_chain(t->child->next);
    close_unresolved_note(d.out, t);
    expansion_spent(d.out, before, w.scratch);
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

void orv_export_link_latex(latex_writer& w, const token* text, struct link* l) {
    latex_driver& d = *w.d;
    DString* out = d.out;
    const char* url = l && l->url ? l->url : "";
    if (url[0] == '#') {
        // An internal reference: LaTeX numbers and names the target itself.
        const auto target = [&] {
            put(out, "\\autoref{");
            latex_put_reference(out, url + 1);
            put(out, "}");
        };
        if (!text || !text->child) return target();
        CStringPtr label(label_from_token(d.source, text));
        if (!label || !label.get()[0]) return target();
        write_bracket_text(d, text);
        put(out, " (");
        target();
        put(out, ")");
        return;
    }
    put(out, "\\href{");
    latex_put_url(out, url);
    put(out, "}{");
    if (text && text->child) {
        const token* opener = text->child;
        // The last byte of a longer opening marker ("[^") is written as text.
        if (opener->len > 1 && opener->next && opener->next->start > 0)
            orv_print_char_latex(out, d.source[opener->next->start - 1]);
        write_bracket_text(d, text);
    }
    put(out, "}\\footnote{\\href{");
    latex_put_url(out, url);
    put(out, "}{");
    orv_print_string_latex(out, url);
    put(out, "}}");
}

void orv_export_image_latex(latex_writer& w, const token* text, struct link* l, bool figure) {
    latex_driver& d = *w.d;
    DString* out = d.out;
    if (figure) put(out, "\\begin{figure}[htbp]\n\\centering\n");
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
        write_bracket_text(d, text);
        put(out, "}\n");
    }
    if (l && l->label) {
        CStringPtr label(label_from_token(d.source, l->label));
        put(out, "\\label{");
        if (label) put(out, label.get());
        put(out, "}\n");
    }
    put(out, "\\end{figure}");
}

visit latex_write_bracket(latex_writer& w, const token* t) {
    latex_driver& d = *w.d;
    DString* out = d.out;
    scratch_pad* scratch = w.scratch;
    if (t->type == PAIR_BRACKET && (scratch->extensions & EXT_NOTES) && t->next &&
        t->next->type == PAIR_BRACKET_CITATION) {
        // '[p. 23][#key]': the first bracket is the citation's locator; the bracket
        // takes the citation with it.
        const size_t start = out->length;
        citation_with_locator(w, t->next, t);
        d.record(t->next, start, out->length - start);
        d.take_next(1);
        return visit::done;
    }
    const auto unresolved = [&] {
        put(out, "{");
        return write_children_then(d, kCloseBrace, false, 0);
    };
    if (!expansion_allowed(out, scratch)) return unresolved();
    struct link* l = nullptr;
    short skip = 0;
    bool free_link = false;
    parse_brackets(d.source, scratch, t, &l, &skip, &free_link);
    if (!l) return unresolved();
    const size_t before = out->length;
    if (t->type == PAIR_BRACKET)
        orv_export_link_latex(w, t, l);
    else
        orv_export_image_latex(w, t, l, image_stands_alone(t) && w.argument_depth == 0);
    expansion_spent(out, before, scratch);
    if (free_link) link_free(l);
    // The destination or reference after the brackets belongs to them.
    if (skip > 0) d.take_next(static_cast<unsigned>(skip));
    return visit::done;
}

visit latex_write_note(latex_writer& w, const token* t, const token* locator) {
    latex_driver& d = *w.d;
    DString* out = d.out;
    if (!expansion_allowed(out, w.scratch)) {
        if (t->child) return unresolved_note(w, t, note_opener(t), out->length);
        put_source_escaped(out, d.source, t);
        return visit::done;
    }
    const size_t before = out->length;
    visit v = visit::done;
    switch (t->type) {
    case PAIR_BRACKET_FOOTNOTE:
        v = footnote_reference(w, t, before);
        break;
    case PAIR_BRACKET_CITATION:
        citation_reference(w, t, locator);
        break;
    case PAIR_BRACKET_GLOSSARY:
        v = glossary_reference(w, t, before);
        break;
    case PAIR_BRACKET_ABBREVIATION:
        v = abbreviation_reference(w, t, before);
        break;
    default:
        return write_children_then(d, kCloseNothing, true, before);
    }
    // A reference left as text is counted at its exit, with its text.
    if (v == visit::done) expansion_spent(out, before, w.scratch);
    return v;
}

void latex_close_reference(latex_writer& w, const token* t) {
    latex_driver& d = *w.d;
    const int64_t word = d.word();
    switch (word & kCloseMask) {
    case kCloseBrace:
        put(d.out, "}");
        break;
    case kCloseNote:
        close_unresolved_note(d.out, t);
        break;
    default:
        break;
    }
    if (word & kCounted)
        expansion_spent(d.out, static_cast<size_t>(word >> kStartShift), w.scratch);
}

void latex_write_note_content(latex_writer& w, const footnote* note) {
    if (!note || !note->content) return;
    latex_driver& d = *w.d;
    if (!note->owns_content) return d.write_chain(note->content);
    // The paragraph the record made holds the reference's own tokens.
    const token* saved = w.inline_note;
    w.inline_note = note->content;
    d.write_token(note->content);
    w.inline_note = saved;
}

visit latex_write_variable(latex_writer& w, const token* t) {
    latex_driver& d = *w.d;
    CStringPtr key(text_inside_pair(d.source, t));
    const char* value = key ? extract_metadata(w.scratch, key.get()) : nullptr;
    if (value && expansion_allowed(d.out, w.scratch)) {
        const size_t before = d.out->length;
        orv_print_string_latex(d.out, value);
        expansion_spent(d.out, before, w.scratch);
        return visit::done;
    }
    put(d.out, "{");
    return write_children_then(d, kCloseBrace, false, 0);
}
