// SPDX-License-Identifier: MIT
// LaTeX token writer: the rules of blocks, inline tokens and CriticMarkup, and
// of the raw (verbatim) and typewriter (code span) sub-writers, as enter and exit
// rules of the writer driver. The tree is only read.
#include "processor/export.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Length counts, not a terminator, so a view into a larger buffer can be passed as it is.
inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

// Copies the token's bytes without escaping: start is a byte offset into source and len a byte
// count. A rule that uses it accepts that TeX reads the characters as they stand.
inline void put_source(DString* out, const char* source, const token* t) {
    d_string_append_bytes(out, source + t->start, t->len);
}

// The mate with the smaller offset is the opener. A token without a mate gives false, so a caller
// that must tell a closer from a lone marker tests mate() itself first.
bool opens_before_mate(const token* t) {
    return t->mate() && t->start < t->mate()->start;
}

// Accepts null, so that a caller can pass the end of a chain. The range test relies on the bare
// fence types standing next to one another in the token enumeration, in ascending order.
bool is_closing_fence_line(const token* t) {
    return t && ((t->type >= LINE_FENCE_BARE_3 && t->type <= LINE_FENCE_BARE_5) ||
                 t->type == CODE_FENCE_LINE);
}

// Whole tokens that count as blank at the ends of a code span. Blanks inside a TEXT token are not
// seen here; trimmed_code_text cuts those.
bool is_code_blank(const token* t) {
    return t->type == INDENT_TAB || t->type == INDENT_SPACE || t->type == NON_INDENT_SPACE ||
           t->type == NEWLINE;
}

// Reported through the engine's sink, with a description of the token (its type, place
// and text); nothing is written for it.
void unknown_type(latex_writer& w, const token* t) {
    // The precision bounds the printed text, because a token's text has no terminator of its own
    // inside the source. The casts give the variadic call the types that %lu and the precision
    // read.
    w.scratch->engine_state->report("Unknown token type: %d\n* (%d) %lu:%lu\t'%.*s'\n", t->type,
                                    t->type, static_cast<unsigned long>(t->start),
                                    static_cast<unsigned long>(t->len), static_cast<int>(t->len),
                                    w.d->source + t->start);
}

// What a rule's exit closes, kept as the rule's word from enter to exit.
constexpr int64_t kCloseBrace = 1;

// LaTeX builds quotes, descriptions, bullets and numbers as lists and stops at the
// seventh inside one another ("Too deeply nested"); bullets and numbers stop at
// their fifth level each. Beamer counts a numbered list as a bulleted level too and
// allows three of both together. A list past the limit writes no environment: its
// items go into the innermost open list, at the deepest level the class allows.
constexpr int kListLevels = 6;
constexpr int kItemLevels = 4;
constexpr int kBeamerItemLevels = 3;

// A quote or description uses up only the shared depth of kListLevels; itemize and enumerate also
// count toward a limit of their own kind.
enum class list_env : uint8_t { quote, description, itemize, enumerate };

// Asks before the list is counted, so the comparison is with the lists already open. With four
// bulleted lists open, 4 < 4 fails and a fifth is refused, while a numbered list still fits if
// fewer than six lists are open in total. In Beamer two bulleted and one numbered list already
// make 3, and either kind is refused.
bool room_for(const latex_writer& w, list_env env) {
    const latex_nesting& n = w.nesting;
    if (n.lists >= kListLevels) return false;
    if (env != list_env::itemize && env != list_env::enumerate) return true;
    if (w.format == latex_format::beamer) return n.itemize + n.enumerate < kBeamerItemLevels;
    return (env == list_env::itemize ? n.itemize : n.enumerate) < kItemLevels;
}

// step is 1 on entry and -1 on exit, and the two must balance. The counters are unsigned bytes: a
// -1 without its 1 would turn 0 into 255, and room_for would then refuse the lists that follow.
void count_list(latex_writer& w, list_env env, int step) {
    latex_nesting& n = w.nesting;
    n.lists = static_cast<uint8_t>(n.lists + step);
    if (env == list_env::itemize) n.itemize = static_cast<uint8_t>(n.itemize + step);
    if (env == list_env::enumerate) n.enumerate = static_cast<uint8_t>(n.enumerate + step);
}

// The rule's word from enter to exit: whether the environment was opened (and
// counted), or its items are written into the enclosing list.
constexpr int64_t kListOpened = 1;

// Counts the list and notes the outcome in the rule's word. The caller writes the \begin only on
// true, but visits the children either way, so the items of a refused list still come out.
bool open_list(latex_writer& w, latex_driver& d, list_env env) {
    const bool room = room_for(w, env);
    if (room) count_list(w, env, 1);
    d.word() = room ? kListOpened : 0;
    return room;
}

// Goes by the word and not by room_for, since the counters now include this list and would give a
// different answer. On false the caller must write no \end, as no environment was opened.
bool close_list(latex_writer& w, latex_driver& d, list_env env) {
    if (d.word() != kListOpened) return false;
    count_list(w, env, -1);
    return true;
}

// Tight and loose lists share an environment. Enter and exit both derive it from the token's type
// here, so the \end matches the \begin and the same counter goes up and down.
list_env list_env_of(const token* list) {
    return list->type == BLOCK_LIST_ENUMERATED || list->type == BLOCK_LIST_ENUMERATED_LOOSE
               ? list_env::enumerate
               : list_env::itemize;
}

// Sectioning commands by header level plus base level. Levels outside the
// table take the nearest command, so that every header opens the brace its
// closing "}" ends.
constexpr std::string_view kSectioning[] = {"\\part{",        "\\chapter{",       "\\section{",
                                            "\\subsection{",  "\\subsubsection{", "\\paragraph{",
                                            "\\subparagraph{"};
// The combined level that maps to the first entry. A level 1 header with a base level of 2 gives
// 3, and 3 - 2 = 1 selects \chapter.
constexpr int kFirstSectioningLevel = 2;

// The title is written in place, then written again protected at exit.
visit header(latex_writer& w, latex_driver& d, const token* t) {
    d.pad(2);
    const int level = raw_level_for_header(t) + w.scratch->base_header_level;
    const int last = static_cast<int>(std::size(kSectioning)) - 1;
    // Combined level 1 gives -1 and is raised to 0, \part; level 9 gives 7 and is lowered to 6,
    // \subparagraph.
    const int index = std::clamp(level - kFirstSectioningLevel, 0, last);
    put(d.out, kSectioning[index]);
    // Where the title begins in the output, for header_end. An offset stays good when the output
    // buffer moves as it grows; a pointer would not.
    d.word() = static_cast<int64_t>(d.out->length);
    return visit::children;
}

