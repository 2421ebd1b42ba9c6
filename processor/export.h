// SPDX-License-Identifier: MIT
// Export state and writer dispatch. Every export of a parsed note runs through
// orv_engine_export_token_tree, which finishes the parse products that only
// matter for output, fills one scratch_pad and hands the tree to the writer of
// the requested format. The pad is the only mutable state writers share and
// lives exactly as long as one export.
#pragma once

#include "processor/asset.h"
#include "processor/d_string.h"
#include "processor/engine_state.h"
#include "processor/limits.h"
#include "processor/ordered_map.h"
#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_prefetch.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

struct orv_engine;
struct link;
struct footnote;
struct meta;
class output_ranges;
class output_stream;

struct scratch_pad {
    OrderedMap<struct link*> link_table; // definitions and targets by clean text and label id
    OrderedMap<meta*> metadata_table;    // the engine's entries by key, first entry wins

    uint64_t extensions = 0;
    short output_format = 0;


    StackPtr used_footnotes;   // records in order of first reference
    StackPtr inline_footnotes; // records made during the export (owned)
    OrderedMap<footnote*> footnote_table;
    // The number of the note whose list entry is being written (0: none); as wide as
    // the count of notes, which a note of inline notes takes past any short.
    int current_footnote = 0;
    int footnote_seed = 0;
    int label_seed = 0;
    int label_counter = 0;
    std::vector<int> toc_label_counters; // by header: label_counter when its label is drawn

    StackPtr used_citations;
    StackPtr inline_citations;
    OrderedMap<footnote*> citation_table;
    int current_citation = 0;
    CStringPtr bibtex_value; // set: undefined citations are left to the bibliography tool

    StackPtr used_glossaries;
    StackPtr inline_glossaries;
    OrderedMap<footnote*> glossary_table;
    int current_glossary = 0;

    StackPtr used_abbreviations;
    StackPtr inline_abbreviations;
    OrderedMap<footnote*> abbreviation_table; // keyed by the abbreviation only
    // The note each text the automatic search marked names (NULL: none), by that text
    // in the source: the tables stay as they are for the whole export, so each text
    // is looked up once, however often it is used.
    std::unordered_map<std::string_view, footnote*> marked_glossaries;
    std::unordered_map<std::string_view, footnote*> marked_abbreviations;

    unsigned short language = 0;    // orv_language code
    unsigned short quote_style = 0; // quote_style code
    short base_header_level = 1;

    stack* header_list = nullptr; // the engine's headers, in order (not owned)
    StackPtr outline_stack;       // open outline levels (items not owned)
    short outline_tag_closed = 1;
    token_prefetcher ahead; // the tree writers' walk asks for the tokens ahead of it
    // Bytes of the source text, from its start, that a writer may read (the engine's
    // text); 0 when unknown.
    size_t source_readable = 0;
    // The caller's side array of output ranges, which the writers fill through the
    // writer driver; NULL: not recorded.
    output_ranges* ranges = nullptr;
    // Where the writer hands its output on while it writes (output_stream.h); NULL: the
    // output stays whole. Only the HTML writer hands on; the others leave their whole
    // output to the caller, who hands it on at the end.
    output_stream* stream = nullptr;
    // What references may still write (see kExpansionPerSourceByte); whether the
    // output already says where they stopped.
    size_t expansion_left = kExpansionFloor;
    bool expansion_cut = false;

    short table_column_count = 0;
    char column_alignments[TABLE_ALIGNMENT_CAPACITY] = {};

    unsigned short odf_paragraph_type = 77; // BLOCK_PARA

    OrderedMap<AssetPtr> asset_table; // images by URL; passes to the engine at the end
    short package_assets = 0;         // 1: references rewritten to "assets/" + stored name
    short record_assets = 0;          // 1: URLs recorded, written unchanged

    // The CriticMarkup the writer wrote, in output order; passes to the engine's
    // stack at the end of the export, as the assets do, so that the writer only
    // reads the engine and a second export lists each change once.
    std::vector<const token*> critic_list;
    // Makes the tokens of the rows the parse let go of again, for the HTML writer (see
    // row_may_be_remade in table_rows.h); NULL when the tree holds no such row.
    std::unique_ptr<class row_maker> remade_rows;
    // Generators for seeds, random labels and note numbers, stored asset names and
    // the coin of e-mail obfuscation: the engine's (not owned), or the pad's own for
    // a pad made without one.
    orv_engine_state own_state;
    orv_engine_state* engine_state = &own_state;

    scratch_pad();
    ~scratch_pad();
    scratch_pad(const scratch_pad&) = delete;
    scratch_pad& operator=(const scratch_pad&) = delete;
};

scratch_pad* scratch_pad_new(orv_engine* e, short format);
void scratch_pad_free(scratch_pad* scratch);

// Table stores: NULL or empty keys are skipped and the first record stored
// under a key wins.
void store_link(scratch_pad* scratch, struct link* l); // the link must outlive the pad
void store_footnote(scratch_pad* scratch, footnote* note);
void store_citation(scratch_pad* scratch, footnote* note);
void store_glossary(scratch_pad* scratch, footnote* note);
void store_abbreviation(scratch_pad* scratch, footnote* note);
void store_metadata(scratch_pad* scratch, meta* m);

// Appends the export of the engine's parsed tree. False, with a message on
// standard error, when the format has no writer or is unknown; the output is
// then left unchanged. With a `stream`, a writer may hand the output on as it is
// written: `out` then holds only what it has not handed on.
bool orv_engine_export_token_tree(DString* out, orv_engine* e, short format,
                                  output_stream* stream = nullptr);

struct ScratchPadDeleter {
    void operator()(scratch_pad* s) const { scratch_pad_free(s); }
};
using ScratchPadPtr = std::unique_ptr<scratch_pad, ScratchPadDeleter>;
