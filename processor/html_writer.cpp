// SPDX-License-Identifier: MIT
// HTML token writer: escaping, smart typography, blocks, inline tokens,
// CriticMarkup and the raw (code) and math sub-writers, as rules of the writer
// driver (processor/writer_driver.h). The tree is only read.
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/html_writer_state.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/ran_array.h"
#include "processor/scanners.h"
#include "processor/table_rows.h"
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
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

inline void put_source(DString* out, const char* source, const token* t) {
    d_string_append_bytes(out, source + t->start, t->len);
}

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

// Most tokens write their own text, a fixed text or nothing, whatever the pad
// says: those rules are a table that the chain loop applies in line, without the
// call and the type dispatch.
struct simple_rule {
    enum : uint8_t { kNone, kSource, kFixed } kind = kNone; // kNone: a rule of its own
    uint8_t len = 0;                                        // of the fixed text
    bool not_last = false; // writes nothing as the last token of its chain
    // Of its own text, the first len >> shift bytes: a run of spaces that stands for
    // one written space every four (see the tokenizer's joined runs).
    uint8_t shift = 0;
    char text[12] = {};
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
    // Four spaces write one; a run of them joined into one token writes one for
    // each four, taken from its own text.
    rules[INDENT_SPACE].kind = simple_rule::kSource;
    rules[INDENT_SPACE].shift = 2;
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

// What a token of the simple rules writes: `n` bytes from `from`. `block`: a whole
// block (kBlock) may be read from `from` and holds the text.
struct simple_piece {
    const char* from;
    size_t n;
    bool block;
};

// The piece of a token of the table; false for any other token.
[[gnu::always_inline]] inline bool simple_piece_of(const char* source, const token* t,
                                                   size_t readable, simple_piece& piece) {
    if (t->type >= 256) return false;
    const simple_rule& rule = kSimpleRules[t->type];
    if (rule.kind == simple_rule::kNone) return false;
    // Which text and how much of it, chosen without branches: the choice follows the
    // types of the tokens one after the other, which vary too much to be foreseen.
    const uintptr_t own = -static_cast<uintptr_t>(rule.kind == simple_rule::kSource);
    piece.from =
        reinterpret_cast<const char*>((reinterpret_cast<uintptr_t>(source + t->start) & own) |
                                      (reinterpret_cast<uintptr_t>(rule.text) & ~own));
    const bool dropped = rule.not_last & (t->next == nullptr);
    piece.n = (((t->len >> rule.shift) & own) | (rule.len & ~own)) &
              (static_cast<size_t>(dropped) - 1);
    // A whole block fits where it is read.
    const uintptr_t readable_end =
        (reinterpret_cast<uintptr_t>(source + readable) & own) | (kRulesEnd & ~own);
    piece.block = (piece.n <= kBlock) &
                  (reinterpret_cast<uintptr_t>(piece.from) + kBlock <= readable_end);
    return true;
}

// The tokens of the table written without the type dispatch; false for any other token.
// `append(from, n)` writes a piece that is not copied as one block.
template <class Append>
[[gnu::always_inline]] inline bool write_common_token(DString* out, const char* source,
                                                      const token* t, size_t readable,
                                                      Append&& append) {
    simple_piece piece;
    if (!simple_piece_of(source, t, readable, piece)) return false;
    // A whole block fits where it is written too.
    if (!(piece.block & (out->size - out->length > kBlock))) {
        append(piece.from, piece.n);
        return true;
    }
    memcpy(out->text + out->length, piece.from, kBlock);
    out->length += piece.n;
    out->text[out->length] = '\0';
    return true;
}

[[gnu::always_inline]] inline bool write_common_token(DString* out, const char* source,
                                                      const token* t, size_t readable) {
    return write_common_token(out, source, t, readable, [out](const char* from, size_t n) {
        d_string_append_bytes(out, from, n);
    });
}

bool is_paragraph(const token* t) {
    return t && (t->type == BLOCK_PARA || t->type == BLOCK_DEF_CITATION ||
                 t->type == BLOCK_DEF_GLOSSARY || t->type == BLOCK_DEF_FOOTNOTE);
}

bool opens_before_mate(const token* t) {
    return t->mate() && t->start < t->mate()->start;
}

// One back-link into the paragraph that closes a note.
void back_link(DString* out, int& current, html_writer& w, const char* anchor,
               const char* css_class, bool footnote) {
    if (!current) return;
    if (--w.note_paragraphs_left != 0) return;
    const int n = footnote ? html_footnote_reference_number(current, w.scratch) : current;
    put(out, " <a href=\"#");
    put(out, anchor);
    put(out, ":");
    html_put_int(out, n);
    put(out, "\" title=\"");
    put(out, html_back_link_title(w.scratch));
    put(out, "\" class=\"");
    put(out, css_class);
    put(out, "\">&#160;&#8617;&#xfe0e;</a>");
}

// The text of a note written inline is its bracket's tokens, less the markers and
// the blanks after a parenthesis.
void inline_note_start(html_driver& d, const token* paragraph) {
    const inline_note_parts parts = inline_note_parts_of(paragraph, d.source);
    if (parts.text)
        d_string_append_bytes(d.out, d.source + parts.text_from,
                              parts.text->start + parts.text->len - parts.text_from);
    d.hide(parts.hide_a, parts.hide_b);
}

// Paragraphs and tight items: whether the paragraph tags are written is kept
// from enter to exit in the rule's word.
void paragraph_end(html_writer& w, html_driver& d, bool tags) {
    if (!w.close_paragraph) {
        w.close_paragraph = 1;
    } else if (tags) {
        put(d.out, "</p>");
    }
}

int header_level(const token* t, const scratch_pad* scratch) {
    switch (t->type) {
    case BLOCK_SETEXT_1:
        return scratch->base_header_level;
    case BLOCK_SETEXT_2:
        return scratch->base_header_level + 1;
    default:
        return (t->type - STYLE_HEADING) + scratch->base_header_level - 1;
    }
}

void header_start(html_writer& w, html_driver& d, const token* t) {
    DString* out = d.out;
    d.pad(2);
    put(out, "<h");
    html_put_int(out, header_level(t, w.scratch));
    if (!(w.scratch->extensions & EXT_NO_LABELS)) {
        // The parse's last step marked the manual label: this only reads it.
        label_text label(header_label(d.source, t, w.scratch));
        put(out, " id=\"");
        if (label) put(out, label.get());
        put(out, "\"");
    }
    put(out, ">");
}

bool is_closing_fence_line(const token* t) {
    return t && ((t->type >= LINE_FENCE_BARE_3 && t->type <= LINE_FENCE_BARE_5) ||
                 t->type == CODE_FENCE_LINE);
}

visit fenced_code(html_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    d.pad(2);
    CStringPtr word(get_fence_language_specifier(t->child ? t->child->child : nullptr, source));
    if (word && strncmp(word.get(), "{=", 2) == 0) {
        // A raw block: its text goes out unchanged for the formats it names.
        if (!raw_filter_text_matches(word.get(), EXPORT_HTML) || !t->child) return visit::done;
        const token* last = token_chain_last(t->child);
        if (t->child->next && is_closing_fence_line(last) && last != t->child) {
            const size_t from = t->child->next->start;
            if (last->start > from) d_string_append_bytes(out, source + from, last->start - from);
            d.pending_newlines = 1;
        } else {
            const size_t from = t->child->start + t->child->len;
            const size_t end = t->start + t->len;
            if (end > from) d_string_append_bytes(out, source + from, end - from);
            d.pending_newlines = 0;
        }
        return visit::done;
    }
    put(out, "<pre><code");
    if (word) {
        // The class word comes from the note: escaped like any attribute value.
        put(out, " class=\"");
        orv_print_string_html(out, word.get(), nullptr, false);
        put(out, "\"");
    }
    put(out, ">");
    // The opening fence line is not code.
    d.hide(t->child);
    d.children_mode(kHtmlRaw);
    return visit::children;
}

void list_start(html_writer& w, html_driver& d, bool tight, const char* open) {
    d.word() = w.tight_list;
    w.tight_list = tight ? 1 : 0;
    d.pad(2);
    put(d.out, open);
    d.pending_newlines = 0;
}

void list_end(html_writer& w, html_driver& d, const char* close) {
    d.pad(1);
    put(d.out, close);
    d.pending_newlines = 0;
    w.tight_list = static_cast<short>(d.word());
}

void table_start(html_writer& w, html_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
    d.pad(2);
    put(out, "<table");
    if (table_has_caption(t)) {
        const token* bracket = t->next->child;
        const token* label_token =
            bracket->next && bracket->next->type == PAIR_BRACKET ? bracket->next : bracket;
        CStringPtr label(label_from_token(source, label_token));
        d_string_append_printf(out, " id=\"%s\">\n<caption style=\"caption-side: bottom;\">",
                               label ? label.get() : "");
        if (whole_bracket_pair(bracket, source)) {
            const spelled_bracket_pair spelled(bracket);
            d.write_range(&spelled.open, nullptr, kHtmlText, &spelled.open, &spelled.close);
        } else if (bracket->child) {
            d.write_range(bracket->child, nullptr, kHtmlText, bracket->child,
                          bracket->child->mate());
        }
        put(out, "</caption>\n");
    } else {
        put(out, ">\n");
    }
    d.pending_newlines = 2;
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
    d.pending_newlines = 1;
}

// A table's first part ends with the row of column alignments, which is not written.
void hide_alignment_row(html_driver& d, const token* t) {
    const token* table = d.ancestor();
    if (t->child && table && table->type == BLOCK_TABLE && table_first_part(table) == t)
        d.hide(token_chain_last(t->child));
}

// A cell's opening tag by its column's alignment, for head and body rows, and its
// closing tag: each padded to a block that is copied whole whatever the tag's length,
// as text pieces are (kBlock).
constexpr size_t kTagBlock = 40;
constexpr size_t kCloseBlock = 8;

struct cell_tag {
    char text[kTagBlock] = {};
    uint8_t len = 0;
};

enum cell_alignment : uint8_t { kAlignNone, kAlignCenter, kAlignLeft, kAlignRight };

constexpr auto kCellTags = [] {
    std::array<std::array<cell_tag, 4>, 2> tags{};
    const std::string_view styles[] = {"", " style=\"text-align:center;\"",
                                       " style=\"text-align:left;\"",
                                       " style=\"text-align:right;\""};
    for (size_t head = 0; head < 2; ++head)
        for (size_t a = 0; a < 4; ++a) {
            cell_tag& tag = tags[head][a];
            for (char c : head ? std::string_view("\t<th") : std::string_view("\t<td"))
                tag.text[tag.len++] = c;
            for (char c : styles[a])
                tag.text[tag.len++] = c;
            tag.text[tag.len++] = '>';
        }
    return tags;
}();
static_assert(sizeof(cell_tag::text) >= sizeof("\t<td style=\"text-align:center;\">") - 1);

constexpr char kCellClose[2][kCloseBlock] = {"</td>\n", "</th>\n"};
constexpr size_t kCellCloseLength = 6;

// Columns past those the alignment buffer holds are aligned left.
cell_alignment cell_alignment_of(const scratch_pad* scratch, int column) {
    if (column >= TABLE_ALIGNMENT_CAPACITY) return kAlignLeft;
    switch (table_column_alignment(scratch, column)) {
    case 'c':
    case 'C':
        return kAlignCenter;
    case 'l':
    case 'L':
        return kAlignLeft;
    case 'r':
    case 'R':
        return kAlignRight;
    default:
        return kAlignNone;
    }
}

// How many columns a cell spans: the bars after it. A cell followed by no divider
// spans one: in a tree made for one HTML export, a cell and one bar after it keep no
// divider (see parse_table_row_into_cells).
size_t cell_span(const token* t) {
    return t->next && t->next->type == TABLE_DIVIDER && t->next->len > 1 ? t->next->len : 1;
}

// The columns from a cell to the next: its span, read from `after`, the token after it.
// (At a row's end, where `after` is a line end or nothing, the count starts again with
// the next row.)
uint64_t cell_step(const token* after) {
    return after && after->type == TABLE_DIVIDER ? after->len : 1;
}

// A cell's opening tag, for a cell spanning `span` columns.
[[gnu::always_inline]] inline void open_cell(html_writer& w, DString* out, size_t span) {
    const cell_tag& tag =
        kCellTags[w.in_table_head != 0][cell_alignment_of(w.scratch, w.table_column_index)];
    if (span == 1) {
        d_string_append_bytes(out, tag.text, tag.len);
        return;
    }
    d_string_append_bytes(out, tag.text, tag.len - 1u);
    d_string_append_printf(out, " colspan=\"%d\">", static_cast<int>(span));
}

void table_cell_start(html_writer& w, html_driver& d, const token* t) {
    open_cell(w, d.out, cell_span(t));
}

void table_cell_end(html_writer& w, html_driver& d, const token* t) {
    d_string_append_bytes(d.out, kCellClose[w.in_table_head != 0], kCellCloseLength);
    const uint64_t step = cell_step(t->next);
    w.table_column_index = static_cast<short>(w.table_column_index + step);
}

// Stores a cell's tag block (kTagBlock bytes) at `at` and its text block (kBlock bytes)
// right after the tag's `tag_len` bytes. Left to the compiler inside a row loop, the
// tag's copy became a string instruction whose start cost more than the whole cell, so
// where SSE2 is there the copies are 8- and 16-byte moves; elsewhere plain memcpy.
[[gnu::always_inline]] inline void copy_fixed_blocks(char* at, const char* tag,
                                                     const char* text, size_t tag_len) {
#if defined(__SSE2__)
    for (size_t i = 0; i < kTagBlock; i += 8)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + i),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tag + i)));
    at += tag_len;
    for (size_t i = 0; i < kBlock; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)));