void header_end(latex_writer& w, latex_driver& d, const token* t, int64_t title_start) {
    // Must run before the brace and the label are appended: it is told only where the title
    // starts, so the title has to be the last thing in the output.
    latex_protect_title(d.out, static_cast<size_t>(title_start));
    if (w.scratch->extensions & EXT_NO_LABELS) {
        put(d.out, "}");
    } else {
        // The label is made from the header's token, not from the title as written, so the
        // protection above has no effect on it. Its braces are written even when no label text
        // comes back.
        label_text label(header_label(d.source, t, w.scratch));
        put(d.out, "}\n\\label{");
        if (label) put(d.out, label.get());
        put(d.out, "}");
    }
    d.pending_newlines = 0;
}

// Writes one column letter for each entry of column_alignments, so read_table_column_alignments
// must have run for this table. Alignments r, N and c give the specification @{}rLc@{}. The @{} at
// both ends removes the padding outside the outer columns, and a letter that is not known becomes
// l, so that the number of columns still holds.
void table_opening(DString* out, const scratch_pad* scratch) {
    put(out, "\\begin{tabulary}{\\textwidth}{@{}");
    for (int i = 0; i < scratch->table_column_count; ++i) {
        const char c = scratch->column_alignments[i];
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

// Looks at the table's direct children only. Its answer decides who opens the tabulary: the header
// section's own rule, or table() when there is no such section.
bool has_header_section(const token* table) {
    for (const token* c = table->child; c; c = c->next)
        if (c->type == BLOCK_TABLE_HEADER) return true;
    return false;
}

// Opens from the outside in: float, minipage, caption, and then the tabulary, here or in the
// header section's rule. table_end closes the same layers in reverse. The rows and cells are left
// to the driver as children.
visit table(latex_writer& w, latex_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    d.pad(2);
    // A float cannot stand in a command's argument: there the table is its box alone.
    const bool floating = w.argument_depth == 0;
    if (floating) put(out, "\\begin{table}[htbp]\n");
    put(out, "\\begin{minipage}{\\linewidth}\n");
    // The place just inside the minipage, before the caption. number_many_footnotes may insert a
    // redefinition here, which the end of the minipage undoes, and footnotes in the caption are
    // counted as well.
    d.word() = static_cast<int64_t>(out->length);
    put(out, "\\setlength{\\tymax}{0.5\\linewidth}\n\\centering\n\\small\n");
    if (table_has_caption(t)) {
        // The caption is the paragraph after the table: written here, and taken.
        const token* bracket = t->next->child;
        // A second bracket gives the short caption and the label. "[Long text][short]" becomes
        // \caption[short]{Long text}, and the label is made from the second bracket instead of the
        // first.
        const token* second =
            bracket->next && bracket->next->type == PAIR_BRACKET ? bracket->next : nullptr;
        // Outside a float the caption is a line of text above the table.
        if (!floating) {
            put(out, "{");
        } else if (second) {
            put(out, "\\caption");
            put_source(out, source, second);
            put(out, "{");
        } else {
            put(out, "\\caption{");
        }
        if (bracket->child)
            d.write_range(bracket->child, nullptr, kLatexText, bracket->child,
                          bracket->child->mate());
        // Outside a float there is no \caption to set the line apart, so "\\" ends it before the
        // table begins.
        put(out, floating ? "}\n\\label{" : "}\\\\\n\\label{");
        CStringPtr label(label_from_token(source, second ? second : bracket));
        if (label) put(out, label.get());
        put(out, "}\n");
        d.take_next(1);
    }
    // Has to come before the column specification and the children: table_opening and table_cell
    // both read what is stored here.
    read_table_column_alignments(source, t, w.scratch);
    // The header section opens the tabulary environment that the table closes
    // at exit; a table without one opens it here, so that it stays balanced.
    if (!has_header_section(t)) {
        table_opening(out, w.scratch);
        // The opening just written ends in a newline, and the count tells the next pad() so.
        d.pending_newlines = 1;
    }
    return visit::children;
}

// Footnotes in a minipage are lettered, and LaTeX stops at the 27th ("Counter too
// large"). The table is set twice (a trial run measures its columns), each time
// stepping the counter: a table with more than half as many footnotes (a link writes
// one) numbers them instead.
constexpr int kLetteredFootnotes = 26 / 2;
// The opening brace is part of the search text, so \footnotemark or \footnotetext would not count.
constexpr std::string_view kFootnoteCommand = "\\footnote{";
constexpr const char* kArabicFootnotes = "\\renewcommand{\\thempfootnote}{\\arabic{mpfootnote}}\n";

// Counts footnotes in the LaTeX already written, not in the tree, so those that came out of links
// are found too. Thirteen notes set twice reach 26 and stay lettered; fourteen would reach 28 and
// get numbers.
void number_many_footnotes(DString* out, size_t table_start) {
    // Without this test a start beyond the end would make the unsigned length below wrap around.
    if (table_start > out->length) return;
    const std::string_view body(out->text + table_start, out->length - table_start);
    int footnotes = 0;
    for (size_t at = body.find(kFootnoteCommand); at != std::string_view::npos;
         at = body.find(kFootnoteCommand, at + kFootnoteCommand.size()))
        ++footnotes;
    // The insertion comes last because body looks into the buffer that it changes.
    if (footnotes > kLetteredFootnotes) d_string_insert(out, table_start, kArabicFootnotes);
}

// The footnotes are dealt with first, while the word still marks the start of the table's text.
// The choice to close the float repeats the test made in table(), so argument_depth must be back
// at its value on entry or \begin{table} and \end{table} would not pair up.
void table_end(latex_writer& w, latex_driver& d) {
    number_many_footnotes(d.out, static_cast<size_t>(d.word()));
    d.pad(1);
    put(d.out, "\n\\end{tabulary}\n\\end{minipage}");
    if (w.argument_depth == 0) put(d.out, "\n\\end{table}");
    d.pending_newlines = 0;
}

// The alignment row, the last row of a table's first section, writes nothing.
void hide_alignment_row(latex_driver& d, const token* t) {
    // Both the header section's rule and the body section's rule call this; comparing with the
    // table's first part lets only one of them hide a row. In later sections the last row is data
    // and stays.
    const token* parent = d.ancestor();
    if (parent && parent->type == BLOCK_TABLE && table_first_part(parent) == t && t->child)
        d.hide(token_chain_last(t->child));
}

// Null for a last cell without a closing divider. The divider's length is the number of columns
// the cell covers: "|" is 1, "||" is 2.
const token* cell_divider(const token* cell) {
    return cell->next && cell->next->type == TABLE_DIVIDER ? cell->next : nullptr;
}

// A cell followed by "||" opens \multicolumn{2}{l}{ when its first column is left aligned. An
// ordinary cell writes nothing here and takes its alignment from the table's column specification.
visit table_cell(latex_writer& w, latex_driver& d, const token* t) {
    const token* divider = cell_divider(t);
    const long span = divider ? static_cast<long>(divider->len) : 1;
    if (span >= 2) {
        put(d.out, "\\multicolumn{");
        latex_put_int(d.out, span);
        put(d.out, "}{");
        const int column = w.table_column_index;
        // The letter is that of the first column covered, as the index moves on only in
        // table_cell_end.
        const char letter = table_column_alignment(w.scratch, column);
        if (column > 47 || letter == 'l' || letter == 'L')
            put(d.out, "l");
        else if (letter == 'r' || letter == 'R')
            put(d.out, "r");
        else
            put(d.out, "c");
        put(d.out, "}{");
    }
    return visit::children;
}

// Closes what table_cell opened, by the same divider and span, and moves the column index on.
// After a cell at column 0 with a span of 2 the next cell starts at column 2 and looks up its
// alignment there.
void table_cell_end(latex_writer& w, latex_driver& d, const token* t) {
    const token* divider = cell_divider(t);
    if (!divider) {
        w.table_column_index = static_cast<short>(w.table_column_index + 1);
        return;
    }
    const long span = static_cast<long>(divider->len);
    if (span >= 2) put(d.out, "}");
    // "&" stands between cells, so a divider that closes the row writes none; it would start one
    // column too many.
    if (divider->next && divider->next->type == TABLE_CELL) {
        put(d.out, "&");
        w.table_column_index = static_cast<short>(w.table_column_index + span);
    }
}

void toc(latex_driver& d, const token* t) {
    d.pad(2);
    const token* marker = t->child ? t->child->child : nullptr;
    if (marker && (marker->type == TOC_SINGLE || marker->type == TOC_RANGE)) {
        // Byte offset of the deepest level in the marker. In "{{TOC:3}}" the digit is at 6; in
        // "{{TOC:1-3}}" the second digit, at 8, is the one used, and the lower bound has no
        // effect.
        const size_t at = marker->type == TOC_SINGLE ? 6 : 8;
        const char c = at < t->len ? d.source[t->start + at] : '0';
        const int depth = (c >= '0' && c <= '9') ? c - '0' : 0;
        put(d.out, "\\setcounter{tocdepth}{");
        // The same shift of two as for the header commands. A 3 in the marker gives a tocdepth of
        // 1, which in LaTeX reaches down to sections. A plain TOC marker leaves the counter
        // untouched.
        latex_put_int(d.out, depth - 2);
        put(d.out, "}\n");
    }
    put(d.out, "\\tableofcontents");
    d.pending_newlines = 0;
}

// Markers hidden, an opening command, the children, and "}" at exit.
visit critic_markers_and(latex_driver& d, const token* t, const char* open) {
    d.hide_markers(t);
    // With a null command the children come out bare, and as the word is not set to kCloseBrace,
    // text_rule_end writes no brace.
    if (open) {
        put(d.out, open);
        d.word() = kCloseBrace;
    }
    return visit::children;
}

// visit::done drops the change with its text, and visit::children without hidden markers prints it
// as typed, braces and all. Accept keeps additions and drops deletions; reject does the opposite.
// With neither, EXT_CRITIC marks the change up. The dropping tests come first for single changes,
// so they act even while EXT_CRITIC is off.
visit critic(latex_writer& w, latex_driver& d, const token* t) {
    const uint64_t ext = w.scratch->extensions;
    const bool accept = ext & EXT_CRITIC_ACCEPT;
    const bool reject = ext & EXT_CRITIC_REJECT;
    const bool on = ext & EXT_CRITIC;
    switch (t->type) {
    case PAIR_CRITIC_ADD:
        if (reject) return visit::done;
        if (!on) return visit::children;
        return critic_markers_and(d, t, accept ? nullptr : "\\underline{");
    case PAIR_CRITIC_DEL:
        if (accept) return visit::done;
        if (!on) return visit::children;
        return critic_markers_and(d, t, reject ? nullptr : "\\sout{");
    case PAIR_CRITIC_COM:
        if (accept || reject) return visit::done;
        if (!on) return visit::children;
        return critic_markers_and(d, t, "\\cmnote{");
    case PAIR_CRITIC_SUB_ADD:
        // The halves of a substitution count only next to each other. Each half checks for the
        // other from its own side, so they agree on whether this is a substitution; a half on its
        // own is printed with its markers.
        if (on && t->prev() && t->prev()->type == PAIR_CRITIC_SUB_DEL) {
            if (reject) return visit::done;
            return critic_markers_and(d, t, accept ? nullptr : "\\underline{");
        }
        return visit::children;
    case PAIR_CRITIC_SUB_DEL:
        if (on && t->next && t->next->type == PAIR_CRITIC_SUB_ADD) {
            if (accept) return visit::done;
            return critic_markers_and(d, t, reject ? nullptr : "\\sout{");
        }
        return visit::children;
    default: // PAIR_CRITIC_HI
        // A highlight adds and removes nothing, so accepting and rejecting both come down to its
        // plain text.
        if (accept || reject) return critic_markers_and(d, t, nullptr);
        if (on) return critic_markers_and(d, t, "\\hl{");
        return visit::children;
    }
}

// Three readings are tried in order: an automatic link, then HTML, then plain text. HTML has no
// counterpart in LaTeX and is dropped, apart from the text of comments. Plain text goes to the
// children, whose angle markers have rules of their own.
visit angle_link(latex_writer& w, latex_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    CStringPtr url;
    url.reset(autolink_accept(source, t, w.autolinks));
    if (!url) {
        if (!scan_html(source + t->start)) return visit::children;
        // A comment's delimiters take four bytes in front and three behind, hence the minimum
        // length of 7. A comment of 8 bytes has one byte of text, at offset 4.
        if (scan_html_comment(source + t->start) && t->len >= 7) {
            // A comment's text goes out unchanged: a way to carry raw LaTeX.
            d_string_append_bytes(out, source + t->start + 4, t->len - 7);
        }
        return visit::done;
    }
    put(out, "\\href{");
    // The scheme is added to the target only; the visible text below shows the address as it was
    // typed.
    if (scan_email(url.get()) && strncmp(url.get(), "mailto:", 7) != 0) put(out, "mailto:");
    // The address goes out twice through different escapes, one for the argument that \href reads
    // as a URL and one for ordinary text.
    latex_put_url(out, url.get());
    put(out, "}{");
    orv_print_string_latex(out, url.get());
    put(out, "}");
    return visit::done;
}

// Bytes inside a code span. Markers such as "[#" or "[%" carry characters that
// TeX reads as commands; text tokens never do, and go out as they are.
void put_tt_bytes(DString* out, const char* text, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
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
        // A doubled backslash would be a line break in TeX, so the character needs a command. The
        // empty braces end the command's name and keep a following blank from being swallowed.
        case '\\':
            put(out, "\\textbackslash{}");
            break;
        // \^ is an accent and would settle on the next letter; the empty group gives it nothing to
        // stand on.
        case '^':
            put(out, "\\^{}");
            break;
        // A bare "~" is an unbreakable space in TeX, so the visible sign is taken from math.
        case '~':
            put(out, "\\ensuremath{\\sim}");
            break;
        default:
            d_string_append_c(out, c);
        }
    }
}

