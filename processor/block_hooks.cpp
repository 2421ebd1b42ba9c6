// SPDX-License-Identifier: MIT
#include "processor/block_hooks.h"

#include "processor/char.h"
#include "processor/code_text.h"
#include "processor/d_string.h"
#include "processor/delimiters.h"
#include "processor/engine_state.h"
#include "processor/links.h"
#include "processor/list_items.h"
#include "processor/meta.h"
#include "processor/notes.h"
#include "processor/pairs_in_text.h"
#include "processor/paragraph_lines.h"
#include "processor/scanners.h"
#include "processor/table_rows.h"
#include "processor/token_arena.h"
#include "processor/tokenizer.h"
#include "processor/writer.h"
#include "processor/writer_html.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

// The generated block parser (compiled as C++).
size_t ParseRecordSize();
void ParseInit(void* parser);
void ParseFinalize(void* parser);
void Parse(void* parser, int symbol, token* line, orv_engine* engine);

namespace {

// Whether the tree is made for one export, which reads it once (see lighten_for_one_export).
bool for_one_export(const orv_engine* e) {
    return e->state && e->state->tree_for_one_export;
}

// A parser ready for its first line, or NULL when out of memory.
void* new_parser(orv_engine* e) {
    void* parser = e->state->parser_records->take(ParseRecordSize());
    if (parser) ParseInit(parser);
    return parser;
}

void free_parser(orv_engine* e, void* parser) {
    if (!parser) return;
    ParseFinalize(parser);
    e->state->parser_records->give(parser);
}

const char* source_of(const orv_engine* e) {
    return e->source->text;
}

bool is_indent(const token* t) {
    return t->type == INDENT_TAB || t->type == INDENT_SPACE || t->type == NON_INDENT_SPACE;
}

bool is_line_end(const token* t) {
    return t->type == NEWLINE || t->type == LINEBREAK || t->type == NEWLINE_SPACE ||
           t->type == LINEBREAK_SPACE;
}

// Unlinks `t` from whatever chain it is in and leaves it a chain of its own.
token* detach(token* t) {
    t->next = nullptr;
    t->set_prev(nullptr);
    t->set_tail(t);
    return t;
}

// Removes the line's first child; the line keeps its end.
void drop_first_child(token* line) {
    prune_first_child_from_line(line);
}

// Appends the line's children to `block` and frees the empty line token.
void move_children_and_free(token* block, token* line) {
    token* kids = line->child;
    line->child = nullptr;
    if (kids) {
        kids->set_prev(nullptr);
        token_append_child(block, kids);
    }
    token_free(line);
}

bool is_line(const token* t) {
    return t->type >= LINE_HR && t->type <= LINE_RESERVED;
}

bool is_text_line(unsigned short type) {
    switch (type) {
    case LINE_CONTINUATION:
    case LINE_PLAIN:
    case LINE_INDENTED_TAB:
    case LINE_INDENTED_SPACE:
    case LINE_ATX_1:
    case LINE_ATX_2:
    case LINE_ATX_3:
    case LINE_ATX_4:
    case LINE_ATX_5:
    case LINE_ATX_6:
    case LINE_BLOCKQUOTE:
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case LINE_DEF_ABBREVIATION:
    case LINE_DEF_CITATION:
    case LINE_DEF_FOOTNOTE:
    case LINE_DEF_GLOSSARY:
    case LINE_DEF_LINK:
    case LINE_META:
    case LINE_COMMENT_STOP:
    case LINE_EMPTY:
    case LINE_COMMENT_START:
    case LINE_TABLE:
    case LINE_TABLE_SEPARATOR:
    case LINE_DEFINITION:
        return true;
    default:
        return false;
    }
}

// Leading indentation of a text line: code and HTML keep theirs, fenced code
// keeps even the first level, everything else loses all of it.
void strip_line_indentation(token* line, unsigned short block_type) {
    if (block_type == BLOCK_CODE_FENCED || block_type == BLOCK_HTML) return;
    if (line->child && (line->child->type == INDENT_TAB || line->child->type == INDENT_SPACE) &&
        !shorten_indentation_run(line->child))
        token_remove_first_child(line);
    if (block_type == BLOCK_CODE_INDENTED) return;
    while (line->child && is_indent(line->child))
        token_remove_first_child(line);
}

void flatten_definition_line(token* line, const char* source) {
    if (!line->child) return;
    line->child->type = MARKER_DEFLIST_COLON;
    strip_leading_whitespace(line->child->next, source);
}

// How a table part's lines become rows.
enum class table_rows : uint8_t {
    split,          // cells and dividers, as every reader of a tree takes them
    split_for_html, // a cell before one bar keeps no divider (parse_table_row_into_cells)
    // Rows of text and bars alone, and the alignment row that ends the table's first
    // part, stay unsplit (table_rows.h); the others are split for HTML.
    unsplit,
};

table_rows table_rows_for(const orv_engine* e) {
    return e->state && e->state->tree_for_one_export && e->state->one_export_is_html
               ? table_rows::split_for_html
               : table_rows::split;
}

// The general flattening rule: text lines give up their inline tokens to the
// block, structural lines and nested blocks move in unchanged. `alignment_part`: the
// block is a table's first part, whose last row holds the column alignments.
void flatten_line_chain(orv_engine* e, token* block, token* line, table_rows rows,
                        bool alignment_part) {
    const char* source = source_of(e);
    while (line) {
        token* next = line->next;
        detach(line);

        // Only lines lose a leading blank here: a nested block (indented code
        // inside a quote, say) keeps its content as it is.
        if (block->type != BLOCK_CODE_FENCED && is_line(line) && line->child &&
            line->child->type == NON_INDENT_SPACE)
            drop_first_child(line);

        switch (line->type) {
        case LINE_SETEXT_1:
        case LINE_SETEXT_2: {
            token* kids = line->child;
            line->child = nullptr;
            const unsigned short marker =
                line->type == LINE_SETEXT_1 ? MARKER_SETEXT_1 : MARKER_SETEXT_2;
            token_free(line);
            if (kids) token_append_child(block, token_new_parent(kids, marker));
            break;
        }
        case LINE_TABLE:
        case LINE_TABLE_SEPARATOR:
            if ((block->type == BLOCK_TABLE_SECTION || block->type == BLOCK_TABLE_HEADER) &&
                row_remade_when_written(line)) {
                // Its tokens are made again as the HTML writer reads it (table_rows.h).
                line->type = TABLE_ROW;
                token_append_child(block, line);
            } else if (block->type == BLOCK_TABLE_SECTION || block->type == BLOCK_TABLE_HEADER) {
                if (block->type == BLOCK_TABLE_SECTION || line->type == LINE_TABLE)
                    line->type = TABLE_ROW;
                // The tokenizer noted the lines of text and bars alone. The alignment
                // row is only read for its alignments, whatever it holds.
                // A row whose cells' tokens wait keeps them waiting only unsplit, but
                // an alignment row, read from its bytes also in a table split for HTML
                // (whose stages find nothing to pair or give roles to in it).
                if ((rows == table_rows::unsplit ||
                     (rows == table_rows::split_for_html && alignment_row_waits(line))) &&
                    alignment_part && !next) {
                    if (!alignment_row_waits(line)) {
                        restore_row_tokens(e, line);
                        leave_row_unsplit(line, kAlignmentRowLeftUnsplit);
                    }
                } else if (rows == table_rows::unsplit && line->type == TABLE_ROW &&
                           e->state->quiet.cells(line->start, line->len)) {
                    leave_row_unsplit(line, kRowLeftUnsplit);
                } else {
                    restore_row_tokens(e, line);
                    parse_table_row_into_cells(line, rows != table_rows::split);
                }
                token_append_child(block, line);
            } else {
                restore_row_tokens(e, line);
                strip_line_indentation(line, block->type);
                move_children_and_free(block, line);
            }
            break;
        case BLOCK_DEFINITION: {
            if (line->child && line->child->type == LINE_DEFINITION) line->child->type = LINE_PLAIN;
            strip_line_tokens_from_block(e, line);
            if (line->child && line->child->type == MARKER_DEFLIST_COLON) line->child->type = COLON;
            move_children_and_free(block, line);
            break;
        }
        default:
            if (line->type == LINE_DEFINITION && block->type == BLOCK_DEFINITION)
                flatten_definition_line(line, source);
            if (is_text_line(line->type)) {
                strip_line_indentation(line, block->type);
                move_children_and_free(block, line);
            } else {
                token_append_child(block, line);
            }
            break;
        }
        line = next;
    }
}

void flatten_lines(orv_engine* e, token* block, table_rows rows, bool alignment_part = false) {
    token* line = block->child;
    block->child = nullptr;
    flatten_line_chain(e, block, line, rows, alignment_part);
}

// A table's parts flattened (blank lines between them are passed over), their lines
// made rows as `rows` says.
void strip_table_lines(orv_engine* e, token* table, table_rows rows) {
    for (token* c = table->child; c; c = c->next) {
        if (c->type == LINE_EMPTY)
            c->type = SKIPPED;
        else if ((c->type == BLOCK_TABLE_HEADER || c->type == BLOCK_TABLE_SECTION) && c->child)
            flatten_lines(e, c, rows, c == table->child);
    }
}

// Text of a line without its line end.
std::string_view line_text(const char* source, const token* line) {
    size_t len = line->len;
    while (len && (source[line->start + len - 1] == '\n' || source[line->start + len - 1] == '\r'))
        --len;
    return {source + line->start, len};
}

int feed_symbol(const token* line) {
    // Line typing never gives a line a grammar-only class (continuation, fallback,
    // fence, reserved) or a non-line code; should one arrive, it is read as a plain
    // line rather than dropped as unexpected.
    switch (line->type) {
    case LINE_CONTINUATION:
    case LINE_FALLBACK:
    case LINE_FENCE:
    case LINE_RESERVED:
        return LINE_PLAIN;
    default:
        if (line->type >= LINE_HR && line->type < LINE_RESERVED) return line->type;
        return LINE_PLAIN;
    }
}

} // namespace

