// SPDX-License-Identifier: MIT
#include "textengine/glyphwork.h"

#include "textengine/block_cache.h"
#include "textengine/fence_marks.h"
#include "textengine/hooks.h"
#include "textengine/shadow.h"
#include "textengine/shadow_loan.h"
#include "textengine/stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds and tears down the text object and answers queries about its text, last edit and options.
// The text sits in a storage holder together with its generation number and a mark recording how
// much of its front and back has stayed untouched. An edit notes the range it replaces, then gives
// the text a new generation, and a reader holding an older copy asks for both later. Changes to
// the options pass through one helper that rebuilds derived data just turned on.
void print_debug_header(const _Glyphwork* gw, const char* function) {
    fprintf(stderr, "libGlyphwork Debug (%p)\n", static_cast<const void*>(gw));
    fprintf(stderr, "%s\n", function);
}

// Counts and shadow are only kept while their options are on; switching one back on
// brings it up to date with the text instead of resuming from stale values.
void refresh_switched_on(_Glyphwork* gw, uint64_t old_options) {
    // Keeps just the bits that went from off to on: from 0x1 to 0x400001 this gives 0x400000, so
    // the shadow is rebuilt and the counts are left alone.
    uint64_t switched_on = gw->options & ~old_options;
    if (switched_on & GLYPH_COUNTS) gw_calculate_stats(gw);
    if (switched_on & GLYPH_UTF16_SHADOW) reset_nstring(gw);
    // The change list is only kept up to date while tracking is on.
    if (switched_on & GLYPH_TRACK_CHANGES) critic_update_map(gw);
}

void free_range_stacks(_Glyphwork* gw) {
    range_stack_free(gw->selections);
    range_stack_free(gw->previous_selections);
    range_stack_free(gw->slot_replaced);
    range_stack_free(gw->slot_inserted);
    range_stack_free(gw->slot_selections);
    range_stack_free(gw->slot_replaced_units);
}

} // namespace

_Glyphwork* gw_new(const char* text, uint64_t text_length, uint64_t options) {
    // Zeroed memory gives every field not set below its empty state, such as null trees and no
    // open batch.
    auto* gw = static_cast<_Glyphwork*>(calloc(1, sizeof(_Glyphwork)));
    if (!gw) return nullptr;
    gw->storage = glyph_storage_new(text, text_length);
    gw->options = options;
    gw->selections = range_stack_new(0);
    gw->previous_selections = range_stack_new(0);
    gw->slot_replaced = range_stack_new(0);
    gw->slot_inserted = range_stack_new(0);
    gw->slot_selections = range_stack_new(0);
    gw->slot_replaced_units = range_stack_new(0);
    gw->nstring = d_string_new("");
    // All allocations are checked together, so one failure path releases whichever of them
    // succeeded and the caller gets null, never a half-built object.
    if (!gw->storage || !gw->selections || !gw->previous_selections || !gw->slot_replaced ||
        !gw->slot_inserted || !gw->slot_selections || !gw->slot_replaced_units || !gw->nstring) {
        glyph_storage_free(gw->storage, true);
        free_range_stacks(gw);
        d_string_free(gw->nstring, true);
        free(gw);
        return nullptr;
    }
    // Zeroes from calloc would read as an empty range at offset 0, a real place in the text, so
    // "nothing yet" has to be written out.
    gw->replaced_range = RANGE_NOT_FOUND;
    gw->inserted_range = RANGE_NOT_FOUND;
    gw->replaced_units = RANGE_NOT_FOUND;
    gw->replaced_units_of = RANGE_NOT_FOUND;
    gw->selection = range{0, 0};
    gw->trigger_start = RANGE_NOT_FOUND_VALUE;

    gw_reset_undo_stack(gw);
    range start{0, 0};
    gw_set_selections(gw, &start, 1);
    ext_init_pairs(gw);
    ext_init_critic(gw);
    if (gw->options & GLYPH_TRACK_CHANGES) critic_update_map(gw);
    gw_calculate_stats(gw);
    ext_init_orv(gw);
    reset_nstring(gw);
    ext_init_clipboard(gw);

    if (options & GLYPH_DEBUG) {
        print_debug_header(gw, "gw_new");
        fprintf(stderr, "options: %lu\n", static_cast<unsigned long>(options));
        // Only the bytes passed: the text need not be NUL-terminated when its length is given.
        const DString* copy = gw->storage->text;
        // The precision argument is an int, so the scan stops at INT32_MAX bytes, or at the first
        // NUL if that comes sooner.
        fprintf(stderr, "=======\n%.*s\n=======\n",
                static_cast<int>(strnlen(copy->text, INT32_MAX)), copy->text);
    }
    gw->tab_pending = false;
    return gw;
}

