// SPDX-License-Identifier: MIT
// HTML token writer: escaping, smart typography, blocks, inline tokens,
// CriticMarkup and the raw (code) and math sub-writers.
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/links.h"
#include "processor/orvelle.h"
#include "processor/ran_array.h"
#include "processor/scanners.h"
#include "processor/writer.h"
#include "processor/writer_html.h"
#include "processor/writer_metadata.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

inline void put_source(DString* out, const char* source, const token* t) {
    d_string_append_bytes(out, source + t->start, t->len);
}

inline void children(DString* out, const char* source, token* t, scratch_pad* scratch) {
    orv_export_token_tree_html(out, source, t->child, scratch);
}

void write_document_chain(DString* out, const char* source, token* t, scratch_pad* scratch);

// Localised titles, one column per orv_language code.
constexpr const char* back_link_titles[] = {"return to body",
                                            "Regresar al texto",
                                            "Zum Haupttext",
                                            "Retour au texte principal",
                                            "Ga terug naar tekstlichaam",
                                            "Återgå till textkroppen",
                                            "חזור/י לגוף הטקסט"};
constexpr const char* footnote_titles[] = {"see footnote",  "Ver nota a pie de página",
                                           "Siehe Fußnote", "Voir note de bas de page",
                                           "Zie vootnot",   "Se fotnot",
                                           "ראה/י הערה"};
constexpr const char* citation_titles[] = {"see citation",  "Ver referencia", "Siehe Zitat",
                                           "Voir citation", "Zie citaat",     "Se citat",
                                           "ראה/י ציטוט"};
constexpr const char* glossary_titles[] = {"see glossary",      "Ver glosario",     "Siehe Glossar",
                                           "Voir glossaire",    "Zie woordenlijst", "Se ordlista",
                                           "ראה/י מילון מונחים"};

bool is_paragraph(const token* t) {
    return t && (t->type == BLOCK_PARA || t->type == BLOCK_DEF_CITATION ||
                 t->type == BLOCK_DEF_GLOSSARY || t->type == BLOCK_DEF_FOOTNOTE);
}

bool opens_before_mate(const token* t) {
    return t->mate && t->start < t->mate->start;
}

void skip_markers(token* pair) {
    if (!pair->child) return;
    pair->child->type = SKIPPED;
    if (pair->child->mate) pair->child->mate->type = SKIPPED;
}

// One back-link into the paragraph that closes a note.
void back_link(DString* out, short& current, scratch_pad* scratch, const char* anchor,
               const char* css_class, bool footnote) {
    if (!current) return;
    if (--scratch->note_paragraphs_left != 0) return;
    const int n = footnote ? html_footnote_reference_number(current, scratch) : current;
    put(out, " <a href=\"#");
    put(out, anchor);
    put(out, ":");
    html_put_int(out, n);
    put(out, "\" title=\"");
    put(out, html_back_link_title(scratch));
    put(out, "\" class=\"");
    put(out, css_class);
    put(out, "\">&#160;&#8617;&#xfe0e;</a>");
}

void paragraph(DString* out, const char* source, token* t, scratch_pad* scratch) {
    pad(out, 2, scratch);
    const bool tags = !scratch->tight_list && !is_paragraph(t->child);
    if (tags) put(out, "<p>");
    children(out, source, t, scratch);
    back_link(out, scratch->current_citation, scratch, "cnref", "reversecitation", false);
    back_link(out, scratch->current_footnote, scratch, "fnref", "reversefootnote", true);
    back_link(out, scratch->current_glossary, scratch, "gnref", "reverseglossary", false);
    if (!scratch->close_paragraph) {
        scratch->close_paragraph = 1;
    } else if (tags) {
        put(out, "</p>");
    }
    scratch->pending_newlines = 0;
}

void header(DString* out, const char* source, token* t, scratch_pad* scratch, int level) {
    pad(out, 2, scratch);
    put(out, "<h");
    html_put_int(out, level);
    if (!(scratch->extensions & EXT_NO_LABELS)) {
        CStringPtr label(label_from_header(source, t, scratch));
        put(out, " id=\"");
        if (label) put(out, label.get());
        put(out, "\"");
    }
    put(out, ">");
    header_clean_trailing_whitespace(t->child, source);
    children(out, source, t, scratch);
    put(out, "</h");
    html_put_int(out, level);
    put(out, ">");
    scratch->pending_newlines = 0;
}

bool is_closing_fence_line(const token* t) {
    return t && ((t->type >= LINE_FENCE_BARE_3 && t->type <= LINE_FENCE_BARE_5) ||
                 t->type == CODE_FENCE_LINE);
}

void fenced_code(DString* out, const char* source, token* t, scratch_pad* scratch) {
    pad(out, 2, scratch);
    CStringPtr word(get_fence_language_specifier(t->child ? t->child->child : nullptr, source));
    if (word && strncmp(word.get(), "{=", 2) == 0) {
        // A raw block: its text goes out unchanged for the formats it names.
        if (!raw_filter_text_matches(word.get(), EXPORT_HTML) || !t->child) return;
        token* last = t->child;
        while (last->next)
            last = last->next;
        if (t->child->next && is_closing_fence_line(last) && last != t->child) {
            const size_t from = t->child->next->start;
            if (last->start > from) d_string_append_bytes(out, source + from, last->start - from);
            scratch->pending_newlines = 1;
        } else {
            const size_t from = t->child->start + t->child->len;
            const size_t end = t->start + t->len;
            if (end > from) d_string_append_bytes(out, source + from, end - from);
            scratch->pending_newlines = 0;
        }
        return;
    }
    put(out, "<pre><code");
    if (word) {
        // The class word comes from the note: escaped like any attribute value.
        put(out, " class=\"");
        orv_print_string_html(out, word.get(), nullptr, false);
        put(out, "\"");
    }
    put(out, ">");
    if (t->child) orv_export_token_tree_html_raw(out, source, t->child->next, scratch);
    put(out, "</code></pre>");
    scratch->pending_newlines = 0;
}