namespace {

// Consecutive lines of a block that go to its parser as one line: the grammar
// takes any run of plain lines whole, the first line deciding where the run goes
// and the others following it as its continuation, so feeding them one by one
// would only repeat that.
struct LineRun {
    uint32_t start; // the first line's start, which orders the runs
    token* first;
    token* last;
};

} // namespace

// The runs of plain lines a quote's content was parsed with. Plain lines of a quote
// are lazy continuations that lost their markers, if they had any, one level up:
// each level below would strip nothing from them and type them plain again, and
// with quotes nested deep, visiting them at every level would cost time that grows
// with the depth times the lines. So the quotes found in that parse pass over
// these runs whole, and keep them as parts of runs of their own.
struct QuoteRuns {
    const orv_engine* e;
    unsigned short depth;      // recurse_depth of the parse that was fed the runs
    std::vector<LineRun> runs; // in text order
    size_t cursor;             // first run past every line looked up so far
    // For a quote at the top level of a tree whose rows may be remade (table_rows.h):
    // whether a table's first part was found since the last line fed that is no table
    // line, as DocumentStream::table_open at the top level.
    bool rows_may_go = false;
    bool table_open = false;
    // As DocumentStream's, for the quote's lines: a head row fed without its tokens
    // (kQuoteRowWaits), which keeps them waiting only if the next line, an alignment
    // row, completes a table's first part with it; the table line fed last, and whether
    // the grammar took it as the last of a run of table rows.
    token* head_waits = nullptr;
    token* previous = nullptr;
    bool previous_in_rows = false;
    // Whether the line fed next is the quote's first or follows a blank one: a head row
    // there starts a table's rows, where after a line of text it might go on its block.
    bool after_blank = true;
};

namespace {

// The run of the enclosing quote that begins with `line`, if any. The quotes of a
// parse and their lines come in text order, so the lookups only move forward.
const LineRun* run_beginning_with(QuoteRuns& q, const token* line) {
    while (q.cursor < q.runs.size() && q.runs[q.cursor].start < line->start)
        ++q.cursor;
    if (q.cursor < q.runs.size() && q.runs[q.cursor].first == line) return &q.runs[q.cursor];
    return nullptr;
}

// Lines on their way to a block parser. Consecutive plain lines (and runs a quote
// passes whole) are held and fed as one line (see LineRun), until the first line
// that is not plain, or the end.
//
// A feeder is a parse with a parser of its own, from making to close(): the engine's
// root field is the parser's output slot meanwhile, and the caller's tree is put
// back at the close.
struct LineFeeder {
    orv_engine* e;
    void* parser;               // NULL when out of memory: nothing is parsed
    QuoteRuns* noted = nullptr; // where a quote notes its runs for the quotes inside it
    token* saved_root = nullptr;
    token* run = nullptr; // the held lines, chained, or NULL
    token* run_last = nullptr;
    // Where the lines of text of a run are held as one record (hold_text_line): the
    // text, in a tree whose paragraphs' texts join; NULL elsewhere.
    const char* texts_held_in = nullptr;
    // Whether the run's lines so far give the inline stages nothing to do: only then are
    // its lines of text held so, as a paragraph of them gets them back as one text.
    bool run_inert = false;
    // Records of lines held so and not given back yet: where there are none, nothing
    // that takes lines looks for them.
    size_t held_records = 0;
    // Whether any line was fed: the first goes to the parser in its first state.
    bool fed_any = false;

    explicit LineFeeder(orv_engine* engine, QuoteRuns* runs = nullptr)
        : e(engine), parser(new_parser(engine)), noted(runs) {
        if (!parser) return;
        ++e->recurse_depth;
        saved_root = e->root;
        e->root = nullptr;
    }
    LineFeeder(const LineFeeder&) = delete;
    LineFeeder& operator=(const LineFeeder&) = delete;
    ~LineFeeder() { close(nullptr); }

