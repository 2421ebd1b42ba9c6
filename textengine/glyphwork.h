// SPDX-License-Identifier: MIT
// The text object: one per open note. It owns the note's UTF-8 text, its selections,
// options, live counts, UTF-16 shadow, block cache and the state of every editing
// feature, and takes every change of the text through gw_replace.
#pragma once

#include "processor/d_string.h"
#include "textengine/range.h"
#include "textengine/utf16.h"

#include <cstdint>

struct patch;
struct patch_group;
struct replace_batch;
struct tst_node;
struct token;
class token_arena_pool;
class KeptCommandParse;
struct CompletionKeys;
struct ShadowLender;
struct FenceMarks;

enum gw_option_bits : uint64_t {
    GLYPH_COUNTS = 0x1,
    GLYPH_PAIRS = 0x2,
    GLYPH_PERIOD = 0x4,
    GLYPH_TABS = 0x8,
    GLYPH_ENTER = 0x10,
    GLYPH_ENTER_LIST = 0x20,
    GLYPH_ENTER_LIST_2X = 0x40,
    GLYPH_ENTER_LIST_SAME = 0x80,
    GLYPH_ENTER_BLOCKQUOTE = 0x100,
    GLYPH_ENTER_INDENT = 0x200,
    GLYPH_ENTER_HEADER = 0x400,
    GLYPH_ENTER_HEADER_TC = 0x800,
    GLYPH_ENTER_HEADER_HASH = 0x1000,
    GLYPH_ENTER_TABLE = 0x2000,
    GLYPH_PLACEHOLDERS = 0x4000,
    GLYPH_EXPANSION = 0x8000,
    REQUIRE_DELIMITER = 0x10000,
    PRESERVE_DELIMITER = 0x20000,
    GLYPH_UNDO = 0x40000,
    GLYPH_HISTORY_UNDO = 0x80000,
    GLYPH_TRACK_CHANGES = 0x200000,
    GLYPH_UTF16_SHADOW = 0x400000,
    GLYPH_INTERNAL_COMPLETE = 0x800000,
    GLYPH_EXTERNAL_COMPLETE = 0x1000000,
    GLYPH_COMMANDS = 0x2000000,
    GLYPH_DEBUG = 0x4000000,
    GLYPH_ENTER_LINEBREAK = 0x8000000,
    GLYPH_ORV_TAB_LIST = 0x10000000,
    GLYPH_ORV_MINUS_BULLET = 0x20000000,
    GLYPH_ORV_PLUS_BULLET = 0x40000000,
    GLYPH_ORV_STRONG_UNDER = 0x80000000,
    GLYPH_ORV_EMPH_UNDER = 0x100000000,
    GLYPH_KEEP_SELECTION = 0x200000000,
};

// Host callbacks: the first fills a heap text and its length and returns true when the
// clipboard has text; the second is held for the host and never called here.
typedef bool (*gw_get_clipboard_callback)(char** text, uint64_t* length);
typedef void (*gw_set_clipboard_callback)(const char* text, uint64_t length);
// Takes a chain of history entries the object has let go of, cut from every history, and
// frees it with patch_group_free, on whatever thread it likes (undo.h).
typedef void (*gw_history_disposer)(patch_group* entries, void* context);

struct _Glyphwork {
    glyph_storage* storage;
    uint64_t options;
    uint16_t debug_level;
    uint8_t dirty;
    uint8_t last_char;
    uint8_t tab_pending;

    range replaced_range;
    range inserted_range;
    // The UTF-16 range (in the shadow before the edit) of what gw_replace replaced, and the
    // byte range it belongs to: the units stand for replaced_range only while the two agree.
    range replaced_units;
    range replaced_units_of;
    range selection;
    range_stack* selections;
    range_stack* previous_selections;
    range_stack* slot_replaced;
    range_stack* slot_inserted;
    range_stack* slot_selections;
    range_stack* slot_replaced_units; // per slot: UTF-16 range of slot_replaced (not found: unknown)

    int64_t char_count;
    int64_t word_count;
    int64_t line_count;
    int64_t para_count;

    unsigned char pair_closers[256];
    unsigned char pair_openers[256];
    uint8_t pair_inserted;
    uint8_t in_command; // an editing command is running (command_edits.h)

    tst_node* external_words;
    tst_node* internal_words;
    uint8_t internal_words_valid;
    tst_node* custom_words;
    CompletionKeys* completion_keys; // the lists' keys, kept between requests (completion.cpp)

    tst_node* expansion_triggers;
    tst_node* key_bindings;
    char* replaced_text;
    uint64_t trigger_start;
    unsigned char trigger_table[256];

    patch_group* undo_head;
    patch_group* undo_current;
    // Where entries let go of go to be freed (gw_set_history_disposer); NULL: on the spot.
    gw_history_disposer history_disposer;
    void* history_disposer_context;
    // The step a command records into (UndoStep, undo.h): its entry, made by the step's
    // first change and NULL until then, with the entry's last patch; `joined` once its
    // patches are joined where they touch. `depth` counts the steps open (they nest).
    struct {
        uint32_t depth;
        bool joined;
        patch_group* entry;
        patch* tail;
    } undo_step;
    int32_t coalesce_level;
    uint64_t hash_salt;

    uint64_t orv_extensions;
    int16_t orv_language;

    token* critic_map;
    char* stamp_template;

    uint64_t token_map_start;
    token* token_map;
    token* token_map_cursor;
    uint8_t token_map_valid;
    token_arena_pool* token_arenas; // spare memory for parses into the cache; NULL until one
    KeptCommandParse* kept_parse;   // the last command's whole parse (command_parse.h); NULL: none