void list(DString* out, const char* source, token* t, scratch_pad* scratch, bool tight,
          const char* open, const char* close) {
    const short saved = scratch->tight_list;
    scratch->tight_list = tight ? 1 : 0;
    pad(out, 2, scratch);
    put(out, open);
    scratch->pending_newlines = 0;
    children(out, source, t, scratch);
    pad(out, 1, scratch);
    put(out, close);
    scratch->pending_newlines = 0;
    scratch->tight_list = saved;
}

void tight_item(DString* out, const char* source, token* t, scratch_pad* scratch) {
    pad(out, 1, scratch);
    put(out, "<li>");
    const bool tags = !scratch->tight_list && !is_paragraph(t->child);
    if (tags) put(out, "<p>");
    scratch->pending_newlines = 2;
    children(out, source, t, scratch);
    if (!scratch->close_paragraph) {
        scratch->close_paragraph = 1;
    } else if (tags) {
        put(out, "</p>");
    }
    put(out, "</li>");
    scratch->pending_newlines = 0;
}

void table(DString* out, const char* source, token* t, scratch_pad* scratch) {
    pad(out, 2, scratch);
    put(out, "<table");
    const bool caption = table_has_caption(t);
    if (caption) {
        token* bracket = t->next->child;
        const token* label_token =
            bracket->next && bracket->next->type == PAIR_BRACKET ? bracket->next : bracket;
        CStringPtr label(label_from_token(source, label_token));
        d_string_append_printf(out, " id=\"%s\">\n<caption style=\"caption-side: bottom;\">",
                               label ? label.get() : "");
        skip_markers(bracket);
        children(out, source, bracket, scratch);
        put(out, "</caption>\n");
    } else {
        put(out, ">\n");
    }
    scratch->pending_newlines = 2;
    read_table_column_alignments(source, t, scratch);
    put(out, "<colgroup>\n");
    for (int i = 0; i < scratch->table_column_count; ++i) {
        switch (scratch->column_alignments[i]) {
        case 'C':
            put(out, "<col style=\"text-align:center;\" class=\"extended\"/>\n");
            break;
        case 'L':
        case 'N':
            put(out, "<col style=\"text-align:left;\" class=\"extended\"/>\n");
            break;
        case 'R':
            put(out, "<col style=\"text-align:right;\" class=\"extended\"/>\n");
            break;
        case 'c':
            put(out, "<col style=\"text-align:center;\"/>\n");
            break;
        case 'l':
            put(out, "<col style=\"text-align:left;\"/>\n");
            break;
        case 'r':
            put(out, "<col style=\"text-align:right;\"/>\n");
            break;
        default:
            put(out, "<col />\n");
        }
    }
    put(out, "</colgroup>\n");
    scratch->pending_newlines = 1;
    children(out, source, t, scratch);
    pad(out, 1, scratch);
    put(out, "</table>");
    scratch->pending_newlines = 0;
    scratch->skip_count = caption ? 1 : 0;
}

void table_cell(DString* out, const char* source, token* t, scratch_pad* scratch) {
    put(out, scratch->in_table_head ? "\t<th" : "\t<td");
    const int column = scratch->table_column_index;
    if (column > 47) {
        put(out, " style=\"text-align:left;\"");
    } else {
        switch (table_column_alignment(scratch, column)) {
        case 'c':
        case 'C':
            put(out, " style=\"text-align:center;\"");
            break;
        case 'l':
        case 'L':
            put(out, " style=\"text-align:left;\"");
            break;
        case 'r':
        case 'R':
            put(out, " style=\"text-align:right;\"");
            break;
        default:
            break;
        }
    }
    if (t->next && t->next->type == TABLE_DIVIDER && t->next->len > 1)
        d_string_append_printf(out, " colspan=\"%d\"", static_cast<int>(t->next->len));
    put(out, ">");
    children(out, source, t, scratch);
    put(out, scratch->in_table_head ? "</th>\n" : "</td>\n");
    const uint64_t step = t->next ? t->next->len : 1;
    scratch->table_column_index = static_cast<short>(scratch->table_column_index + step);
}

void angle_link(DString* out, const char* source, token* t, scratch_pad* scratch) {
    CStringPtr url;
    if (t->len >= 2) url.reset(url_accept(source, t->start + 1, t->len - 2, nullptr, true));
    if (!url) {
        if (scan_html(source + t->start))
            put_source(out, source, t);
        else
            children(out, source, t, scratch);
        return;
    }
    ran_state* email =
        scan_email(url.get()) != 0 ? &scratch->engine_state->obfuscation_coin() : nullptr;
    const auto write_url = [&] {
        if (email && strncmp(url.get(), "mailto:", 7) != 0)
            orv_print_string_html(out, "mailto:", email, false);
        orv_print_string_html(out, url.get(), email, false);
    };
    put(out, "<a href=\"");
    write_url();
    put(out, "\">");
    // The visible text never shows the added "mailto:".
    orv_print_string_html(out, url.get(), email, false);
    put(out, "</a>");
}

// Strips blank and line-end tokens at one end of a code span.
bool code_blank(token* t, const char* source, bool from_start) {
    if (!t) return false;
    if (t->type == INDENT_TAB || t->type == INDENT_SPACE || t->type == NON_INDENT_SPACE ||
        t->type == NEWLINE || t->type == LINEBREAK || t->type == NEWLINE_SPACE ||
        t->type == LINEBREAK_SPACE) {
        t->type = SKIPPED;
        return true;
    }
    if (t->type != TEXT) return false;
    if (from_start) {
        while (t->len && (source[t->start] == ' ' || source[t->start] == '\t')) {
            ++t->start;
            --t->len;
        }
    } else {
        while (t->len &&
               (source[t->start + t->len - 1] == ' ' || source[t->start + t->len - 1] == '\t'))
            --t->len;
    }
    return false;
}