#else
    memcpy(at, tag, kTagBlock);
    memcpy(at + tag_len, text, kBlock);
#endif
}

// Whether the output has room for a cell written as three whole blocks.
inline bool room_for_block_cell(const DString* out) {
    return out->size - out->length > kTagBlock + kBlock + kCloseBlock;
}

// A cell of one column written as three blocks: its opening tag, its text (`n` bytes
// at `from`, where a whole block may be read) and its closing tag. The caller has
// checked the room (room_for_block_cell).
[[gnu::always_inline]] inline void write_block_cell(html_writer& w, DString* out, bool head,
                                                    const char* from, size_t n) {
    const cell_tag& tag = kCellTags[head][cell_alignment_of(w.scratch, w.table_column_index)];
    char* at = out->text + out->length;
    copy_fixed_blocks(at, tag.text, from, tag.len);
    at += tag.len + n;
    memcpy(at, kCellClose[head], kCloseBlock);
    at += kCellCloseLength;
    *at = '\0';
    out->length = static_cast<size_t>(at - out->text);
    w.table_column_index = static_cast<short>(w.table_column_index + 1);
}

// A cell of one token of the simple rules, spanning one column, written as three
// blocks (its opening tag, its text, its closing tag) with one test for room; false,
// with nothing written, for any other cell or when room or the source's end is near.
// Here by the cell's only token `x`, with `step` the columns to the next cell.
[[gnu::always_inline]] inline bool write_plain_cell_of(html_writer& w, DString* out,
                                                       const char* source, const token* x,
                                                       uint64_t step, bool head, size_t readable) {
    if (step > 1) return false; // spans columns
    simple_piece piece;
    if (x->type == TEXT) {
        // The common cell's text, its own bytes, taken without the table of rules.
        piece = {source + x->start, x->len,
                 x->len <= kBlock && x->start <= readable && readable - x->start >= kBlock};
    } else if (!simple_piece_of(source, x, readable, piece)) {
        return false;
    }
    if (!piece.block || !room_for_block_cell(out)) return false;
    write_block_cell(w, out, head, piece.from, piece.n);
    return true;
}

