// SPDX-License-Identifier: MIT
// The undo history of a text object: every edit is recorded as an entry of patches,
// consecutive one-character edits are joined by a coalescing level, and undo and redo
// apply entries through the same steps as an edit. In history mode nothing is ever
// dropped: every undo is itself appended as an entry.
#pragma once

#include "processor/d_string.h"
#include "textengine/diff.h"
#include "textengine/glyphwork.h"
#include "textengine/range.h"
#include "textengine/record_pool.h"

#include <pthread.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct _Glyphwork;

// One entry of the history; it owns its patch chain, and the pool that the records of the
// chain made there live in (record_pool.h; the history records and reverses entries there).
// Patches that go to another entry take the pool with them (patch_group_take_pool).
struct patch_group {
    patch* patches;
    record_pool* pool; // NULL until a record is made in it
    time_t time;
    clock_t clock;
    patch_group* next;       // newer
    patch_group* prev;       // older
    uint64_t kind;           // 1 an edit, 0 the base entry, +4 an undo recorded in history mode
    patch_group* undo_of;    // on an undo record: the entry it undid
    patch_group* undone_by;  // on an undone entry: the record of its undo
    range edit_range;        // the range the edit was asked to replace
    range restore_selection; // the selection to set when this entry is applied
    // The generations (gw_text_generation) of the text before and after the entry's
    // change; 0 when not known (patches given from outside).
    uint64_t text_before, text_after;
};

// The one process-wide lock of the histories; recursive, statically initialised.
extern pthread_mutex_t undo_mutex;

// Recording (called by gw_replace before the text changes).
void undo_record_change(_Glyphwork* gw, range r, DString* text, uint64_t kind, range checked,
                        range selection);
// Pushes a new entry that takes the chain over; returns the current entry.
patch_group* undo_add_patch_to_undo_stack(_Glyphwork* gw, patch* patches, uint64_t kind,
                                          uint64_t edit_location, uint64_t edit_length,
                                          range selection);
void undo_coalesce_stack(_Glyphwork* gw);

// One step of the history over everything a command changes, at however many ranges:
// what is recorded while it is open goes into one entry, made by its first change (none
// when nothing changes), its patches appended in the order they are made, joined where
// they touch, and the selection of the last one kept; it never joins the entry before
// it. Steps nest, the outermost being the step. Recording into one entry from the start
// spares a command over a thousand ranges a thousand entries merged at its end.
class UndoStep {
  public:
    explicit UndoStep(_Glyphwork* gw);
    ~UndoStep();
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

  private:
    _Glyphwork* gw_;
};

// Undo and redo.
bool gw_can_undo(_Glyphwork* gw, uint64_t kind_mask);
bool gw_undo(_Glyphwork* gw);
bool gw_can_redo(_Glyphwork* gw, uint64_t kind_mask);
bool gw_redo(_Glyphwork* gw);
patch_group* undoable_patch_group(_Glyphwork* gw, uint64_t kind_mask);
patch_group* redoable_patch_group(_Glyphwork* gw, uint64_t kind_mask);
patch_group* local_can_undo(_Glyphwork* gw, uint64_t kind_mask);
patch_group* local_can_redo(_Glyphwork* gw, uint64_t kind_mask);

// The history as a whole.
// Entries the history lets go of while the object lives (the redo entries a new change
// drops, the reversed copy an undo applied, the history a reset drops) go to `disposer` to
// be freed, when one is set: a command's thousand patches of the entry it dropped, freed on the spot, cost
// its frame a walk over memory no one reads again. Without one (NULL), on the spot.
void gw_set_history_disposer(_Glyphwork* gw, gw_history_disposer disposer, void* context);
void gw_reset_undo_stack(_Glyphwork* gw);
// Hands the whole history to the caller (who frees it with patch_group_free from the
// oldest entry) and starts a new one.
void gw_preserve_undo_stack(_Glyphwork* gw, patch_group** oldest, patch_group** current);
const patch_group* gw_undo_stack_pointer(_Glyphwork* gw);
void gw_collapse_undo_stack(_Glyphwork* gw, const patch_group* position);
void gw_group_undo_stack(_Glyphwork* gw, const patch_group* older, const patch_group* newer);
uint64_t gw_undo_stack_hash(_Glyphwork* gw);
void gw_set_undo_coalesce_level(_Glyphwork* gw, int16_t level);

