// SPDX-License-Identifier: MIT
// Line typing: what kind of line a line token is, decided from its first tokens and
// the pattern scanners; plus the line operations of the block hooks.
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/token.h"
#include "processor/tokenizer.h"

namespace {

struct LineTyper {
    orv_engine* e;
    const char* source;
    token* line;
    token* f;           // the line's first meaningful token
    bool may_hold_pipe; // false when the caller knows the line holds no PIPE token

    bool compatibility() const { return (e->extensions & EXT_COMPATIBILITY) != 0; }
    bool notes() const { return (e->extensions & EXT_NOTES) != 0; }
    const char* at_line() const { return source + line->start; }
    const char* at_f() const { return source + f->start; }
    unsigned char first_byte(const token* t) const {
        return static_cast<unsigned char>(source[t->start]);
    }

    bool is_space_text(const token* t) const {
        return t->type == TEXT && t->len == 1 && first_byte(t) == ' ';
    }
    bool is_blank(const token* t) const {
        return t->type == INDENT_TAB || t->type == INDENT_SPACE || t->type == NON_INDENT_SPACE ||
               is_space_text(t);
    }

    void set(unsigned short type) { line->type = type; }
    void empty_line() {
        set(LINE_EMPTY);
        e->allow_meta = 0;
    }
    void plain();
    void marker_led();
    void text_line();
    void dash_line();
    void star_line();
    void bullet_rule();
    void list_number();
    void atx_header();
    void indented(unsigned short type);
    void comment_line(unsigned short type);
    void note_definition(size_t (*scanner)(const char*), unsigned short type);
    void remove_blank_after_marker();
    void assign();
};

bool is_line_end(const token* t) {
    return t->type == NEWLINE || t->type == LINEBREAK;
}

bool is_indentation(const token* t) {
    return t->type == INDENT_TAB || t->type == INDENT_SPACE || t->type == NON_INDENT_SPACE;
}

unsigned short numbered(unsigned short first, size_t n) {
    return static_cast<unsigned short>(first + n - 1);
}

// Plain text, unless a pipe makes it a table row.
void LineTyper::plain() {
    set(LINE_PLAIN);
    if (compatibility() || !may_hold_pipe) return;
    for (token* t = f; t; t = t->next) {
        if (t->type == PIPE) {
            set(scan_table_separator(at_line()) ? LINE_TABLE_SEPARATOR : LINE_TABLE);
            return;
        }
    }
}

// A line still led by its item's list marker: the item took the blank before the
// marker for its marker (a marker indented by one to three spaces) and the line is
// typed again with the marker in it. The marker is no alignment cell ("+ |" reads as
// one), so the line is at most a table row, as the text after a marker taken off is.
void LineTyper::marker_led() {
    set(LINE_PLAIN);
    if (compatibility() || !may_hold_pipe) return;
    for (token* t = f->next; t; t = t->next) {
        if (t->type == PIPE) {
            set(LINE_TABLE);
            return;
        }
    }
}

// Text opens a metadata line only in the block at the very start of the text.
void LineTyper::text_line() {
    if (e->allow_meta && !compatibility() && !scan_url(at_line()) && scan_meta_line(at_line()))
        set(LINE_META);
    else
        plain();
}

void LineTyper::dash_line() {
    if (!compatibility() && scan_table_separator(at_f()))
        set(LINE_TABLE_SEPARATOR);
    else if (scan_setext(at_f()))
        set(LINE_SETEXT_2);
    else
        star_line();
}

// Three or more marks of one kind with only blanks between them make a rule.
void LineTyper::star_line() {
    size_t count = f->len;
    bool reached_end = true;
    // An engine made only to tokenize may have no state, and walks every time.
    mark_walk unkept;
    mark_walk& memo = e->state ? e->state->marks : unkept;
    const size_t line_end = size_t{line->start} + line->len;
    if (memo.line == line && memo.line_end == line_end && memo.type == f->type &&
        memo.from < f->start && f->start < memo.stop) {
        // A later mark of a line already walked: only marks and blanks lie between
        // it and where that walk stopped, so this one stops there too.
        reached_end = false;
    } else {
        for (token* t = f->next; t; t = t->next) {
            if (t->type == f->type) {
                count += t->len;
            } else if (is_line_end(t)) {
                break;
            } else if (!is_blank(t)) {
                reached_end = false;
                memo = {line, line_end, f->type, f->start, t->start};
                break;
            }
        }
    }
    if (reached_end && count >= 3)
        set(LINE_HR);
    else if (f->len > 1 || f->type == UNDERSCORE)
        plain();
    else
        bullet_rule();
}

void LineTyper::remove_blank_after_marker() {
    while (f->next && is_blank(f->next)) {
        token* blank = f->next;
        token_pop_link_from_chain(blank);
        token_free(blank);
    }
    if (f->next && f->next->type == TEXT) {
        token_trim_leading_whitespace(f->next, source);
        if (f->next->len == 0) {
            token* empty = f->next;
            token_pop_link_from_chain(empty);
            token_free(empty);
        }
    }
}

void LineTyper::bullet_rule() {
    token* next = f->next;
    if (next && (first_byte(next) == ' ' || first_byte(next) == '\t')) {
        set(LINE_LIST_BULLETED);
        f->type = MARKER_LIST_BULLET;
        remove_blank_after_marker();
    } else {
        plain();
    }
}

void LineTyper::list_number() {
    token* next = f->next;
    if (!next || first_byte(next) == ' ' || first_byte(next) == '\t') {
        set(LINE_LIST_ENUMERATED);
        f->type = MARKER_LIST_ENUMERATOR;
        remove_blank_after_marker();
    } else {
        plain();
        f->type = TEXT;
    }
}

void LineTyper::atx_header() {
    if (!scan_atx(at_f())) {
        plain();
        return;
    }
    const size_t level = f->type - HASH_1 + 1;
    set(numbered(LINE_ATX_1, level));
    f->type = numbered(MARKER_H1, level);
    // A closing run of hashes is marked too, whatever its own length.
    token* t = line->child ? line->child->tail() : nullptr;
    while (t && (is_indentation(t) || is_line_end(t)))
        t = t->prev();
    if (t && t->type >= HASH_1 && t->type <= HASH_6)
        t->type = numbered(MARKER_H1, static_cast<size_t>(t->type - HASH_1 + 1));
}

void LineTyper::indented(unsigned short type) {
    token* t = f->next;
    while (t && is_indentation(t))
        t = t->next;
    if (!t || is_line_end(t))
        empty_line();
    else
        set(type);
}

// A comment marker on a line of its own (the line end aside).
void LineTyper::comment_line(unsigned short type) {
    token* next = f->next;
    if (!next || (is_line_end(next) && !next->next))
        set(type);
    else
        plain();
}

void LineTyper::note_definition(size_t (*scanner)(const char*), unsigned short type) {
    if (notes()) {
        if (scanner(at_line()))
            set(type);
        else
            plain();
    } else if (scan_ref_link_no_attributes(at_line())) {
        set(LINE_DEF_LINK);
    } else {
        plain();
    }
}

void LineTyper::assign() {
    f = line->child;
    if (f && (f->type == NON_INDENT_SPACE || is_space_text(f))) f = f->next;
    if (!f) {
        empty_line();
        return;
    }
    switch (f->type) {
    case TEXT:
        text_line();
        break;
    case PAIR_BRACKET: // "[a]" made one token (see tokenizer_keeps_plain_brackets_whole)
    case BRACKET_LEFT: {
        size_t (*ref)(const char*) = compatibility() ? scan_ref_link_no_attributes : scan_ref_link;
        if (ref(at_line()))
            set(LINE_DEF_LINK);
        else
            plain();
        break;
    }
    case BRACKET_ABBREVIATION_LEFT:
        note_definition(scan_ref_abbreviation, LINE_DEF_ABBREVIATION);
        break;
    case BRACKET_CITATION_LEFT:
        note_definition(scan_ref_citation, LINE_DEF_CITATION);
        break;
    case BRACKET_FOOTNOTE_LEFT:
        note_definition(scan_ref_foot, LINE_DEF_FOOTNOTE);
        break;
    case PAIR_BRACKET_GLOSSARY: // "[?a]" made one token, as for PAIR_BRACKET
    case BRACKET_GLOSSARY_LEFT:
        note_definition(scan_ref_glossary, LINE_DEF_GLOSSARY);
        break;
    case ANGLE_LEFT:
        if (scan_html_block(at_line()))
            set(LINE_HTML);
        else
            plain();
        break;
    case ANGLE_RIGHT:
        set(LINE_BLOCKQUOTE);
        f->type = MARKER_BLOCKQUOTE;
        break;
    case BACKTICK: {
        if (compatibility()) {
            plain();
            break;
        }
        const size_t run = f->len == 3 ? 1 : f->len == 4 ? 2 : 3;
        if (scan_fence_end(at_f()))
            set(numbered(LINE_FENCE_BARE_3, run));
        else if (scan_fence_start(at_f()))
            set(numbered(LINE_FENCE_INFO_3, run));
        else
            plain();
        break;
    }
    case COLON:
        if (!compatibility() && scan_definition(at_f()))
            set(LINE_DEFINITION);
        else
            plain();
        break;
    case DASH_M:
    case DASH_N:
        dash_line();
        break;
    case STAR:
    case UNDERSCORE:
        star_line();
        break;
    case PLUS:
        bullet_rule();
        break;
    case LIST_NUMBER:
        list_number();
        break;
    case HTML_COMMENT_START:
        comment_line(LINE_COMMENT_START);
        break;
    case HTML_COMMENT_STOP:
        comment_line(LINE_COMMENT_STOP);
        break;
    case EQUAL:
        if (scan_setext(at_f()))
            set(LINE_SETEXT_1);
        else
            plain();
        break;
    case PIPE:
        if (compatibility())
            set(LINE_PLAIN);
        else
            set(scan_table_separator(at_line()) ? LINE_TABLE_SEPARATOR : LINE_TABLE);
        break;
    case INDENT_TAB:
        indented(LINE_INDENTED_TAB);
        break;
    case INDENT_SPACE:
        indented(LINE_INDENTED_SPACE);
        break;
    case HASH_1:
    case HASH_2:
    case HASH_3:
    case HASH_4:
    case HASH_5:
    case HASH_6:
        atx_header();
        break;
    case TOC:
    case TOC_SINGLE:
    case TOC_RANGE:
        if (compatibility())
            plain();
        else
            set(LINE_TOC);
        break;
    case NEWLINE:
    case LINEBREAK:
        empty_line();
        break;
    case MARKER_LIST_BULLET:
    case MARKER_LIST_ENUMERATOR:
        marker_led();
        break;
    default:
        plain();
        break;
    }
}

// Drops the first child and moves the line's start to the child after it.
// The line keeps its end: blanks between the child and the next one may already be
// gone, so only the end, not the child's length, tells the line's new length.
void remove_first_child(token* line) {
    token* first = line->child;
    const uint64_t removed = first->len;
    const uint64_t end =
        line->len > UINT64_MAX - line->start ? UINT64_MAX : line->start + line->len;
    token_remove_first_child(line);
    line->start = line->child ? line->child->start : line->start + removed;
    line->len = line->start <= end ? end - line->start : 0;
}

} // namespace