void put_tt_source(DString* out, const char* source, const token* t) {
    put_tt_bytes(out, source + t->start, t->len);
}

// The blanks after a list marker belong to the code's text.
void marker_with_blanks(DString* out, const char* source, const token* t) {
    put_source(out, source, t);
    // The blanks belong to no token, so they are read from the source up to the next sibling. A
    // marker of length 1 at offset 0 with the next token at 3 copies the bytes at 1 and 2. Without
    // a sibling the first byte that is neither blank nor tab ends the run, which includes the
    // source's terminator.
    size_t end = t->start + t->len;
    const size_t limit = t->next ? t->next->start : SIZE_MAX;
    while (end < limit && (source[end] == ' ' || source[end] == '\t'))
        d_string_append_c(out, source[end++]);
}

// A text at one end of a code span, less its blanks at that end (or both ends
// when it is the span's only token).
void trimmed_code_text(latex_driver& d, const token* t, bool lead, bool trail) {
    // The range from..end shrinks from the requested sides. With text "  x " both flags leave "x",
    // while lead alone leaves "x ". For a text of blanks only, from meets end and nothing is
    // written; the second loop cannot run past from.
    size_t from = t->start;
    size_t end = t->start + t->len;
    const auto blank = [&](size_t at) { return d.source[at] == ' ' || d.source[at] == '\t'; };
    if (lead)
        while (from < end && blank(from))
            ++from;
    if (trail)
        while (end > from && blank(end - 1))
            --end;
    // The text does not pass through the driver's rules, so its place in the output is recorded by
    // hand, before the bytes are appended.
    d.record(t, d.out->length, 0);
    put_tt_bytes(d.out, d.source + from, end - from);
}

