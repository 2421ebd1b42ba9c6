// SPDX-License-Identifier: MIT
#include "processor/table_rows.h"

#include "processor/block_hooks.h"
#include "processor/code_text.h"
#include "processor/delimiters.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/token_arena.h"
#include "processor/tokenizer.h"

namespace {

// Links `t` after `last` and makes it the last; false when memory ran out for it.
bool link_made(token*& last, token* t) {
    if (!t) return false;
    last->next = t;
    t->set_prev(last);
    last = t;
    return true;
}

// The tokens of the gap [from, to) after `before`, linked after it: each run of bytes
// without a bar a text, each run of bars a bar. Returns the last token linked.
token* fill_gap(orv_engine* e, token* before, uint32_t from, uint32_t to, bool& made) {
    const char* source = e->source->text;
    token* last = before;
    uint32_t at = from;
    while (at < to && made) {
        const bool bars = source[at] == '|';
        uint32_t end = at + 1;
        while (end < to && (source[end] == '|') == bars)
            ++end;
        made = link_made(last, token_new_in(e->tokens, bars ? PIPE : TEXT, at, end - at));
        at = end;
    }
    return last;
}

// The types a row remade when written may hold: those the inline stages pair or give
// roles to within the row alone, and those written as their bytes or as a fixed entity.
// Nothing here is read by the parse's last steps or by the writer's lists of notes, and
// nothing is looked up by what another block defines.
constexpr auto kRemadeRowTypes = [] {
    std::array<bool, TOKEN_TYPE_COUNT> kept{};
    // Its text, bars, blanks and line end.
    for (unsigned type :
         {TEXT, PIPE, NEWLINE, LINEBREAK, NON_INDENT_SPACE, INDENT_SPACE, INDENT_TAB})
        kept[type] = true;
    // What the stages pair or give roles to within the row.
    for (unsigned type : {STAR, UNDERSCORE, BACKTICK, APOSTROPHE, QUOTE_SINGLE, QUOTE_DOUBLE})
        kept[type] = true;
    // What is written as its bytes, escaped, or as a fixed entity.
    for (unsigned type : {COLON, EQUAL, HASH, PERCENT, PLUS, SLASH, DASH_N, DASH_M, ELLIPSIS,
                          ESCAPED_CHARACTER, AMPERSAND, HTML_ENTITY})
        kept[type] = true;
    return kept;
}();

// The tokens of the one line under `root`, as the row tokenizers make it, which goes
// with that line; `mark`, if given, the line's mark. NULL when `root` is.
token* root_given_up(token* root, int8_t* mark = nullptr) {
    if (!root) return nullptr;
    token* line = root->child;
    if (mark) *mark = line ? line->unmatched : int8_t{1};
    token* kids = line ? line->child : nullptr;
    if (line) {
        line->child = nullptr;
        token_free(line);
    }
    root->child = nullptr;
    token_free(root);
    if (kids) kids->set_prev(nullptr);
    return kids;
}

// The tokens of the one line `tokenize` makes with a row tokenizer, in the arena of
// `row`'s tree; `mark`, if given, the line's mark (see root_given_up).
template <typename Tokenize>
token* row_line_tokens(orv_engine* e, const token* row, Tokenize tokenize,
                       int8_t* mark = nullptr) {
    token_arena* const saved = e->tokens;
    e->tokens = token_arena::of(row);
    token* const root = tokenize();
    e->tokens = saved;
    return root_given_up(root, mark);
}

// The tokens of the line of `row` made again, as its line's children were when the
// line was typed; NULL when memory ran out. They come from the arena of the row's tree.
// `piece_end` given: the tokens of the piece of the row from `from` on (see
// orv_tokenize_row_piece), and where it ends.
token* relex_row(orv_engine* e, const token* row, uint32_t from = 0,
                 uint32_t* piece_end = nullptr) {
    const uint64_t end = uint64_t{row->start} + row->len;
    return row_line_tokens(e, row, [&] {
        return piece_end ? orv_tokenize_row_piece(e, from, end - from, kRowPieceBytes, piece_end)
                         : orv_tokenize_row(e, row->start, row->len);
    });
}

// Whether the tokens from `first` on are those of such a row: a bar first, and nothing
// outside kRemadeRowTypes.
bool row_tokens_may_be_remade(const token* first) {
    if (!first || first->type != PIPE) return false;
    for (const token* t = first; t; t = t->next) {
        if (t->type >= kRemadeRowTypes.size() || !kRemadeRowTypes[t->type] || t->child || t->mated)
            return false;
        // A longer one is a run of blanks joined into one token, which becomes a
        // BLANK_RUN before the tree is written (see add_blanks in lexer.re).
        if (t->type == NON_INDENT_SPACE && t->len > 3) return false;
    }
    return true;
}

} // namespace

bool row_type_may_be_remade(unsigned type) {
    return type < kRemadeRowTypes.size() && kRemadeRowTypes[type];
}

bool row_may_be_remade(const token* line) {
    return line->in_arena == kTokenInArena && !line->mated && row_tokens_may_be_remade(line->child);
}

bool quote_line_may_wait(const token* line, const char* source) {
    const token* marker = line->child;
    if (line->in_arena != kTokenInArena || line->mated || line->type != LINE_BLOCKQUOTE ||
        !marker || marker->type != MARKER_BLOCKQUOTE || marker->start != line->start ||
        marker->len != 1 || marker->mated)
        return false;
    // The blanks that strip_quote_markers_from_line takes off with the marker, which hold
    // no bar: the line's first bar is its row's.
    const token* t = marker->next;
    while (t && !t->mated && !t->child &&
           (t->type == NON_INDENT_SPACE ||
            (t->type == TEXT && t->len == 1 && source[t->start] == ' ')))
        t = t->next;
    return row_tokens_may_be_remade(t);
}