    // Feeds what is held and the end of the lines, and hangs what was parsed under
    // `container`; without one, the parse is dropped.
    void close(token* container) {
        if (!parser) return;
        if (container) {
            flush();
            const ListItemWait* wait = list_item_wait_at_end(e, true);
            Parse(parser, 0, nullptr, e);
            if (wait) list_item_wait_at_end(e, false);
            if (e->root) token_append_child(container, e->root);
        }
        e->root = saved_root;
        free_parser(e, parser);
        parser = nullptr;
        --e->recurse_depth;
    }

    void feed(token* first, token* last) {
        first->set_prev(nullptr);
        last->next = nullptr;
        first->set_tail(last);
        fed_any = true;
        Parse(parser, feed_symbol(first), first, e);
    }

    // False when nothing was held.
    bool flush() {
        if (!run) return false;
        token* first = run;
        run = nullptr;
        feed(first, run_last);
        return true;
    }

    // Whether the inline stages would find nothing to do in the line: mostly the line
    // just added, whose bits are the last noted.
    bool inert(const token* line) const {
        const line_bits& lines = e->state->quiet.lines;
        uint16_t bits = 0;
        return (lines.last_line_bits(uint64_t{line->start} + line->len, &bits) ||
                lines.bits_over(line->start, line->len, &bits)) &&
               quiet_lines::inert(bits);
    }

    // Lines first to last (linked), plain or a run passed whole.
    void hold(token* first, token* last) {
        if (texts_held_in && first == last) {
            if (!run) {
                run_inert = inert(first);
            } else if (run_inert) {
                token* kept = hold_text_line(run_last, first, texts_held_in);
                if (!kept) return; // run_last holds it now
                if (holds_text_lines(kept))
                    ++held_records;
                else
                    run_inert = inert(kept);
                first = last = kept;
            }
        }
        if (run) {
            run_last->next = first;
            first->set_prev(run_last);
            if (noted) noted->runs.back().last = last;
        } else {
            run = first;
            if (noted) noted->runs.push_back({first->start, first, last});
        }
        run_last = last;
    }

    // One line: held when plain, fed (after what is held) otherwise. In its caller, at
    // every line of a note.
    [[gnu::always_inline]] void take(token* first, token* last) {
        if (first->type == LINE_PLAIN) {
            hold(first, last);
        } else {
            flush();
            feed(first, last);
        }
    }
};

// Parses the container's lines one by one.
void parse_lines(orv_engine* e, token* container) {
    if (!e || !container || !container->child || e->recurse_depth >= kMaxParseDepth) return;
    LineFeeder feeder(e);
    if (!feeder.parser) return;
    token* line = container->child;
    container->child = nullptr;
    while (line) {
        token* next = line->next;
        feeder.feed(line, line);
        line = next;
    }
    feeder.close(container);
}

} // namespace

void orv_parse_token_chain(orv_engine* e, token* container) {
    parse_lines(e, container);
}

// A whole-text parse under way: the block parser its lines go to, and the lines
// held back while a metadata block may still start. Line typing reads whether one
// may, and it only becomes final at the first line that ends that possibility, so
// the lines before it reach the parser only then: every action sees the same
// answer as after a complete tokenization.
struct DocumentStream {
    orv_engine* e;
    LineFeeder feeder;
    stack* scratch;
    std::vector<token*> held;
    DocumentStream* outer;
    // Whether a paragraph's texts and the markers written as their source join (see
    // join_paragraph_line_ends_for_html): in a tree for one HTML export of a text that
    // nothing will search for terms.
    bool texts_join = false;
    // Whether the cells of a table's rows may wait (restore_row_tokens): in such a tree,
    // where only the HTML writer reads a quiet table's rows. There, too, a row of marked
    // cells may let its tokens go once it joins its table (row_may_be_remade).
    bool cells_may_wait = false;
    // Whether a table's first part was found at the top level since the last line fed
    // that is no table line: the table's section takes every table line fed after it.
    bool table_open = false;
    // A head row whose cells' tokens wait (orv_engine_state::head_cells_may_wait), fed
    // last: they stay waiting only if the next line, an alignment row, completes a
    // table's first part with it, and are given back before any other line is fed.
    // Whatever gives them back before (a block that took the row and ends as the
    // alignment row is read, which may then free it) forgets it here.
    token* head_waits = nullptr;
    // The table line fed last, and whether the grammar took it as the last of a run of
    // table rows (note_table_row) while it read the line after it.
    token* previous = nullptr;
    bool previous_in_rows = false;
    // Counts the actions that show the line being fed to be taken as the start of a
    // block or as a quote's next line: the end of a block before it (finish_block) and
    // a quote's line before it taken as such (let_quote_line_wait).
    uint32_t block_starts = 0;
};