// The same for a cell `c`; `after` is the token after it, read once for the span and
// the step.
[[gnu::always_inline]] inline bool write_plain_cell(html_writer& w, DString* out,
                                                    const char* source, const token* c,
                                                    const token* after, bool head,
                                                    size_t readable) {
    const token* x = c->child;
    if (!x || x->next) return false;
    return write_plain_cell_of(w, out, source, x, cell_step(after), head, readable);
}

// A table row written here in one loop, as the walk would write it: each cell's
// tokens through the table of simple rules, the dividers and the line end too.
// In a wide table of small cells the walk's frame and two rule calls per cell cost
// several times the cell's own output. Any other token in the row sends the whole
// row back to the walk: the output is taken back and false returned. Rows whose
// output ranges are recorded go through the walk, which records them in its order.
constexpr unsigned kCellsAhead = 16; // row tokens: 8 cells and their dividers, or 16 cells

bool write_plain_row(html_writer& w, html_driver& d, const token* row) {
    // The walk writes a cell's tokens two levels below the row: only where it may.
    if (d.recording() || d.depth() + 2 >= static_cast<size_t>(MAX_RECURSION_DEPTH)) return false;
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
    const size_t readable = scratch->source_readable;
    const size_t mark = out->length;
    const bool head = w.in_table_head != 0;
    // A cell's text token was made after the row's tokens, elsewhere in memory: the
    // text of a cell some way ahead is asked for while this one is written, in a tree
    // too large to be still in cache (a small one's cells would cost the walk ahead for
    // nothing).
    const token* later = scratch->ahead.on ? row->child : nullptr;
    for (unsigned i = 0; later && i < kCellsAhead; ++i)
        later = later->next;
    for (const token* c = row->child; c; c = c->next) {
        scratch->ahead.at(c);
        if (later) {
            if (later->child) __builtin_prefetch(later->child);
            later = later->next;
        }
        // A divider writes nothing.
        if (c->type == TABLE_DIVIDER) continue;
        if (c->type != TABLE_CELL) {
            if (write_common_token(out, source, c, readable)) continue;
        } else {
            const token* after = c->next;
            if (write_plain_cell(w, out, source, c, after, head, readable)) {
                // The divider after it is passed over here rather than by a turn of
                // the loop, which costs more than the divider's cell.
                if (after && after->type == TABLE_DIVIDER) {
                    c = after;
                    if (later) later = later->next;
                }
                continue;
            }
            table_cell_start(w, d, c);
            const token* x = c->child;
            while (x && write_common_token(out, source, x, readable))
                x = x->next;
            if (!x) {
                table_cell_end(w, d, c);
                continue;
            }
        }
        out->length = mark;
        out->text[mark] = '\0';
        w.table_column_index = 0;
        return false;
    }
    return true;
}

// A row left unsplit (table_rows.h), written from its line's tokens: each cell the run
// of tokens before its bar, as write_plain_row writes a split row's cells, a token
// outside the simple rules by the walk, alone. Only the alignment row is left so with
// tokens other than text and bars, and a table's writer passes over it.
void write_unsplit_row(html_writer& w, html_driver& d, const token* row) {
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
    const size_t readable = scratch->source_readable;
    const bool head = w.in_table_head != 0;
    const auto write = [&](const token* x) {
        if (!write_common_token(out, source, x, readable)) d.write_token(x, kHtmlText);
    };
    const token* t = row->child;
    unsplit_cell cell;
    while (take_unsplit_cell(t, cell)) {
        const token* x = cell.first;
        scratch->ahead.at(x);
        if (x->next == cell.stop &&
            write_plain_cell_of(w, out, source, x, cell.columns, head, readable))
            continue;
        open_cell(w, out, cell.columns);
        for (; x != cell.stop; x = x->next)
            write(x);
        d_string_append_bytes(out, kCellClose[head], kCellCloseLength);
        w.table_column_index = static_cast<short>(w.table_column_index + cell.columns);
    }
    // Its line's end, the row's last token, writes nothing.
    for (; t; t = t->next)
        write(t);
}