// With free_text false the caller must have fetched the text with gw_dstring beforehand, since the
// object holding the pointer is gone afterwards.
void gw_free(_Glyphwork* gw, bool free_text) {
    if (!gw) return;
    glyph_storage_free(gw->storage, free_text);
    free_range_stacks(gw);
    ext_cleanup_expansion(gw);
    ext_cleanup_completion(gw);
    // Must come before the shadow string is freed below, because loans point at that string's
    // bytes.
    gw_shadow_will_go(gw);
    gw_drop_fence_marks(gw);
    d_string_free(gw->nstring, true);
    ext_cleanup_pairs(gw);
    ext_cleanup_critic(gw);
    ext_cleanup_orv(gw);
    patch_group_free(gw->undo_head);
    free(gw);
}

uint64_t gw_length(const _Glyphwork* gw) {
    // Null gives the not-found value rather than 0, which would look like an empty text.
    return gw ? gw->storage->text->length : RANGE_NOT_FOUND_VALUE;
}

uint64_t gw_text_generation(const _Glyphwork* gw) {
    return gw ? gw->storage->generation : 0;
}

void gw_text_changed(_Glyphwork* gw) {
    gw_text_returned_to(gw, 0);
}

void gw_text_returned_to(_Glyphwork* gw, uint64_t generation) {
    if (!gw) return;
    glyph_storage* holder = gw->storage;
    holder->replaced_generation = holder->generation;
    // The counter only moves forward, even across an undo. With 6 given out, returning to 5 leaves
    // the counter at 6, so the next edit becomes 7 and never reuses 6 for different text.
    holder->generation = generation ? generation : ++holder->generations_given;
    // Back to the very text marked (an undo of what came after it): nothing of it has
    // changed since, however much the changes undone touched.
    if (generation && generation == holder->marked_generation)
        holder->marked_front = holder->marked_back = UINT64_MAX;
}

void gw_mark_text(_Glyphwork* gw) {
    if (!gw) return;
    glyph_storage* holder = gw->storage;
    holder->marked_generation = holder->generation;
    // The maximum means untouched; later edits can only lower it, and readers cut it to the text's
    // length.
    holder->marked_front = holder->marked_back = UINT64_MAX;
}

gw_text_mark gw_text_since_mark(const _Glyphwork* gw) {
    if (!gw || !gw->storage->marked_generation) return {0, 0, 0};
    const glyph_storage* holder = gw->storage;
    const uint64_t size = gw_length(gw);
    // Without an edit since the mark both values equal the whole length, so front and back can
    // overlap and their sum may exceed the size.
    return {holder->marked_generation, std::min(holder->marked_front, size),
            std::min(holder->marked_back, size)};
}

void gw_note_change(_Glyphwork* gw, uint64_t location, uint64_t length, uint64_t size) {
    if (!gw) return;
    glyph_storage* holder = gw->storage;
    // Subtracting from size, once location is known to fit, avoids the wraparound that location +
    // length could suffer.
    if (location > size || length > size - location) { // not a range of the text: all of it
        holder->marked_front = holder->marked_back = 0;
        return;
    }
    // Each bound keeps its lowest value over all edits. Replacing 10 bytes at 20 in a text of 100
    // gives front 20 and back 70; a later insertion at 50 in a text still 100 long leaves front at
    // 20 and lowers back to 50.
    holder->marked_front = std::min(holder->marked_front, location);
    holder->marked_back = std::min(holder->marked_back, size - location - length);
}

DString* gw_dstring(const _Glyphwork* gw) {
    return gw ? gw->storage->text : nullptr;
}

char gw_peek_char(const _Glyphwork* gw, uint64_t offset) {
    // Past the end reads as the terminating NUL instead of outside the buffer.
    if (!gw || offset > gw_length(gw)) return 0;
    return gw->storage->text->text[offset];
}

