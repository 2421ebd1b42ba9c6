// SPDX-License-Identifier: MIT
// HTML for what refers to something defined elsewhere: links and images
// through the link table, note references numbered by first use, and the
// table of contents built from the header list.
#include "processor/export.h"
#include "processor/html_writer_state.h"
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

// Counts what a reference wrote since `before` (a position of the walk's) against the
// export's allowance.
void expansion_spent(const html_driver& d, size_t before, scratch_pad* scratch) {
    const size_t now = d.position();
    const size_t written = now > before ? now - before : 0;
    scratch->expansion_left -= std::min(written, scratch->expansion_left);
}

// A note reference written as its own text: what an unexpanded one shows.
void note_as_text(html_writer& w, const token* t, std::string_view open);

// A link's url or title, escaped: a long one of a link used again and again (a
// definition referred to from every line) only at its first use.
void link_text(html_writer& w, const char* text, bool kept) {
    if (kept && strnlen(text, escaped_texts::kShortest) == escaped_texts::kShortest)
        w.expansions.put_owned(w.d->out, text, text);
    else
        escaped(w.d->out, text);
}

// An image alone in its paragraph (optionally followed by its destination or
// reference, a line end and a final hard break) stands as a figure.
bool image_stands_alone(const token* image) {
    // A list item's marker writes nothing and does not count as text before it.
    const token* before = image->prev();
    while (before && before->type >= MARKER_BLOCKQUOTE && before->type <= MARKER_DEFLIST_COLON)
        before = before->prev();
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
void unresolved_note(html_writer& w, const token* t, std::string_view open) {
    html_driver& d = *w.d;
    put(d.out, open);
    if (!t->child) {
        d_string_append_bytes(d.out, d.source + t->start, t->len);
        put(d.out, "]");
        return;
    }
    d.write_chain(t->child->next);
    const token* last = token_chain_last(t->child);
    if (last == t->child || last->type != BRACKET_RIGHT) put(d.out, "]");
}

void note_as_text(html_writer& w, const token* t, std::string_view open) {
    if (footnote_pair_without_markers(t)) {
        // As its markers would write themselves: footnotes nested deep are mostly
        // written so, once references no longer expand, and make no markers for it.
        put(w.d->out, open);
        if (!w.d->chain_fits()) return; // nor would its closing marker be
        w.d->write_chain(t->child);
        put(w.d->out, "]");
    } else if (t->child)
        unresolved_note(w, t, open);
    else
        d_string_append_bytes(w.d->out, w.d->source + t->start, t->len); // a term in the text
}

// A footnote pair without markers whose text is the next reference alone, marker to
// marker ("[^[^a]]"): its note's text is that reference, around which the markers
// would only be passed over (inline_note_parts_of), and its key skips that reference,
// so neither reads them and they are not made. A nest written until the allowance runs
// out held two tokens more for each level it wrote, as much as the level's entry.
bool holds_one_footnote_alone(const token* t) {
    const token* inner = t->child;
    return inner && !inner->next && inner->type == PAIR_BRACKET_FOOTNOTE &&
           inner->start == size_t{t->start} + 2 &&
           size_t{inner->start} + inner->len + 1 == size_t{t->start} + t->len;
}

// A folded nest (folded_footnote_levels) that memory ran out for unfolding: its
// levels' markers around what its innermost one holds, as written unexpanded.
void folded_note_as_text(html_writer& w, const token* t) {
    const size_t levels = folded_footnote_levels(t, w.d->source) + 1;
    d_string_append_bytes(w.d->out, w.d->source + t->start, 2 * levels);
    w.d->write_chain(t->child);
    d_string_append_bytes(w.d->out, w.d->source + t->start + t->len - levels, levels);
}

// A folded nest (folded_footnote_levels) met once references no longer expand, written
// as its levels would write themselves through note_as_text, each a chain deeper than
// the one around it, but without making each level a pair and a walk of its own: a
// nest that the allowance cut held a token, a frame of the walk and some hundred bytes
// of the native stack for each level written as text, up to the writer's depth limit.
// A level as deep as that limit writes its "[^" and nothing inside it; a nest that
// ends before it writes its innermost level's text, when those tokens have no children
// (each is then written alike at any depth). False, with nothing written, for a nest
// whose innermost text holds more, which is written a level at a time.
bool folded_nest_as_text(html_writer& w, const token* t) {
    html_driver& d = *w.d;
    const size_t levels = folded_footnote_levels(t, d.source) + 1;
    // Levels that write what lies inside them; the one after them writes its "[^" only.
    const size_t writing = d.chains_that_fit();
    const char* const opening = d.source + t->start; // "[^" a level
    const char* const closing = d.source + t->start + t->len - levels; // "]" a level
    if (levels > writing) {
        d_string_append_bytes(d.out, opening, 2 * (writing + 1));
        d_string_append_bytes(d.out, closing, writing);
        return true;
    }
    for (const token* c = t->child; c; c = c->next)
        if (c->child) return false;
    d_string_append_bytes(d.out, opening, 2 * levels);
    d.write_chain(t->child);
    d_string_append_bytes(d.out, closing, levels);
    return true;
}

// The inline note a reference just made (the last of `inline_notes`, when more than
// `notes_before`), if its text starts with `first`; else NULL.
footnote* note_made_of(const stack* inline_notes, size_t notes_before, const token* first) {
    if (!inline_notes || inline_notes->size <= notes_before) return nullptr;
    auto* note = static_cast<footnote*>(inline_notes->item[inline_notes->size - 1]);
    return note && note->owns_content && note->content && note->content->child == first ? note
                                                                                        : nullptr;
}

// A folded pair unfolded for its reference (unfold_footnote_pair) is folded again once
// the reference is written, as the tokenizer left it. The level made a pair of its own
// for it is then held only by the note the reference made, whose record frees it when
// it frees that note's text (footnote_free), or, when the reference made no note, goes
// at once: a nest written as notes holds the level of the one note waiting to be
// written, not one for each note written.
class level_folded_again {
  public:
    // `pair`: the pair unfolded, or NULL; `inline_notes`: the pad's inline footnotes.
    level_folded_again(token* pair, const stack* inline_notes)
        : pair_(pair), notes_(inline_notes), notes_before_(inline_notes ? inline_notes->size : 0) {}
    ~level_folded_again() {
        if (!pair_ || !pair_->child) return;
        token* level = pair_->child;
        pair_->child = level->child;
        if (footnote* note = note_made_of(notes_, notes_before_, level)) {
            note->owns_level = kOwnsLevel;
            return;
        }
        level->child = nullptr; // the tree's, held by the pair again
        token_free(level);
    }
    level_folded_again(const level_folded_again&) = delete;
    level_folded_again& operator=(const level_folded_again&) = delete;

  private:
    token* pair_;
    const stack* notes_;
    size_t notes_before_;
};

// Whether the levels of a folded nest may go once their notes are written (see
// level_folded_again): each is then made afresh for any writing of the nest, and all
// would hold the innermost text with markers of their own. A header is written again in
// a table of contents, so that a nest in one, and the levels made for its notes, keep
// their levels: every writing then reads the same ones, as the tree the inline stages
// make would have; so does a nest a table of contents writes before its header. The text
// of a note made by a reference written once is written once, in the note's entry.
bool levels_go_once_written(const html_writer& w) {
    if (w.inline_note) return w.inline_note_written_once;
    if (w.writing_contents) return false;
    for (size_t up = 0;; ++up) {
        const token* above = w.d->ancestor(up);
        if (!above) return true;
        if ((above->type >= BLOCK_H1 && above->type <= BLOCK_H6) ||
            above->type == BLOCK_SETEXT_1 || above->type == BLOCK_SETEXT_2)
            return false;
    }
}

// The markers made around the innermost text of a level that its note's record frees
// belong to the note the level's reference made, whose text they hold; when it made
// none, they go at once, and the level holds that text alone again.
void markers_go_with_their_note(stack* inline_notes, size_t notes_before, token* level) {
    token* open = level->child;
    if (footnote* note = note_made_of(inline_notes, notes_before, open)) {
        note->owns_level = kOwnsMarkers;
        return;
    }
    level->child = free_note_markers(open);
}

// The children less the markers, or the token's own text.
void children_or_source(html_writer& w, const token* t) {
    html_driver& d = *w.d;
    if (t->child)
        d.write_range(t->child, nullptr, kHtmlText, t->child, t->child->mate());
    else
        d_string_append_bytes(d.out, d.source + t->start, t->len);
}

void footnote_reference(html_writer& w, const token* t) {
    DString* out = w.d->out;
    const char* source = w.d->source;
    scratch_pad* scratch = w.scratch;
    const size_t before = scratch->used_footnotes->size;
    int64_t n = -1;
    footnote_from_bracket(source, scratch, t, &n);
    if (n < 0) {
        if (footnote_pair_without_markers(t)) return note_as_text(w, t, "[^");
        return unresolved_note(w, t, "[^");
    }
    const int r = html_footnote_reference_number(static_cast<int>(n), scratch);
    reference_start(out, "fn", r, scratch->used_footnotes->size > before,
                    html_footnote_title(scratch), "footnote");
    put(out, "<sup>");
    html_put_int(out, static_cast<int>(n));
    put(out, "</sup></a>");
}

void citation_reference(html_writer& w, const token* t, const char* locator) {
    DString* out = w.d->out;
    const char* source = w.d->source;
    scratch_pad* scratch = w.scratch;
    const size_t before = scratch->used_citations->size;
    int64_t num = -1;
    citation_from_bracket(source, scratch, t, &num);
    if (num < 0) return unresolved_note(w, t, "[#");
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

void glossary_reference(html_writer& w, const token* t) {
    DString* out = w.d->out;
    const char* source = w.d->source;
    scratch_pad* scratch = w.scratch;
    const size_t before = scratch->used_glossaries->size;
    int64_t num = -1;
    glossary_from_bracket(source, scratch, t, &num);
    if (num < 0) return unresolved_note(w, t, "[?");
    const int n = static_cast<int>(num);
    reference_start(out, "gn", n, scratch->used_glossaries->size > before,
                    html_glossary_title(scratch), "glossary");
    auto* entry = static_cast<footnote*>(stack_peek_index(scratch->used_glossaries.get(), n - 1));
    // The term is the entry's for the whole export: escaped at its first use only, as
    // a note may use a long one thousands of times.
    if (entry) w.expansions.put_owned(out, entry, entry->clean_text, true);
    put(out, "</a>");
}

void abbreviation_reference(html_writer& w, const token* t) {
    DString* out = w.d->out;
    const char* source = w.d->source;
    scratch_pad* scratch = w.scratch;
    const size_t used_before = scratch->used_abbreviations->size;
    const size_t inline_before = scratch->inline_abbreviations->size;
    int64_t num = -1;
    abbreviation_from_bracket(source, scratch, t, &num);
    if (num < 0) return unresolved_note(w, t, "[>");
    auto* a = static_cast<footnote*>(stack_peek_index(scratch->used_abbreviations.get(), num - 1));
    if (!a) return;
    if (scratch->inline_abbreviations->size > inline_before) {
        w.expansions.put_owned(out, a, a->clean_text);
        put(out, " (<abbr title=\"");
        w.expansions.put_owned(out, a, a->clean_text);
        put(out, "\">");
        escaped(out, a->label_id);
        put(out, "</abbr>)");
    } else if (scratch->used_abbreviations->size > used_before) {
        w.expansions.put_owned(out, a, a->clean_text);
        put(out, " (<abbr title=\"");
        w.expansions.put_owned(out, a, a->clean_text);
        put(out, "\">");
        children_or_source(w, t);
        put(out, "</abbr>)");
    } else {
        put(out, "<abbr title=\"");
        w.expansions.put_owned(out, a, a->clean_text);
        put(out, "\">");
        children_or_source(w, t);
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

void escaped_texts::put_owned(DString* out, const void* owner, const char* text, bool line_breaks) {
    if (!text) return;
    auto [it, fresh] = owned_.try_emplace(owner);
    if (fresh) {
        // Escaped where it is first written, and kept from there: a buffer of its own,
        // grown as the text is escaped, would leave its smaller blocks behind.
        const size_t start = out->length;
        orv_print_string_html(out, text, nullptr, line_breaks);
        it->second.assign(out->text + start, out->length - start);
        return;
    }
    d_string_append_bytes(out, it->second.data(), it->second.size());
}

void escaped_texts::put(DString* out, const char* text) {
    if (!text) return;
    if (strnlen(text, kShortest) < kShortest) return escaped(out, text);
    entry& e = known_[text];
    // The text at the address is still the one escaped when it equals the copy up to
    // its end: one pass over it, where its length and a comparison would take two.
    const size_t n = e.text.size();
    if (n == 0 || strncmp(e.text.data(), text, n) != 0 || text[n] != '\0') {
        DStringPtr html = make_d_string("");
        if (!html) return escaped(out, text);
        escaped(html.get(), text);
        e.text.assign(text);
        e.html.assign(html->text, html->length);
    }
    d_string_append_bytes(out, e.html.data(), e.html.size());
}

void orv_export_link_html(html_writer& w, const token* text, struct link* l, bool kept) {
    html_driver& d = *w.d;
    DString* out = d.out;
    put(out, "<a href=\"");
    if (l && l->url) link_text(w, l->url, kept);
    put(out, "\"");
    if (l && l->title && *l->title) {
        put(out, " title=\"");
        link_text(w, l->title, kept);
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
        const token* opener = text->child;
        // The last byte of a longer opening marker ("[^") is written as text.
        if (opener->len > 1 && opener->next && opener->next->start > 0)
            d_string_append_c(out, d.source[opener->next->start - 1]);
        d.write_range(opener, nullptr, kHtmlText, opener, opener->mate());
    }
    put(out, "</a>");
}

void orv_export_image_html(html_writer& w, const token* text, struct link* l, bool figure,
                           bool kept) {
    html_driver& d = *w.d;
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
    figure = figure && !(scratch->extensions & EXT_COMPATIBILITY);
    if (figure) {
        if (out->length >= 3 && memcmp(out->text + out->length - 3, "<p>", 3) == 0) {
            out->length -= 3;
            out->text[out->length] = '\0';
        }
        put(out, "<figure>\n");
        w.close_paragraph = 0;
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
            link_text(w, l->url, kept);
        }
    }
    put(out, "\"");
    if (text) {
        put(out, " alt=\"");
        DStringPtr alt = make_d_string();
        // The text inside the brackets, without them.
        const token* opener = text->child;
        for (const token* c = opener; c; c = c->next)
            if (c != opener && c != opener->mate()) print_token_raw(alt.get(), source, c);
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
        link_text(w, l->title, kept);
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
            d.write_range(text->child, nullptr, kHtmlText, text->child, text->child->mate());
            put(out, "</figcaption>");
        }
        put(out, "\n</figure>");
    }
}

visit html_write_bracket(html_writer& w, const token* t) {
    if (whole_bracket_pair(t, w.d->source)) {
        // Written as the pair spelled out is, its children (when the rule leaves them
        // to the walk) in its place.
        const spelled_bracket_pair spelled(t);
        const token_prefetch_pause pause(w.scratch->ahead);
        if (html_write_bracket(w, &spelled.pair) == visit::children)
            w.d->write_chain(&spelled.open, kHtmlText);
        return visit::done;
    }
    html_driver& d = *w.d;
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
    if (t->type == PAIR_BRACKET && (scratch->extensions & EXT_NOTES) && t->next &&
        t->next->type == PAIR_BRACKET_CITATION) {
        // '[p. 23][#key]': the first bracket is the citation's locator; the bracket
        // takes the citation with it.
        CStringPtr locator(text_inside_pair(source, t));
        CStringPtr label(locator ? label_from_string(locator.get()) : nullptr);
        if (label && strcmp(label.get(), "notcited") == 0) {
            int64_t n = -1;
            citation_from_bracket(source, scratch, t->next, &n);
        } else {
            const size_t start = out->length;
            html_write_note(w, t->next, locator ? locator.get() : "");
            d.record(t->next, start, out->length - start);
        }
        d.take_next(1);
        return visit::done;
    }
    if (!expansion_allowed(out, scratch)) return visit::children;
    struct link* l = nullptr;
    short skip = 0;
    bool free_link = false;
    parse_brackets(source, scratch, t, &l, &skip, &free_link);
    if (!l) return visit::children;
    const size_t before = w.d->position();
    if (t->type == PAIR_BRACKET)
        orv_export_link_html(w, t, l, !free_link);
    else
        orv_export_image_html(w, t, l, image_stands_alone(t), !free_link);
    expansion_spent(*w.d, before, scratch);
    if (free_link) link_free(l);
    // The destination or reference after the brackets belongs to them.
    if (skip > 0) d.take_next(static_cast<unsigned>(skip));
    return visit::done;
}

visit html_write_note(html_writer& w, const token* t, const char* locator) {
    if (whole_bracket_pair(t, w.d->source)) {
        const spelled_bracket_pair spelled(t);
        const token_prefetch_pause pause(w.scratch->ahead);
        return html_write_note(w, &spelled.pair, locator);
    }
    DString* out = w.d->out;
    scratch_pad* scratch = w.scratch;
    // Each reference counts against the allowance: the others copy text from
    // elsewhere (a locator, a term, an expansion), and a footnote reference, though
    // it writes its number only, makes a list entry of a few hundred bytes from as
    // few as three ("[^x]" nested in one another).
    const char* open = t->type == PAIR_BRACKET_CITATION       ? "[#"
                       : t->type == PAIR_BRACKET_GLOSSARY     ? "[?"
                       : t->type == PAIR_BRACKET_ABBREVIATION ? "[>"
                       : t->type == PAIR_BRACKET_FOOTNOTE     ? "[^"
                                                              : nullptr;
    // A nest folded into one pair is written a level at a time, as the tree the inline
    // stages make would be: only the level reached is made a pair of its own. Once
    // references no longer expand, its levels are only text, written in one go.
    const bool folded =
        t->type == PAIR_BRACKET_FOOTNOTE && folded_footnote_levels(t, w.d->source) > 0;
    if (folded && !expansion_allowed(out, scratch) && folded_nest_as_text(w, t)) return visit::done;
    const bool once = t->type == PAIR_BRACKET_FOOTNOTE && levels_go_once_written(w);
    if (t->type == PAIR_BRACKET_FOOTNOTE &&
        !unfold_footnote_pair(const_cast<token*>(t), w.d->source)) {
        folded_note_as_text(w, t);
        return visit::done;
    }
    const level_folded_again fold_again(
        folded && once ? const_cast<token*>(t) : nullptr,
        scratch->inline_footnotes.get());
    if (open && !expansion_allowed(out, scratch)) {
        note_as_text(w, t, open);
        return visit::done;
    }
    // A footnote's reference and text read its markers: they are made again for them.
    // Made for the level a listed note's record frees, they go with the note the
    // reference makes, which is their last reader.
    const bool spelled = footnote_pair_without_markers(t) && !holds_one_footnote_alone(t);
    if (spelled && !spell_out_footnote_markers(const_cast<token*>(t))) {
        note_as_text(w, t, open);
        return visit::done;
    }
    const size_t before = w.d->position();
    switch (t->type) {
    case PAIR_BRACKET_FOOTNOTE: {
        const size_t notes_before = scratch->inline_footnotes->size;
        footnote_reference(w, t);
        if (once && scratch->inline_footnotes->size > notes_before)
            if (auto* made = static_cast<footnote*>(
                    stack_peek_index(scratch->inline_footnotes.get(), notes_before)))
                made->written_once = 1;
        if (spelled && w.inline_note_is_a_level && w.inline_note->child == t)
            markers_go_with_their_note(scratch->inline_footnotes.get(), notes_before,
                                       const_cast<token*>(t));
        break;
    }
    case PAIR_BRACKET_CITATION:
        citation_reference(w, t, locator);
        break;
    case PAIR_BRACKET_GLOSSARY:
        glossary_reference(w, t);
        break;
    case PAIR_BRACKET_ABBREVIATION:
        abbreviation_reference(w, t);
        break;
    default:
        w.d->write_chain(t->child);
    }
    if (open) expansion_spent(*w.d, before, scratch);
    return visit::done;
}

void html_write_toc(html_writer& w, const token* t) {
    scratch_pad* scratch = w.scratch;
    DString* out = w.d->out;
    // An EPUB package carries its own navigation.
    if (scratch->output_format == EXPORT_EPUB) return;
    if (!expansion_allowed(out, scratch)) return;
    short min = 1;
    short max = 6;
    toc_levels(w.d->source, t, &min, &max);
    const size_t before = w.d->position();
    w.writing_contents = true;
    orv_export_toc_html(w, min, max);
    w.writing_contents = false;
    expansion_spent(*w.d, before, scratch);
}

void orv_export_toc_html(html_writer& w, short min_level, short max_level) {
    html_driver& d = *w.d;
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
    // Each entry's trailing blanks are trimmed after its header's text was written
    // through the walk: nothing of the table is handed on before it is whole.
    const auto hold = d.hold_output();
    d.pad(2);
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
            if (!find_manual_label(static_cast<const token*>(stack_peek_index(headers, i)), source))
                ++counter;
        }
    }
    int index = 0;
    orv_export_toc_entry_html(w, &index, 0, min_level, max_level);
    scratch->label_counter = saved;
    put(out, "</div>");
    d.pending_newlines = 0;
}

void orv_export_toc_entry_html(html_writer& w, int* header_index, short current_level,
                               short min_level, short max_level) {
    html_driver& d = *w.d;
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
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
            label_text label(header_label(source, h, scratch));
            put(out, "<li><a href=\"#");
            if (label) escaped(out, label.get());
            put(out, "\">");
            d.write_chain(h->child);
            trim_trailing_whitespace_d_string(out);
            put(out, "</a>");
            if (i + 1 < count) {
                auto* next =
                    static_cast<token*>(stack_peek_index(headers, static_cast<size_t>(i + 1)));
                if (raw_level_for_header(next) > level) {
                    ++i;
                    orv_export_toc_entry_html(w, &i, static_cast<short>(level + 1), min_level,
                                              max_level);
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
