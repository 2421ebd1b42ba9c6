// SPDX-License-Identifier: MIT
// LaTeX token writer: escaping, smart typography, blocks, inline tokens,
// CriticMarkup and the raw (verbatim) and typewriter (code span) sub-writers.
#include "processor/export.h"
#include "processor/links.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

inline void put_source(DString* out, const char* source, const token* t) {
    d_string_append_bytes(out, source + t->start, t->len);
}

inline void children(DString* out, const char* source, token* t, latex_pad* scratch) {
    orv_export_token_tree_latex(out, source, t->child, scratch);
}

bool opens_before_mate(const token* t) {
    return t->mate && t->start < t->mate->start;
}

void skip_markers(token* pair) {
    if (!pair->child) return;
    pair->child->type = SKIPPED;
    if (pair->child->mate) pair->child->mate->type = SKIPPED;
}

bool is_closing_fence_line(const token* t) {
    return t && ((t->type >= LINE_FENCE_BARE_3 && t->type <= LINE_FENCE_BARE_5) ||
                 t->type == CODE_FENCE_LINE);
}

void unknown_type(const char* source, token* t, latex_pad* scratch) {
    scratch->shared.engine_state->report("Unknown token type: %d\n", t->type);
    token_describe(t, source);
}

// Sectioning commands by header level plus base level. Levels outside the
// table take the nearest command, so that every header opens the brace its
// closing "}" ends.
constexpr std::string_view kSectioning[] = {"\\part{",       "\\chapter{",
                                            "\\section{",    "\\subsection{",
                                            "\\subsubsection{", "\\paragraph{",
                                            "\\subparagraph{"};
constexpr int kFirstSectioningLevel = 2;

void header(DString* out, const char* source, token* t, latex_pad* scratch) {
    pad(out, 2, scratch);
    const int level = raw_level_for_header(t) + scratch->shared.base_header_level;
    const int last = static_cast<int>(std::size(kSectioning)) - 1;
    const int index = std::clamp(level - kFirstSectioningLevel, 0, last);
    put(out, kSectioning[index]);
    header_clean_trailing_whitespace(t->child, source);
    DStringPtr title = make_d_string("");
    children(title.get(), source, t, scratch);
    trim_trailing_whitespace_d_string(title.get());
    latex_put_protected(out, d_string_view(title.get()));
    if (scratch->shared.extensions & EXT_NO_LABELS) {
        put(out, "}");
    } else {
        CStringPtr label(label_from_header(source, t, &scratch->shared));
        put(out, "}\n\\label{");
        if (label) put(out, label.get());
        put(out, "}");
    }
    scratch->pending_newlines = 0;
}

void list(DString* out, const char* source, token* t, latex_pad* scratch, bool tight,
          std::string_view open, std::string_view close) {
    const short saved = scratch->tight_list;
    scratch->tight_list = tight ? 1 : 0;
    pad(out, 2, scratch);
    put(out, open);
    scratch->pending_newlines = 1;
    children(out, source, t, scratch);
    pad(out, 2, scratch);
    put(out, close);
    scratch->tight_list = saved;
    scratch->pending_newlines = 0;
}

void table_opening(DString* out, latex_pad* scratch) {
    put(out, "\\begin{tabulary}{\\textwidth}{@{}");
    for (int i = 0; i < scratch->shared.table_column_count; ++i) {
        const char c = scratch->shared.column_alignments[i];
        switch (c) {
        case 'l':
        case 'r':
        case 'c':
        case 'L':
        case 'R':
        case 'C':
            d_string_append_c(out, c);
            break;
        case 'N':
            d_string_append_c(out, 'L');
            break;
        default:
            d_string_append_c(out, 'l');
        }
    }
    put(out, "@{}} \\toprule\n");
}

bool has_header_section(const token* table) {
    for (const token* c = table->child; c; c = c->next)
        if (c->type == BLOCK_TABLE_HEADER) return true;
    return false;
}

void table(DString* out, const char* source, token* t, latex_pad* scratch) {
    pad(out, 2, scratch);
    put(out, "\\begin{table}[htbp]\n");
    put(out, "\\begin{minipage}{\\linewidth}\n\\setlength{\\tymax}{0.5\\linewidth}\n"
             "\\centering\n\\small\n");
    const bool caption = table_has_caption(t);
    if (caption) {
        token* bracket = t->next->child;
        token* second =
            bracket->next && bracket->next->type == PAIR_BRACKET ? bracket->next : nullptr;
        if (second) {
            put(out, "\\caption");
            put_source(out, source, second);
            put(out, "{");
        } else {
            put(out, "\\caption{");
        }
        skip_markers(bracket);
        children(out, source, bracket, scratch);
        put(out, "}\n\\label{");
        CStringPtr label(label_from_token(source, second ? second : bracket));
        if (label) put(out, label.get());
        put(out, "}\n");
    }
    read_table_column_alignments(source, t, &scratch->shared);
    // The separator row writes nothing.
    if (t->child && t->child->child) token_chain_last(t->child->child)->type = SKIPPED;
    // The header section opens the tabulary environment that the table closes
    // below; a table without one opens it here, so that it stays balanced.
    if (!has_header_section(t)) {
        table_opening(out, scratch);
        scratch->pending_newlines = 1;
    }
    children(out, source, t, scratch);
    pad(out, 1, scratch);
    put(out, "\n\\end{tabulary}\n\\end{minipage}");
    put(out, "\n\\end{table}");
    scratch->skip_count = caption ? 1 : 0;
    scratch->pending_newlines = 0;
}