// A code span: its text less the markers and, at each end, less a blank token or
// the blanks of a text; written by the typewriter writer.
visit code_span(latex_writer& w, latex_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    const token* opener = t->child;
    const token* closer = opener ? opener->mate() : nullptr;
    // A raw filter directly after the span turns it into raw output. If it names LaTeX, the bytes
    // between the markers are copied unescaped; if it names another format, nothing is written. In
    // both cases the filter is taken as well, so it does not appear as text.
    if (t->next && t->next->type == PAIR_RAW_FILTER) {
        if (raw_filter_matches(t->next, source, EXPORT_LATEX) && closer) {
            const size_t from = opener->start + opener->len;
            // An empty span has nothing to copy, and the unsigned difference must not go below
            // zero.
            if (closer->start > from)
                d_string_append_bytes(out, source + from, closer->start - from);
        }
        d.take_next(1);
        return visit::done;
    }
    put(out, "\\texttt{");
    if (opener) {
        // In an empty span the opener's next sibling is the closer, so first becomes null here and
        // last does below; the result is \texttt{} with nothing in it.
        const token* first = opener->next;
        if (first == closer) first = nullptr;
        const token* last = closer ? closer->prev() : nullptr;
        if (last == opener) last = nullptr;
        const bool lead_blank = first && is_code_blank(first);
        const bool lead_text = first && first->type == TEXT;
        // A single blank token is both first and last. It is already dropped as the leading one,
        // so it must not count again at the end.
        const bool trail_blank = last && last != first && is_code_blank(last);
        const bool trail_text = last && last->type == TEXT;
        // The middle runs from mid up to but not including stop, and goes through the typewriter
        // rules. With tokens TEXT "  x", PLUS and TEXT "y ", the ends are written trimmed as "x"
        // and "y" and only the PLUS is in the middle. If one text is the whole span, both of its
        // ends are trimmed at once and mid meets the closer, so nothing is written twice.
        const token* mid = first;
        if (lead_blank || lead_text) {
            if (lead_text) trimmed_code_text(d, first, true, trail_text && last == first);
            mid = first->next;
        }
        const token* stop = closer;
        if (last && last != first && (trail_blank || trail_text)) stop = last;
        // The rule for escaped characters reads these two while the middle is written. The former
        // values are put back afterwards, so that an outer span, if there is one, finds its own
        // again.
        const token* saved_closer = w.code_closer;
        const token* saved_blank = w.code_trailing_blank;
        w.code_closer = closer;
        w.code_trailing_blank = trail_blank ? last : nullptr;
        if (mid && mid != stop) d.write_range(mid, stop, kLatexTt);
        if (last && last != first && trail_text) trimmed_code_text(d, last, false, true);
        // Whatever follows the closing marker in the span.
        if (closer && closer->next) d.write_chain(closer->next, kLatexTt);
        w.code_closer = saved_closer;
        w.code_trailing_blank = saved_blank;
    }
    put(out, "}");
    return visit::done;
}

// Declared ahead because math() has its delimiters written by the ordinary text rules.
visit text_rule(latex_writer& w, latex_driver& d, const token* t);

visit math(latex_writer& w, latex_driver& d, const token* t) {
    const token* opener = t->child;
    const token* closer = opener ? opener->mate() : nullptr;
    // Without a closing delimiter this is no formula, and the tokens are written as text, with a
    // lone dollar sign escaped.
    if (!closer) return visit::children;
    const char* source = d.source;
    const size_t from = opener->start + opener->len;
    // Clamped so that the lengths below cannot wrap when nothing lies between the delimiters.
    const size_t to = closer->start > from ? closer->start : from;
    // An environment stands alone, without the delimiters around it.
    const bool environment = to - from >= 6 && strncmp(source + from, "\\begin", 6) == 0;
    if (!environment) text_rule(w, d, opener);
    d_string_append_bytes(d.out, source + from, to - from);
    if (!environment) text_rule(w, d, closer);
    return visit::done;
}

void smart_or_source(latex_driver& d, const token* t, const scratch_pad* scratch) {
    if (scratch->extensions & EXT_SMART)
        orv_print_localized_char_latex(d.out, t->type, scratch);
    else
        put_source(d.out, d.source, t);
}

// Only a mated mark has a side, so a lone one is written as the plain string even with smart
// typography on. The earlier mate takes left and the later one right.
void quote(DString* out, const token* t, const scratch_pad* scratch, unsigned short left,
           unsigned short right, std::string_view plain) {
    if ((scratch->extensions & EXT_SMART) && t->mate())
        orv_print_localized_char_latex(out, opens_before_mate(t) ? left : right, scratch);
    else
        put(out, plain);
}

// Covers three shapes. A mated marker opens the command or closes it. A lone marker of one byte is
// just the sign. A longer unmated token, such as "^2", carries its script as a child, and the
// command is opened and closed here around it.
void mated_script(latex_driver& d, const token* t, std::string_view open, std::string_view bare) {
    if (t->mate()) {
        put(d.out, opens_before_mate(t) ? open : "}");
    } else if (t->len == 1) {
        put(d.out, bare);
    } else {
        put(d.out, open);
        d.write_token(t->child);
        put(d.out, "}");
    }
}