// Hands out a pointer into the live buffer, not a copy, so it must not be freed or kept across an
// edit. The length is cut to fit: 5 bytes asked for at 7 in a text of 10 gives 3. A location past
// the end gives null and the not-found length.
void gw_peek_text(const _Glyphwork* gw, uint64_t location, uint64_t length, const char** out,
                  uint64_t* out_length) {
    const char* pointer = nullptr;
    uint64_t span = RANGE_NOT_FOUND_VALUE;
    if (gw && location <= gw_length(gw)) {
        uint64_t size = gw_length(gw);
        pointer = gw->storage->text->text + location;
        span = length > size - location ? size - location : length;
    }
    if (out) *out = pointer;
    if (out_length) *out_length = span;
}

// Unlike the peek above, this gives a heap copy the caller frees and does not shorten an overlong
// range.
void gw_retrieve_text(const _Glyphwork* gw, uint64_t location, uint64_t length, char** out,
                      uint64_t* out_length) {
    char* copy = nullptr;
    uint64_t span = 0;
    if (gw) {
        uint64_t size = gw_length(gw);
        span = length;
        // The not-found value as length means "to the end of the text".
        if (span == RANGE_NOT_FOUND_VALUE) span = location > size ? 0 : size - location;
        // The string buffer's own copy reports a range that is not inside the text.
        copy = d_string_copy_substring(gw->storage->text, location, span);
        if (!copy) span = 0;
    }
    if (out)
        *out = copy;
    else
        free(copy);
    if (out_length) *out_length = span;
}

// Shortens the caller's range in place, so 8 bytes at 6 in a text of 10 become 4. A location equal
// to the size is valid, as a caret at the end; on false the range is left as it was.
bool gw_validate_range(const _Glyphwork* gw, range* r) {
    if (!gw || !r) return false;
    uint64_t size = gw_length(gw);
    if (r->location > size) return false;
    if (r->length > size - r->location) r->length = size - r->location;
    return true;
}

range gw_last_modification_range(const _Glyphwork* gw) {
    return gw ? gw->replaced_range : RANGE_NOT_FOUND;
}

range gw_last_modification_result_range(const _Glyphwork* gw) {
    return gw ? gw->inserted_range : RANGE_NOT_FOUND;
}

bool gw_is_dirty(const _Glyphwork* gw) {
    return gw && gw->dirty;
}

void gw_set_clean(_Glyphwork* gw) {
    if (gw) gw->dirty = false;
}

void gw_set_debug_log_level(_Glyphwork* gw, uint16_t level) {
    if (gw) gw->debug_level = level;
}

// Clearing the replaced range also parts it from any UTF-16 units stored for an earlier edit. The
// returned value lets a caller pass the halt straight on.
range gw_flag_action_halted(_Glyphwork* gw) {
    if (gw) {
        gw->selection = RANGE_NOT_FOUND;
        gw->replaced_range = RANGE_NOT_FOUND;
        gw->inserted_range = RANGE_NOT_FOUND;
    }
    return RANGE_NOT_FOUND;
}

uint64_t gw_get_options(const _Glyphwork* gw) {
    return gw ? gw->options : 0;
}

void gw_set_options(_Glyphwork* gw, uint64_t options) {
    if (!gw) return;
    uint64_t old_options = gw->options;
    // The undo bit keeps its current state whatever the caller passes; the enable, disable and
    // toggle calls can change it.
    gw->options = (options & ~static_cast<uint64_t>(GLYPH_UNDO)) | (old_options & GLYPH_UNDO);
    if (!(options & GLYPH_COUNTS))
        gw->char_count = gw->word_count = gw->line_count = gw->para_count = 0;
    refresh_switched_on(gw, old_options);
}

// Every requested bit must be set, not just one of them.
bool gw_options_are_enabled(const _Glyphwork* gw, uint64_t bits) {
    return gw && (gw->options & bits) == bits;
}

void gw_enable_options(_Glyphwork* gw, uint64_t bits) {
    if (!gw) return;
    uint64_t old_options = gw->options;
    gw->options |= bits;
    refresh_switched_on(gw, old_options);
}

// Counts and shadow keep their last values here; they are brought up to date when their option is
// switched on again.
void gw_disable_options(_Glyphwork* gw, uint64_t bits) {
    if (gw) gw->options &= ~bits;
}

void gw_toggle_options(_Glyphwork* gw, uint64_t bits) {
    if (!gw) return;
    uint64_t old_options = gw->options;
    gw->options ^= bits;
    // Bits toggled off need no work, as the helper acts only on those that came on.
    refresh_switched_on(gw, old_options);
}