void table_cell(DString* out, const char* source, token* t, latex_pad* scratch) {
    const token* divider = t->next && t->next->type == TABLE_DIVIDER ? t->next : nullptr;
    const long span = divider ? static_cast<long>(divider->len) : 1;
    if (span >= 2) {
        put(out, "\\multicolumn{");
        latex_put_int(out, span);
        put(out, "}{");
        const int column = scratch->table_column_index;
        const char letter = table_column_alignment(&scratch->shared, column);
        if (column > 47 || letter == 'l' || letter == 'L')
            put(out, "l");
        else if (letter == 'r' || letter == 'R')
            put(out, "r");
        else
            put(out, "c");
        put(out, "}{");
    }
    children(out, source, t, scratch);
    if (divider) {
        if (span >= 2) put(out, "}");
        if (divider->next && divider->next->type == TABLE_CELL) {
            put(out, "&");
            scratch->table_column_index = static_cast<short>(scratch->table_column_index + span);
        }
    } else {
        scratch->table_column_index = static_cast<short>(scratch->table_column_index + 1);
    }
}

void toc(DString* out, const char* source, token* t, latex_pad* scratch) {
    pad(out, 2, scratch);
    const token* marker = t->child ? t->child->child : nullptr;
    if (marker && (marker->type == TOC_SINGLE || marker->type == TOC_RANGE)) {
        const size_t at = marker->type == TOC_SINGLE ? 6 : 8;
        const char c = at < t->len ? source[t->start + at] : '0';
        const int depth = (c >= '0' && c <= '9') ? c - '0' : 0;
        put(out, "\\setcounter{tocdepth}{");
        latex_put_int(out, depth - 2);
        put(out, "}\n");
    }
    put(out, "\\tableofcontents");
    scratch->pending_newlines = 0;
}

void critic_markers_and(DString* out, const char* source, token* t, latex_pad* scratch,
                        const char* open) {
    skip_markers(t);
    if (open) put(out, open);
    children(out, source, t, scratch);
    if (open) put(out, "}");
}

void critic(DString* out, const char* source, token* t, latex_pad* scratch) {
    const uint64_t ext = scratch->shared.extensions;
    const bool accept = ext & EXT_CRITIC_ACCEPT;
    const bool reject = ext & EXT_CRITIC_REJECT;
    const bool on = ext & EXT_CRITIC;
    switch (t->type) {
    case PAIR_CRITIC_ADD:
        if (reject) return;
        if (!on) return children(out, source, t, scratch);
        return critic_markers_and(out, source, t, scratch, accept ? nullptr : "\\underline{");
    case PAIR_CRITIC_DEL:
        if (accept) return;
        if (!on) return children(out, source, t, scratch);
        return critic_markers_and(out, source, t, scratch, reject ? nullptr : "\\sout{");
    case PAIR_CRITIC_COM:
        if (accept || reject) return;
        if (!on) return children(out, source, t, scratch);
        return critic_markers_and(out, source, t, scratch, "\\cmnote{");
    case PAIR_CRITIC_SUB_ADD:
        if (on && t->prev && t->prev->type == PAIR_CRITIC_SUB_DEL) {
            skip_markers(t);
            if (reject) return;
            if (accept) return children(out, source, t, scratch);
            return critic_markers_and(out, source, t, scratch, "\\underline{");
        }
        return children(out, source, t, scratch);
    case PAIR_CRITIC_SUB_DEL:
        if (on && t->next && t->next->type == PAIR_CRITIC_SUB_ADD) {
            skip_markers(t);
            if (accept) return;
            if (reject) return children(out, source, t, scratch);
            return critic_markers_and(out, source, t, scratch, "\\sout{");
        }
        return children(out, source, t, scratch);
    default: // PAIR_CRITIC_HI
        if (accept || reject) return critic_markers_and(out, source, t, scratch, nullptr);
        if (on) return critic_markers_and(out, source, t, scratch, "\\hl{");
        return children(out, source, t, scratch);
    }
}

void angle_link(DString* out, const char* source, token* t, latex_pad* scratch) {
    CStringPtr url;
    url.reset(autolink_accept(source, t, scratch->autolinks));
    if (!url) {
        if (!scan_html(source + t->start)) {
            children(out, source, t, scratch);
        } else if (scan_html_comment(source + t->start) && t->len >= 7) {
            // A comment's text goes out unchanged: a way to carry raw LaTeX.
            d_string_append_bytes(out, source + t->start + 4, t->len - 7);
        }
        return;
    }
    put(out, "\\href{");
    if (scan_email(url.get()) && strncmp(url.get(), "mailto:", 7) != 0) put(out, "mailto:");
    latex_put_url(out, url.get());
    put(out, "}{");
    orv_print_string_latex(out, url.get());
    put(out, "}");
}

