// SPDX-License-Identifier: MIT
// Table rows left as their line's tokens. In a tree made for one HTML export, a quiet
// table (see finish_block) keeps its rows of text and bars unsplit: its writer reads
// each cell as the bytes between two bars, where a split would have made a cell record,
// a copy of its text and a divider for every cell of a wide table, in a pass over the
// row's tokens, and the writer would have walked them all again. Anything that needs
// cells splits such a row first (parse_table_row_into_cells), after which it is a row
// like any other.
#pragma once

#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_types.h"

#include <array>
#include <cstdint>
#include <optional>

struct orv_engine;

// The marks of an unsplit row, in the field that only pairing reads: a row is never
// paired, and the tables that leave rows unsplit are those the inline stages skip.
// A row of text and bars alone is written from its text; the alignment row, which may
// hold anything, is only read for its alignments (and is written, were it ever, from
// its tokens).
inline constexpr int8_t kRowLeftUnsplit = 2;
inline constexpr int8_t kAlignmentRowLeftUnsplit = 3;
// A line of text and bars whose cells' texts and bars the tokenizer did not make (see
// restore_row_tokens), kept as the mark of the row it becomes when left unsplit.
inline constexpr int8_t kRowWithoutCellTokens = 4;

// A row of a table at the top level whose line's tokens went back to the arena once
// the row joined its table (see row_may_be_remade): they are made again, one row at a
// time, when the row is written or read.
inline constexpr int8_t kRowRemadeWhenWritten = 5;
// The same for a row of a table that a quote at the top level holds.
inline constexpr int8_t kRowRemadeInQuote = 6;
// A line of a quote at the top level that reads as such a row once its marker is gone
// (see quote_line_may_wait): its tokens went back to the arena as soon as it was known
// to be the quote's, and are made again when the quote's lines are parsed.
inline constexpr int8_t kQuoteLineWaits = 7;
// Such a line with its marker gone and typed from its bytes, still without its tokens,
// as the quote's parse takes it (see strip_waiting_quote_line).
inline constexpr int8_t kQuoteRowWaits = 8;
// An alignment row, its bar first in its line, that completes a table's first part at
// the top level of a tree for one HTML export: the tokenizer made no tokens for its
// cells between its first run of bars and its last (see pass_alignment_cells in
// lexer.re), which a row of a thousand columns took two thousand of while only its
// first few columns' alignments are ever read. Its table reads them from its bytes
// (read_table_column_alignments); anything else gets its tokens made again first.
inline constexpr int8_t kAlignmentRowWaits = 9;
// A head row of marked cells (see row_may_be_remade) of a table at the top level, the
// last before the alignment row: its tokens go back once the two complete the table's
// first part, and are made again when it is written, as a section's rows' are.
inline constexpr int8_t kRowRemadeInHead = 10;
// A row of marked cells whose cells' tokens may wait (as a head row's or a section's
// rows' do, see restore_row_tokens): the tokenizer made none for its cells between its
// first bar and its last (see pass_marked_cells in lexer.re), having found every token
// there of a type row_may_be_remade takes. Once it joins its table it lets the rest go
// as such a row; anything else gets its tokens made again first. A row of a thousand
// cells of emphasis otherwise made four thousand tokens, only to let them go.
inline constexpr int8_t kMarkedRowWaits = 11;
// A head row of a table that a quote at the top level holds, fed to the quote's parse
// without its tokens (kQuoteRowWaits) as the last before the alignment row: made again
// when written, as kRowRemadeInHead at the top level, at the quote's depth.
inline constexpr int8_t kRowRemadeInQuoteHead = 12;
// The last of the marks of a line whose tokens wait (line_tokens_wait).
inline constexpr int8_t kLastWaitingRowMark = kRowRemadeInQuoteHead;

inline bool row_left_unsplit(const token* row) {
    return row->unmatched == kRowLeftUnsplit || row->unmatched == kAlignmentRowLeftUnsplit ||
           row->unmatched == kRowWithoutCellTokens || row->unmatched == kAlignmentRowWaits;
}

inline bool alignment_row_waits(const token* row) {
    return row->unmatched == kAlignmentRowWaits;
}

// A row whose bytes from its first token to its line's end are those of text and bars
// alone (the tokenizer's cells lines, see quiet_lines).
inline bool row_of_text_and_bars(const token* row) {
    return row->unmatched == kRowLeftUnsplit || row->unmatched == kRowWithoutCellTokens;
}

inline bool row_lacks_cell_tokens(const token* row) {
    return row->unmatched == kRowWithoutCellTokens;
}

inline bool row_remade_when_written(const token* row) {
    return row->unmatched == kRowRemadeWhenWritten || row->unmatched == kRowRemadeInQuote ||
           row->unmatched == kRowRemadeInHead || row->unmatched == kRowRemadeInQuoteHead;
}

