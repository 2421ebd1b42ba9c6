// SPDX-License-Identifier: MIT
// What an engine keeps besides its text and tree: the generators its writers draw
// from and the pools and bookkeeping of its parses. It replaces what would
// otherwise be process-wide (the C library's generator) or per-thread state, so
// that engines on different threads share nothing that changes.
#pragma once

#include "processor/header_labels.h"
#include "processor/marked_terms.h"
#include "processor/ran_array.h"
#include "processor/random.h"
#include "processor/record_arena.h"
#include "processor/token_arena.h"
#include "processor/token_pairs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct QuoteRuns;
struct DocumentStream;
struct ListItemWait;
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

// The pairing tables the inline stages run over a block, in their order (see
// inline_stage_tables in delimiters.cpp).
inline constexpr size_t kInlineStageTables = 4;

// What a line's tokens were, as far as the inline stages and the tables go (bits).
// kPairs, kRoles: a token of the pairing types, of the role types (quiet_lines).
// kApart: a token an unsplit table row may not keep, or a line end other than NEWLINE.
// kWholePair: a bracket pair the tokenizer made whole, which the inline stages pass
// over, but which counts as a pair for a table's quiet lines. kJoins: a token that may
// join a text next to it (quiet_lines::joins_by_type). kOpensIn << i, kClosesIn << i: an
// opener, a closer of the inline stages' pairing table i (quiet_lines::table_bits).
// kBar: the line has a bar, and may be a table's.
enum line_liveliness : uint16_t {
    kPairs = 1,
    kRoles = 2,
    kApart = 4,
    kWholePair = 8,
    kJoins = 16,
    kOpensIn = 1 << 5,
    kClosesIn = kOpensIn << kInlineStageTables,
    kInTables = (kOpensIn << (2 * kInlineStageTables)) - kOpensIn,
    kBar = kOpensIn << (2 * kInlineStageTables),
};

// By type, the line_liveliness bits of the inline stages' pairing tables: kOpensIn << i
// where table i takes it as an opener, kClosesIn << i as a closer, and kPairs for
// either (see quiet_lines::table_bits).
using inline_table_bits = std::array<uint16_t, 256>;

// Stretches of whole lines in text order, each with the bits of its lines' tokens
// (line_liveliness): adjacent lines with the same bits make one stretch.
class line_bits {
  public:
    void clear() {
        stretches_.clear();
        hint_ = 0;
    }
    size_t reserved_bytes() const { return stretches_.capacity() * sizeof(stretch); }
    // Room for the stretches of `bytes` bytes of text, taken at once: grown a stretch at
    // a time, a first conversion of a large note copied them through a dozen blocks,
    // each touched afresh. Room past what the lines use is never touched.
    void expect_text(size_t bytes) { stretches_.reserve(bytes / kTextBytesPerStretch); }
    void release() {
        std::vector<stretch>().swap(stretches_);
        hint_ = 0;
    }
    // Inline: the tokenizer adds every line it makes.
    void add_line(uint32_t start, uint32_t len, uint16_t bits) {
        const uint32_t end = len > UINT32_MAX - start ? UINT32_MAX : start + len;
        if (!stretches_.empty() && stretches_.back().end == start &&
            stretches_.back().bits == bits)
            stretches_.back().end = end;
        else
            stretches_.push_back({start, end, bits});
    }
    // The bits of the lines over [start, start + len), together; false when a part of
    // it is not among the lines.
    bool bits_over(size_t start, size_t len, uint16_t* bits) const;
    // The bits of the last line added, when it ends at `end` (the tokenizer hands each
    // line on as it adds it, and the parse asks of it at once); false otherwise. Asked
    // so, the blocks' own questions keep their place among the stretches.
    bool last_line_bits(size_t end, uint16_t* bits) const {
        if (stretches_.empty() || stretches_.back().end != end) return false;
        *bits = stretches_.back().bits;
        return true;
    }

  private:
    struct stretch {
        uint32_t start;
        uint32_t end;
        uint16_t bits;
    };
    // Bytes of text a stretch spans, from below: among the corpus's notes over 16 KB
    // 51 at the median and at least 34 in nine of ten.
    static constexpr size_t kTextBytesPerStretch = 32;
    // Stretches looked at one by one past the last one found, before a search.
    static constexpr int kNearStretches = 4;
    std::vector<stretch> stretches_; // none touching the next with the same bits
    mutable size_t hint_ = 0;        // the stretch the last query began in
};