// Strips a blank or line-end token at one end of a code span, or the blanks
// at that end of a text token.
void code_blank(token* t, const char* source, bool from_start) {
    if (!t) return;
    if (t->type == INDENT_TAB || t->type == INDENT_SPACE || t->type == NON_INDENT_SPACE ||
        t->type == NEWLINE) {
        t->type = SKIPPED;
        return;
    }
    if (t->type != TEXT) return;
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
}

void code_span(DString* out, const char* source, token* t, latex_pad* scratch) {
    token* opener = t->child;
    if (opener) {
        code_blank(opener->next, source, true);
        if (opener->mate) code_blank(opener->mate->prev, source, false);
        skip_markers(t);
    }
    if (t->next && t->next->type == PAIR_RAW_FILTER) {
        if (raw_filter_matches(t->next, source, EXPORT_LATEX) && opener && opener->mate) {
            const size_t from = opener->start + opener->len;
            if (opener->mate->start > from)
                d_string_append_bytes(out, source + from, opener->mate->start - from);
        }
        scratch->skip_count = 1;
        return;
    }
    put(out, "\\texttt{");
    orv_export_token_tree_latex_tt(out, source, t->child, scratch);
    put(out, "}");
}

void math(DString* out, const char* source, token* t, latex_pad* scratch) {
    token* opener = t->child;
    token* closer = opener ? opener->mate : nullptr;
    if (!closer) return children(out, source, t, scratch);
    const size_t from = opener->start + opener->len;
    const size_t to = closer->start > from ? closer->start : from;
    // An environment stands alone, without the delimiters around it.
    const bool environment = to - from >= 6 && strncmp(source + from, "\\begin", 6) == 0;
    if (!environment) orv_export_token_latex(out, source, opener, scratch);
    d_string_append_bytes(out, source + from, to - from);
    if (!environment) orv_export_token_latex(out, source, closer, scratch);
}

void smart_or_source(DString* out, const char* source, token* t, const latex_pad* scratch) {
    if (scratch->shared.extensions & EXT_SMART)
        orv_print_localized_char_latex(out, t->type, scratch);
    else
        put_source(out, source, t);
}

void quote(DString* out, token* t, const latex_pad* scratch, unsigned short left,
           unsigned short right, std::string_view plain) {
    if ((scratch->shared.extensions & EXT_SMART) && t->mate)
        orv_print_localized_char_latex(out, opens_before_mate(t) ? left : right, scratch);
    else
        put(out, plain);
}

void mated_script(DString* out, const char* source, token* t, latex_pad* scratch,
                  std::string_view open, std::string_view bare) {
    if (t->mate) {
        put(out, opens_before_mate(t) ? open : "}");
    } else if (t->len == 1) {
        put(out, bare);
    } else {
        put(out, open);
        if (t->child) orv_export_token_latex(out, source, t->child, scratch);
        put(out, "}");
    }
}

// "{{TOC}}", "{{TOC:n}}" and "{{TOC:n-m}}" outside a table-of-contents block.
void toc_as_text(DString* out, const char* source, const token* t) {
    const auto digit = [&](size_t at) {
        if (at < t->len) d_string_append_c(out, source[t->start + at]);
    };
    if (t->type == TOC) return put(out, "\\{\\{TOC\\}\\}");
    put(out, "\\{\\{TOC:");
    digit(6);
    if (t->type == TOC_RANGE) {
        put(out, "-");
        digit(8);
    }
    put(out, "\\}\\}");
}