namespace {

// A head row that waited gets its tokens back.
void give_head_row_back(DocumentStream& d) {
    if (!d.head_waits) return;
    restore_row_tokens(d.e, d.head_waits);
    d.head_waits = nullptr;
}

// A quote's line whose cells' tokens wait as a row's (pass_quote_row in lexer.re), fed
// so. A line that the parser takes where a block starts, or right after a quote's line,
// is a quote's line, which the grammar will take as let_quote_line_wait does: its
// tokens go now, where they would have gone as the next line was fed. That is so of a
// line fed first, and of one whose feeding ended a block or took the line before it as
// a quote's. A quote's line fed elsewhere (in a fence, an HTML block or a comment, say)
// gets its tokens at once, before any action read them.
void feed_waiting_quote_line(DocumentStream& d, token* line) {
    d.feeder.flush();
    const bool first = !d.feeder.fed_any;
    const uint32_t starts = d.block_starts;
    d.feeder.feed(line, line);
    if (first || d.block_starts != starts)
        release_row_for_remaking(line, kQuoteLineWaits);
    else
        restore_row_tokens(d.e, line);
}

void take_line(void* context, token* line) {
    auto& d = *static_cast<DocumentStream*>(context);
    // The guess that a head row's cells may wait holds only for the alignment row after it.
    if (line->type != LINE_TABLE_SEPARATOR) give_head_row_back(d);
    const bool cells_waited = d.e->state->row_cells_may_wait;
    if (d.e->allow_meta) {
        // What the lines held are is not known yet: none keeps a guess.
        if (row_lacks_cell_tokens(line) || alignment_row_waits(line) || marked_row_waits(line))
            restore_row_tokens(d.e, line);
        d.held.push_back(line);
        return;
    }
    bool others_first = !d.held.empty();
    for (token* h : d.held)
        d.feeder.take(h, h);
    d.held.clear();
    const unsigned short type = line->type;
    if (type != LINE_TABLE && type != LINE_TABLE_SEPARATOR) {
        d.previous = nullptr;
        if (type == LINE_BLOCKQUOTE && (marked_row_waits(line) || alignment_row_waits(line)))
            feed_waiting_quote_line(d, line);
        else
            d.feeder.take(line, line);
        // The table open, if any, ends here: a blank line is its last line.
        d.table_open = false;
        d.e->state->row_cells_may_wait = false;
        return;
    }
    // The plain lines held go first (take would feed them too), and end the table
    // open, if any, or the table whose first part they complete.
    others_first |= d.feeder.flush();
    if (others_first) d.table_open = false;
    const bool waited = row_lacks_cell_tokens(line);
    const bool marked_waited = marked_row_waits(line);
    // A row of text and bars alone (which its table may write from its bytes) is
    // mostly followed by another, and so is a row of marked cells that lets its tokens
    // go (below); after a row of padded cells, which gets all its tokens back, the next
    // one's tokens are made at once.
    const bool of_cells = d.cells_may_wait && type == LINE_TABLE &&
                          d.e->state->quiet.cells(line->start, line->len);
    const bool was_open = d.table_open;
    d.previous_in_rows = false;
    d.feeder.feed(line, line);
    // An alignment row that the grammar read right after taking the line before as the
    // last of a run of table rows completes a table's first part with them, whatever
    // line comes next (only the table's end reads its rows' tokens): the head row
    // waiting before it, and its own cells, stay waiting.
    const bool completes_head = type == LINE_TABLE_SEPARATOR && d.previous_in_rows && !was_open;
    if (completes_head)
        d.head_waits = nullptr;
    else
        give_head_row_back(d);
    if (alignment_row_waits(line) && !completes_head) restore_row_tokens(d.e, line);
    // The head row before it, when of marked cells, lets its tokens go as a section's
    // rows do: its table's writer makes them again. One of text and bars stays.
    if (completes_head && d.cells_may_wait && d.previous->type == LINE_TABLE &&
        !row_lacks_cell_tokens(d.previous) &&
        !d.e->state->quiet.cells(d.previous->start, d.previous->len) &&
        row_may_be_remade(d.previous)) {
        release_row_for_remaking(d.previous, kRowRemadeInHead);
        d.e->state->tree_holds_remade_rows = true;
    }
    d.previous = line;
    // A table line joins a table's section when it follows a table line and the table
    // is open, or when the line before it, an alignment row, completed the table's
    // first part just now: after that row the waits are a guess, which a line that
    // went elsewhere undoes at once (no action has read its tokens yet). A head row's
    // wait lasts until the next line is fed (head_waits).
    if ((waited || marked_waited) && !d.table_open) {
        if (type == LINE_TABLE && !cells_waited)
            d.head_waits = line;
        else
            restore_row_tokens(d.e, line);
    }
    // A row of marked cells that joined its table's section now: the writer makes its
    // tokens again, so that a wide table holds one row's at a time, not all of them. A
    // row of text and bars stays as it is: in a quiet table it is written unsplit.
    const bool remade = d.cells_may_wait && d.table_open && type == LINE_TABLE && !waited &&
                        !of_cells && row_may_be_remade(line);
    if (remade) {
        release_row_for_remaking(line, kRowRemadeWhenWritten);
        d.e->state->tree_holds_remade_rows = true;
    }
    // After such a row, too, the next one is most likely another.
    d.e->state->row_cells_may_wait =
        d.cells_may_wait &&
        (type == LINE_TABLE_SEPARATOR || (d.table_open && (of_cells || remade)));
}

// The stages one after the other over the whole tree: when no parser can be had.
token* parse_in_sweeps(orv_engine* e, size_t start, size_t len, stack* scratch) {
    token* root = orv_tokenize_string(e, start, len, false);
    orv_parse_token_chain(e, root);
    if (root) orv_parse_inlines(e, root, scratch);
    return root;
}

} // namespace

token* orv_parse_document(orv_engine* e, size_t start, size_t len, stack* scratch) {
    if (!e || !e->source) return nullptr;
    if (e->recurse_depth != 0) return parse_in_sweeps(e, start, len, scratch);
    DocumentStream d{e, LineFeeder(e), scratch, {}, e->state->document_stream};
    if (!d.feeder.parser) return parse_in_sweeps(e, start, len, scratch);
    const bool for_html = e->state->tree_for_one_export && e->state->one_export_is_html;
    const bool compatibility = (e->extensions & EXT_COMPATIBILITY) != 0;
    const bool searched = for_html && !compatibility &&
                          text_may_define_search_terms(e->source->text, e->source->length);
    d.texts_join = for_html && !searched;
    if (d.texts_join) d.feeder.texts_held_in = e->source->text;
    d.cells_may_wait = for_html && !compatibility && !searched;
    e->state->document_stream = &d;
    e->state->quiet.pairing_types = orv_pairing_types(e);
    e->state->quiet.role_types = orv_role_types();
    e->state->quiet.table_bits = orv_inline_stage_table_bits(e);
    e->state->quiet.joins_by_type = d.texts_join ? &html_joins_by_type() : nullptr;
    e->state->row_cells_may_wait = false;
    e->state->head_cells_may_wait = d.cells_may_wait;
    e->state->words_keep_marks = d.texts_join;
    e->state->pairs_stay_in_texts = d.texts_join || searched;
    token* root = orv_tokenize_lines(e, start, len, take_line, &d);
    give_head_row_back(d);
    e->state->head_cells_may_wait = false;
    e->state->words_keep_marks = false;
    e->state->pairs_stay_in_texts = false;
    if (root)
        for (token* h : d.held)
            d.feeder.take(h, h);
    d.feeder.close(root);
    e->state->row_cells_may_wait = false;
    e->state->document_stream = d.outer;
    return root;
}

namespace {

// A table the inline stages would leave as it is (one of plain words or numbers, the
// common table): no token of a pairing table anywhere in it, and in its sections,
// where roles are assigned, no token role assignment decides about either. (Its
// first part, the header rows and the alignment row of dashes and colons, gets no
// roles.) Such a table, standing alone, is not walked again for them.
bool is_quiet_table(const quiet_lines& quiet, const token* table) {
    if (table->type != BLOCK_TABLE || table->next ||
        !quiet.unpaired(table->start, table->len))
        return false;
    for (const token* part = table->child; part; part = part->next)
        if (part->type == BLOCK_TABLE_SECTION && !quiet.plain(part->start, part->len))
            return false;
    return true;
}

// What the tokenizer noted of the lines of a paragraph standing alone (see quiet_lines):
// whether the inline stages would find nothing to do in it; whether, besides, nothing in
// it joins; and whether its pairing passes are known without a walk for the roles, and
// which they are. In a note of a reference used a hundred thousand times on one line, or
// of footnotes nested a hundred thousand deep, each walk goes over megabytes of tokens
// long out of cache.
struct paragraph_notes {
    bool inert = false;
    bool unjoined = false;
    bool roleless = false;
    uint8_t tables_met = 0;
};

paragraph_notes notes_of_paragraph(const quiet_lines& quiet, const token* block) {
    paragraph_notes notes;
    uint16_t bits = 0;
    if (block->type != BLOCK_PARA || block->next ||
        !quiet.lines.bits_over(block->start, block->len, &bits))
        return notes;
    notes.inert = quiet_lines::inert(bits);
    notes.unjoined = quiet_lines::unjoined(bits);
    notes.roleless = quiet.roleless(bits);
    notes.tables_met = quiet_lines::tables_met(bits);
    return notes;
}

// Gives the pairs left in the texts of `block` back to its tree, unless it is a
// paragraph at the top level (`top`) that the inline stages pass over.
[[gnu::noinline]] void give_back_pairs_unless_kept(orv_engine* e, token* block, bool top,
                                                   bool quiet) {
    marked_terms& marked = e->state->marked;
    if (top) {
        const std::span<marked_term> pairs = marked.pairs_of_top_block(block->start, block->len);
        if (!pairs.empty() && (quiet || !notes_of_paragraph(e->state->quiet, block).inert))
            give_back_pairs(e, block, pairs);
    } else if (block && marked.may_hold_pairs(block->start, block->len)) {
        give_back_pairs(e, block, marked.pairs_over(block->start, block->len));
    }
}

// Whether the parser that calls an action is the whole-text parse's own, at the top
// level, rather than the parse of a block's content.
DocumentStream* stream_at_top(orv_engine* e) {
    DocumentStream* d = e->state ? e->state->document_stream : nullptr;
    return d && d->e == e && e->recurse_depth == 1 ? d : nullptr;
}

} // namespace