void code_span(DString* out, const char* source, token* t, scratch_pad* scratch) {
    token* opener = t->child;
    if (opener) {
        code_blank(opener->next, source, true);
        if (opener->mate) code_blank(opener->mate->prev, source, false);
        skip_markers(t);
    }
    if (t->next && t->next->type == PAIR_RAW_FILTER) {
        if (raw_filter_matches(t->next, source, EXPORT_HTML) && opener && opener->mate) {
            const size_t from = opener->start + opener->len;
            if (opener->mate->start > from)
                d_string_append_bytes(out, source + from, opener->mate->start - from);
        }
        scratch->skip_count = 1;
        return;
    }
    put(out, "<code>");
    orv_export_token_tree_html_raw(out, source, t->child, scratch);
    put(out, "</code>");
}

void variable(DString* out, const char* source, token* t, scratch_pad* scratch) {
    CStringPtr key(own_text_inside_pair(source, t));
    const char* value = key ? extract_metadata(scratch, key.get()) : nullptr;
    if (value)
        orv_print_string_html(out, value, nullptr, true);
    else
        children(out, source, t, scratch);
}

void critic_markers_and(DString* out, const char* source, token* t, scratch_pad* scratch,
                        const char* open, const char* close) {
    skip_markers(t);
    if (open) put(out, open);
    children(out, source, t, scratch);
    if (close) put(out, close);
}

void critic(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (scratch->critic_list) stack_push(scratch->critic_list, t);
    const uint64_t ext = scratch->extensions;
    const bool accept = ext & EXT_CRITIC_ACCEPT;
    const bool reject = ext & EXT_CRITIC_REJECT;
    const bool on = ext & EXT_CRITIC;
    switch (t->type) {
    case PAIR_CRITIC_ADD:
        if (reject) return;
        if (!on) return children(out, source, t, scratch);
        return accept ? critic_markers_and(out, source, t, scratch, nullptr, nullptr)
                      : critic_markers_and(out, source, t, scratch, "<ins>", "</ins>");
    case PAIR_CRITIC_DEL:
        if (accept) return;
        if (!on) return children(out, source, t, scratch);
        return reject ? critic_markers_and(out, source, t, scratch, nullptr, nullptr)
                      : critic_markers_and(out, source, t, scratch, "<del>", "</del>");
    case PAIR_CRITIC_COM:
        if (accept || reject) return;
        if (!on) return children(out, source, t, scratch);
        return critic_markers_and(out, source, t, scratch, "<span class=\"critic comment\">",
                                  "</span>");
    case PAIR_CRITIC_SUB_DEL:
        if (on && t->next && t->next->type == PAIR_CRITIC_SUB_ADD) {
            skip_markers(t);
            if (accept) return;
            if (reject) return children(out, source, t, scratch);
            return critic_markers_and(out, source, t, scratch, "<del>", "</del>");
        }
        return children(out, source, t, scratch);
    case PAIR_CRITIC_SUB_ADD:
        if (on && t->prev && t->prev->type == PAIR_CRITIC_SUB_DEL) {
            skip_markers(t);
            if (reject) return;
            if (accept) return children(out, source, t, scratch);
            return critic_markers_and(out, source, t, scratch, "<ins>", "</ins>");
        }
        return children(out, source, t, scratch);
    default: // PAIR_CRITIC_HI
        if (accept || reject) return critic_markers_and(out, source, t, scratch, nullptr, nullptr);
        if (on) return critic_markers_and(out, source, t, scratch, "<mark>", "</mark>");
        return children(out, source, t, scratch);
    }
}

void smart_or_source(DString* out, const char* source, token* t, const scratch_pad* scratch,
                     unsigned short code) {
    if (scratch->extensions & EXT_SMART)
        orv_print_localized_char_html(out, code, scratch);
    else
        put_source(out, source, t);
}

void mated_script(DString* out, const char* source, token* t, scratch_pad* scratch,
                  const char* open, const char* close, char bare) {
    if (t->mate) {
        put(out, opens_before_mate(t) ? open : close);
    } else if (t->len == 1) {
        d_string_append_c(out, bare);
    } else {
        put(out, open);
        orv_export_token_html(out, source, t->child, scratch);
        put(out, close);
    }
}

void unknown_type(const char* source, token* t) {
    fprintf(stderr, "Unknown token type: %d (%lu:%lu)\n", t->type,
            static_cast<unsigned long>(t->start), static_cast<unsigned long>(t->len));
    token_describe(t, source);
}