// The rule of a token's type; false when the type has none.
bool token_rule(DString* out, const char* source, token* t, latex_pad* scratch) {
    const uint64_t ext = scratch->shared.extensions;
    const bool smart = ext & EXT_SMART;
    switch (t->type) {
    case DOCUMENT:
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case PAIR_BRACE:
    case PAIR_BRACE_DOUBLE:
        children(out, source, t, scratch);
        break;
    case LINE_SETEXT_2:
    case BLOCK_EMPTY:
    case BLOCK_HTML:
    case BLOCK_META:
    case CODE_FENCE:
    case PAIR_HTML_COMMENT:
    case MARKER_BLOCKQUOTE:
    case MARKER_H1:
    case MARKER_H2:
    case MARKER_H3:
    case MARKER_H4:
    case MARKER_H5:
    case MARKER_H6:
    case MARKER_SETEXT_1:
    case MARKER_SETEXT_2:
    case MARKER_LIST_BULLET:
    case MARKER_LIST_ENUMERATOR:
    case MARKER_DEFLIST_COLON:
    case TABLE_DIVIDER:
    case SKIPPED:
    case HEADER_LABEL:
    case OBJECT_REPLACEMENT:
        break;
    case BLOCK_BLOCKQUOTE:
        pad(out, 2, scratch);
        put(out, "\\begin{quote}\n");
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        pad(out, 1, scratch);
        put(out, "\\end{quote}");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_CODE_FENCED:
        latex_write_fenced_code(out, source, t, scratch);
        break;
    case BLOCK_CODE_INDENTED:
        pad(out, 2, scratch);
        put(out, "\\begin{verbatim}\n");
        orv_export_token_tree_latex_raw(out, source, t->child, scratch);
        put(out, "\\end{verbatim}");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_DEFINITION_LIST:
        pad(out, 2, scratch);
        if (!t->prev || t->prev->type != BLOCK_DEFINITION_LIST) put(out, "\\begin{description}\n");
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        pad(out, 1, scratch);
        if (!t->next || t->next->type != BLOCK_DEFINITION_LIST) put(out, "\\end{description}\n");
        scratch->pending_newlines = 1;
        break;
    case BLOCK_DEFINITION: {
        pad(out, 2, scratch);
        const short saved = scratch->tight_list;
        const token* second = t->child ? t->child->next : nullptr;
        if (!(second && second->type == BLOCK_EMPTY && second->next)) scratch->tight_list = 1;
        children(out, source, t, scratch);
        scratch->pending_newlines = 0;
        scratch->tight_list = saved;
        break;
    }
    case BLOCK_TERM:
        pad(out, 2, scratch);
        put(out, "\\item[");
        children(out, source, t, scratch);
        put(out, "]");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
        header(out, source, t, scratch);
        break;
    case BLOCK_HR:
        pad(out, 2, scratch);
        put(out, "\\begin{center}\\rule{3in}{0.4pt}\\end{center}");
        scratch->pending_newlines = 0;
        break;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
        list(out, source, t, scratch, t->type == BLOCK_LIST_BULLETED, "\\begin{itemize}",
             "\\end{itemize}");
        break;
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
        list(out, source, t, scratch, t->type == BLOCK_LIST_ENUMERATED, "\\begin{enumerate}",
             "\\end{enumerate}");
        break;
    case BLOCK_LIST_ITEM:
    case BLOCK_LIST_ITEM_TIGHT:
        pad(out, 2, scratch);
        put(out, "\\item ");
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        scratch->pending_newlines = 0;
        break;
    case BLOCK_PARA:
        pad(out, 2, scratch);
        children(out, source, t, scratch);
        scratch->pending_newlines = 0;
        break;
    case BLOCK_TABLE:
        table(out, source, t, scratch);
        break;
    case BLOCK_TABLE_HEADER:
        pad(out, 2, scratch);
        table_opening(out, scratch);
        scratch->in_table_head = 1;
        children(out, source, t, scratch);
        scratch->in_table_head = 0;
        put(out, "\\midrule\n");
        scratch->pending_newlines = 1;
        break;
    case BLOCK_TABLE_SECTION:
        pad(out, 2, scratch);
        scratch->pending_newlines = 2;
        children(out, source, t, scratch);
        put(out, "\\bottomrule");
        scratch->pending_newlines = 0;
        break;
    case TABLE_ROW:
        scratch->table_column_index = 0;
        children(out, source, t, scratch);
        put(out, "\\\\\n");
        scratch->pending_newlines = 0;
        break;
    case TABLE_CELL:
        table_cell(out, source, t, scratch);
        break;
    case BLOCK_TOC:
        toc(out, source, t, scratch);
        break;
    // CriticMarkup outside a processed change
    case CRITIC_ADD_OPEN:
        put(out, "\\{++");
        break;
    case CRITIC_ADD_CLOSE:
        put(out, "++\\}");
        break;
    case CRITIC_DEL_OPEN:
        put(out, "\\{--");
        break;
    case CRITIC_DEL_CLOSE:
        put(out, "--\\}");
        break;
    case CRITIC_COM_OPEN:
        put(out, "\\{>>");
        break;
    case CRITIC_COM_CLOSE:
        put(out, "<<\\}");
        break;
    case CRITIC_SUB_OPEN:
        put(out, "\\{~~");
        break;
    case CRITIC_SUB_DIV:
        put(out, "~>");
        break;
    case CRITIC_SUB_DIV_A:
        put(out, "~");
        break;
    case CRITIC_SUB_DIV_B:
        put(out, ">");
        break;
    case CRITIC_SUB_CLOSE:
        put(out, "~~\\}");
        break;
    case CRITIC_HI_OPEN:
        put(out, "\\{==");
        break;
    case CRITIC_HI_CLOSE:
        put(out, "==\\}");
        break;
    case PAIR_CRITIC_ADD:
    case PAIR_CRITIC_DEL:
    case PAIR_CRITIC_COM:
    case PAIR_CRITIC_SUB_ADD:
    case PAIR_CRITIC_SUB_DEL:
    case PAIR_CRITIC_HI:
        critic(out, source, t, scratch);
        break;
    // Links, notes and variables
    case PAIR_ANGLE:
        angle_link(out, source, t, scratch);
        break;
    case PAIR_BRACKET:
    case PAIR_BRACKET_IMAGE:
        latex_write_bracket(out, source, t, scratch);
        break;
    case PAIR_BRACKET_ABBREVIATION:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
        if (ext & EXT_NOTES) {
            latex_write_note(out, source, t, scratch, nullptr);
        } else {
            put(out, "{");
            children(out, source, t, scratch);
            put(out, "}");
        }
        break;
    case PAIR_BRACKET_VARIABLE:
        latex_write_variable(out, source, t, scratch);
        break;
    // Inline markers and text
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
    case PAIR_BACKTICK:
        code_span(out, source, t, scratch);
        break;
    case PAIR_MATH:
        math(out, source, t, scratch);
        break;
    case PAIR_RAW_FILTER:
    case STAR:
    case BACKTICK:
    case PLUS:
    case RAW_FILTER_LEFT:
    case LIST_NUMBER:
    case RESERVED_225:
    case TEXT:
        put_source(out, source, t);
        break;
    case UNDERSCORE:
        put(out, "\\_");
        break;
    case EMPH_START:
        put(out, "\\emph{");
        break;
    case EMPH_STOP:
    case STRONG_STOP:
        put(out, "}");
        break;
    case STRONG_START:
        put(out, "\\textbf{");
        break;
    case BRACKET_LEFT:
        put(out, "[");
        break;
    case BRACKET_RIGHT:
        put(out, "]");
        break;
    // The openers of note references and variables, when they stay text: their
    // '^', '#' and '%' are escaped as everywhere else.
    case BRACKET_ABBREVIATION_LEFT:
        put(out, "[>");
        break;
    case BRACKET_FOOTNOTE_LEFT:
        put(out, "[\\^{}");
        break;
    case BRACKET_GLOSSARY_LEFT:
        put(out, "[?");
        break;
    case BRACKET_CITATION_LEFT:
        put(out, "[\\#");
        break;
    case BRACKET_IMAGE_LEFT:
        put(out, "![");
        break;
    case BRACKET_VARIABLE_LEFT:
        put(out, "[\\%");
        break;
    case PAREN_LEFT:
        put(out, "(");
        break;
    case PAREN_RIGHT:
        put(out, ")");
        break;
    case ANGLE_LEFT:
        put(out, "<");
        break;
    case ANGLE_RIGHT:
        put(out, ">");
        break;
    case BRACE_DOUBLE_LEFT:
        put(out, "\\{\\{");
        break;
    case BRACE_DOUBLE_RIGHT:
        put(out, "\\}\\}");
        break;
    case AMPERSAND:
    case AMPERSAND_LONG:
        put(out, "\\&");
        break;
    case APOSTROPHE:
        if (smart)
            put(out, "'");
        else
            put_source(out, source, t);
        break;
    case COLON:
        put(out, ":");
        break;
    case DASH_M:
    case DASH_N:
    case ELLIPSIS:
        smart_or_source(out, source, t, scratch);
        break;
    case QUOTE_SINGLE:
        quote(out, t, scratch, QUOTE_LEFT_SINGLE, QUOTE_RIGHT_SINGLE, "'");
        break;
    case QUOTE_DOUBLE:
        quote(out, t, scratch, QUOTE_LEFT_DOUBLE, QUOTE_RIGHT_DOUBLE, "''");
        break;
    case QUOTE_RIGHT_ALT:
        quote(out, t, scratch, QUOTE_RIGHT_DOUBLE, QUOTE_RIGHT_DOUBLE, "''");
        break;
    case ESCAPED_CHARACTER: {
        const char c = t->len > 1 ? source[t->start + 1] : '\\';
        if (c == ' ' && !(ext & EXT_COMPATIBILITY))
            put(out, "~");
        else
            orv_print_char_latex(out, c);
        break;
    }
    case HTML_ENTITY:
        if (t->len >= 2 && source[t->start + 1] == '#') {
            put(out, "\\&\\#");
            d_string_append_bytes(out, source + t->start + 2, t->len - 2);
        } else {
            put(out, "\\");
            put_source(out, source, t);
        }
        break;
    case HTML_COMMENT_START:
        put(out, "<!--");
        break;
    case HTML_COMMENT_STOP:
        put(out, "-->");
        break;
    case MATH_PAREN_OPEN:
        put(out, "\\(");
        break;
    case MATH_PAREN_CLOSE:
        put(out, "\\)");
        break;
    case MATH_BRACKET_OPEN:
        put(out, "\\[");
        break;
    case MATH_BRACKET_CLOSE:
        put(out, "\\]");
        break;
    case MATH_DOLLAR_SINGLE:
        put(out, t->mate ? "$" : "\\$");
        break;
    case MATH_DOLLAR_DOUBLE:
        put(out, t->mate ? "$$" : "\\$\\$");
        break;
    case EQUAL:
        put(out, "=");
        break;
    case PIPE:
        for (size_t i = 0; i < t->len; ++i)
            put(out, "\\textbar{}");
        break;
    case SLASH:
        put(out, "\\slash{}");
        break;
    case SUPERSCRIPT:
        mated_script(out, source, t, scratch, "\\textsuperscript{", "\\^{}");
        break;
    case SUBSCRIPT:
        mated_script(out, source, t, scratch, "\\textsubscript{", "\\ensuremath{\\sim}");
        break;
    case INDENT_TAB:
        put(out, "\t");
        break;
    case INDENT_SPACE:
    case NON_INDENT_SPACE:
        put(out, " ");
        break;
    case HASH_1:
    case HASH_2:
    case HASH_3:
    case HASH_4:
    case HASH_5:
    case HASH_6:
        for (size_t i = 0; i < t->len; ++i)
            orv_print_char_latex(out, source[t->start + i]);
        break;
    case TOC:
    case TOC_SINGLE:
    case TOC_RANGE:
        toc_as_text(out, source, t);
        break;
    case BACKSLASH:
        put(out, "\\textbackslash{}");
        break;
    case BRACE_LEFT:
    case BRACE_RIGHT:
        put(out, "\\");
        put_source(out, source, t);
        break;
    case HASH:
        put(out, "\\#");
        break;
    case LINEBREAK:
        if (t->next) {
            put(out, "\\\\\n");
            scratch->pending_newlines = 1;
        }
        break;
    case NEWLINE:
        if (t->next) put(out, "\n");
        break;
    case PERCENT:
        put(out, "\\%");
        break;
    default:
        return false;
    }
    return true;
}