void note_table_head(orv_engine* e) {
    if (DocumentStream* d = stream_at_top(e)) d->table_open = true;
    if (QuoteRuns* q = e->state ? e->state->quote_runs : nullptr;
        q && q->rows_may_go && q->e == e && q->depth == e->recurse_depth)
        q->table_open = true;
}

void note_table_row(orv_engine* e, const token* line) {
    if (DocumentStream* d = stream_at_top(e); d && d->previous == line) d->previous_in_rows = true;
    if (QuoteRuns* q = e->state ? e->state->quote_runs : nullptr;
        q && q->rows_may_go && q->e == e && q->depth == e->recurse_depth && q->previous == line)
        q->previous_in_rows = true;
}

void forget_waiting_head_row(orv_engine* e, const token* row) {
    DocumentStream* d = e->state ? e->state->document_stream : nullptr;
    if (d && d->head_waits == row) d->head_waits = nullptr;
    if (QuoteRuns* q = e->state ? e->state->quote_runs : nullptr; q && q->head_waits == row)
        q->head_waits = nullptr;
}

void let_quote_line_wait(orv_engine* e, token* line) {
    DocumentStream* d = stream_at_top(e);
    if (!d) return;
    ++d->block_starts;
    if (d->cells_may_wait && line && quote_line_may_wait(line, e->source->text))
        release_row_for_remaking(line, kQuoteLineWaits);
}

token* finish_block(orv_engine* e, token* block) {
    DocumentStream* d = e->state->document_stream;
    const bool top = d && d->e == e && e->recurse_depth == 1 && block;
    if (top) ++d->block_starts;
    const bool quiet = top && is_quiet_table(e->state->quiet, block);
    // Pairs left in texts stay so only in a paragraph at the top level that the inline
    // stages pass over (see pairs_in_text.h). Out of line: most notes leave none.
    if (!e->state->marked.empty()) give_back_pairs_unless_kept(e, block, top, quiet);
    // A quiet table's rows are read only by the HTML writer, in a tree made for it.
    if (quiet && block->child && e->state->tree_for_one_export && e->state->one_export_is_html)
        strip_table_lines(e, block, table_rows::unsplit);
    else
        strip_line_tokens_from_block(e, block);
    if (!top) return block;
    // Blank lines of a tree for one export keep nothing (lighten_for_one_export), and
    // the inline stages have nothing to read in them: a note's every other block, whose
    // pass through those stages cost some 300 instructions.
    if (block->type == BLOCK_EMPTY && !block->child) return block;
    // The inline stages take a document; the block stands in one of its own for them.
    token holder{};
    holder.type = DOCUMENT;
    holder.start = block->start;
    holder.child = block;
    holder.set_tail(&holder);
    block->set_prev(nullptr);
    const size_t start = block->start;
    const size_t len = block->len;
    bool backticks = false; // only a block with one can hold a code span
    const paragraph_notes notes =
        quiet ? paragraph_notes{} : notes_of_paragraph(e->state->quiet, block);
    if (notes.roleless && !notes.inert)
        orv_pair_roleless_paragraph(e, &holder, d->scratch, notes.tables_met);
    else if (!quiet && !notes.inert)
        orv_parse_inlines(e, &holder, d->scratch, &backticks);
    if (holder.child) holder.child->set_prev(nullptr);
    // Most blocks hold no header: the call is made only when one is waiting for its link.
    if (e->header_links && e->header_stack && e->header_links->size < e->header_stack->size)
        link_finished_headers(e, start, len);
    if (e->state->tree_for_one_export && e->state->one_export_is_html) {
        // Code spans are paired now, and the inline stages have read the line ends.
        if (backticks) join_code_spans_for_html(holder.child, e->source->text);
        join_paragraph_line_ends_for_html(holder.child, e->source->text, d->texts_join,
                                          notes.unjoined);
    }
    return holder.child;
}

void recursive_parse_indent(orv_engine* e, token* block) {
    if (!e || !block || !block->child) return;
    deindent_block(e, block);
    token* first = block->child;
    first->type = LINE_PLAIN;
    if (block->type == BLOCK_DEFINITION) flatten_definition_line(first, source_of(e));
    orv_parse_token_chain(e, block);
}