void strip_waiting_quote_line(orv_engine* e, token* line) {
    const char* source = e->source->text;
    const uint64_t end = uint64_t{line->start} + line->len;
    uint32_t bar = line->start + 1; // past the marker
    while (bar < end && source[bar] != '|')
        ++bar;
    line->start = bar;
    line->len = token_offset(end - bar);
    line->type = scan_table_separator(source + bar) ? LINE_TABLE_SEPARATOR : LINE_TABLE;
    line->unmatched = kQuoteRowWaits;
}

void release_row_for_remaking(token* line, int8_t mark) {
    for (token* t = line->child; t;) {
        token* next = t->next;
        token_free_leaf(t);
        t = next;
    }
    line->child = nullptr;
    line->unmatched = mark;
}

namespace {

// A stand-in for `row`, on the caller's stack and never freed, holding `kids`.
void stand_in_for_row(const token* row, token& into, token* kids) {
    into = *row;
    into.type = TABLE_ROW;
    into.unmatched = 1;
    into.in_arena = kTokenOnHeap;
    into.mated = kNoMate;
    into.next = nullptr;
    into.follows = 0;
    into.link = &into;
    into.child = kids;
}

// The tokens of `into`, a stand-in for `row` holding its line's tokens or a piece of
// them, taken through what the parse did with them.
void finish_remade_tokens(orv_engine* e, const token* row, token& into, stack* pairs);

} // namespace

bool remake_row_tokens(orv_engine* e, const token* row, token& into, stack* pairs) {
    stand_in_for_row(row, into, relex_row(e, row));
    if (!into.child) return false;
    finish_remade_tokens(e, row, into, pairs);
    return true;
}

bool row_pieces::next(token& into) {
    const uint64_t end = uint64_t{row_->start} + row_->len;
    if (at_ >= end) return false;
    uint32_t piece_end = at_;
    stand_in_for_row(row_, into, relex_row(e_, row_, at_, &piece_end));
    if (!into.child) {
        failed_ = true;
        return false;
    }
    at_ = piece_end > at_ ? piece_end : static_cast<uint32_t>(end);
    finish_remade_tokens(e_, row_, into, pairs_);
    return true;
}

namespace {

void finish_remade_tokens(orv_engine* e, const token* row, token& into, stack* pairs) {
    // As the parse made the row: split into cells for the HTML writer alone, then the
    // inline stages and the joining of code spans, at the depths where the stages over
    // its table meet it, at the top level or in a quote there.
    parse_table_row_into_cells(&into, true);
    const bool in_quote =
        row->unmatched == kRowRemadeInQuote || row->unmatched == kRowRemadeInQuoteHead;
    const bool in_head =
        row->unmatched == kRowRemadeInHead || row->unmatched == kRowRemadeInQuoteHead;
    orv_parse_table_row_inlines(e, &into, pairs, in_quote, in_head);
    token section{};
    section.type = BLOCK_TABLE_SECTION;
    section.child = &into;
    section.link = &section;
    token table{};
    table.type = BLOCK_TABLE;
    table.child = &section;
    table.link = &table;
    token quote{};
    quote.type = BLOCK_BLOCKQUOTE;
    quote.child = &table;
    quote.link = &quote;
    join_code_spans_for_html(in_quote ? &quote : &table, e->source->text);
}

} // namespace

void release_remade_row(token& row) {
    for (token* t = row.child; t;) {
        token* next = t->next;
        token_free(t);
        t = next;
    }
    row.child = nullptr;
}

bool make_waiting_cell_tokens(orv_engine* e, token* row) {
    if (line_tokens_wait(row)) {
        // Read before it was written: its line's tokens as they were made, and a quote's
        // line typed again, which gives its marker its type back. An alignment row
        // holds those the tokenizer made, which are made again with the others.
        const bool quote_line = row->type == LINE_BLOCKQUOTE;
        if (marked_row_waits(row) || row->unmatched == kQuoteRowWaits)
            forget_waiting_head_row(e, row);
        if (alignment_row_waits(row) || marked_row_waits(row)) release_row_for_remaking(row, 1);
        row->unmatched = 1;
        row->child = relex_row(e, row);
        if (quote_line && row->child) orv_assign_line_type(e, row);
        return row->child != nullptr;
    }
    if (!row_lacks_cell_tokens(row)) return true;
    row->unmatched = 1;
    forget_waiting_head_row(e, row);
    bool made = true;
    // A gap lies between two bars; line typing may have dropped tokens elsewhere (the
    // blank after a list marker), and what lay there is not the gap's.
    for (token* t = row->child; t && t->next && made; t = t->next) {
        const uint32_t from = t->start + t->len;
        token* after = t->next;
        if (t->type != PIPE || after->type != PIPE || from >= after->start) continue;
        token* last = fill_gap(e, t, from, after->start, made);
        last->next = after;
        after->set_prev(last);
        t = last;
    }
    return made;
}

bool let_alignment_row_wait(orv_engine* e, token* row) {
    int8_t mark = 1;
    token* const kids = row_line_tokens(
        e, row, [&] { return orv_tokenize_alignment_row(e, row->start, row->len); }, &mark);
    row->child = kids;
    row->unmatched = mark == kAlignmentRowWaits ? kAlignmentRowWaits : int8_t{1};
    return kids != nullptr;
}