// Whether a line's tokens went back to the arena (or some were never made), to be made
// again from its bytes.
inline bool line_tokens_wait(const token* line) {
    return line->unmatched >= kRowRemadeWhenWritten && line->unmatched <= kLastWaitingRowMark;
}

inline bool marked_row_waits(const token* row) {
    return row->unmatched == kMarkedRowWaits;
}

// Whether a token of type `type` may stand in a row made again when written.
bool row_type_may_be_remade(unsigned type);

// A row that lacks its cells' tokens keeps that mark, which also tells a text row.
inline void leave_row_unsplit(token* row, int8_t mark) {
    if (!row_lacks_cell_tokens(row)) row->unmatched = mark;
}

// Rows of a table, in a tree for one HTML export that nothing searches for terms,
// whose lines join the section of a table at the top level (the parse knows this from
// the lines before: see DocumentStream), have no tokens made for their cells but the
// first bar and the last: between those two the line holds a gap of text and bars,
// which its writer reads as bytes (write_text_row). Made, a token for each cell and
// each bar of such a table took forty bytes for every byte or two of its text, and the
// making and the memory were most of its conversion. A line that turns out to be
// anything but such a row gets its tokens here, as the tokenizer would have made them:
// each gap between two of its bars a text before every run of bars and that run.
// False, with the row's chain whole but some tokens missing, when memory ran out;
// true, doing nothing, for a row that lacks none.
bool make_waiting_cell_tokens(orv_engine* e, token* row);
// Most rows lack none, and the call is only made for those that do. A row remade when
// written gets its tokens back here too (remake_row_tokens).
inline bool restore_row_tokens(orv_engine* e, token* row) {
    return !(row_lacks_cell_tokens(row) || line_tokens_wait(row)) ||
           make_waiting_cell_tokens(e, row);
}

// A table with marked cells (emphasis, code) holds five tokens a cell once its rows are
// paired: two hundred bytes for a cell of four, fifty times its text, all kept until
// the writer has read them. A row of such cells in a table at the top level of a tree
// for one HTML export, or in a quote there, whose tokens tell nothing that anything but its own
// cells read (no bracket, link, note, HTML, math or critic mark, which the parse's last steps or
// the writer's lists take up), lets its line's tokens go as soon as it joins its table,
// and the writer has them made again, one row at a time, from its bytes: lexed, split
// into cells and paired as the parse did (remake_row_tokens). Whether the line `line`
// is such a row, by its tokens: a bar first (its typing then changed none of them), and
// nothing outside kRemadeRowTypes.
bool row_may_be_remade(const token* line);
// Whether a line of a quote at the top level, its marker ('>' first in its line, then
// blanks) aside, holds tokens as such a row does: a table in the quote takes it as one.
bool quote_line_may_wait(const token* line, const char* source);
// A kQuoteLineWaits line as strip_quote_markers_from_line and line typing leave it, from
// its bytes: it starts at its first bar, which the blanks after its marker lead up to,
// and is a table's row or its alignment row. Its tokens still wait (kQuoteRowWaits).
void strip_waiting_quote_line(orv_engine* e, token* line);
// A kQuoteRowWaits alignment row that completes its table's first part, as the
// tokenizer makes such a row at the top level: none of its cells' tokens between its
// first run of bars and its last (kAlignmentRowWaits), which its table reads from its
// bytes; all of them where its bytes are other than such a row's. False, holding none,
// when memory ran out.
bool let_alignment_row_wait(orv_engine* e, token* row);
// Gives the line's tokens back to their arena and marks it `mark` (kRowRemadeWhenWritten,
// kRowRemadeInQuote or kQuoteLineWaits).
void release_row_for_remaking(token* line, int8_t mark);
// The tokens of `row` made again into `into`, a copy of the row that stands for it,
// as the parse made them for the row in its table: split into cells and through the
// inline stages. False, with `into` holding none, when memory ran out.
// `pairs`: the pairing stack.
bool remake_row_tokens(orv_engine* e, const token* row, token& into, struct stack* pairs);
// Gives the tokens of a remade row back to their arena.
void release_remade_row(token& row);

// A row remade when written, made again a piece at a time: each piece whole cells, each
// with the bar after it (the row's first piece also the bar before its first cell; its
// last, what follows its last bar), taken through the same steps as the whole row
// (remake_row_tokens). No step reaches from one cell into another: the split makes each
// cell of its own tokens and the bar after it, and the inline stages pair and give roles
// within a cell. A writer that writes each piece and lets it go before the next holds
// a piece's tokens, where a thousand-column row of emphasis held six thousand.
// A piece ends at the first bar after a cell that ends kRowPieceBytes from its start or
// later: with a piece a cell, converting a megabyte of code cells of four bytes took 56%
// more instructions, in the steps each piece takes once (a scan set up, stand-ins for its
// row, table and quote); 128 bytes hold at most a few hundred tokens.
inline constexpr size_t kRowPieceBytes = 128;

