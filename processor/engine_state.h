// SPDX-License-Identifier: MIT
// What an engine keeps besides its text and tree: the generators its writers draw
// from and the pools and bookkeeping of its parses. It replaces what would
// otherwise be process-wide (the C library's generator) or per-thread state, so
// that engines on different threads share nothing that changes.
#pragma once

#include "processor/marked_terms.h"
#include "processor/random.h"
#include "processor/ran_array.h"
#include "processor/token_arena.h"
#include "processor/token_pairs.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct QuoteRuns;
struct DocumentStream;
struct token;

// Where the last walk over a line of marks (a rule, or list markers nested on one
// line: "- - - … a") stopped at something other than a mark or a blank. Each nested
// item types the rest of its line again, one mark further on, and every walk would
// cross the same marks to the same stop: remembered, the line is walked once.
struct mark_walk {
    const token* line = nullptr; // the line token walked; NULL: nothing remembered
    size_t line_end = 0;         // its end, which dropping its first tokens keeps
    unsigned short type = 0;     // the kind of mark
    size_t from = 0;             // start of the mark the walk began at
    size_t stop = 0;             // start of the token that ended it
};

// Stretches of the text made of whole lines, in text order.
class line_stretches {
  public:
    void clear() { stretches_.clear(); }
    // Adds the line [start, start + len); it joins the stretch it continues. Inline:
    // the tokenizer adds each line it makes to up to three of these.
    void add_line(uint32_t start, uint32_t len) {
        const uint32_t end = len > UINT32_MAX - start ? UINT32_MAX : start + len;
        if (!stretches_.empty() && stretches_.back().end == start)
            stretches_.back().end = end;
        else
            stretches_.push_back({start, end});
    }
    // Whether [start, start + len) lies inside one stretch.
    bool covers(size_t start, size_t len) const;

  private:
    struct stretch {
        uint32_t start;
        uint32_t end;
    };
    std::vector<stretch> stretches_; // none touching the next
};

// The lines of a whole-text parse in which the tokenizer made no token that an inline
// stage acts on: over tokens of such lines alone, role assignment, pairing and
// emphasis would change nothing. The parse sets the types before it tokenizes; the
// tokenizer notes each line as it hands it on. Forgotten by every tokenization.
struct quiet_lines {
    token_type_set pairing_types; // the openers and closers of the pairing tables
    token_type_set role_types;    // the types role assignment decides about
    line_stretches unpaired;      // lines without a token of pairing_types
    line_stretches plain;         // lines without a token of either set
    // Lines without a token of either set, a bracket pair the tokenizer made whole
    // allowed, and without a bar: a paragraph of them alone gets nothing from the
    // inline stages, which would walk its every token for that. Apart from `plain`,
    // which a table's cells read: a table writes a quiet row from its bytes, and a
    // whole pair among them is a link to be written.
    line_stretches inert;
    // The types besides texts that the HTML writer may write as their source, when
    // texts join (see paragraph_lines.h); none when they do not.
    token_type_set joining_types;
    // Inert lines without a token of joining_types: a paragraph of one such line has
    // nothing that joins, and is not walked for it.
    line_stretches unjoined;
    // Lines with a bar, of text and bars alone, that a table may keep unsplit
    // (processor/table_rows.h).
    line_stretches cells;

    void clear() {
        unpaired.clear();
        plain.clear();
        inert.clear();
        unjoined.clear();
        cells.clear();
    }
};

// Parser records kept for reuse: every list item, quote and indented block is parsed
// by a parser of its own, and a record of the heap for each of those costs more than
// many of the lines it parses.
struct parser_record_pool {
    // Records kept at most: the nesting a note's containers reach in practice.
    static constexpr size_t kKept = 32;
    void* kept[kKept] = {};
    size_t count = 0;
    size_t size = 0; // of the records kept

    parser_record_pool() = default;
    parser_record_pool(const parser_record_pool&) = delete;
    parser_record_pool& operator=(const parser_record_pool&) = delete;
    ~parser_record_pool();

    void* take(size_t size);
    void give(void* record);
};

// Where an engine's messages go: standard error unless its owner routes them.
struct orv_error_sink {
    void (*report)(void* context, const char* message) = nullptr; // NULL: standard error
    void* context = nullptr;
};

struct orv_engine_state {
    orv_error_sink errors;
    // Seeded as rand() is in a fresh process, so that random note numbers, labels
    // and stored asset names come out as they did when they were drawn from it.
    orv_random random;
    // The coin of e-mail obfuscation, made on its first use (it is 9 KB).
    std::unique_ptr<ran_state> coin;
    parser_record_pool own_parser_records;
    // The engine's own pool, or one its owner keeps from engine to engine.
    parser_record_pool* parser_records = &own_parser_records;
    // The tokens of the tree the engine keeps (orv_engine_parse_string) when its owner
    // gave it no arena: let go at the next parse or at the end, never one by one.
    std::unique_ptr<token_arena> own_tokens;
    // Whether the tree serves the one export of a conversion and dies with it, read by
    // nothing else: its blocks then keep only the tokens that export's writer reads
    // apart (see lighten_for_one_export in block_hooks.cpp).
    bool tree_for_one_export = false;
    // Whether that export is HTML, whose code writer treats fewer tokens apart than the
    // others' (set by each export before its parse).
    bool one_export_is_html = false;
    // Set by the whole-text parse (document_stream) after each line it takes: whether a
    // table line the tokenizer makes next joins a table's section at the top level,
    // where a quiet table writes it from its bytes, so that its cells' tokens may wait
    // (restore_row_tokens).
    bool row_cells_may_wait = false;
    QuoteRuns* quote_runs = nullptr;           // the innermost quote being parsed
    DocumentStream* document_stream = nullptr; // the whole-text parse under way
    mark_walk marks;                           // forgotten by every tokenization
    quiet_lines quiet;                         // forgotten by every tokenization
    // The terms the automatic search found in the tree's paragraphs (see notes.cpp):
    // made at the end of each parse, forgotten by the next one.
    marked_terms marked;
    // Bytes the owner expects an export to write (a kept converter's estimate from the
    // note it converted before): the output buffer takes them at once, instead of
    // reaching them by doublings that each take a fresh block and copy the text. 0: no
    // estimate.
    size_t expected_output = 0;

    // A printf-style message, through the sink.
    [[gnu::format(printf, 2, 3)]] void report(const char* format, ...);

    ran_state& obfuscation_coin() {
        if (!coin) coin = std::make_unique<ran_state>();
        return *coin;
    }
};