// The cells of a row of text and bars (see write_text_row) in `bytes`, a piece of the
// row that ends where a cell starts.
[[gnu::noinline]] void write_text_cells(html_writer& w, DString* out, const char* source,
                                        text_row bytes) {
    const size_t readable = w.scratch->source_readable;
    const bool head = w.in_table_head != 0;
    text_cell cell;
    while (take_text_cell(bytes, cell)) {
        const auto start = static_cast<size_t>(cell.from - source);
        if (cell.columns == 1 && cell.len <= kBlock && start <= readable &&
            readable - start >= kBlock && room_for_block_cell(out)) {
            write_block_cell(w, out, head, cell.from, cell.len);
            continue;
        }
        open_cell(w, out, cell.columns);
        d_string_append_bytes(out, cell.from, cell.len);
        d_string_append_bytes(out, kCellClose[head], kCellCloseLength);
        w.table_column_index = static_cast<short>(w.table_column_index + cell.columns);
    }
}

// A row of text and bars (table_rows.h), written from its bytes, which are its tokens'
// own: each cell as write_plain_cell writes a cell of one text, or with its tags around
// its bytes. Its tokens past the first and the last are not read: in a large table
// they are long out of cache. A row of a thousand cells writes some 30 KB: it is
// written in pieces of some 128 bytes (up to 2.5 KB of HTML), each ending where a
// cell starts, and the output is handed on between them as the walk does between
// tokens, so that a streamed document's buffer does not grow by a row. (Looked at for
// each cell, the hand-on made the loop over the cells take 7% more instructions.)
[[gnu::noinline]] void write_text_row(html_writer& w, html_driver& d, const token* row) {
    constexpr size_t kPieceBytes = 128;
    text_row rest = text_of_row(d.source, row);
    while (rest.from < rest.end) {
        d.flush_if_due();
        text_row piece = rest;
        if (static_cast<size_t>(rest.end - rest.from) > kPieceBytes) {
            const char* from = rest.from + kPieceBytes;
            if (const void* bar = memchr(from, '|', static_cast<size_t>(rest.end - from))) {
                // Its whole run of bars, which is one cell's span.
                const char* after = static_cast<const char*>(bar);
                while (after < rest.end && *after == '|')
                    ++after;
                piece.end = after;
            }
        }
        write_text_cells(w, d.out, d.source, piece);
        rest.from = piece.end;
    }
}

// Such a row written a piece at a time (row_pieces): each piece's tokens are written
// as a chain of their own and go before the next piece is made, so that a row of a
// thousand marked cells holds a piece's tokens, some 130 bytes of its cells'. The row
// itself is left as the parse made it.
[[gnu::noinline]] void write_row_in_pieces(html_writer& w, html_driver& d, const token* row) {
    row_maker* maker = w.scratch->remade_rows.get();
    std::optional<row_pieces> pieces = maker ? maker->pieces(row) : std::nullopt;
    if (!pieces) throw std::bad_alloc();
    token piece{};
    while (pieces->next(piece)) {
        d.write_chain(piece.child);
        release_remade_row(piece);
    }
    if (pieces->failed()) throw std::bad_alloc();
}

visit angle_link(html_writer& w, html_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    CStringPtr url;
    url.reset(autolink_accept(source, t, w.autolinks));
    if (!url) {
        if (!scan_html(source + t->start)) return visit::children;
        put_source(out, source, t);
        return visit::done;
    }
    ran_state* email =
        scan_email(url.get()) != 0 ? &w.scratch->engine_state->obfuscation_coin() : nullptr;
    put(out, "<a href=\"");
    if (email && strncmp(url.get(), "mailto:", 7) != 0)
        orv_print_string_html(out, "mailto:", email, false);
    orv_print_string_html(out, url.get(), email, false);
    put(out, "\">");
    // The visible text never shows the added "mailto:".
    orv_print_string_html(out, url.get(), email, false);
    put(out, "</a>");
    return visit::done;
}

// A text at an end of a code span, less its blanks on that side (or both).
void trimmed_code_text(html_driver& d, const token* t, bool leading, bool trailing) {
    size_t from = t->start;
    size_t len = t->len;
    while (leading && len && html_code_span_blank_byte(d.source[from])) {
        ++from;
        --len;
    }
    while (trailing && len && html_code_span_blank_byte(d.source[from + len - 1]))
        --len;
    d.record(t, d.out->length, len);
    d_string_append_bytes(d.out, d.source + from, len);
}

// A run of blanks made one token (BLANK_RUN): one space for each three blanks, as
// the tokens of three it stands for write. Its bytes are spaces and no-break spaces
// (two bytes each, the first 0xC2) alone.
void blank_run(DString* out, const char* source, const token* t) {
    const char* from = source + t->start;
    const auto no_break = static_cast<size_t>(std::count(from, from + t->len, '\xC2'));
    size_t spaces = (t->len - no_break) / 3;
    static constexpr char kSpaces[] = "                                ";
    constexpr size_t kSpacesLen = sizeof kSpaces - 1;
    for (; spaces > kSpacesLen; spaces -= kSpacesLen)
        d_string_append_bytes(out, kSpaces, kSpacesLen);
    d_string_append_bytes(out, kSpaces, spaces);
}

// The blank token at a code span's end, which is passed over. A run of four-space
// tokens joined into one (see the tokenizer) passes over its last four only, as the
// run's last token alone would be.
void trailing_code_blank(html_driver& d, const token* t) {
    const size_t kept = t->type == INDENT_SPACE && t->len > 4 ? t->len - 4 : 0;
    d.record(t, d.out->length, kept);
    d_string_append_bytes(d.out, d.source + t->start, kept);
}

// A code span that keeps no children (see join_code_spans_for_html): the bytes between
// its markers, two runs of backticks equally long, less the blanks at both ends, which
// are what the texts it held would write.
void childless_code_span(html_driver& d, const token* t) {
    const char* source = d.source;
    size_t marker = 0;
    while (marker < t->len && source[t->start + marker] == '`')
        ++marker;
    size_t from = t->start + marker;
    size_t to = t->start + t->len - std::min<size_t>(marker, t->len - marker);
    while (from < to && html_code_span_blank_byte(source[from]))
        ++from;
    while (to > from && html_code_span_blank_byte(source[to - 1]))
        --to;
    put(d.out, "<code>");
    d_string_append_bytes(d.out, source + from, to - from);
    put(d.out, "</code>");
}