void orv_assign_line_type(orv_engine* e, token* line) {
    orv_assign_line_type_hinted(e, line, true);
}

void orv_assign_line_type_hinted(orv_engine* e, token* line, bool may_hold_pipe) {
    if (!e || !e->source || !line) return;
    LineTyper typer{e, e->source->text, line, nullptr, may_hold_pipe};
    typer.assign();
}

bool line_is_empty(token* line) {
    if (!line) return false;
    for (token* t = line->child; t; t = t->next) {
        if (is_line_end(t)) return true;
        if (!is_indentation(t)) return false;
    }
    return true;
}

bool shorten_indentation_run(token* t) {
    if (t->type != INDENT_SPACE || t->len <= 4) return false;
    t->start += 4;
    t->len -= 4;
    return true;
}

void deindent_line(token* line) {
    if (!line || !line->child) return;
    token* first = line->child;
    if (first->type != INDENT_TAB && first->type != INDENT_SPACE) return;
    const uint64_t end = uint64_t{line->start} + line->len;
    if (!shorten_indentation_run(first)) {
        remove_first_child(line);
        return;
    }
    line->start = first->start;
    line->len = token_offset(line->start <= end ? end - line->start : 0);
}

void deindent_block(orv_engine* e, token* block) {
    if (!block) return;
    for (token* line = block->child; line; line = line->next) {
        // An indented line that keeps indentation at its front after losing one
        // level stays an indented line: what follows its run of indentation is
        // unchanged. Typing it again would walk that run once per level of nesting,
        // and a note indented ever deeper would cost the cube of its line count.
        const bool indented = line->type == LINE_INDENTED_TAB || line->type == LINE_INDENTED_SPACE;
        const bool loses_level = line->child && (line->child->type == INDENT_TAB ||
                                                 line->child->type == INDENT_SPACE);
        deindent_line(line);
        const token* now = line->child;
        if (indented && loses_level && now &&
            (now->type == INDENT_TAB || now->type == INDENT_SPACE)) {
            line->type = now->type == INDENT_TAB ? LINE_INDENTED_TAB : LINE_INDENTED_SPACE;
            continue;
        }
        orv_assign_line_type(e, line);
    }
}

void prune_first_child_from_line(token* line) {
    if (!line || !line->child) return;
    remove_first_child(line);
}

void strip_quote_markers_from_line(token* line, const char* source) {
    if (!line || !source) return;
    auto is_quote_lead = [source](const token* t) {
        return t->type == NON_INDENT_SPACE || t->type == MARKER_BLOCKQUOTE ||
               (t->type == TEXT && t->len == 1 && source[t->start] == ' ');
    };
    while (line->child && is_quote_lead(line->child))
        remove_first_child(line);
    token* first = line->child;
    if (first && first->type == TEXT) {
        token_trim_leading_whitespace(first, source);
        if (first->len == 0) remove_first_child(line);
    }
}

void strip_quote_markers_from_block(orv_engine* e, token* block) {
    if (!e || !e->source || !block) return;
    for (token* line = block->child; line; line = line->next) {
        strip_quote_markers_from_line(line, e->source->text);
        orv_assign_line_type(e, line);
    }
}