// "{{TOC}}", "{{TOC:n}}" and "{{TOC:n-m}}" outside a table-of-contents block.
void toc_as_text(DString* out, const char* source, const token* t) {
    // A digit beyond the token's end is left out rather than read from the text that follows.
    // "{{TOC:2-4}}" has its digits at 6 and 8 and comes out the same, with the braces escaped.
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

// The text of an inline note is its bracket's tokens, less the markers and the
// blanks its text starts with.
void inline_note_start(latex_driver& d, const token* paragraph) {
    const inline_note_parts parts = inline_note_parts_of(paragraph, d.source);
    // text_from is where the note's wording starts and may lie inside the token, so the length is
    // measured from there to the token's end.
    if (parts.text)
        d_string_append_bytes(d.out, d.source + parts.text_from,
                              parts.text->start + parts.text->len - parts.text_from);
    d.hide(parts.hide_a, parts.hide_b);
}

// The rules of the token writer: what comes before a token's children.
visit text_rule(latex_writer& w, latex_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    const uint64_t ext = w.scratch->extensions;
    const bool smart = ext & EXT_SMART;
    // Breaking out of the switch finishes the token without its children. Returning
    // visit::children lets the driver write them, after which text_rule_end adds the closing part.
    // A command opened here with children to follow therefore needs its counterpart there.
    switch (t->type) {
    case DOCUMENT:
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case PAIR_BRACE:
    case PAIR_BRACE_DOUBLE:
        return visit::children;
    // These write nothing themselves: the rule of the block or pair around them produces the LaTeX
    // that stands for them.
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
        d.pad(2);
        if (open_list(w, d, list_env::quote)) put(out, "\\begin{quote}\n");
        // Later pad() calls are measured against this count. With 2 claimed, the first paragraph's
        // pad(2) puts no blank line after the \begin line.
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_CODE_FENCED:
        return latex_begin_fenced_code(w, t, false);
    case BLOCK_CODE_INDENTED:
        d.pad(2);
        // verbatim cannot stand in the argument of a command, so the code is set as typewriter
        // text there. The word then holds the place where the code starts, for
        // latex_end_code_in_argument to rewrite it.
        if (w.argument_depth) {
            d.word() = static_cast<int64_t>(latex_begin_code_in_argument(d));
        } else {
            put(out, "\\begin{verbatim}\n");
        }
        d.children_mode(kLatexRaw);
        return visit::children;
    case BLOCK_DEFINITION_LIST:
        // open_list has to stay to the left of the &&: each list of a run must be counted and have
        // its word set, though only the first writes the \begin.
        d.pad(2);
        // Neighbouring lists share one environment; each is at the same depth.
        if (open_list(w, d, list_env::description) &&
            (!t->prev() || t->prev()->type != BLOCK_DEFINITION_LIST))
            put(out, "\\begin{description}\n");
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_DEFINITION:
        d.pad(2);
        return visit::children;
    case BLOCK_TERM:
        d.pad(2);
        // The bracket stays open for the term's children and is closed in text_rule_end.
        put(out, "\\item[");
        return visit::children;
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
        return header(w, d, t);
    case BLOCK_HR:
        d.pad(2);
        put(out, "\\begin{center}\\rule{3in}{0.4pt}\\end{center}");
        d.pending_newlines = 0;
        break;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE: {
        d.pad(2);
        const list_env env = list_env_of(t);
        if (open_list(w, d, env)) {
            put(out, env == list_env::itemize ? "\\begin{itemize}" : "\\begin{enumerate}");
            // With 1 claimed, the pad(2) of the first item adds a single newline, so \item starts
            // on the next line.
            d.pending_newlines = 1;
        }
        return visit::children;
    }
    case BLOCK_LIST_ITEM:
    case BLOCK_LIST_ITEM_TIGHT:
        d.pad(2);
        put(out, "\\item ");
        // With 2 claimed, the pad(2) of the item's first paragraph adds nothing and the text stays
        // on the line of \item.
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_PARA:
        d.pad(2);
        // The paragraph of an inline note is known by its address, not by its type, so only that
        // one token gets the special start.
        if (t == w.inline_note) inline_note_start(d, t);
        return visit::children;
    case BLOCK_TABLE:
        return table(w, d, t);
    case BLOCK_TABLE_HEADER:
        d.pad(2);
        // Opens the tabulary for a table with a header section; table() opens it for the others.
        // Exactly one of the two must do so, since table_end closes it once.
        table_opening(out, w.scratch);
        hide_alignment_row(d, t);
        return visit::children;
    case BLOCK_TABLE_SECTION:
        d.pad(2);
        d.pending_newlines = 2;
        hide_alignment_row(d, t);
        return visit::children;
    case TABLE_ROW:
        // table_cell_end only adds to the index, so each row has to start it again at 0.
        w.table_column_index = 0;
        return visit::children;
    case TABLE_CELL:
        return table_cell(w, d, t);
    case BLOCK_TOC:
        toc(d, t);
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
        return critic(w, d, t);
    // Links, notes and variables
    case PAIR_ANGLE:
        return angle_link(w, d, t);
    case PAIR_BRACKET:
    case PAIR_BRACKET_IMAGE:
        return latex_write_bracket(w, t);
    case PAIR_BRACKET_ABBREVIATION:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
        // With notes switched off, the bracket is text in a brace group, and the word has the
        // closing brace written at exit.
        if (ext & EXT_NOTES) return latex_write_note(w, t, nullptr);
        put(out, "{");
        d.word() = kLatexCloseBrace;
        return visit::children;
    case PAIR_BRACKET_VARIABLE:
        return latex_write_variable(w, t);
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
        return visit::children;
    case PAIR_BACKTICK:
        return code_span(w, d, t);
    case PAIR_MATH:
        return math(w, d, t);
    // A raw filter that follows a code span was already taken by code_span. The other tokens here
    // go out unescaped; characters that need escaping have cases of their own.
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
        smart_or_source(d, t, w.scratch);
        break;
    case QUOTE_SINGLE:
        quote(out, t, w.scratch, QUOTE_LEFT_SINGLE, QUOTE_RIGHT_SINGLE, "'");
        break;
    case QUOTE_DOUBLE:
        quote(out, t, w.scratch, QUOTE_LEFT_DOUBLE, QUOTE_RIGHT_DOUBLE, "''");
        break;
    case QUOTE_RIGHT_ALT:
        // The same mark is passed for both sides, so with smart typography its position in the
        // pair makes no difference.
        quote(out, t, w.scratch, QUOTE_RIGHT_DOUBLE, QUOTE_RIGHT_DOUBLE, "''");
        break;
    case ESCAPED_CHARACTER: {
        // A backslash with nothing after it stands for itself. Otherwise the character behind the
        // backslash is printed, escaped where LaTeX needs it.
        const char c = t->len > 1 ? source[t->start + 1] : '\\';
        // An escaped blank is an unbreakable space, except in compatibility mode, where it is an
        // ordinary one.
        if (c == ' ' && !(ext & EXT_COMPATIBILITY))
            put(out, "~");
        else
            orv_print_char_latex(out, c);
        break;
    }
    case HTML_ENTITY:
        // A numeric entity needs its second character escaped too: "&#38;" becomes \&\#38; while
        // "&amp;" needs only the backslash in front and becomes \&amp;.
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
        // A mated dollar sign delimits a formula and must stay bare; a lone one would switch TeX
        // into math, so it is escaped.
        put(out, t->mate() ? "$" : "\\$");
        break;
    case MATH_DOLLAR_DOUBLE:
        put(out, t->mate() ? "$$" : "\\$\\$");
        break;
    case EQUAL:
        put(out, "=");
        break;
    case PIPE:
        // The token can hold several bars, each needing its own command: "||" gives two.
        for (size_t i = 0; i < t->len; ++i)
            put(out, "\\textbar{}");
        break;
    case SLASH:
        put(out, "\\slash{}");
        break;
    case SUPERSCRIPT:
        mated_script(d, t, "\\textsuperscript{", "\\^{}");
        break;
    case SUBSCRIPT:
        mated_script(d, t, "\\textsubscript{", "\\ensuremath{\\sim}");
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
        // A break that ends its parent is dropped, as "\\" with nothing behind it would only leave
        // an empty line.
        if (t->next) {
            put(out, "\\\\\n");
            d.pending_newlines = 1;
        }
        break;
    case NEWLINE:
        // A newline at the end of its parent is left out; the distance to the next block is the
        // business of pad().
        if (t->next) put(out, "\n");
        break;
    case PERCENT:
        put(out, "\\%");
        break;
    default:
        unknown_type(w, t);
    }
    return visit::done;
}

// The rules of the token writer: what comes after a token's children.
void text_rule_end(latex_writer& w, latex_driver& d, const token* t) {
    DString* out = d.out;
    // Runs after the children, with the word as text_rule or its helpers left it. What the word
    // means depends on the type: a flag for lists and CriticMarkup, an output offset for headers,
    // tables and code in an argument.
    switch (t->type) {
    case BLOCK_BLOCKQUOTE:
        if (!close_list(w, d, list_env::quote)) break;
        d.pad(1);
        put(out, "\\end{quote}");
        d.pending_newlines = 0;
        break;
    case BLOCK_CODE_FENCED:
        latex_end_fenced_code(w, t);
        break;
    case BLOCK_CODE_INDENTED:
        // The same test as on entry decides how the code is closed. The word is an offset only if
        // the block was opened inside an argument, so argument_depth must not differ between the
        // two.
        if (w.argument_depth)
            latex_end_code_in_argument(d, static_cast<size_t>(d.word()));
        else
            put(out, "\\end{verbatim}");
        d.pending_newlines = 0;
        break;
    case BLOCK_DEFINITION_LIST:
        d.pad(1);
        // close_list stays to the left of the && so that each list gives back its count; only the
        // last of neighbouring lists writes the \end.
        if (close_list(w, d, list_env::description) &&
            (!t->next || t->next->type != BLOCK_DEFINITION_LIST))
            put(out, "\\end{description}\n");
        d.pending_newlines = 1;
        break;
    case BLOCK_TERM:
        put(out, "]");
        d.pending_newlines = 0;
        break;
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
        header_end(w, d, t, d.word());
        break;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE: {
        const list_env env = list_env_of(t);
        // A refused list opened nothing, so nothing is closed, and its items remain part of the
        // list around them.
        if (!close_list(w, d, env)) break;
        d.pad(2);
        put(out, env == list_env::itemize ? "\\end{itemize}" : "\\end{enumerate}");
        d.pending_newlines = 0;
        break;
    }
    case BLOCK_DEFINITION:
    case BLOCK_LIST_ITEM:
    case BLOCK_LIST_ITEM_TIGHT:
    case BLOCK_PARA:
        d.pending_newlines = 0;
        break;
    case BLOCK_TABLE:
        table_end(w, d);
        break;
    case BLOCK_TABLE_HEADER:
        put(out, "\\midrule\n");
        d.pending_newlines = 1;
        break;
    case BLOCK_TABLE_SECTION:
        put(out, "\\bottomrule");
        d.pending_newlines = 0;
        break;
    case TABLE_ROW:
        put(out, "\\\\\n");
        d.pending_newlines = 0;
        break;
    case TABLE_CELL:
        table_cell_end(w, d, t);
        break;
    case PAIR_BRACKET:
    case PAIR_BRACKET_IMAGE:
    case PAIR_BRACKET_ABBREVIATION:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
    case PAIR_BRACKET_VARIABLE:
        latex_close_reference(w, t);
        break;
    case PAIR_CRITIC_ADD:
    case PAIR_CRITIC_DEL:
    case PAIR_CRITIC_COM:
    case PAIR_CRITIC_SUB_ADD:
    case PAIR_CRITIC_SUB_DEL:
    case PAIR_CRITIC_HI:
        // Only critic_markers_and sets this word, and only together with an opening command.
        if (d.word() == kCloseBrace) put(out, "}");
        break;
    default:
        break;
    }
}

// The raw writer, inside code blocks: the source as it stands.
visit raw_rule(latex_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    switch (t->type) {
    case CODE_FENCE:
        // The fence marker goes unwritten and the sibling after it is passed over with it.
        d.take_next(1);
        break;
    case ESCAPED_CHARACTER:
        put(out, "\\");
        // A token of one byte is a lone backslash, already written.
        if (t->len > 1) d_string_append_c(out, source[t->start + 1]);
        break;
    case SUPERSCRIPT:
    case SUBSCRIPT:
        if (!t->child) {
            put_source(out, source, t);
            break;
        }
        put(out, t->type == SUPERSCRIPT ? "\\^{}" : "\\ensuremath{\\sim}");
        d.children_mode(kLatexRaw);
        return visit::children;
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
        // A token without children is copied from the source. One with children writes nothing
        // itself and hands them the raw mode again, so that the whole subtree stays in this
        // writer.
        if (!t->child) {
            put_source(out, source, t);
            break;
        }
        d.children_mode(kLatexRaw);
        return visit::children;
    }
    return visit::done;
}

// The typewriter writer, inside code spans: the source with TeX's special
// characters escaped.
visit tt_rule(latex_writer& w, latex_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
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
        // Change markers inside code come out as escaped text, just as the text writer prints
        // them.
        return text_rule(w, d, t);
    case CRITIC_SUB_DIV:
        put(out, "~>");
        break;
    case EMPH_START:
    case EMPH_STOP:
        // Emphasis does not apply in code, so the marker is printed again. The token's type does
        // not tell which character was typed; the source does.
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
        d.take_next(1);
        break;
    case MATH_DOLLAR_SINGLE:
        put(out, "\\$");
        break;
    case MATH_DOLLAR_DOUBLE:
        put(out, "\\$\\$");
        break;
    case DASH_M:
        // TeX joins neighbouring hyphens into a dash; the empty groups keep them apart so that
        // three hyphens are seen.
        put(out, "-{}-{}-");
        break;
    case DASH_N:
        // A token of this type can also be a single hyphen, which then must not be doubled.
        put(out, t->len == 1 ? "-" : "-{}-");
        break;
    case ESCAPED_CHARACTER: {
        put(out, "\\textbackslash{}");
        // An escaped blank right before the span's closing marker, or before the
        // blank that ends the span, was trimmed with it.
        const token* next = t->next;
        const bool next_silent = next && (next->type == SKIPPED || next == w.code_closer ||
                                          next == w.code_trailing_blank);
        // "\#" comes out as \textbackslash{}\# with the second character escaped by the text
        // rules. An escaped blank in the middle of the span is still printed.
        if (t->len > 1 && !(source[t->start + 1] == ' ' && next_silent))
            orv_print_char_latex(out, source[t->start + 1]);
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
        // For a token of three bytes, two backslashes and a bracket, the backslashes are spelled
        // out here and the bracket is taken from offset 2.
        put(out, "\\textbackslash{}\\textbackslash{}");
        if (t->len > 2) d_string_append_c(out, source[t->start + 2]);
        break;
    case SLASH:
        put(out, "\\slash{}");
        break;
    case SUPERSCRIPT:
        // The sign is printed instead of raising anything; a script carried as children follows it
        // in typewriter mode.
        put(out, "\\^{}");
        d.children_mode(kLatexTt);
        return visit::children;
    case SUBSCRIPT:
        put(out, "\\ensuremath{\\sim}");
        d.children_mode(kLatexTt);
        return visit::children;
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
        if (!t->child) {
            put_tt_source(out, source, t);
            break;
        }
        d.children_mode(kLatexTt);
        return visit::children;
    }
    return visit::done;
}

// Whether Beamer or Memoir has a rule of its own for a token of the document's
// top level.
bool has_top_rule(const latex_writer& w, const token* t) {
    // The answer depends only on the format and the token's type, so exit gets the same one as
    // enter and each opening meets its own closing. The header range relies on BLOCK_H1 to
    // BLOCK_H6 standing in order in the enumeration.
    switch (w.format) {
    case latex_format::beamer:
        return t->type == DOCUMENT || (t->type >= BLOCK_H1 && t->type <= BLOCK_H6) ||
               t->type == BLOCK_SETEXT_1 || t->type == BLOCK_SETEXT_2;
    case latex_format::memoir:
        return t->type == DOCUMENT || t->type == BLOCK_CODE_INDENTED ||
               t->type == BLOCK_CODE_FENCED;
    default:
        return t->type == DOCUMENT;
    }
}

visit top_rule(latex_writer& w, latex_driver& d, const token* t) {
    // Passes the top mode on to the document's children, so that they are tested against the
    // format's rules in turn.
    if (t->type == DOCUMENT) {
        d.children_mode(kLatexTop);
        return visit::children;
    }
    // No test of the type is needed: has_top_rule lets only headers through for Beamer and only
    // code blocks for Memoir, once DOCUMENT is dealt with. The last return is thus Memoir's fenced
    // block, asked for with its frame.
    if (w.format == latex_format::beamer) return latex_beamer_header(w, t);
    if (t->type == BLOCK_CODE_INDENTED) {
        d.pad(2);
        put(d.out, "\\begin{adjustwidth}{2.5em}{2.5em}\\begin{verbatim}\n");
        d.children_mode(kLatexRaw);
        return visit::children;
    }
    return latex_begin_fenced_code(w, t, true);
}

// Follows the branches of top_rule one by one. DOCUMENT opened nothing and closes nothing; the
// other branches close the inner environment before the frame.
void top_rule_end(latex_writer& w, latex_driver& d, const token* t) {
    if (t->type == DOCUMENT) return;
    if (w.format == latex_format::beamer) return latex_beamer_header_end(w, t);
    if (t->type == BLOCK_CODE_INDENTED) {
        put(d.out, "\\end{verbatim}\n\\end{adjustwidth}");
        d.pending_newlines = 0;
        return;
    }
    latex_end_fenced_code(w, t);
}

} // namespace