// A code span: its text less the markers and, at each end, less a blank token or
// the blanks of a text; written by the raw writer.
visit code_span(html_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    if (!t->child) {
        childless_code_span(d, t);
        return visit::done;
    }
    const token* opener = t->child;
    const token* closer = opener ? opener->mate() : nullptr;
    if (t->next && t->next->type == PAIR_RAW_FILTER) {
        if (raw_filter_matches(t->next, source, EXPORT_HTML) && closer) {
            const size_t from = opener->start + opener->len;
            if (closer->start > from)
                d_string_append_bytes(out, source + from, closer->start - from);
        }
        d.take_next(1);
        return visit::done;
    }
    put(out, "<code>");
    if (opener) {
        const token* first = opener->next;
        if (first == closer) first = nullptr;
        const token* last = closer ? closer->prev() : nullptr;
        if (last == opener) last = nullptr;
        const bool lead_blank = first && html_code_span_blank(first);
        const bool lead_text = first && first->type == TEXT;
        const bool trail_blank =
            last && html_code_span_blank(last) && !(last == first && lead_blank);
        const bool trail_text = last && last->type == TEXT;
        const token* mid = first;
        if (lead_blank || lead_text) {
            if (lead_blank)
                d.record(first, out->length, 0);
            else
                trimmed_code_text(d, first, true, trail_text && last == first);
            mid = first->next;
        }
        const token* stop = closer;
        if (last && last != first && (trail_blank || trail_text)) stop = last;
        if (mid && mid != stop)
            d.write_range(mid, stop, kHtmlRaw, closer, trail_blank ? last : nullptr);
        if (last && last != first) {
            if (trail_text)
                trimmed_code_text(d, last, false, true);
            else if (trail_blank)
                trailing_code_blank(d, last);
        }
    }
    put(out, "</code>");
    return visit::done;
}

visit variable(html_writer& w, html_driver& d, const token* t) {
    CStringPtr key(own_text_inside_pair(d.source, t));
    const char* value = key ? extract_metadata(w.scratch, key.get()) : nullptr;
    if (!value) return visit::children;
    orv_print_string_html(d.out, value, nullptr, true);
    return visit::done;
}

// The closing tags of CriticMarkup, kept as the rule's word from enter to exit.
constexpr const char* critic_closers[] = {"", "</ins>", "</del>", "</span>", "</mark>"};
enum critic_close : uint8_t { kCloseNone, kCloseIns, kCloseDel, kCloseSpan, kCloseMark };

// Markers hidden, an opening tag, the children, and the closing tag at exit.
visit critic_markers_and(html_driver& d, const token* t, const char* open, critic_close close) {
    d.hide_markers(t);
    if (open) put(d.out, open);
    d.word() = close;
    return visit::children;
}

visit critic(html_writer& w, html_driver& d, const token* t) {
    // The list of the CriticMarkup that was written, for the engine.
    w.scratch->critic_list.push_back(t);
    const uint64_t ext = w.scratch->extensions;
    const bool accept = ext & EXT_CRITIC_ACCEPT;
    const bool reject = ext & EXT_CRITIC_REJECT;
    const bool on = ext & EXT_CRITIC;
    switch (t->type) {
    case PAIR_CRITIC_ADD:
        if (reject) return visit::done;
        if (!on) return visit::children;
        return accept ? critic_markers_and(d, t, nullptr, kCloseNone)
                      : critic_markers_and(d, t, "<ins>", kCloseIns);
    case PAIR_CRITIC_DEL:
        if (accept) return visit::done;
        if (!on) return visit::children;
        return reject ? critic_markers_and(d, t, nullptr, kCloseNone)
                      : critic_markers_and(d, t, "<del>", kCloseDel);
    case PAIR_CRITIC_COM:
        if (accept || reject) return visit::done;
        if (!on) return visit::children;
        return critic_markers_and(d, t, "<span class=\"critic comment\">", kCloseSpan);
    case PAIR_CRITIC_SUB_DEL:
        if (on && t->next && t->next->type == PAIR_CRITIC_SUB_ADD) {
            if (accept) return visit::done;
            if (reject) return critic_markers_and(d, t, nullptr, kCloseNone);
            return critic_markers_and(d, t, "<del>", kCloseDel);
        }
        return visit::children;
    case PAIR_CRITIC_SUB_ADD:
        if (on && t->prev() && t->prev()->type == PAIR_CRITIC_SUB_DEL) {
            if (reject) return visit::done;
            if (accept) return critic_markers_and(d, t, nullptr, kCloseNone);
            return critic_markers_and(d, t, "<ins>", kCloseIns);
        }
        return visit::children;
    default: // PAIR_CRITIC_HI
        if (accept || reject) return critic_markers_and(d, t, nullptr, kCloseNone);
        if (on) return critic_markers_and(d, t, "<mark>", kCloseMark);
        return visit::children;
    }
}

void smart_or_source(html_driver& d, const token* t, const scratch_pad* scratch,
                     unsigned short code) {
    if (scratch->extensions & EXT_SMART)
        orv_print_localized_char_html(d.out, code, scratch);
    else
        put_source(d.out, d.source, t);
}

void mated_script(html_driver& d, const token* t, const char* open, const char* close,
                  char bare) {
    if (t->mate()) {
        put(d.out, opens_before_mate(t) ? open : close);
    } else if (t->len == 1) {
        d_string_append_c(d.out, bare);
    } else {
        put(d.out, open);
        d.write_token(t->child);
        put(d.out, close);
    }
}

// Reported through the engine's sink, with the token and what it holds described;
// nothing is written for it.
void unknown_type(const html_writer& w, const char* source, const token* t) {
    w.scratch->engine_state->report("Unknown token type: %d (%lu:%lu)\n%s", t->type,
                                    static_cast<unsigned long>(t->start),
                                    static_cast<unsigned long>(t->len),
                                    token_description(t, 0, source).c_str());
}