namespace {

// A head row of a quote's table that waited gets its tokens back.
void give_quote_head_back(orv_engine* e, QuoteRuns& quote) {
    if (!quote.head_waits) return;
    restore_row_tokens(e, quote.head_waits);
    quote.head_waits = nullptr;
}

// Whether the quote's line after `line` reads, once its marker is gone, as an alignment
// row: then a row fed without its tokens before it most likely heads a table.
bool alignment_row_follows_in_quote(const orv_engine* e, const token* line) {
    const token* next = line->next;
    if (!next || next->unmatched != kQuoteLineWaits) return false;
    const char* source = e->source->text;
    const uint64_t end = uint64_t{next->start} + next->len;
    uint32_t bar = next->start + 1; // past the marker
    while (bar < end && source[bar] != '|')
        ++bar;
    return bar < end && scan_table_separator(source + bar);
}

// A line of a quote at the top level fed to its parse, as take_line feeds the top
// level's: a row of marked cells that joins the section of the quote's table lets its
// tokens go, and so do the head row and the alignment row that make its first part,
// which otherwise held their tokens, four thousand for a row of a thousand cells of
// emphasis, until the table was written.
void feed_quote_line(LineFeeder& feed, QuoteRuns& quote, token* line) {
    orv_engine* e = feed.e;
    const unsigned short type = line->type;
    // Read before the line is fed, which unlinks it from the lines after it.
    const bool may_head = type == LINE_TABLE && line->unmatched == kQuoteRowWaits &&
                          quote.after_blank && alignment_row_follows_in_quote(e, line);
    quote.after_blank = type == LINE_EMPTY;
    // The guess that a head row's tokens may wait holds only for the alignment row after it.
    if (type != LINE_TABLE_SEPARATOR) give_quote_head_back(e, quote);
    if (type != LINE_TABLE && type != LINE_TABLE_SEPARATOR) {
        quote.previous = nullptr;
        feed.take(line, line);
        quote.table_open = false;
        return;
    }
    if (feed.flush()) quote.table_open = false;
    const bool was_open = quote.table_open;
    quote.previous_in_rows = false;
    feed.feed(line, line);
    // As at the top level (take_line): an alignment row read right after the grammar
    // took the line before it as the last of a run of table rows completes a table's
    // first part with them.
    const bool completes_head = type == LINE_TABLE_SEPARATOR && quote.previous_in_rows && !was_open;
    token* const head = quote.head_waits;
    quote.head_waits = nullptr;
    if (head && !(completes_head && head == quote.previous)) restore_row_tokens(e, head);
    // The head row before it lets its tokens go, or keeps them gone, as a section's rows
    // do: its table's writer makes them again.
    if (token* const last_head = completes_head ? quote.previous : nullptr;
        last_head && last_head->type == LINE_TABLE) {
        if (last_head->unmatched == kQuoteRowWaits) {
            last_head->unmatched = kRowRemadeInQuoteHead;
            e->state->tree_holds_remade_rows = true;
        } else if (row_may_be_remade(last_head)) {
            release_row_for_remaking(last_head, kRowRemadeInQuoteHead);
            e->state->tree_holds_remade_rows = true;
        }
    }
    quote.previous = line;
    const bool row = quote.table_open && type == LINE_TABLE;
    if (line->unmatched == kQuoteRowWaits) {
        // Fed without its tokens: a row of the table's section goes on without them, and
        // so may the two rows of its first part; any other line gets them now.
        if (row) {
            line->unmatched = kRowRemadeInQuote;
            e->state->tree_holds_remade_rows = true;
        } else if (completes_head) {
            let_alignment_row_wait(e, line);
        } else if (may_head) {
            quote.head_waits = line;
        } else {
            restore_row_tokens(e, line);
        }
    } else if (row && row_may_be_remade(line)) {
        release_row_for_remaking(line, kRowRemadeInQuote);
        e->state->tree_holds_remade_rows = true;
    }
}

} // namespace

void recursive_parse_blockquote(orv_engine* e, token* block) {
    if (!e || !block) return;
    if (!e->source) {
        orv_parse_token_chain(e, block);
        return;
    }
    // Only a quote found directly by the parse of the enclosing quote's content
    // holds that parse's runs unchanged; one inside a list item, say, is typed
    // line by line again.
    QuoteRuns* outer = e->state->quote_runs;
    QuoteRuns* enclosing =
        outer && outer->e == e && outer->depth == e->recurse_depth ? outer : nullptr;
    QuoteRuns mine{e, static_cast<unsigned short>(e->recurse_depth + 1), {}, 0};
    // A quote at the top level of a tree whose rows may be remade: its lines that read
    // as rows of marked cells let their tokens wait (let_quote_line_wait) and, once fed
    // as rows of its table, go on without them.
    const DocumentStream* d = stream_at_top(e);
    mine.rows_may_go = !enclosing && d && d->cells_may_wait;
    const char* source = e->source->text;
    // Each line is stripped of one level of markers and typed right before it is fed:
    // one walk over the lines per level, while they are in cache. With quotes nested
    // deep in a large note, a walk that typed them all and a second that fed them
    // would go over lines long out of cache twice.
    // A quote too deep, or with no parser to be had, is typed but not parsed.
    std::optional<LineFeeder> feed;
    if (block->child && e->recurse_depth < kMaxParseDepth) feed.emplace(e, &mine);
    if (feed && !feed->parser) feed.reset();
    token* line = block->child;
    if (feed) {
        e->state->quote_runs = &mine;
        block->child = nullptr;
    }
    while (line) {
        const LineRun* whole = enclosing ? run_beginning_with(*enclosing, line) : nullptr;
        token* last = whole ? whole->last : line;
        token* next = last->next;
        // The tokens the next line's stripping reads, asked for while this one is
        // worked on: in a large note the lines are far apart and out of cache.
        if (next) {
            if (const token* first = next->child) {
                __builtin_prefetch(first);
                __builtin_prefetch(first + 1); // mostly the token made after it
            }
            if (next->next) __builtin_prefetch(next->next);
        }
        if (!whole) {
            if (line->unmatched == kQuoteLineWaits && feed && mine.rows_may_go) {
                // Its tokens are made only if the quote's table does not take it as a row.
                strip_waiting_quote_line(e, line);
            } else {
                restore_row_tokens(e, line);
                strip_quote_markers_from_line(line, source);
                orv_assign_line_type(e, line);
            }
        }
        if (feed) {
            if (whole)
                feed->hold(line, last);
            else if (mine.rows_may_go)
                feed_quote_line(*feed, mine, line);
            else
                feed->take(line, line);
        }
        line = next;
    }
    if (feed) {
        give_quote_head_back(e, mine);
        feed->close(block);
        e->state->quote_runs = outer;
    }
}

namespace {

// Whether a paragraph whose first line this is is HTML instead.
bool line_opens_html(const orv_engine* e, const token* line) {
    const token* first = line->child;
    if (line->type != LINE_PLAIN || !first) return false;
    if (first->type != ANGLE_LEFT && first->type != HTML_COMMENT_START) return false;
    const char* at = source_of(e) + first->start;
    return scan_html_block(at) || scan_html_line(at);
}

} // namespace

void strip_line_tokens_from_metadata(orv_engine* e, token* metadata) {
    if (!e || !metadata) return;
    const char* source = source_of(e);
    DStringPtr value = make_d_string();
    meta* current = nullptr;

    for (token* line = metadata->child; line; line = line->next) {
        if (line->type == LINE_SETEXT_2 || line->type == LINE_META_DASHES) continue;
        std::string_view text = line_text(source, line);
        const char* at = source + line->start;

        size_t key_len = 0;
        if (line->type == LINE_META || scan_meta_line(at)) key_len = scan_meta_key(at);
        if (key_len > 0 && key_len < text.size() && text[key_len] == ':') {
            if (current) meta_set_value(current, value->text);
            d_string_erase(value.get(), 0, D_STRING_TO_END);
            current = meta_new(source, line->start, key_len);
            stack_push(e->metadata_stack, current);
            text.remove_prefix(key_len + 1);
            d_string_append_c_array(value.get(), text.data(), text.size());
            continue;
        }

        if (line->type == LINE_INDENTED_TAB || line->type == LINE_INDENTED_SPACE)
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
        d_string_append_c(value.get(), '\n');
        d_string_append_c_array(value.get(), text.data(), text.size());
    }
    if (current) meta_set_value(current, value->text);
}