using token_writer = void (*)(DString*, const char*, token*, latex_pad*);

// Writes a chain token by token, skipping the tokens a previous token claimed
// through the pad's skip count; with the depth limit, one nesting level deeper.
template <token_writer write_token, bool limited>
void write_chain(DString* out, const char* source, token* t, latex_pad* scratch) {
    if (!out || !source || !scratch) return;
    if (limited) {
        if (scratch->recursion_depth >= MAX_RECURSION_DEPTH) return;
        ++scratch->recursion_depth;
    }
    for (; t; t = t->next) {
        if (scratch->skip_count > 0)
            --scratch->skip_count;
        else
            write_token(out, source, t, scratch);
    }
    if (limited) --scratch->recursion_depth;
}

// A token's own text inside a code span. Markers such as "[#" or "[%" carry
// characters that TeX reads as commands; text tokens never do, and go out as
// they are.
void put_tt_source(DString* out, const char* source, const token* t) {
    for (size_t i = 0; i < t->len; ++i) {
        const char c = source[t->start + i];
        switch (c) {
        case '#':
        case '$':
        case '%':
        case '&':
        case '_':
        case '{':
        case '}':
            d_string_append_c(out, '\\');
            d_string_append_c(out, c);
            break;
        case '\\':
            put(out, "\\textbackslash{}");
            break;
        case '^':
            put(out, "\\^{}");
            break;
        case '~':
            put(out, "\\ensuremath{\\sim}");
            break;
        default:
            d_string_append_c(out, c);
        }
    }
}