// The rules of the token writer for the types the table of simple rules leaves out:
// what each writes before its children, and whether it has children to write.
[[gnu::noinline]] visit text_rule(html_writer& w, html_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    scratch_pad* scratch = w.scratch;
    const uint64_t ext = scratch->extensions;
    const bool smart = ext & EXT_SMART;
    switch (t->type) {
    case DOCUMENT:
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case PAIR_BRACE:
    case PAIR_RAW_FILTER:
    case PAIR_BRACE_DOUBLE:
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
    case BLOCK_BLOCKQUOTE:
        d.pad(2);
        put(out, "<blockquote>\n");
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_CODE_FENCED:
        return fenced_code(d, t);
    case BLOCK_CODE_INDENTED:
        d.pad(2);
        put(out, "<pre><code>");
        d.children_mode(kHtmlRaw);
        return visit::children;
    case BLOCK_DEFINITION_LIST:
        d.pad(2);
        if (!t->prev() || t->prev()->type != BLOCK_DEFINITION_LIST) put(out, "<dl>\n");
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_DEFINITION: {
        d.pad(2);
        put(out, "<dd>");
        d.word() = w.tight_list;
        const token* second = t->child ? t->child->next : nullptr;
        if (!(second && second->type == BLOCK_EMPTY && second->next)) w.tight_list = 1;
        return visit::children;
    }
    case BLOCK_DEF_CITATION:
    case BLOCK_DEF_GLOSSARY:
    case BLOCK_DEF_FOOTNOTE:
    case BLOCK_PARA: {
        d.pad(2);
        const bool tags = !w.tight_list && !is_paragraph(t->child);
        if (tags) put(out, "<p>");
        d.word() = tags;
        if (t == w.inline_note) inline_note_start(d, t);
        return visit::children;
    }
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
        header_start(w, d, t);
        return visit::children;
    case BLOCK_HR:
        d.pad(2);
        put(out, "<hr />");
        d.pending_newlines = 0;
        return visit::done;
    case BLOCK_HTML:
        d.pad(2);
        print_token_raw(out, source, t);
        d.pending_newlines = 1;
        return visit::done;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
        list_start(w, d, t->type == BLOCK_LIST_BULLETED, "<ul>");
        return visit::children;
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
        list_start(w, d, t->type == BLOCK_LIST_ENUMERATED, "<ol>");
        return visit::children;
    case BLOCK_LIST_ITEM:
        d.pad(1);
        put(out, "<li>");
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_LIST_ITEM_TIGHT: {
        d.pad(1);
        put(out, "<li>");
        const bool tags = !w.tight_list && !is_paragraph(t->child);
        if (tags) put(out, "<p>");
        d.word() = tags;
        d.pending_newlines = 2;
        return visit::children;
    }
    case BLOCK_TABLE:
        table_start(w, d, t);
        return visit::children;
    case BLOCK_TABLE_HEADER:
        d.pad(2);
        put(out, "<thead>\n");
        w.in_table_head = 1;
        hide_alignment_row(d, t);
        return visit::children;
    case BLOCK_TABLE_SECTION:
        d.pad(2);
        put(out, "<tbody>\n");
        d.pending_newlines = 2;
        hide_alignment_row(d, t);
        return visit::children;
    case BLOCK_TERM:
        d.pad(2);
        put(out, "<dt>");
        return visit::children;
    case BLOCK_TOC:
        html_write_toc(w, t);
        return visit::done;
    case TABLE_ROW:
        if (row_remade_when_written(t)) {
            put(out, "<tr>\n");
            w.table_column_index = 0;
            write_row_in_pieces(w, d, t);
            put(out, "</tr>\n");
            return visit::done;
        }
        put(out, "<tr>\n");
        w.table_column_index = 0;
        // An unsplit row is made only for a tree that records no output ranges.
        if (row_of_text_and_bars(t)) {
            write_text_row(w, d, t);
            w.scratch->ahead.pass_over(); // its cells' tokens are not read
        } else if (row_left_unsplit(t))
            write_unsplit_row(w, d, t);
        else if (!write_plain_row(w, d, t))
            return visit::children;
        put(out, "</tr>\n");
        return visit::done;
    case TABLE_CELL:
        table_cell_start(w, d, t);
        return visit::children;
    // Inline tokens
    case PAIR_ANGLE:
        return angle_link(w, d, t);
    case PAIR_BACKTICK:
        return code_span(d, t);
    case PAIR_BRACKET:
    case PAIR_BRACKET_IMAGE:
        return html_write_bracket(w, t);
    case PAIR_BRACKET_ABBREVIATION:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
        if (ext & EXT_NOTES) return html_write_note(w, t, nullptr);
        return visit::children;
    case PAIR_BRACKET_VARIABLE:
        return variable(w, d, t);
    case PAIR_MATH:
        put(out, "<span class=\"math\">");
        d.children_mode(kHtmlMath);
        return visit::children;
    case PAIR_CRITIC_ADD:
    case PAIR_CRITIC_DEL:
    case PAIR_CRITIC_COM:
    case PAIR_CRITIC_SUB_ADD:
    case PAIR_CRITIC_SUB_DEL:
    case PAIR_CRITIC_HI:
        return critic(w, d, t);
    case APOSTROPHE:
        if (smart)
            put(out, "&#8217;");
        else
            put_source(out, source, t);
        return visit::done;
    case DASH_M:
    case DASH_N:
    case ELLIPSIS:
        smart_or_source(d, t, scratch, t->type);
        return visit::done;
    case QUOTE_SINGLE:
        if (smart && t->mate())
            orv_print_localized_char_html(
                out, opens_before_mate(t) ? QUOTE_LEFT_SINGLE : QUOTE_RIGHT_SINGLE, scratch);
        else
            put(out, "'");
        return visit::done;
    case QUOTE_DOUBLE:
        if (smart && t->mate())
            orv_print_localized_char_html(
                out, opens_before_mate(t) ? QUOTE_LEFT_DOUBLE : QUOTE_RIGHT_DOUBLE, scratch);
        else
            put(out, "&quot;");
        return visit::done;
    case QUOTE_RIGHT_ALT:
        if (smart && t->mate())
            orv_print_localized_char_html(out, QUOTE_RIGHT_DOUBLE, scratch);
        else
            put(out, "''");
        return visit::done;
    case BACKTICK:
        if (t->mate() && t->mate()->type != QUOTE_RIGHT_ALT)
            put(out, opens_before_mate(t) ? "<code>" : "</code>");
        else if (t->mate() && smart)
            orv_print_localized_char_html(out, QUOTE_LEFT_DOUBLE, scratch);
        else
            put_source(out, source, t);
        return visit::done;
    case ESCAPED_CHARACTER: {
        const char c = t->len > 1 ? source[t->start + 1] : '\\';
        if (c == ' ' && !(ext & EXT_COMPATIBILITY))
            put(out, "&nbsp;");
        else
            orv_print_char_html(out, c, nullptr, false);
        return visit::done;
    }
    case HTML_COMMENT_START:
        put(out, smart ? "&lt;!&#8211;" : "&lt;!--");
        return visit::done;
    case HTML_COMMENT_STOP:
        put(out, smart ? "&#8211;&gt;" : "--&gt;");
        return visit::done;
    case MATH_PAREN_OPEN:
        put(out, t->mate() ? "<span class=\"math\">\\(" : "\\(");
        return visit::done;
    case MATH_BRACKET_OPEN:
        put(out, t->mate() ? "<span class=\"math\">\\[" : "\\[");
        return visit::done;
    case MATH_PAREN_CLOSE:
        put(out, t->mate() ? "\\)</span>" : "\\)");
        return visit::done;
    case MATH_BRACKET_CLOSE:
        put(out, t->mate() ? "\\]</span>" : "\\]");
        return visit::done;
    case MATH_DOLLAR_SINGLE:
        if (!t->mate())
            put_source(out, source, t);
        else
            put(out, opens_before_mate(t) ? "<span class=\"math\">\\(" : "\\)</span>");
        return visit::done;
    case MATH_DOLLAR_DOUBLE:
        if (!t->mate())
            put_source(out, source, t);
        else
            put(out, opens_before_mate(t) ? "<span class=\"math\">\\[" : "\\]</span>");
        return visit::done;
    case SUPERSCRIPT:
        mated_script(d, t, "<sup>", "</sup>", '^');
        return visit::done;
    case SUBSCRIPT:
        mated_script(d, t, "<sub>", "</sub>", '~');
        return visit::done;
    case LINEBREAK:
        if (t->next) {
            put(out, "<br />\n");
            d.pending_newlines = 1;
        }
        return visit::done;
    default:
        // Out of the switch's table: only a tree for one HTML export holds it, seldom.
        if (t->type == BLANK_RUN)
            blank_run(out, source, t);
        else
            unknown_type(w, source, t);
        return visit::done;
    }
}