namespace {

// A block of a tree that only its one export reads keeps no tokens its writer passes
// over or would write alike as fewer: a conversion's memory is mostly its tree.
void lighten_for_one_export(orv_engine* e, token* block) {
    if (!for_one_export(e)) return;
    const bool html = e->state->one_export_is_html;
    switch (block->type) {
    case BLOCK_CODE_FENCED:
    case BLOCK_CODE_INDENTED:
        join_code_text(block, html ? code_writers::html : code_writers::every);
        break;
    case BLOCK_HTML:
        if (html) join_html_block_text(block);
        break;
    case BLOCK_EMPTY: {
        // Blank lines: no writer reads what they hold, only that they are there.
        free_children(block);
        break;
    }
    default:
        break;
    }
}

} // namespace

void strip_line_tokens_from_block(orv_engine* e, token* block) {
    if (!e || !block || !block->child) return;

    switch (block->type) {
    case BLOCK_META:
        strip_line_tokens_from_metadata(e, block);
        return;
    case BLOCK_DEFINITION_LIST:
        for (token* c = block->child; c; c = c->next) {
            if (c->type == BLOCK_TERM) continue;
            if (c->type == BLOCK_DEFINITION)
                strip_line_tokens_from_block(e, c);
            else if (c->type == LINE_EMPTY)
                c->type = SKIPPED;
            else
                c->type = BLOCK_TERM;
        }
        return;
    case BLOCK_TABLE:
        strip_table_lines(e, block, table_rows_for(e));
        return;
    case BLOCK_CODE_INDENTED:
        while (block->child && block->child->tail() && block->child->tail()->type == LINE_EMPTY)
            token_remove_last_child(block);
        break;
    case BLOCK_PARA:
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
        // new_paragraph and new_header flattened it
        if (for_one_export(e)) return;
        break;
    default:
        break;
    }
    flatten_lines(e, block, table_rows_for(e));
    lighten_for_one_export(e, block);
}

namespace {

// A cell of one token, the common cell, made as token_graft_run makes one of a run:
// the token's record becomes the cell, so that what points at it still finds its
// place, and a copy of it the cell's only child. Left as it was when memory ran out.
[[gnu::always_inline]] inline void graft_single_token_cell(token* t) {
    // The copy comes from t's arena here rather than through token_copy: a wide table
    // of small cells makes one per cell, and the call and its general choice of where
    // the copy comes from cost twice the copy itself.
    token* copy = nullptr;
    if (t->in_arena == kTokenOnHeap) {
        copy = token_copy(t);
        if (!copy) return;
        if (copy->mate()) copy->mate()->set_mate(copy);
        copy->set_prev(nullptr);
        copy->next = nullptr;
        copy->set_tail(copy);
    } else {
        token_arena* arena = token_arena::of(t);
        if (!(copy = arena->alloc())) return;
        // The copy is made whole from t's fields and stored once: reading a field of
        // the slot back right after storing the record (as setting its links did)
        // waited for that store, on every cell of a wide table.
        token made = *t;
        made.in_arena = kTokenInArena; // a copy holds nothing
        made.mated = kNoMate;          // the record copied, not where its mate is kept
        made.follows = 0;              // heads its own chain of one
        made.link = copy;              // its tail: itself
        made.next = nullptr;
        *copy = made;
        if (t->mated) {
            token* mate = t->mate();
            if (!copy->set_mate(mate)) {
                arena->give_back(copy);
                return;
            }
            if (mate) mate->set_mate(copy);
        }
    }
    t->type = TABLE_CELL;
    t->child = copy;
    t->can_open = 0;
    t->can_close = 0;
    t->set_mate(nullptr);
    if (!t->next) fix_token_chain_tail(t);
}

// Whether the bar after a cell may give its slot to the copy of the cell's first token:
// a bar of one column in an arena's slot that holds no share of its arena (see
// token_memory), the cell's first token from an arena too, and no mate to move along
// (the copy's mate would be kept in a table that may run out of memory once the bar is
// gone).
bool divider_can_hold_copy(const token* t, const token* bar) {
    return t->in_arena != kTokenOnHeap && bar->in_arena == kTokenInArena && bar->len == 1 &&
           !bar->child && !bar->mated && !t->mated;
}

// A cell made without its divider: the bar's slot, which the tokenizer mostly made
// right after the cell's last token, becomes the copy of `first` that heads the cell's
// children, the run [first, last]. A wide table's cell then costs a record less, one
// that lay in a slab of its own; in a table of a million bytes of marked cells, a
// sixth of its tree. Only for a tree the HTML writer alone reads, which takes a cell
// followed by no divider for one of a single column.
[[gnu::always_inline]] inline void graft_cell_into_divider(token* first, token* last,
                                                           token* bar) {
    token* after = bar->next;
    token made = *first;
    made.in_arena = kTokenInArena; // a copy holds nothing
    made.follows = 0;              // heads the cell's children
    made.link = first == last ? bar : last; // their tail
    made.next = first == last ? nullptr : first->next;
    *bar = made;
    if (first != last) {
        first->next->set_prev(bar);
        last->next = nullptr;
        first->len = token_offset(uint64_t{last->start} + last->len - first->start);
    }
    first->type = TABLE_CELL;
    first->child = bar;
    first->can_open = 0;
    first->can_close = 0;
    first->next = after;
    if (after)
        after->set_prev(first);
    else
        fix_token_chain_tail(first);
}

} // namespace

void parse_table_row_into_cells(token* row, bool dividers_for_html_only) {
    if (!row || !row->child) return;
    token* walker = row->child;
    if (walker->type == PIPE) {
        walker->type = TABLE_DIVIDER;
        walker = walker->next;
    }
    while (walker) {
        // The common cell, one token and the bar after it, without the walk over a run.
        token* after = walker->next;
        if (after && after->type == PIPE && walker->type != PIPE && !is_line_end(walker)) {
            if (dividers_for_html_only && divider_can_hold_copy(walker, after)) {
                graft_cell_into_divider(walker, walker, after);
                walker = walker->next;
                continue;
            }
            graft_single_token_cell(walker);
            after->type = TABLE_DIVIDER;
            walker = after->next;
            continue;
        }
        token* first = walker;
        token* last = nullptr;
        while (walker && walker->type != PIPE && !is_line_end(walker)) {
            last = walker;
            walker = walker->next;
        }
        // The loop walked from first to last: the run needs no check of its own, which
        // in a wide table of small cells cost a walk per cell.
        if (last && last != first && walker && walker->type == PIPE && dividers_for_html_only &&
            divider_can_hold_copy(first, walker)) {
            graft_cell_into_divider(first, last, walker);
            walker = first->next;
            continue;
        }
        if (last == first)
            graft_single_token_cell(first);
        else if (last)
            token_graft_run(first, last, TABLE_CELL);
        if (!walker) break;
        if (walker->type == PIPE) walker->type = TABLE_DIVIDER;
        walker = walker->next;
    }
}