    DString* nstring;
    ShadowLender* shadow_lender; // loans of the shadow's bytes (shadow_loan.h); NULL: none yet
    FenceMarks* fence_marks;     // backtick runs in the shadow (fence_marks.h); NULL: not asked for

    gw_get_clipboard_callback get_clipboard;
    gw_set_clipboard_callback set_clipboard;

    replace_batch* batch; // edits held back by an open batch (replace_batch.h); NULL: none
    // Edits the last undo or redo left in slot_replaced, slot_inserted and
    // slot_replaced_units, one a slot in text order; 0: one edit, over the replaced and
    // inserted ranges.
    uint64_t undo_slot_count;
};

// Creation and release.
_Glyphwork* gw_new(const char* text, uint64_t text_length, uint64_t options);
void gw_free(_Glyphwork* gw, bool free_text);

// The central edit and its convenience forms; each returns the selection it leaves or
// the not-found range.
range gw_replace(_Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                 uint64_t text_length);
range gw_replace_at_selections(_Glyphwork* gw, const char* text, uint64_t text_length);
range gw_prepend(_Glyphwork* gw, const char* text, uint64_t text_length);
range gw_append(_Glyphwork* gw, const char* text, uint64_t text_length);
range gw_insert(_Glyphwork* gw, uint64_t location, const char* text, uint64_t text_length);
range gw_delete(_Glyphwork* gw, uint64_t location, uint64_t length);
range gw_delete_backwards(_Glyphwork* gw);
range gw_delete_forwards(_Glyphwork* gw);

// Access.
uint64_t gw_length(const _Glyphwork* gw);
DString* gw_dstring(const _Glyphwork* gw);
char gw_peek_char(const _Glyphwork* gw, uint64_t offset);
void gw_peek_text(const _Glyphwork* gw, uint64_t location, uint64_t length, const char** out,
                  uint64_t* out_length);
void gw_retrieve_text(const _Glyphwork* gw, uint64_t location, uint64_t length, char** out,
                      uint64_t* out_length);
bool gw_validate_range(const _Glyphwork* gw, range* r);
// A number that names the text's contents: every change of the text gives it one never
// given before, and an undo or redo that gives back a text named earlier gives back that
// text's number. Two equal numbers are the same text, so whoever keeps something made
// from the text (a parse of a copy) learns whether it still belongs by comparing numbers
// rather than the texts. Different numbers may still name the same text.
uint64_t gw_text_generation(const _Glyphwork* gw);
// The text has changed: it takes a new generation, and the one it had is kept as the
// one replaced.
void gw_text_changed(_Glyphwork* gw);
// The text is back to one named earlier (0: to one not named before).
void gw_text_returned_to(_Glyphwork* gw, uint64_t generation);
// Marks the text as it now is: whoever keeps a copy of it learns later how much of the
// text's front and back no change has touched since, and compares only the middle. A
// return to the marked generation counts as no change at all.
void gw_mark_text(_Glyphwork* gw);
// The generation the text had when last marked (0: never), and the bytes at its front and
// at its back that are still those it had then (each at most the text's length).
struct gw_text_mark {
    uint64_t generation, front, back;
};
gw_text_mark gw_text_since_mark(const _Glyphwork* gw);
// Bytes [location, location + length) of the text, `size` bytes long, are being replaced.
void gw_note_change(_Glyphwork* gw, uint64_t location, uint64_t length, uint64_t size);
range gw_last_modification_range(const _Glyphwork* gw);
range gw_last_modification_result_range(const _Glyphwork* gw);
bool gw_is_dirty(const _Glyphwork* gw);
void gw_set_clean(_Glyphwork* gw);
void gw_set_debug_log_level(_Glyphwork* gw, uint16_t level);
range gw_flag_action_halted(_Glyphwork* gw);

// Options.
uint64_t gw_get_options(const _Glyphwork* gw);
void gw_set_options(_Glyphwork* gw, uint64_t options);
bool gw_options_are_enabled(const _Glyphwork* gw, uint64_t bits);
void gw_enable_options(_Glyphwork* gw, uint64_t bits);
void gw_disable_options(_Glyphwork* gw, uint64_t bits);
void gw_toggle_options(_Glyphwork* gw, uint64_t bits);

// Cached conversions between byte and UTF-16 ranges of the object's text.
void gw_char_range_from_byte_range(_Glyphwork* gw, range* out, uint64_t location, uint64_t length);
void gw_byte_range_from_char_range(_Glyphwork* gw, uint64_t location, uint64_t length, range* out);
// The same for `count` UTF-16 ranges into `out`, each as the call above would give it; ranges in
// order are counted in one walk through the text, each from where the one before it ended.
void gw_byte_ranges_from_char_ranges(_Glyphwork* gw, const range* units, uint64_t count, range* out);

// Selection state.
void gw_set_selection(_Glyphwork* gw, uint64_t location, uint64_t length);
void gw_set_selections(_Glyphwork* gw, const range* ranges, uint64_t count);
range gw_get_selection(const _Glyphwork* gw);

// Per-selection bookkeeping of commands that edit every selected range.
void gw_load_results_into_index(_Glyphwork* gw, uint64_t i);
void gw_adjust_ranges_for_delta(_Glyphwork* gw, int64_t delta, uint64_t i, uint64_t count);
// The same moves for a whole pass at once: slot j moves by the sum of deltas[i] for i < j.
// A pass over the ranges from the last to the first reads only slots not yet moved, so
// the moves can wait until it ends (moving the later slots after each edit costs count²).
void gw_adjust_ranges_for_deltas(_Glyphwork* gw, const int64_t* deltas, uint64_t count);
range gw_merge_modification_ranges(_Glyphwork* gw, uint64_t count);