// What the token writer writes after a token's children.
void text_rule_end(html_writer& w, html_driver& d, const token* t) {
    DString* out = d.out;
    scratch_pad* scratch = w.scratch;
    switch (t->type) {
    case BLOCK_BLOCKQUOTE:
        d.pad(1);
        put(out, "</blockquote>");
        d.pending_newlines = 0;
        break;
    case BLOCK_CODE_FENCED:
    case BLOCK_CODE_INDENTED:
        put(out, "</code></pre>");
        d.pending_newlines = 0;
        break;
    case BLOCK_DEFINITION_LIST:
        d.pad(1);
        if (!t->next || t->next->type != BLOCK_DEFINITION_LIST) put(out, "</dl>\n");
        d.pending_newlines = 1;
        break;
    case BLOCK_DEFINITION:
        put(out, "</dd>");
        d.pending_newlines = 0;
        w.tight_list = static_cast<short>(d.word());
        break;
    case BLOCK_DEF_CITATION:
    case BLOCK_DEF_GLOSSARY:
    case BLOCK_DEF_FOOTNOTE:
    case BLOCK_PARA:
        back_link(out, scratch->current_citation, w, "cnref", "reversecitation", false);
        back_link(out, scratch->current_footnote, w, "fnref", "reversefootnote", true);
        back_link(out, scratch->current_glossary, w, "gnref", "reverseglossary", false);
        paragraph_end(w, d, d.word() != 0);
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
        put(out, "</h");
        html_put_int(out, header_level(t, scratch));
        put(out, ">");
        d.pending_newlines = 0;
        break;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
        list_end(w, d, "</ul>");
        break;
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
        list_end(w, d, "</ol>");
        break;
    case BLOCK_LIST_ITEM:
        put(out, "</li>");
        d.pending_newlines = 0;
        break;
    case BLOCK_LIST_ITEM_TIGHT:
        paragraph_end(w, d, d.word() != 0);
        put(out, "</li>");
        d.pending_newlines = 0;
        break;
    case BLOCK_TABLE:
        d.pad(1);
        put(out, "</table>");
        d.pending_newlines = 0;
        // The caption's paragraph was written in the table's head.
        if (table_has_caption(t)) d.take_next(1);
        break;
    case BLOCK_TABLE_HEADER:
        w.in_table_head = 0;
        put(out, "</thead>\n");
        d.pending_newlines = 1;
        break;
    case BLOCK_TABLE_SECTION:
        put(out, "</tbody>");
        d.pending_newlines = 0;
        break;
    case BLOCK_TERM:
        put(out, "</dt>\n");
        d.pending_newlines = 2;
        break;
    case TABLE_ROW:
        put(out, "</tr>\n");
        break;
    case TABLE_CELL:
        table_cell_end(w, d, t);
        break;
    case PAIR_MATH:
        put(out, "</span>");
        break;
    case PAIR_CRITIC_ADD:
    case PAIR_CRITIC_DEL:
    case PAIR_CRITIC_COM:
    case PAIR_CRITIC_SUB_ADD:
    case PAIR_CRITIC_SUB_DEL:
    case PAIR_CRITIC_HI:
        put(out, critic_closers[d.word()]);
        break;
    default:
        break;
    }
}

// True when the raw writer writes the token's own text and nothing else.
bool raw_writes_source(const token* t) {
    return html_code_writes_source(t);
}

// Code is mostly tokens that write their own text: a token and the siblings after
// it that do the same and follow it in the source are written as one run of the
// source, and taken, instead of one at a time. Not while output ranges are
// recorded, which each token needs of its own. Inlined into the walk, as it was
// when the walk was made once.
[[gnu::always_inline]] inline void write_raw_run(html_driver& d, const token* t) {
    const uint64_t start = t->start;
    uint64_t end = start + t->len;
    if (!d.recording()) {
        unsigned taken = 0;
        for (const token* next = t->next; d.written_next(next) && next->start == end &&
                                          raw_writes_source(next);
             next = next->next) {
            end += next->len;
            ++taken;
        }
        if (taken) d.take_next(taken);
    }
    d_string_append_bytes(d.out, d.source + start, end - start);
}

// The raw writer, for code: each token's own text, escaped; markers as they stand.
visit raw_rule(html_driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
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
        // An escaped blank right before a hidden token (a code span's end) is dropped.
        const bool before_hidden =
            t->next && (t->next->type == SKIPPED || d.hidden(t->next));
        if (c && !(c == ' ' && before_hidden)) orv_print_char_html(out, c, nullptr, false);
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
        if (!t->child) {
            put_source(out, source, t);
            break;
        }
        put(out, t->type == SUPERSCRIPT ? "^" : "~");
        d.children_mode(kHtmlRaw);
        return visit::children;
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
        // The fence takes the token after it (its language word) with it.
        if (t->next) {
            d.record(t->next, out->length, 0);
            d.take_next(1);
        }
        break;
    case SKIPPED:
        break;
    default:
        if (t->child && t->type != BACKTICK) {
            d.children_mode(kHtmlRaw);
            return visit::children;
        }
        put_source(out, source, t);
    }
    return visit::done;
}