visit latex_writer::enter(latex_driver& d, const token* t, uint8_t mode) {
    switch (mode) {
    case kLatexRaw:
        return raw_rule(d, t);
    case kLatexTt:
        return tt_rule(*this, d, t);
    case kLatexTop:
        if (has_top_rule(*this, t)) return top_rule(*this, d, t);
        // Beamer's handler runs before the first byte of a top-level token that is not a header,
        // so whatever it writes stands ahead of that content.
        if (format == latex_format::beamer) latex_beamer_content(*this);
        return text_rule(*this, d, t);
    default:
        return text_rule(*this, d, t);
    }
}

void latex_writer::exit(latex_driver& d, const token* t, uint8_t mode) {
    switch (mode) {
    // The raw and typewriter rules open nothing that would need closing after the children;
    // code_span and the code blocks write their own endings.
    case kLatexRaw:
    case kLatexTt:
        break;
    case kLatexTop:
        // The same test as in enter, so a token entered by a format's rule is also left by it.
        if (has_top_rule(*this, t)) return top_rule_end(*this, d, t);
        return text_rule_end(*this, d, t);
    default:
        text_rule_end(*this, d, t);
    }
}

// Explicit instantiation: the driver's member functions for this writer are compiled here, so that
// other units can link to them.
template class writer_driver<latex_writer>;