// Entries.
patch_group* patch_group_new(patch* patches);
// The same with its stamp given.
patch_group* patch_group_new_at(patch* patches, time_t when, clock_t processor_time);
// Shares the patch chain and its pool: clear the copy's `patches` and `pool` before freeing it.
patch_group* patch_group_copy(const patch_group* entry);
// The pool of the entry, made when it has none; NULL when out of memory (records are then
// made in the heap).
record_pool* patch_group_pool(patch_group* entry);
// The entry takes `pool` (joined to its own, if it has one): records made elsewhere live
// on with the entry's. NULL is ignored.
void patch_group_adopt_pool(patch_group* entry, record_pool* pool);
// The pool of `from` goes to `into` (joined to its own): for patches that go from one entry
// to the other.
void patch_group_take_pool(patch_group* into, patch_group* from);
// Frees the entry and every newer one, with their patches; undo links that surviving
// entries hold to them are cleared.
void patch_group_free(patch_group* entry);
// Cuts the entry and every newer one out of their list, with every undo link into or out
// of them: what is left reads nothing of them, and they can be freed later (by
// patch_group_free, which then touches nothing else).
void patch_group_detach(patch_group* entry);
patch* last_patch_in_group(const patch_group* entry);
patch_group* last_group_in_list(patch_group* entry);
void append_patches_to_patch_group(patch_group* entry, patch* patches);
void merge_patches_in_patch_group(patch_group* entry);
// Joins `b`, the patch after `a`, into `a` when the two edits make one (b goes on where a
// ended, or both delete and b's deletion ends where a's began) and frees it; false, both
// as they were, otherwise. A run of patches joined left to right is what
// merge_patches_in_patch_group makes of it.
bool join_patches(patch* a, patch* b);
diff* reverse_diff(const diff* d);
diff* reverse_diff_list(const diff* list);
patch* reverse_patch(const patch* p);
patch* reverse_patch_list(const patch* chain);
patch_group* reverse_patch_group(const patch_group* entry);

// Application. Each reports false, and leaves the text as it was, when a patch does not
// fit the text (its deletions or equalities are not there).
bool apply_patch_to_dstring(DString* text, const patch* p, uint64_t* location, uint64_t* old_length,
                            uint64_t* new_length);
bool apply_patch_group_to_dstring(DString* text, const patch_group* entry, uint64_t* location,
                                  uint64_t* old_length, uint64_t* new_length);
// One edit of an entry: bytes [location, location + length) of the text before it become
// `bytes`.
struct patch_group_edit {
    uint64_t location, length;
    std::string bytes;
};
// The entry's patches as edits of the text before it, in text order and apart (they may
// touch), when its patches come front to back or back to front (as the history records a
// change at many ranges, and its reverse); false when they come in another order or do
// not fit the text.
bool patch_group_edits(const patch_group* entry, const DString* text, std::vector<patch_group_edit>& edits);
bool apply_patch_group(_Glyphwork* gw, const patch_group* entry, uint64_t* location,
                       uint64_t* old_length, uint64_t* new_length);

bool transform_range_with_patch(uint64_t* start, uint64_t* end, const patch* p);
bool transform_range_with_patch_list(uint64_t* start, uint64_t* end, const patch* chain);
bool patch_is_blocked(const patch* p, const patch_group* entry);
bool patch_group_is_blocked(const patch_group* entry);

// Display.
char* critic_markup_from_patch(const patch* p);                 // malloc'd
char* critic_markup_from_patch_group(const patch_group* entry); // malloc'd, NULL without patches
void print_patch(const patch* p);
void print_patches(const patch* chain);
char* undo_history(_Glyphwork* gw); // malloc'd
void undo_log_history(_Glyphwork* gw);