// The lines of a whole-text parse, and what their tokens tell the inline stages and the
// tables: over tokens of lines without a token those stages act on, role assignment,
// pairing and emphasis would change nothing. The parse sets the types before it
// tokenizes; the tokenizer notes each line as it hands it on. Forgotten by every
// tokenization.
struct quiet_lines {
    token_type_set pairing_types; // the openers and closers of the pairing tables
    token_type_set role_types;    // the types role assignment decides about
    // By type, kJoins for the types besides texts that the HTML writer may write as
    // their source (html_joins_by_type), when texts join (see paragraph_lines.h); NULL
    // when they do not.
    const std::array<uint16_t, 256>* joins_by_type = nullptr;
    // By type, the bits of the pairing tables that take it (inline_table_bits); NULL for
    // tables not known beforehand, of which no line then tells.
    const inline_table_bits* table_bits = nullptr;
    line_bits lines;

    void clear() { lines.clear(); }

    // Whether [start, start + len) is of lines without a token of pairing_types (a
    // whole pair counts as one here).
    bool unpaired(size_t start, size_t len) const {
        uint16_t bits = 0;
        return lines.bits_over(start, len, &bits) && !(bits & (kPairs | kWholePair));
    }
    // Of lines without a token of either set.
    bool plain(size_t start, size_t len) const {
        uint16_t bits = 0;
        return lines.bits_over(start, len, &bits) && !(bits & (kPairs | kRoles | kWholePair));
    }
    // Of the bits of a paragraph's lines (bits_over): whether they are without a token
    // of either set, a bracket pair the tokenizer made whole allowed, and without a bar.
    // A paragraph of such lines gets nothing from the inline stages, which would walk
    // its every token for that. Not `plain`, which a table's cells read: a table writes a
    // quiet row from its bytes, and a whole pair among them is a link to be written.
    static bool inert(uint16_t bits) { return !(bits & (kPairs | kRoles | kBar)); }
    // Inert, and without a token that may join a text (joins_by_type): a paragraph of
    // one such line has nothing that joins, and is not walked for it.
    static bool unjoined(uint16_t bits) { return inert(bits) && !(bits & kJoins); }
    // Without a token role assignment decides about and without a bar, with the tables
    // known. The tables met (bit i: an opener of table i among the lines' tokens, bit
    // kInlineStageTables + i a closer) are then what the roles would find out of a
    // paragraph of such lines by walking it, and all that decides which pairing passes
    // it takes.
    bool roleless(uint16_t bits) const { return table_bits && !(bits & (kRoles | kBar)); }
    static uint8_t tables_met(uint16_t bits) {
        return static_cast<uint8_t>((bits & kInTables) / kOpensIn);
    }
    // Whether the line is one with a bar, of text and bars alone, that a table may keep
    // unsplit (processor/table_rows.h).
    bool cells(size_t start, size_t len) const {
        uint16_t bits = 0;
        return lines.bits_over(start, len, &bits) && (bits & kBar) && !(bits & kApart);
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
    // Set by the tokenizer when such a tree holds a long run of blanks as one token (see
    // add_blanks in lexer.re), which becomes a BLANK_RUN before the tree is written.
    bool tree_holds_blank_runs = false;
    // Set by the whole-text parse (document_stream) after each line it takes: whether a
    // table line the tokenizer makes next joins a table's section at the top level,
    // where a quiet table writes it from its bytes, so that its cells' tokens may wait
    // (restore_row_tokens).
    bool row_cells_may_wait = false;
    // Set by the whole-text parse where rows' cells may wait at all: a line that stands
    // after a blank line (or first), starts with a bar and is followed by an alignment
    // row, most likely a table's head row, lets its cells' tokens wait too. The parse
    // gives them back unless that alignment row completes a table's first part with it.
    bool head_cells_may_wait = false;
    // Whether the tree holds rows whose tokens its writer makes again (see
    // row_may_be_remade in table_rows.h); set by the whole-text parse.
    bool tree_holds_remade_rows = false;
    // Set by the whole-text parse for a tree whose paragraph texts join: marks inside a
    // word that only a text's bytes would show stay in it (see WordMarks in lexer.re).
    bool words_keep_marks = false;
    // Set by the whole-text parse for a tree for one HTML export: whole bracket pairs
    // may stay in their paragraphs' texts (see keeps_pair_in_text in lexer.re), in a
    // note whose texts join or one the automatic search reads, which skips them.
    bool pairs_stay_in_texts = false;
    QuoteRuns* quote_runs = nullptr;           // the innermost quote being parsed
    DocumentStream* document_stream = nullptr; // the whole-text parse under way
    ListItemWait* list_item_wait = nullptr;    // see processor/list_items.h
    mark_walk marks;                           // forgotten by every tokenization
    quiet_lines quiet;                         // forgotten by every tokenization
    // The terms the automatic search found in the tree's paragraphs (see notes.cpp):
    // made at the end of each parse, forgotten by the next one.
    marked_terms marked;
    // The labels of the tree's headers, made with their links by the parse's last step,
    // for the writers to put out as they are (see header_labels.h): forgotten by every
    // reset, before the links they point into are freed.
    header_labels headers;
    // The records of the links the parse makes (headers, definitions, captioned
    // tables): let go by every reset, after the link stack that lists them.
    record_arena link_records;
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