// The writer is built without its driver, because the driver's constructor needs the writer. A
// null scratch pad is tolerated in these initializers and yields null ranges and a null mark list.
latex_export::latex_export(DString* out, const char* source, scratch_pad* scratch,
                           latex_format format)
    : writer(scratch, format), driver(writer, out, source, scratch ? scratch->ranges : nullptr,
             scratch ? &scratch->engine_state->marked : nullptr) {
    // Closes the circle between the two. The pointer leads to a member of this very object, so it
    // holds only while the object stays in place.
    writer.d = &driver;
}

namespace {

// Copies a raw block's text when its filter names the export's format; false
// when the info string is no raw filter.
bool latex_write_raw_block(latex_writer& w, const token* t, const char* info) {
    // The result says whether the block is dealt with, not whether something was written: a filter
    // for another format, or a block without children, gives true with no output.
    if (!info || strncmp(info, "{=", 2) != 0) return false;
    if (!raw_filter_text_matches(info, static_cast<unsigned short>(w.scratch->output_format)) ||
        !t->child)
        return true;
    latex_driver& d = *w.d;
    const token* last = token_chain_last(t->child);
    // With a closing fence the text runs from the second child to the start of the last one. If
    // the opening line ends at 10 and the closing fence starts at 25, bytes 10 to 24 are copied.
    // Without one, the text runs from the end of the first child to the end of the block.
    if (t->child->next && last != t->child && is_closing_fence_line(last)) {
        const size_t from = t->child->next->start;
        if (last->start > from) d_string_append_bytes(d.out, d.source + from, last->start - from);
        d.pending_newlines = 1;
    } else {
        const size_t from = t->child->start + t->child->len;
        const size_t end = t->start + t->len;
        if (end > from) d_string_append_bytes(d.out, d.source + from, end - from);
        d.pending_newlines = 0;
    }
    return true;
}

// The rule's word at exit: whether a listing (not a verbatim block) was opened,
// and whether Memoir's indenting frame surrounds it.
constexpr int64_t kFencedListing = 1;
// A bit of its own, so that the word can hold both facts: a framed listing is 1 | 2 = 3.
constexpr int64_t kFencedFramed = 2;
constexpr std::string_view kMemoirFrameOpen = "\\begin{adjustwidth}{2.5em}{2.5em}\n";
constexpr std::string_view kMemoirFrameClose = "\n\\end{adjustwidth}";

// Whether a fenced block holds a line between its fences.
bool has_code_lines(const token* block) {
    // False if nothing follows the opening fence, or only a closing fence that ends the block. A
    // fence-like line with more behind it counts as code.
    const token* first = block->child ? block->child->next : nullptr;
    return first && !(is_closing_fence_line(first) && !first->next);
}

} // namespace