// The rule of a token's type, block and inline types in one dispatch, for the types
// the chain loop does not write itself; false when the type has no rule.
bool token_rule(DString* out, const char* source, token* t, scratch_pad* scratch) {
    const uint64_t ext = scratch->extensions;
    const bool smart = ext & EXT_SMART;
    switch (t->type) {
    case DOCUMENT:
        write_document_chain(out, source, t->child, scratch);
        break;
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case PAIR_BRACE:
    case PAIR_RAW_FILTER:
    case PAIR_BRACE_DOUBLE:
        children(out, source, t, scratch);
        break;
    case BLOCK_BLOCKQUOTE:
        pad(out, 2, scratch);
        put(out, "<blockquote>\n");
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        pad(out, 1, scratch);
        put(out, "</blockquote>");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_CODE_FENCED:
        fenced_code(out, source, t, scratch);
        break;
    case BLOCK_CODE_INDENTED:
        pad(out, 2, scratch);
        put(out, "<pre><code>");
        orv_export_token_tree_html_raw(out, source, t->child, scratch);
        put(out, "</code></pre>");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_DEFINITION_LIST:
        pad(out, 2, scratch);
        if (!t->prev || t->prev->type != BLOCK_DEFINITION_LIST) put(out, "<dl>\n");
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        pad(out, 1, scratch);
        if (!t->next || t->next->type != BLOCK_DEFINITION_LIST) put(out, "</dl>\n");
        scratch->pending_newlines = 1;
        break;
    case BLOCK_DEFINITION: {
        pad(out, 2, scratch);
        put(out, "<dd>");
        const short saved = scratch->tight_list;
        const token* second = t->child ? t->child->next : nullptr;
        if (!(second && second->type == BLOCK_EMPTY && second->next)) scratch->tight_list = 1;
        children(out, source, t, scratch);
        put(out, "</dd>");
        scratch->pending_newlines = 0;
        scratch->tight_list = saved;
        break;
    }
    case BLOCK_DEF_CITATION:
    case BLOCK_DEF_GLOSSARY:
    case BLOCK_DEF_FOOTNOTE:
    case BLOCK_PARA:
        paragraph(out, source, t, scratch);
        break;
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
        header(out, source, t, scratch, (t->type - STYLE_HEADING) + scratch->base_header_level - 1);
        break;
    case BLOCK_SETEXT_1:
        header(out, source, t, scratch, scratch->base_header_level);
        break;
    case BLOCK_SETEXT_2:
        header(out, source, t, scratch, scratch->base_header_level + 1);
        break;
    case BLOCK_HR:
        pad(out, 2, scratch);
        put(out, "<hr />");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_HTML:
        pad(out, 2, scratch);
        print_token_raw(out, source, t);
        scratch->pending_newlines = 1;
        break;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
        list(out, source, t, scratch, t->type == BLOCK_LIST_BULLETED, "<ul>", "</ul>");
        break;
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
        list(out, source, t, scratch, t->type == BLOCK_LIST_ENUMERATED, "<ol>", "</ol>");
        break;
    case BLOCK_LIST_ITEM:
        pad(out, 1, scratch);
        put(out, "<li>");
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        put(out, "</li>");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_LIST_ITEM_TIGHT:
        tight_item(out, source, t, scratch);
        break;
    case BLOCK_TABLE:
        table(out, source, t, scratch);
        break;
    case BLOCK_TABLE_HEADER:
        pad(out, 2, scratch);
        put(out, "<thead>\n");
        scratch->in_table_head = 1;
        children(out, source, t, scratch);
        scratch->in_table_head = 0;
        put(out, "</thead>\n");
        scratch->pending_newlines = 1;
        break;
    case BLOCK_TABLE_SECTION:
        pad(out, 2, scratch);
        put(out, "<tbody>\n");
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        put(out, "</tbody>");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_TERM:
        pad(out, 2, scratch);
        put(out, "<dt>");
        children(out, source, t, scratch);
        put(out, "</dt>\n");
        scratch->pending_newlines = 2;
        break;
    case BLOCK_TOC:
        html_write_toc(out, source, t, scratch);
        break;
    case TABLE_ROW:
        put(out, "<tr>\n");
        scratch->table_column_index = 0;
        children(out, source, t, scratch);
        put(out, "</tr>\n");
        break;
    case TABLE_CELL:
        table_cell(out, source, t, scratch);
        break;
    // Inline tokens
    case PAIR_ANGLE:
        angle_link(out, source, t, scratch);
        break;
    case PAIR_BACKTICK:
        code_span(out, source, t, scratch);
        break;
    case PAIR_BRACKET:
    case PAIR_BRACKET_IMAGE:
        html_write_bracket(out, source, t, scratch);
        break;
    case PAIR_BRACKET_ABBREVIATION:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
        if (ext & EXT_NOTES)
            html_write_note(out, source, t, scratch, nullptr);
        else
            children(out, source, t, scratch);
        break;
    case PAIR_BRACKET_VARIABLE:
        variable(out, source, t, scratch);
        break;
    case PAIR_EMPHASIS:
    case PAIR_PAREN:
    case PAIR_QUOTE_SINGLE:
    case PAIR_QUOTE_DOUBLE:
    case PAIR_SUBSCRIPT:
    case PAIR_SUPERSCRIPT:
    case PAIR_STAR:
    case PAIR_STRONG:
    case PAIR_UNDERSCORE:
        children(out, source, t, scratch);
        break;
    case PAIR_MATH:
        put(out, "<span class=\"math\">");
        orv_export_token_tree_html_math(out, source, t->child, scratch);
        put(out, "</span>");
        break;
    case PAIR_CRITIC_ADD:
    case PAIR_CRITIC_DEL:
    case PAIR_CRITIC_COM:
    case PAIR_CRITIC_SUB_ADD:
    case PAIR_CRITIC_SUB_DEL:
    case PAIR_CRITIC_HI:
        critic(out, source, t, scratch);
        break;
    case APOSTROPHE:
        if (smart)
            put(out, "&#8217;");
        else
            put_source(out, source, t);
        break;
    case DASH_M:
    case DASH_N:
    case ELLIPSIS:
        smart_or_source(out, source, t, scratch, t->type);
        break;
    case QUOTE_SINGLE:
        if (smart && t->mate)
            orv_print_localized_char_html(
                out, opens_before_mate(t) ? QUOTE_LEFT_SINGLE : QUOTE_RIGHT_SINGLE, scratch);
        else
            put(out, "'");
        break;
    case QUOTE_DOUBLE:
        if (smart && t->mate)
            orv_print_localized_char_html(
                out, opens_before_mate(t) ? QUOTE_LEFT_DOUBLE : QUOTE_RIGHT_DOUBLE, scratch);
        else
            put(out, "&quot;");
        break;
    case QUOTE_RIGHT_ALT:
        if (smart && t->mate)
            orv_print_localized_char_html(out, QUOTE_RIGHT_DOUBLE, scratch);
        else
            put(out, "''");
        break;
    case BACKTICK:
        if (t->mate && t->mate->type != QUOTE_RIGHT_ALT)
            put(out, opens_before_mate(t) ? "<code>" : "</code>");
        else if (t->mate && smart)
            orv_print_localized_char_html(out, QUOTE_LEFT_DOUBLE, scratch);
        else
            put_source(out, source, t);
        break;
    case ESCAPED_CHARACTER: {
        const char c = t->len > 1 ? source[t->start + 1] : '\\';
        if (c == ' ' && !(ext & EXT_COMPATIBILITY))
            put(out, "&nbsp;");
        else
            orv_print_char_html(out, c, nullptr, false);
        break;
    }
    case HTML_COMMENT_START:
        put(out, smart ? "&lt;!&#8211;" : "&lt;!--");
        break;
    case HTML_COMMENT_STOP:
        put(out, smart ? "&#8211;&gt;" : "--&gt;");
        break;
    case MATH_PAREN_OPEN:
        put(out, t->mate ? "<span class=\"math\">\\(" : "\\(");
        break;
    case MATH_BRACKET_OPEN:
        put(out, t->mate ? "<span class=\"math\">\\[" : "\\[");
        break;
    case MATH_PAREN_CLOSE:
        put(out, t->mate ? "\\)</span>" : "\\)");
        break;
    case MATH_BRACKET_CLOSE:
        put(out, t->mate ? "\\]</span>" : "\\]");
        break;
    case MATH_DOLLAR_SINGLE:
        if (!t->mate)
            put_source(out, source, t);
        else
            put(out, opens_before_mate(t) ? "<span class=\"math\">\\(" : "\\)</span>");
        break;
    case MATH_DOLLAR_DOUBLE:
        if (!t->mate)
            put_source(out, source, t);
        else
            put(out, opens_before_mate(t) ? "<span class=\"math\">\\[" : "\\]</span>");
        break;
    case SUPERSCRIPT:
        mated_script(out, source, t, scratch, "<sup>", "</sup>", '^');
        break;
    case SUBSCRIPT:
        mated_script(out, source, t, scratch, "<sub>", "</sub>", '~');
        break;
    case LINEBREAK:
        if (t->next) {
            put(out, "<br />\n");
            scratch->pending_newlines = 1;
        }
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

void orv_print_char_html(DString* out, char c, ran_state* obfuscate, bool line_breaks) {
    switch (c) {
    case '\n':
    case '\r':
        if (line_breaks)
            put(out, "<br/>\n");
        else
            d_string_append_c(out, c);
        return;
    case '"':
        put(out, "&quot;");
        return;
    case '&':
        put(out, "&amp;");
        return;
    case '<':
        put(out, "&lt;");
        return;
    case '>':
        put(out, "&gt;");
        return;
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (obfuscate && byte < 128) {
        // "&#x%x;" or "&#%d;", by the generator's coin.
        char entity[8] = {'&', '#', 'x'};
        const bool hex = ran_num_next(*obfuscate) % 2;
        char* digits = entity + (hex ? 3 : 2);
        char* end = std::to_chars(digits, entity + sizeof entity - 1, byte, hex ? 16 : 10).ptr;
        *end++ = ';';
        d_string_append_bytes(out, entity, static_cast<size_t>(end - entity));
        return;
    }
    d_string_append_c(out, c);
}

void orv_print_string_html(DString* out, const char* text, ran_state* obfuscate,
                           bool line_breaks) {
    if (!out || !text) return;
    if (obfuscate) {
        for (; *text; ++text)
            orv_print_char_html(out, *text, obfuscate, line_breaks);
        return;
    }
    // Runs of bytes that need no escaping go out in one piece.
    while (*text) {
        const size_t run = strcspn(text, "\"&<>\r\n");
        if (run) d_string_append_bytes(out, text, run);
        text += run;
        if (!*text) break;
        orv_print_char_html(out, *text++, nullptr, line_breaks);
    }
}

void orv_print_localized_char_html(DString* out, unsigned short code, const scratch_pad* scratch) {
    const unsigned short style = scratch ? scratch->quote_style : 0;
    switch (code) {
    case DASH_M:
        put(out, "&#8212;");
        break;
    case DASH_N:
        put(out, "&#8211;");
        break;
    case ELLIPSIS:
        put(out, "&#8230;");
        break;
    case APOSTROPHE:
        put(out, "&#8217;");
        break;
    case QUOTE_LEFT_SINGLE:
        switch (style) {
        case QUOTES_FRENCH:
            put(out, "&#39;");
            break;
        case QUOTES_GERMAN:
            put(out, "&#8218;");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "&#8250;");
            break;
        case QUOTES_SWEDISH:
            put(out, "&#8217;");
            break;
        default:
            put(out, "&#8216;");
        }
        break;
    case QUOTE_RIGHT_SINGLE:
        switch (style) {
        case QUOTES_GERMAN_GUILL:
            put(out, "&#8249;");
            break;
        case QUOTES_GERMAN:
            put(out, "&#8216;");
            break;
        default:
            put(out, "&#8217;");
        }
        break;
    case QUOTE_LEFT_DOUBLE:
        switch (style) {
        case QUOTES_DUTCH:
        case QUOTES_GERMAN:
            put(out, "&#8222;");
            break;
        case QUOTES_FRENCH:
        case QUOTES_SPANISH:
            put(out, "&#171;");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "&#187;");
            break;
        case QUOTES_SWEDISH:
            put(out, "&#8221;");
            break;
        default:
            put(out, "&#8220;");
        }
        break;
    case QUOTE_RIGHT_DOUBLE:
        switch (style) {
        case QUOTES_FRENCH:
        case QUOTES_SPANISH:
            put(out, "&#187;");
            break;
        case QUOTES_GERMAN:
            put(out, "&#8220;");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "&#171;");
            break;
        default:
            put(out, "&#8221;");
        }
        break;
    default:
        break;
    }
}