// The blanks after a list marker belong to the code's text.
void marker_with_blanks(DString* out, const char* source, const token* t) {
    put_source(out, source, t);
    size_t end = t->start + t->len;
    const size_t limit = t->next ? t->next->start : SIZE_MAX;
    while (end < limit && (source[end] == ' ' || source[end] == '\t'))
        d_string_append_c(out, source[end++]);
}

} // namespace

void latex_put_int(DString* out, long n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    d_string_append_bytes(out, digits, static_cast<size_t>(end - digits));
}

void latex_put_reference(DString* out, const char* target) {
    if (!out || !target) return;
    for (; *target; ++target) {
        if (!strchr("#$%&~^\\{}", *target)) d_string_append_c(out, *target);
    }
}

void latex_put_url(DString* out, const char* url) {
    if (!out || !url) return;
    while (*url) {
        const size_t run = strcspn(url, "%#");
        d_string_append_bytes(out, url, run);
        url += run;
        if (!*url) break;
        d_string_append_c(out, '\\');
        d_string_append_c(out, *url++);
    }
}

// Commands the writers use that break when a sectioning command's argument is
// expanded for the contents or the PDF outline.
constexpr std::string_view kFragileCommands[] = {
    "\\href{",   "\\footnote{",       "\\includegraphics[", "\\autoref{", "\\gls{",
    "\\citep",   "\\citet",           "\\nocite{",          "\\sout{",    "\\hl{",
    "\\cmnote{", "\\newglossaryentry{", "\\newacronym{",     "\\underline{"};

void latex_put_protected(DString* out, std::string_view title) {
    size_t copied = 0;
    for (size_t i = 0; i < title.size(); ++i) {
        if (title[i] != '\\') continue;
        const std::string_view rest = title.substr(i);
        for (std::string_view command : kFragileCommands) {
            if (rest.substr(0, command.size()) != command) continue;
            d_string_append_bytes(out, title.data() + copied, i - copied);
            put(out, "\\protect");
            copied = i;
            break;
        }
        // An escaped character, or a line break "\\\\", is no command.
        if (i + 1 < title.size() && !isalpha(static_cast<unsigned char>(title[i + 1]))) ++i;
    }
    d_string_append_bytes(out, title.data() + copied, title.size() - copied);
}

void orv_print_char_latex(DString* out, char c) {
    if (!out) return;
    switch (c) {
    case '\n':
    case '\r':
        put(out, "\\\\");
        d_string_append_c(out, c);
        break;
    case '#':
    case '$':
    case '%':
    case '&':
    case '_':
    case '{':
    case '}':
        d_string_append_c(out, '\\');
        d_string_append_c(out, c);
        break;
    case '<':
    case '>':
        d_string_append_c(out, '$');
        d_string_append_c(out, c);
        d_string_append_c(out, '$');
        break;
    case '\\':
        put(out, "\\textbackslash{}");
        break;
    case '^':
        put(out, "\\^{}");
        break;
    case '|':
        put(out, "\\textbar{}");
        break;
    case '~':
        put(out, "\\ensuremath{\\sim}");
        break;
    case '/':
        put(out, "\\slash{}");
        break;
    default:
        d_string_append_c(out, c);
    }
}