// Chooses among four forms: raw text for a filter, typewriter text in an argument, a listing when
// the fence names a language, and verbatim otherwise. framed asks for Memoir's indentation around
// the last two.
visit latex_begin_fenced_code(latex_writer& w, const token* t, bool framed) {
    latex_driver& d = *w.d;
    d.pad(2);
    CStringPtr info(get_fence_language_specifier(t->child ? t->child->child : nullptr, d.source));
    if (latex_write_raw_block(w, t, info.get())) return visit::done;
    // LaTeX stops at an indenting frame around a listing without a line ("perhaps a
    // missing \item"); an empty listing shows nothing, framed or not.
    if (framed && info && !has_code_lines(t)) framed = false;
    // Here the word is an offset into the output instead of the flags set further down, and
    // neither frame nor listing is opened, since the argument cannot hold them.
    if (w.argument_depth) {
        d.word() = static_cast<int64_t>(latex_begin_code_in_argument(d));
        if (t->child) d.hide(t->child);
        d.children_mode(kLatexRaw);
        return visit::children;
    }
    if (framed) put(d.out, kMemoirFrameOpen);
    if (info) {
        put(d.out, "\\begin{lstlisting}[language=");
        put(d.out, info.get());
        put(d.out, "]\n");
    } else {
        put(d.out, "\\begin{verbatim}\n");
    }
    d.word() = (info ? kFencedListing : 0) | (framed ? kFencedFramed : 0);
    // The opening fence line is not code.
    if (t->child) d.hide(t->child);
    d.children_mode(kLatexRaw);
    return visit::children;
}

void latex_end_fenced_code(latex_writer& w, const token*) {
    latex_driver& d = *w.d;
    // Read first, but understood only after the test of argument_depth, which must give the same
    // answer as at the start; otherwise an offset would be taken for flags.
    const int64_t word = d.word();
    if (w.argument_depth) {
        latex_end_code_in_argument(d, static_cast<size_t>(word));
        d.pending_newlines = 0;
        return;
    }
    // The code environment closes before the frame, in reverse order of opening. The flag keeps
    // listing and verbatim apart without looking up the language again.
    put(d.out, (word & kFencedListing) ? "\\end{lstlisting}" : "\\end{verbatim}");
    if (word & kFencedFramed) put(d.out, kMemoirFrameClose);
    d.pending_newlines = 0;
}

// Returns the place just after the brace. The caller keeps it in its word and must hand it to
// latex_end_code_in_argument, which also writes the closing brace.
size_t latex_begin_code_in_argument(latex_driver& d) {
    put(d.out, "\\texttt{");
    return d.out->length;
}

void latex_end_code_in_argument(latex_driver& d, size_t code_start) {
    DString* out = d.out;
    if (code_start > out->length) return;
    // A copy, because the same stretch of the output is erased and written over below.
    std::string code(out->text + code_start, out->length - code_start);
    // The newlines at the end go first, so that no "\\" comes directly before the closing brace.
    while (!code.empty() && code.back() == '\n')
        code.pop_back();
    d_string_erase(out, code_start, out->length - code_start);
    bool line_empty = true;
    for (const char c : code) {
        if (c == '\n') {
            // An empty line has nothing for "\\" to end.
            put(out, line_empty ? "\\mbox{}\\\\\n" : "\\\\\n");
            line_empty = true;
            continue;
        }
        line_empty = false;
        // TeX merges runs of blanks, so each one gets its own control space and indentation
        // survives. A tab counts as a single blank.
        if (c == ' ' || c == '\t')
            put(out, "\\ ");
        else
            put_tt_bytes(out, &c, 1);
    }
    put(out, "}");
}

// Writes t and the siblings after it in the text mode. As that is not the top mode, the rules that
// Beamer and Memoir have for top-level blocks do not apply. The temporary exporter lives until the
// call is over, and so does the link between its writer and driver.
void orv_export_token_tree_latex(DString* out, const char* source, const token* t,
                                 scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    latex_export(out, source, scratch).driver.write_chain(t, kLatexText);
}

// As the tree version, but for the one token and what lies under it; its siblings are left alone.
void orv_export_token_latex(DString* out, const char* source, const token* t,
                            scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    latex_export(out, source, scratch).driver.write_token(t, kLatexText);
}

// Starts in raw mode, so exit rules write nothing and no environment is added: whoever calls this
// provides the verbatim surroundings.
void orv_export_token_tree_latex_raw(DString* out, const char* source, const token* t,
                                     scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    latex_export(out, source, scratch).driver.write_chain(t, kLatexRaw);
}

void orv_export_token_latex_raw(DString* out, const char* source, const token* t,
                                scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    latex_export(out, source, scratch).driver.write_token(t, kLatexRaw);
}

// For text that already stands inside a \texttt{...}: the typewriter rules escape the characters
// but write no command around them. The trimming of blanks at the ends is done in code_span and
// does not happen here.
void orv_export_token_tree_latex_tt(DString* out, const char* source, const token* t,
                                    scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    latex_export(out, source, scratch).driver.write_chain(t, kLatexTt);
}

void orv_export_token_latex_tt(DString* out, const char* source, const token* t,
                               scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    latex_export(out, source, scratch).driver.write_token(t, kLatexTt);
}