void html_put_int(DString* out, long n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    d_string_append_bytes(out, digits, static_cast<size_t>(end - digits));
}

int html_footnote_reference_number(int n, const scratch_pad* scratch) {
    if (!(scratch->extensions & EXT_RANDOM_FOOT)) return n;
    orv_random& random = scratch->engine_state->random;
    random.seed(static_cast<unsigned>(n + scratch->footnote_seed));
    return random.next() % 32000 + 1;
}

const char* html_back_link_title(const scratch_pad* scratch) {
    return back_link_titles[orv_language_index(scratch->language)];
}
const char* html_footnote_title(const scratch_pad* scratch) {
    return footnote_titles[orv_language_index(scratch->language)];
}
const char* html_citation_title(const scratch_pad* scratch) {
    return citation_titles[orv_language_index(scratch->language)];
}
const char* html_glossary_title(const scratch_pad* scratch) {
    return glossary_titles[orv_language_index(scratch->language)];
}

namespace {

using token_writer = void (*)(DString*, const char*, token*, scratch_pad*);

// Writes a chain token by token one nesting level deeper, skipping the tokens a
// previous token claimed through the pad's skip count.
template <token_writer write_token>
void write_chain(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    if (scratch->recursion_depth >= MAX_RECURSION_DEPTH) return;
    ++scratch->recursion_depth;
    for (; t; t = t->next) {
        scratch->ahead.at(t);
        if (scratch->skip_count > 0)
            --scratch->skip_count;
        else
            write_token(out, source, t, scratch);
    }
    --scratch->recursion_depth;
}

// Records the output range of a token whose output, `len` bytes, starts once
// `before` bytes are in the buffer; the same values the token writers record.
void record_output(token* t, size_t before, size_t len) {
    t->out_start = token_offset(before);
    const size_t after = before + len;
    t->out_len = token_offset(after >= t->out_start ? after - t->out_start : 0);
}

// By type: true for the types the raw writer gives a rule of their own.
constexpr auto kRawRule = [] {
    std::array<bool, 256> rule{};
    for (unsigned type : {CRITIC_COM_OPEN,    CRITIC_COM_CLOSE,
                          CRITIC_SUB_DIV,     CRITIC_SUB_DIV_A,
                          CRITIC_SUB_DIV_B,   ANGLE_RIGHT,
                          ANGLE_LEFT,         AMPERSAND,
                          AMPERSAND_LONG,     QUOTE_DOUBLE,
                          ESCAPED_CHARACTER,  HTML_ENTITY,
                          HTML_COMMENT_START, HTML_COMMENT_STOP,
                          MATH_PAREN_OPEN,    MATH_PAREN_CLOSE,
                          MATH_BRACKET_OPEN,  MATH_BRACKET_CLOSE,
                          MATH_DOLLAR_SINGLE, MATH_DOLLAR_DOUBLE,
                          SUPERSCRIPT,        SUBSCRIPT,
                          MARKER_LIST_BULLET, MARKER_LIST_ENUMERATOR,
                          CODE_FENCE,         SKIPPED})
        rule[type] = true;
    return rule;
}();
static_assert(TOKEN_TYPE_COUNT <= 256);

// True when the raw writer writes the token's own text and nothing else.
bool raw_writes_source(const token* t) {
    const bool own_rule = t->type < kRawRule.size() && kRawRule[t->type];
    return !own_rule && (!t->child || t->type == BACKTICK);
}

// The raw writer's chain: tokens that write their own text and follow each other
// in the source go out as one piece, each still recording its output range.
void write_raw_chain(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    if (scratch->recursion_depth >= MAX_RECURSION_DEPTH) return;
    ++scratch->recursion_depth;
    const char* run = nullptr; // source bytes written but not yet appended
    size_t run_len = 0;
    const auto flush = [&] {
        if (run) d_string_append_bytes(out, run, run_len);
        run = nullptr;
        run_len = 0;
    };
    for (; t; t = t->next) {
        scratch->ahead.at(t);
        if (scratch->skip_count > 0) {
            --scratch->skip_count;
            continue;
        }
        if (raw_writes_source(t)) {
            const char* from = source + t->start;
            if (run && from != run + run_len) flush();
            if (!run) run = from;
            record_output(t, out->length + run_len, t->len);
            run_len += t->len;
            continue;
        }
        flush();
        orv_export_token_html_raw(out, source, t, scratch);
    }
    flush();
    --scratch->recursion_depth;
}

// Most tokens write their own text, a fixed text or nothing, whatever the pad
// says: those rules are a table that the chain loop applies in line, without the
// call and the type dispatch.
struct simple_rule {
    enum : uint8_t { kNone, kSource, kFixed } kind = kNone; // kNone: a rule of its own
    uint8_t len = 0;                                        // of the fixed text
    bool not_last = false; // writes nothing as the last token of its chain
    char text[13] = {};
};
static_assert(sizeof(simple_rule) == 16);

// Text pieces up to this long are copied as one block of this size, whatever their
// length: the copy then takes no branch on the length, which text tokens vary too
// much for the branches to be foreseen.
constexpr size_t kBlock = 32;

constexpr auto kSimpleRules = [] {
    // Two entries past the types, so that a block read from any fixed text stays
    // inside the table.
    std::array<simple_rule, 256 + 2> rules{};
    for (unsigned type : {STAR,        UNDERSCORE,
                          HTML_ENTITY, PAIR_HTML_COMMENT,
                          PIPE,        PLUS,
                          SLASH,       HASH_1,
                          HASH_2,      HASH_3,
                          HASH_4,      HASH_5,
                          HASH_6,      TOC,
                          TOC_SINGLE,  TOC_RANGE,
                          BACKSLASH,   RAW_FILTER_LEFT,
                          BRACE_LEFT,  BRACE_RIGHT,
                          HASH,        LIST_NUMBER,
                          PERCENT,     RESERVED_225,
                          TEXT})
        rules[type].kind = simple_rule::kSource;
    const auto fixed = [&rules](unsigned type, std::string_view text) {
        rules[type].kind = simple_rule::kFixed;
        rules[type].len = static_cast<uint8_t>(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            rules[type].text[i] = text[i];
    };
    // Types that write nothing.
    for (unsigned type : {LINE_SETEXT_2, BLOCK_EMPTY, BLOCK_META, CODE_FENCE, TABLE_DIVIDER,
                          SKIPPED, HEADER_LABEL, OBJECT_REPLACEMENT})
        fixed(type, "");
    for (unsigned type = MARKER_BLOCKQUOTE; type <= MARKER_DEFLIST_COLON; ++type)
        fixed(type, "");
    fixed(NEWLINE, "\n");
    rules[NEWLINE].not_last = true;
    fixed(EMPH_START, "<em>");
    fixed(EMPH_STOP, "</em>");
    fixed(STRONG_START, "<strong>");
    fixed(STRONG_STOP, "</strong>");
    fixed(BRACKET_LEFT, "[");
    fixed(BRACKET_RIGHT, "]");
    fixed(BRACKET_ABBREVIATION_LEFT, "[>");
    fixed(BRACKET_FOOTNOTE_LEFT, "[^");
    fixed(BRACKET_GLOSSARY_LEFT, "[?");
    fixed(BRACKET_CITATION_LEFT, "[#");
    fixed(BRACKET_IMAGE_LEFT, "![");
    fixed(BRACKET_VARIABLE_LEFT, "[%");
    fixed(PAREN_LEFT, "(");
    fixed(PAREN_RIGHT, ")");
    fixed(ANGLE_LEFT, "&lt;");
    fixed(CRITIC_SUB_DIV_B, "&gt;");
    fixed(ANGLE_RIGHT, "&gt;");
    fixed(BRACE_DOUBLE_LEFT, "{{");
    fixed(BRACE_DOUBLE_RIGHT, "}}");
    fixed(AMPERSAND, "&amp;");
    fixed(AMPERSAND_LONG, "&amp;");
    fixed(COLON, ":");
    fixed(EQUAL, "=");
    fixed(INDENT_TAB, "\t");
    fixed(INDENT_SPACE, " ");
    fixed(NON_INDENT_SPACE, " ");
    fixed(CRITIC_ADD_OPEN, "{++");
    fixed(CRITIC_ADD_CLOSE, "++}");
    fixed(CRITIC_DEL_OPEN, "{--");
    fixed(CRITIC_DEL_CLOSE, "--}");
    fixed(CRITIC_COM_OPEN, "{&gt;&gt;");
    fixed(CRITIC_COM_CLOSE, "&lt;&lt;}");
    fixed(CRITIC_SUB_OPEN, "{~~");
    fixed(CRITIC_SUB_DIV, "~&gt;");
    fixed(CRITIC_SUB_DIV_A, "~");
    fixed(CRITIC_SUB_CLOSE, "~~}");
    fixed(CRITIC_HI_OPEN, "{==");
    fixed(CRITIC_HI_CLOSE, "==}");
    return rules;
}();
static_assert(sizeof kSimpleRules >=
              255 * sizeof(simple_rule) + offsetof(simple_rule, text) + kBlock);

const uintptr_t kRulesEnd = reinterpret_cast<uintptr_t>(kSimpleRules.data() + kSimpleRules.size());

// The tokens of the table written without the type dispatch; false for any other token.
[[gnu::always_inline]] inline bool write_common_token(DString* out, const char* source, token* t,
                                                      size_t readable) {
    if (t->type >= 256) return false;
    const simple_rule& rule = kSimpleRules[t->type];
    if (rule.kind == simple_rule::kNone) return false;
    // Which text and how much of it, chosen without branches: the choice follows the
    // types of the tokens one after the other, which vary too much to be foreseen.
    const uintptr_t own = -static_cast<uintptr_t>(rule.kind == simple_rule::kSource);
    const char* from =
        reinterpret_cast<const char*>((reinterpret_cast<uintptr_t>(source + t->start) & own) |
                                      (reinterpret_cast<uintptr_t>(rule.text) & ~own));
    const bool dropped = rule.not_last & (t->next == nullptr);
    const size_t n = ((t->len & own) | (rule.len & ~own)) & (static_cast<size_t>(dropped) - 1);
    record_output(t, out->length, n);
    // A whole block fits both where it is read and where it is written.
    const uintptr_t readable_end =
        (reinterpret_cast<uintptr_t>(source + readable) & own) | (kRulesEnd & ~own);
    const bool block = ((n <= kBlock) & (out->size - out->length > kBlock) &
                        (reinterpret_cast<uintptr_t>(from) + kBlock <= readable_end));
    if (!block) {
        d_string_append_bytes(out, from, n);
        return true;
    }
    char piece[kBlock];
    memcpy(piece, from, kBlock);
    memcpy(out->text + out->length, piece, kBlock);
    out->length += n;
    out->text[out->length] = '\0';
    return true;
}

// The token writer's dispatch by type, for a token the writer can write.
[[gnu::noinline]] void write_token_html(DString* out, const char* source, token* t,
                                        scratch_pad* scratch) {
    t->out_start = token_offset(out->length);
    if (!token_rule(out, source, t, scratch)) unknown_type(source, t);
    t->out_len = token_offset(out->length >= t->out_start ? out->length - t->out_start : 0);
}

// One token of the writer's chain: the common tokens in line, the rest by type.
[[gnu::always_inline]] inline void write_chain_token(DString* out, const char* source, token* t,
                                                     scratch_pad* scratch) {
    if (!write_common_token(out, source, t, scratch->source_readable))
        write_token_html(out, source, t, scratch);
}

// The document's chain of top-level blocks.
void write_document_chain(DString* out, const char* source, token* t, scratch_pad* scratch) {
    write_chain<write_chain_token>(out, source, t, scratch);
}

// The token writer's chain, the common tokens written in line.
void write_html_chain(DString* out, const char* source, token* t, scratch_pad* scratch) {
    write_chain<write_chain_token>(out, source, t, scratch);
}

} // namespace

void orv_export_token_tree_html(DString* out, const char* source, token* t, scratch_pad* scratch) {
    write_html_chain(out, source, t, scratch);
}

void orv_export_token_html(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    write_chain_token(out, source, t, scratch);
}

void orv_export_token_tree_html_raw(DString* out, const char* source, token* t,
                                    scratch_pad* scratch) {
    write_raw_chain(out, source, t, scratch);
}

void orv_export_token_html_raw(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    t->out_start = token_offset(out->length);
    switch (t->type) {
    case CRITIC_COM_OPEN:
        put(out, "{&gt;&gt;");
        break;
    case CRITIC_COM_CLOSE:
        put(out, "&lt;&lt;}");
        break;
    case CRITIC_SUB_DIV:
        put(out, "~&gt;");
        break;
    case CRITIC_SUB_DIV_A:
        put(out, "~");
        break;
    case CRITIC_SUB_DIV_B:
    case ANGLE_RIGHT:
        put(out, "&gt;");
        break;
    case ANGLE_LEFT:
        put(out, "&lt;");
        break;
    case AMPERSAND:
        put(out, "&amp;");
        break;
    case AMPERSAND_LONG:
        put(out, "&amp;amp;");
        break;
    case QUOTE_DOUBLE:
        put(out, "&quot;");
        break;
    case ESCAPED_CHARACTER: {
        put(out, "\\");
        const char c = t->len > 1 ? source[t->start + 1] : '\0';
        if (c && !(c == ' ' && t->next && t->next->type == SKIPPED))
            orv_print_char_html(out, c, nullptr, false);
        break;
    }
    case HTML_ENTITY:
        put(out, "&amp;");
        if (t->len > 1) d_string_append_bytes(out, source + t->start + 1, t->len - 1);
        break;
    case HTML_COMMENT_START:
        put(out, "&lt;!--");
        break;
    case HTML_COMMENT_STOP:
        put(out, "--&gt;");
        break;
    case MATH_PAREN_OPEN:
        put(out, "\\\\(");
        break;
    case MATH_PAREN_CLOSE:
        put(out, "\\\\)");
        break;
    case MATH_BRACKET_OPEN:
        put(out, "\\\\[");
        break;
    case MATH_BRACKET_CLOSE:
        put(out, "\\\\]");
        break;
    case MATH_DOLLAR_SINGLE:
        put(out, "$");
        break;
    case MATH_DOLLAR_DOUBLE:
        put(out, "$$");
        break;
    case SUPERSCRIPT:
    case SUBSCRIPT:
        if (t->child) {
            put(out, t->type == SUPERSCRIPT ? "^" : "~");
            orv_export_token_tree_html_raw(out, source, t->child, scratch);
        } else {
            put_source(out, source, t);
        }
        break;
    case MARKER_LIST_BULLET:
    case MARKER_LIST_ENUMERATOR: {
        put_source(out, source, t);
        // The blanks after a list marker belong to the code's text.
        size_t end = t->start + t->len;
        const size_t limit = t->next ? t->next->start : SIZE_MAX;
        while (end < limit && (source[end] == ' ' || source[end] == '\t'))
            d_string_append_c(out, source[end++]);
        break;
    }
    case CODE_FENCE:
        if (t->next) t->next->type = SKIPPED;
        break;
    case SKIPPED:
        break;
    default:
        if (t->child && t->type != BACKTICK)
            orv_export_token_tree_html_raw(out, source, t->child, scratch);
        else
            put_source(out, source, t);
    }
    t->out_len = token_offset(out->length >= t->out_start ? out->length - t->out_start : 0);
}

void orv_export_token_tree_html_math(DString* out, const char* source, token* t,
                                     scratch_pad* scratch) {
    write_chain<orv_export_token_html_math>(out, source, t, scratch);
}

void orv_export_token_html_math(DString* out, const char* source, token* t, scratch_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    switch (t->type) {
    case MATH_PAREN_OPEN:
        put(out, "\\(");
        break;
    case MATH_BRACKET_OPEN:
        put(out, "\\[");
        break;
    case MATH_PAREN_CLOSE:
        put(out, "\\)");
        break;
    case MATH_BRACKET_CLOSE:
        put(out, "\\]");
        break;
    case MATH_DOLLAR_SINGLE:
        put(out, !t->mate ? "$" : opens_before_mate(t) ? "\\(" : "\\)");
        break;
    case MATH_DOLLAR_DOUBLE:
        put(out, !t->mate ? "$$" : opens_before_mate(t) ? "\\[" : "\\]");
        break;
    default:
        orv_export_token_html_raw(out, source, t, scratch);
    }
}