void orv_print_string_latex(DString* out, const char* text) {
    if (!out || !text) return;
    // Runs of bytes that need no escaping go out in one piece.
    while (*text) {
        const size_t run = strcspn(text, "\n\r#$%&_{}<>\\^|~/");
        if (run) d_string_append_bytes(out, text, run);
        text += run;
        if (*text) orv_print_char_latex(out, *text++);
    }
}

void orv_print_label_latex(DString* out, const char* text) {
    if (!out || !text) return;
    for (; *text; ++text) {
        if (*text == '_')
            d_string_append_c(out, '_');
        else
            orv_print_char_latex(out, *text);
    }
}

void orv_print_localized_char_latex(DString* out, unsigned short code, const latex_pad* scratch) {
    const unsigned short style = scratch ? scratch->shared.quote_style : 0;
    switch (code) {
    case DASH_M:
        put(out, "---");
        break;
    case DASH_N:
        put(out, "--");
        break;
    case ELLIPSIS:
        put(out, "{\\ldots}");
        break;
    case APOSTROPHE:
        put(out, "'");
        break;
    case QUOTE_LEFT_SINGLE:
        switch (style) {
        case QUOTES_FRENCH:
        case QUOTES_SWEDISH:
            put(out, "'");
            break;
        case QUOTES_GERMAN:
            put(out, "\u201a");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "\u203a");
            break;
        default:
            put(out, "`");
        }
        break;
    case QUOTE_RIGHT_SINGLE:
        switch (style) {
        case QUOTES_GERMAN_GUILL:
            put(out, "\u2039");
            break;
        case QUOTES_GERMAN:
            put(out, "`");
            break;
        default:
            put(out, "'");
        }
        break;
    case QUOTE_LEFT_DOUBLE:
        switch (style) {
        case QUOTES_DUTCH:
        case QUOTES_GERMAN:
            put(out, "\u201e");
            break;
        case QUOTES_FRENCH:
        case QUOTES_SPANISH:
            put(out, "\u00ab");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "\u00bb");
            break;
        case QUOTES_SWEDISH:
            put(out, "''");
            break;
        default:
            put(out, "``");
        }
        break;
    case QUOTE_RIGHT_DOUBLE:
        switch (style) {
        case QUOTES_FRENCH:
        case QUOTES_SPANISH:
            put(out, "\u00bb");
            break;
        case QUOTES_GERMAN:
            put(out, "``");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "\u00ab");
            break;
        default:
            put(out, "''");
        }
        break;
    default:
        break;
    }
}

void orv_export_token_tree_latex(DString* out, const char* source, token* t, latex_pad* scratch) {
    write_chain<orv_export_token_latex, true>(out, source, t, scratch);
}

void orv_export_token_latex(DString* out, const char* source, token* t, latex_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    if (!token_rule(out, source, t, scratch)) unknown_type(source, t, scratch);
}

bool latex_write_raw_block(DString* out, const char* source, token* t, const char* info,
                           latex_pad* scratch) {
    if (!info || strncmp(info, "{=", 2) != 0) return false;
    if (!raw_filter_text_matches(info, static_cast<unsigned short>(scratch->shared.output_format)) ||
        !t->child)
        return true;
    token* last = token_chain_last(t->child);
    if (t->child->next && last != t->child && is_closing_fence_line(last)) {
        const size_t from = t->child->next->start;
        if (last->start > from) d_string_append_bytes(out, source + from, last->start - from);
        scratch->pending_newlines = 1;
    } else {
        const size_t from = t->child->start + t->child->len;
        const size_t end = t->start + t->len;
        if (end > from) d_string_append_bytes(out, source + from, end - from);
        scratch->pending_newlines = 0;
    }
    return true;
}

void latex_write_fenced_code(DString* out, const char* source, token* t, latex_pad* scratch,
                             std::string_view frame_open, std::string_view frame_close) {
    pad(out, 2, scratch);
    CStringPtr info(get_fence_language_specifier(t->child ? t->child->child : nullptr, source));
    if (latex_write_raw_block(out, source, t, info.get(), scratch)) return;
    put(out, frame_open);
    if (info) {
        put(out, "\\begin{lstlisting}[language=");
        put(out, info.get());
        put(out, "]\n");
    } else {
        put(out, "\\begin{verbatim}\n");
    }
    if (t->child) orv_export_token_tree_latex_raw(out, source, t->child->next, scratch);
    put(out, info ? "\\end{lstlisting}" : "\\end{verbatim}");
    put(out, frame_close);
    scratch->pending_newlines = 0;
}

void orv_export_token_tree_latex_raw(DString* out, const char* source, token* t,
                                     latex_pad* scratch) {
    write_chain<orv_export_token_latex_raw, false>(out, source, t, scratch);
}