class row_pieces {
  public:
    row_pieces(orv_engine* e, const token* row, struct stack* pairs)
        : e_(e), row_(row), pairs_(pairs), at_(row->start) {}
    // The next piece's tokens in `into`, a stand-in for the row, to be let go with
    // release_remade_row; false after the last piece, or when memory ran out (failed).
    bool next(token& into);
    bool failed() const { return failed_; }

  private:
    orv_engine* e_;
    const token* row_;
    struct stack* pairs_;
    uint32_t at_; // where the next piece starts
    bool failed_ = false;
};

// What the HTML writer makes remade rows with: the engine whose parse made the tree
// (its text, extensions and pairing tables) and a pairing stack of its own.
class row_maker {
  public:
    explicit row_maker(orv_engine* e) : e_(e), pairs_(make_stack()) {}
    // The row's tokens made again into `into` (see remake_row_tokens), to be let go
    // with release_remade_row; false when memory ran out.
    bool remake(const token* row, token& into) {
        return pairs_ && remake_row_tokens(e_, row, into, pairs_.get());
    }
    // The row's pieces (see row_pieces); NULL when memory for a pairing stack ran out.
    std::optional<row_pieces> pieces(const token* row) {
        if (!pairs_) return std::nullopt;
        return row_pieces(e_, row, pairs_.get());
    }

  private:
    orv_engine* e_;
    StackPtr pairs_;
};

// Split now, the row keeps no mark.
inline void forget_row_unsplit(token* row) {
    row->unmatched = 1;
}

// The tokens a line may hold to be left unsplit as a row, before its line's end (a
// NEWLINE, or none at the text's end): those the HTML writer writes as their own bytes,
// whatever stands beside them, so that a row's cells are its bytes between its bars.
inline constexpr auto kKeptInUnsplitRow = [] {
    std::array<bool, TOKEN_TYPE_COUNT> kept{};
    for (unsigned type : {TEXT, PIPE, COLON, EQUAL, HASH, PERCENT, PLUS, SLASH})
        kept[type] = true;
    return kept;
}();

inline bool ends_table_line(unsigned short type) {
    return type == NEWLINE || type == LINEBREAK || type == NEWLINE_SPACE || type == LINEBREAK_SPACE;
}

// A cell of an unsplit row: the run of tokens [first, stop), where `stop` is its bar,
// its line's end or NULL, spanning `columns` columns: its bar's length, or one where
// no bar follows.
struct unsplit_cell {
    const token* first;
    const token* stop;
    uint32_t columns;
};

// The cell that starts at `t` or after it, as the split would make it, and `t` moved
// past its bar; false at the row's end, with `t` at what ends the row (its line's end
// or NULL). A bar that starts the row, or follows another, starts no cell.
inline bool take_unsplit_cell(const token*& t, unsplit_cell& cell) {
    while (t && t->type == PIPE)
        t = t->next;
    if (!t || ends_table_line(t->type)) return false;
    const token* stop = t->next;
    while (stop && stop->type != PIPE && !ends_table_line(stop->type))
        stop = stop->next;
    const bool bar = stop && stop->type == PIPE;
    cell = {t, stop, bar ? stop->len : 1u};
    t = bar ? stop->next : stop;
    return true;
}

// The bytes of a row of text and bars (row_of_text_and_bars) that hold its cells: from
// its first token to its line's end, or to the text's end where no line end follows.
struct text_row {
    const char* from;
    const char* end;
};

inline text_row text_of_row(const char* source, const token* row) {
    const token* first = row->child;
    if (!first) return {source, source};
    const token* last = token_chain_last(first);
    const uint32_t end = ends_table_line(last->type) ? last->start : last->start + last->len;
    return {source + first->start, source + end};
}

// A cell of such a row: its bytes, which are all its tokens' text, and its columns.
struct text_cell {
    const char* from;
    size_t len;
    size_t columns;
};

// As take_unsplit_cell, over the row's bytes: every bar of such a row is a bar token
// (a run of bars), and every other byte is a cell's.
inline bool take_text_cell(text_row& row, text_cell& cell) {
    const char* p = row.from;
    while (p < row.end && *p == '|')
        ++p;
    if (p == row.end) {
        row.from = p;
        return false;
    }
    const char* stop = p + 1;
    while (stop < row.end && *stop != '|')
        ++stop;
    const char* after = stop;
    while (after < row.end && *after == '|')
        ++after;
    cell = {p, static_cast<size_t>(stop - p), after > stop ? static_cast<size_t>(after - stop) : 1};
    row.from = after;
    return true;
}