// The math writer: the delimiters MathJax reads; everything else as code.
visit math_rule(html_driver& d, const token* t) {
    DString* out = d.out;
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
        put(out, !t->mate() ? "$" : opens_before_mate(t) ? "\\(" : "\\)");
        break;
    case MATH_DOLLAR_DOUBLE:
        put(out, !t->mate() ? "$$" : opens_before_mate(t) ? "\\[" : "\\]");
        break;
    default:
        return raw_rule(d, t);
    }
    return visit::done;
}

// The bytes orv_print_char_html writes otherwise than as they are, and the NUL that
// ends a string: all below 64, so one bit each.
constexpr uint64_t kHtmlSpecialBytes =
    (uint64_t{1} << 0) | (uint64_t{1} << '\n') | (uint64_t{1} << '\r') | (uint64_t{1} << '"') |
    (uint64_t{1} << '&') | (uint64_t{1} << '<') | (uint64_t{1} << '>');

// The length of the run of bytes from `text` that go out as they are. The strings so
// written (addresses, titles, attributes) are short; a loop here spares a first
// conversion bringing in the C library's pages for a string search.
size_t plain_html_run(const char* text) {
    const char* p = text;
    for (;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 64 && (kHtmlSpecialBytes >> c) & 1) break;
    }
    return static_cast<size_t>(p - text);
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
        const size_t run = plain_html_run(text);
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

// Made when the program is compiled (declared extern in writer_html.h), so that no
// conversion can read it before it is made.
constexpr std::array<uint8_t, 256> kHtmlTextWriting = [] {
    std::array<uint8_t, 256> writing{};
    for (size_t type = 0; type < writing.size(); ++type) {
        const simple_rule& rule = kSimpleRules[type];
        if (rule.kind == simple_rule::kSource && rule.shift == 0)
            writing[type] = kWritesOwnBytes;
        else if (rule.kind == simple_rule::kFixed && rule.len != 0)
            writing[type] = kWritesFixedText;
    }
    return writing;
}();
static_assert(TOKEN_TYPE_COUNT <= 256);
// A paragraph's walk takes every text as written as its own bytes.
static_assert(kHtmlTextWriting[TEXT] == kWritesOwnBytes);

const std::array<uint16_t, 256>& html_joins_by_type() {
    // Made once, at compile time: the tokenizer of every conversion that joins texts
    // reads it.
    static constexpr std::array<uint16_t, 256> kJoinsByType = [] {
        std::array<uint16_t, 256> joins{};
        for (unsigned type = 0; type < joins.size(); ++type) {
            const simple_rule& rule = kSimpleRules[type];
            if (type != TEXT && ((rule.kind == simple_rule::kSource && rule.shift == 0) ||
                                 (rule.kind == simple_rule::kFixed && rule.len != 0)))
                joins[type] = kJoins;
        }
        return joins;
    }();
    return kJoinsByType;
}

bool html_text_writes_source(const token* t, const char* source) {
    if (t->child || t->mated != kNoMate || t->type >= 256) return false;
    const simple_rule& rule = kSimpleRules[t->type];
    if (rule.kind == simple_rule::kSource) return rule.shift == 0;
    // A line end is written only while a token follows it.
    return rule.kind == simple_rule::kFixed && rule.len != 0 && rule.len == t->len &&
           !(rule.not_last && !t->next) && memcmp(rule.text, source + t->start, rule.len) == 0;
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

// Inlined into the walk's loop, with the table's common tokens.
[[gnu::always_inline]] inline visit html_writer::enter(html_driver& d, const token* t,
                                                       uint8_t mode) {
    scratch->ahead.at(t);
    if (mode == kHtmlText) {
        // Most tokens are written by the table, in line.
        if (write_common_token(d.out, d.source, t, scratch->source_readable,
                               [&d](const char* from, size_t n) { d.append_in_pieces(from, n); }))
            return visit::done;
        // Once references no longer expand, a term the search marked in the text is its
        // own text (see html_write_note): a note may hold hundreds of thousands of them.
        if (!t->child && scratch->expansion_cut && scratch->expansion_left == 0 &&
            (t->type == PAIR_BRACKET_ABBREVIATION || t->type == PAIR_BRACKET_GLOSSARY) &&
            (scratch->extensions & EXT_NOTES) && !whole_bracket_pair(t, d.source)) {
            d_string_append_bytes(d.out, d.source + t->start, t->len);
            return visit::done;
        }
        return text_rule(*this, d, t);
    }
    // Code and math write a footnote as its bytes, its markers among them: they are
    // made again for it (a note's reference does so itself, see html_write_note).
    if (footnote_pair_without_markers(t) && unfold_footnote_pair(const_cast<token*>(t), d.source))
        spell_out_footnote_markers(const_cast<token*>(t));
    if (mode == kHtmlRaw) {
        // Most of code is tokens that write their own text, in line here too.
        if (raw_writes_source(t)) {
            write_raw_run(d, t);
            return visit::done;
        }
        return raw_rule(d, t);
    }
    return math_rule(d, t);
}

// Once references no longer expand, as in enter.
bool html_writer::terms_are_their_bytes(uint8_t mode) const {
    return mode == kHtmlText && scratch->expansion_cut && scratch->expansion_left == 0 &&
           (scratch->extensions & EXT_NOTES);
}

void html_writer::exit(html_driver& d, const token* t, uint8_t mode) {
    if (mode == kHtmlText) text_rule_end(*this, d, t);
}

template class writer_driver<html_writer>;

html_export::html_export(DString* out, const char* source, scratch_pad* scratch)
    : writer(scratch), driver(writer, out, source, scratch ? scratch->ranges : nullptr,
             scratch ? &scratch->engine_state->marked : nullptr) {
    writer.d = &driver;
}

void orv_export_token_tree_html(DString* out, const char* source, const token* t,
                                scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    html_export(out, source, scratch).driver.write_chain(t, kHtmlText);
}

void orv_export_token_html(DString* out, const char* source, const token* t,
                           scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    html_export(out, source, scratch).driver.write_token(t, kHtmlText);
}

void orv_export_token_tree_html_raw(DString* out, const char* source, const token* t,
                                    scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    html_export(out, source, scratch).driver.write_chain(t, kHtmlRaw);
}

void orv_export_token_html_raw(DString* out, const char* source, const token* t,
                               scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    html_export(out, source, scratch).driver.write_token(t, kHtmlRaw);
}

void orv_export_token_tree_html_math(DString* out, const char* source, const token* t,
                                     scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    html_export(out, source, scratch).driver.write_chain(t, kHtmlMath);
}

void orv_export_token_html_math(DString* out, const char* source, const token* t,
                                scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    html_export(out, source, scratch).driver.write_token(t, kHtmlMath);
}