void orv_export_token_latex_raw(DString* out, const char* source, token* t, latex_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    switch (t->type) {
    case CODE_FENCE:
        if (t->next) t->next->type = SKIPPED;
        break;
    case ESCAPED_CHARACTER:
        put(out, "\\");
        if (t->len > 1) d_string_append_c(out, source[t->start + 1]);
        break;
    case SUPERSCRIPT:
    case SUBSCRIPT:
        if (t->child) {
            put(out, t->type == SUPERSCRIPT ? "\\^{}" : "\\ensuremath{\\sim}");
            orv_export_token_tree_latex_raw(out, source, t->child, scratch);
        } else {
            put_source(out, source, t);
        }
        break;
    case HTML_ENTITY:
        put_source(out, source, t);
        break;
    case MARKER_LIST_BULLET:
    case MARKER_LIST_ENUMERATOR:
        marker_with_blanks(out, source, t);
        break;
    case SKIPPED:
        break;
    case PERCENT:
        put(out, "\\%");
        break;
    default:
        if (t->child)
            orv_export_token_tree_latex_raw(out, source, t->child, scratch);
        else
            put_source(out, source, t);
    }
}

void orv_export_token_tree_latex_tt(DString* out, const char* source, token* t,
                                    latex_pad* scratch) {
    write_chain<orv_export_token_latex_tt, false>(out, source, t, scratch);
}

void orv_export_token_latex_tt(DString* out, const char* source, token* t, latex_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    switch (t->type) {
    case CRITIC_ADD_OPEN:
    case CRITIC_ADD_CLOSE:
    case CRITIC_DEL_OPEN:
    case CRITIC_DEL_CLOSE:
    case CRITIC_COM_OPEN:
    case CRITIC_COM_CLOSE:
    case CRITIC_SUB_OPEN:
    case CRITIC_SUB_CLOSE:
    case CRITIC_HI_OPEN:
    case CRITIC_HI_CLOSE:
        token_rule(out, source, t, scratch);
        break;
    case CRITIC_SUB_DIV:
        put(out, "~>");
        break;
    case EMPH_START:
    case EMPH_STOP:
        put(out, t->len && source[t->start] == '_' ? "\\_" : "*");
        break;
    case UNDERSCORE:
        put(out, "\\_");
        break;
    case ANGLE_LEFT:
        put(out, "<");
        break;
    case ANGLE_RIGHT:
        put(out, ">");
        break;
    case BRACE_DOUBLE_LEFT:
        put(out, "\\{\\{");
        break;
    case BRACE_DOUBLE_RIGHT:
        put(out, "\\}\\}");
        break;
    case AMPERSAND:
    case AMPERSAND_LONG:
        put(out, "\\&");
        break;
    case CODE_FENCE:
        if (t->next) t->next->type = SKIPPED;
        break;
    case MATH_DOLLAR_SINGLE:
        put(out, "\\$");
        break;
    case MATH_DOLLAR_DOUBLE:
        put(out, "\\$\\$");
        break;
    case DASH_M:
        put(out, "-{}-{}-");
        break;
    case DASH_N:
        put(out, t->len == 1 ? "-" : "-{}-");
        break;
    case ESCAPED_CHARACTER:
        put(out, "\\textbackslash{}");
        if (t->len > 1 && !(source[t->start + 1] == ' ' && t->next && t->next->type == SKIPPED))
            orv_print_char_latex(out, source[t->start + 1]);
        break;
    case HTML_ENTITY:
        if (t->len >= 2 && source[t->start + 1] == '#') {
            put(out, "\\&\\#");
            d_string_append_bytes(out, source + t->start + 2, t->len - 2);
        } else {
            put(out, "\\");
            put_source(out, source, t);
        }
        break;
    case HASH_1:
    case HASH_2:
    case HASH_3:
    case HASH_4:
    case HASH_5:
    case HASH_6:
    case HASH:
        // Every '#' of a run such as "###" is escaped, not only the first.
        put_tt_source(out, source, t);
        break;
    case MATH_PAREN_OPEN:
    case MATH_PAREN_CLOSE:
    case MATH_BRACKET_OPEN:
    case MATH_BRACKET_CLOSE:
        put(out, "\\textbackslash{}\\textbackslash{}");
        if (t->len > 2) d_string_append_c(out, source[t->start + 2]);
        break;
    case SLASH:
        put(out, "\\slash{}");
        break;
    case SUPERSCRIPT:
        put(out, "\\^{}");
        orv_export_token_tree_latex_tt(out, source, t->child, scratch);
        break;
    case SUBSCRIPT:
        put(out, "\\ensuremath{\\sim}");
        orv_export_token_tree_latex_tt(out, source, t->child, scratch);
        break;
    case TOC:
        put(out, "\\{\\{TOC\\}\\}");
        break;
    case BACKSLASH:
        put(out, "\\textbackslash{}");
        break;
    case BRACE_LEFT:
        put(out, "\\{");
        break;
    case BRACE_RIGHT:
        put(out, "\\}");
        break;
    case SKIPPED:
        break;
    case PERCENT:
        put(out, "\\%");
        break;
    default:
        if (t->child)
            orv_export_token_tree_latex_tt(out, source, t->child, scratch);
        else
            put_tt_source(out, source, t);
    }
}