namespace {

// Whether a block's first line record may become the block itself (in a tree for one
// export): not one that holds its arena, or has a mate kept for it.
bool line_may_become_block(const token* line) {
    return !line->mated && (line->in_arena == kTokenInArena || line->in_arena == kTokenOnHeap);
}

} // namespace

token* new_blank_block(orv_engine* e, token* lines) {
    // In a tree for one export a run of blank lines keeps nothing of its lines
    // (lighten_for_one_export): the first line's record becomes the block, rather than
    // a record made for the block while the lines' are freed, at every other block of
    // a note.
    if (!lines || !for_one_export(e) || !line_may_become_block(lines))
        return token_new_parent(lines, BLOCK_EMPTY);
    const token* last = token_chain_last(lines);
    const uint64_t end = uint64_t{last->start} + last->len;
    for (token* line = lines->next; line;) {
        token* next = line->next;
        token_free(line);
        line = next;
    }
    free_children(lines);
    token_init(lines, BLOCK_EMPTY, lines->start, end - lines->start,
               lines->in_arena == kTokenInArena);
    return lines;
}

namespace {

// A paragraph's or header's block of a tree for one export (see new_paragraph), made
// flat: most of them become their first line's record, rather than a record made for
// the block while the line's is freed. A block whose first line may not become it
// (line_may_become_block), or which flatten_line_chain takes otherwise than a plain
// line's or a header's, is made as before.
[[gnu::always_inline]] inline token* flat_block_for_one_export(orv_engine* e, token* lines,
                                                            unsigned short type) {
    const bool line_of_text = lines->type == LINE_PLAIN || lines->type == LINE_COMMENT_STOP ||
                              (lines->type >= LINE_ATX_1 && lines->type <= LINE_ATX_6);
    if (!line_of_text || !line_may_become_block(lines)) {
        token* block = token_new_parent(lines, type);
        if (block) flatten_lines(e, block, table_rows_for(e));
        return block;
    }
    token* rest = lines->next; // flatten_line_chain unlinks each of them
    const token* last = token_chain_last(lines);
    const uint32_t start = lines->start;
    const uint64_t end = uint64_t{last->start} + last->len;
    // The first line as flatten_line_chain takes a line of text: it loses its leading
    // blanks, a non-indent space among them.
    strip_line_indentation(lines, type);
    token* kids = lines->child;
    token_init(lines, type, start, end - start, lines->in_arena == kTokenInArena);
    if (kids) {
        kids->set_prev(nullptr);
        token_append_child(lines, kids);
    }
    flatten_line_chain(e, lines, rest, table_rows_for(e), false);
    return lines;
}

} // namespace

namespace {

// The feeder whose records of held lines of text are not all given back (see
// LineFeeder::hold), or NULL.
LineFeeder* feeder_holding_texts(const orv_engine* e) {
    DocumentStream* d = e->state ? e->state->document_stream : nullptr;
    return d && d->feeder.held_records ? &d->feeder : nullptr;
}

// The records of held lines in the chain from `lines` given back (see
// give_held_text_lines_back), and no longer counted.
void give_held_lines_back(orv_engine* e, LineFeeder& feeder, token* lines, bool as_one_text) {
    // Memory that runs out leaves lines out, as it leaves a row's cells out.
    const size_t records = give_held_text_lines_back(lines, source_of(e), as_one_text);
    feeder.held_records -= std::min(records, feeder.held_records);
}

// Whether the paragraph of `lines` (a chain) gives the inline stages nothing to do, as
// finish_block tells it from its span.
bool paragraph_of_lines_inert(const orv_engine* e, const token* lines) {
    const token* last = token_chain_last(lines);
    const uint64_t end = uint64_t{last->start} + last->len;
    uint16_t bits = 0;
    return end > lines->start &&
           e->state->quiet.lines.bits_over(lines->start, end - lines->start, &bits) &&
           quiet_lines::inert(bits);
}

} // namespace

token* held_lines_given_back(orv_engine* e, token* lines) {
    if (LineFeeder* feeder = lines ? feeder_holding_texts(e) : nullptr)
        give_held_lines_back(e, *feeder, lines, false);
    return lines;
}

token* new_paragraph(orv_engine* e, token* lines) {
    // A paragraph of a tree for one export is flattened here, and finish_block passes it
    // by, at every paragraph of a note.
    const bool html = lines && line_opens_html(e, lines);
    // Held lines of text come back as one text each run where the inline stages will
    // pass the paragraph by and its texts join (all of them at the top level of such a
    // tree): what the joining would make of them, without their tokens.
    if (LineFeeder* feeder = lines ? feeder_holding_texts(e) : nullptr)
        give_held_lines_back(e, *feeder, lines,
                             !html && for_one_export(e) && paragraph_of_lines_inert(e, lines));
    if (lines && !html && for_one_export(e)) return flat_block_for_one_export(e, lines, BLOCK_PARA);
    return token_new_parent(lines, html ? BLOCK_HTML : BLOCK_PARA);
}

token* new_header(orv_engine* e, token* lines, unsigned short type) {
    // Flattened here in a tree for one export, as a paragraph is (new_paragraph).
    token* block = lines && for_one_export(e) ? flat_block_for_one_export(e, lines, type)
                                              : token_new_parent(lines, type);
    stack_push(e->header_stack, block);
    return block;
}

token* new_definition(orv_engine* e, token* lines, unsigned short type) {
    token* block = token_new_parent(lines, type);
    stack_push(e->definition_stack, block);
    return block;
}

namespace {

// Whether the inline stages and the joining of texts will reach the line of a one-line
// item made at this parse level: each level of parsing nests its blocks at most two
// tokens below the block of the level above (a list and its item, or a definition list
// and its definition), and the item, its line and the line's tokens lie a few below
// those. Three a level, and a margin, keep well within the limits of both.
bool inline_stages_reach_item_line(const orv_engine* e) {
    constexpr unsigned kTokensPerParseLevel = 3;
    constexpr unsigned kTokensAboveLineTokens = 8;
    return kTokensPerParseLevel * e->recurse_depth + kTokensAboveLineTokens <
           std::min<unsigned>(kMaxInlineDepth, kMaxParseDepth);
}

} // namespace

token* new_one_line_item(orv_engine* e, token* line) {
    const DocumentStream* d = e->state ? e->state->document_stream : nullptr;
    if (d && d->e == e && d->texts_join && e->source && inline_stages_reach_item_line(e))
        join_one_line_item_texts_for_html(line, e->source->text, e->state->quiet.pairing_types,
                                          e->state->quiet.role_types,
                                          (e->extensions & EXT_SMART) != 0);
    return token_new_parent(line, BLOCK_LIST_ITEM_TIGHT);
}

token* close_fence(token* body, token* closing_line) {
    closing_line->type = CODE_FENCE_LINE;
    if (closing_line->child) closing_line->child->type = CODE_FENCE;
    token_chain_append(body, closing_line);
    return body;
}

token* extend_fence(token* body, token* line) {
    body->type = CODE_FENCE_LINE;
    token_chain_append(body, line);
    return body;
}
