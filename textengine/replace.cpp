// SPDX-License-Identifier: MIT
// The central edit: every change of the text passes through gw_replace, which lets the
// feature hooks rewrite it in a fixed order and keeps the shadow, the undo history and the
// counts in step with the text.
#include "textengine/glyphwork.h"

#include "textengine/hooks.h"
#include "textengine/replace_batch.h"
#include "textengine/shadow.h"
#include "textengine/splice.h"
#include "textengine/stats.h"
#include "textengine/undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

void print_replace_debug(const _Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                         uint64_t text_length) {
    fprintf(stderr, "libGlyphwork Debug (%p)\n", static_cast<const void*>(gw));
    fprintf(stderr, "%s\n", "gw_replace");
    fprintf(stderr, "gw length: %lu\n", static_cast<unsigned long>(gw_length(gw)));
    fprintf(stderr, "range: %lu(%lu)\n", static_cast<unsigned long>(location),
            static_cast<unsigned long>(length));
    if (text_length != RANGE_NOT_FOUND_VALUE)
        fprintf(stderr, "new text length: %lu\n", static_cast<unsigned long>(text_length));
    // Only the bytes passed: the text need not be NUL-terminated when its length is given.
    size_t shown = text_length == RANGE_NOT_FOUND_VALUE ? strlen(text) : strnlen(text, text_length);
    fprintf(stderr, "=======\n%.*s\n=======\n",
            static_cast<int>(std::min<size_t>(shown, INT32_MAX)), text);
}

// Where a selection goes when the edit keeps it: moved only as far as the edit forces.
range kept_selection(range selection, range checked, uint64_t inserted, range result) {
    uint64_t edit_end = checked.location + checked.length;
    if (range_is_not_found(selection)) return selection;
    if (selection.location > edit_end) {
        selection.location = selection.location - checked.length + inserted;
        return selection;
    }
    uint64_t end = range_max(selection);
    if (end <= checked.location || end >= edit_end) return selection;
    return range{range_max(result), 0};
}

void set_entry(range_stack* stack, uint64_t i, range r) {
    while (stack->count <= i)
        range_stack_push(stack, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
    stack->items[i] = r;
}

// Bytes of the character that ends at `end` (backwards) or starts at `start` (forwards),
// so that a one-step deletion never leaves half a UTF-8 sequence behind.
uint64_t sequence_length(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

uint64_t character_before(const unsigned char* t, uint64_t end) {
    uint64_t start = end - 1;
    while (start > 0 && end - start < 4 && (t[start] & 0xC0) == 0x80)
        --start;
    if (t[start] >= 0xC0 && sequence_length(t[start]) == end - start) return end - start;
    return 1; // not a whole character: one byte, as before
}

uint64_t character_after(const unsigned char* t, uint64_t start, uint64_t size) {
    uint64_t want = sequence_length(t[start]);
    uint64_t n = 1;
    while (n < want && start + n < size && (t[start + n] & 0xC0) == 0x80)
        ++n;
    return n;
}

// The edit's text as a buffer the typing hooks may change, in a block of its own length: a
// new buffer's usual kilobyte, and the struct in a block of its own, cost a command two
// mallocs for each of its thousand edits.
class EditText {
  public:
    EditText(const char* text, uint64_t length) {
        d_.text = static_cast<char*>(malloc(length + 1));
        if (!d_.text) return;
        if (length) memcpy(d_.text, text, length);
        d_.text[length] = '\0';
        d_.size = length + 1;
        d_.length = length;
    }
    ~EditText() { free(d_.text); }
    EditText(const EditText&) = delete;
    EditText& operator=(const EditText&) = delete;
    DString* get() { return d_.text ? &d_ : nullptr; }

  private:
    DString d_{};
};

} // namespace

range gw_replace(_Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                 uint64_t text_length) {
    if (!gw || !text) return RANGE_NOT_FOUND;
    if (gw->options & GLYPH_DEBUG) print_replace_debug(gw, location, length, text, text_length);

    // An edit of a batch is held back when the text it and its hooks read is still the
    // text's own; otherwise the edits held so far go in first.
    const bool hold = replace_batch_may_hold(gw, location, length, text, text_length);
    if (gw->batch && !hold) gw_flush_replace_batch(gw);
    const uint64_t size = gw_batched_length(gw);
    if (location > size) return RANGE_NOT_FOUND;
    if (length == RANGE_NOT_FOUND_VALUE)
        length = size - location;
    else if (length > size - location)
        return RANGE_NOT_FOUND;
    const range checked{location, length};
    range r = checked;
    range selection = RANGE_NOT_FOUND;
    const uint64_t options = gw->options;

    const uint64_t given_length = text_length == RANGE_NOT_FOUND_VALUE ? strlen(text) : text_length;
    // A command's edit that gives the range back its own bytes is no edit: nothing to
    // refuse, record, track or mark dirty. Held edits lie after the range, so the text's
    // own bytes are still those of the range.
    const bool unchanged = gw->in_command && given_length == length &&
                           (length == 0 || memcmp(gw_dstring(gw)->text + location, text, length) == 0);
    bool allowed = unchanged || !(options & GLYPH_TRACK_CHANGES) ||
                   ext_allow_edit_critic(gw, location, length, text, text_length);
    uint8_t last_char = 0;
    uint64_t inserted_length = 0;
    if (unchanged) {
        selection = range{location + length, 0};
        gw->replaced_range = checked;
        gw->replaced_units = RANGE_NOT_FOUND;
        gw->replaced_units_of = RANGE_NOT_FOUND;
        gw->inserted_range = checked;
        inserted_length = length;
    } else if (allowed) {
        EditText replacement(text, given_length);
        DString* n = replacement.get();
        if (!n) return RANGE_NOT_FOUND; // out of memory
        if (n->length == 1) last_char = static_cast<unsigned char>(text[0]);

        // Typing hooks, never for a command's edits: the first one that takes the edit
        // ends the chain.
        const uint64_t typing = gw->in_command ? 0 : options;
        if (typing & GLYPH_EXPANSION) selection = replace_expansion(gw, &r, n);
        if (range_is_not_found(selection) && (typing & (GLYPH_PAIRS | GLYPH_PERIOD)))
            selection = ext_replace_pairs(gw, &r, n);
        if (range_is_not_found(selection) && (typing & GLYPH_PLACEHOLDERS))
            selection = ext_replace_placeholder(gw, &r, n);
        if (range_is_not_found(selection) && (typing & GLYPH_TABS))
            selection = ext_replace_tabs(gw, &r, n);
        if (range_is_not_found(selection) && (typing & GLYPH_ENTER))
            selection = ext_replace_newlines(gw, &r, n);
        // Change tracking sees every non-empty edit, whatever the typing hooks did.
        if ((options & GLYPH_TRACK_CHANGES) && (r.length || n->length))
            selection = ext_replace_critic(gw, &r, n);

        // The hooks may have moved or resized the range: check it against the text
        // again, so that nothing below reads or cuts past the end.
        if (!gw_validate_range(gw, &r)) {
            gw->last_char = 0;
            return gw_flag_action_halted(gw);
        }

        // A held edit must still lie before the held ones once the hooks have moved it.
        replace_batch* batch = hold && r.length <= gw->batch->first_held() &&
                                       r.location <= gw->batch->first_held() - r.length
                                   ? gw->batch
                                   : nullptr;
        if (hold && !batch) gw_flush_replace_batch(gw);
        replace_batch::held held{};
        if (batch) {
            held.location = r.location;
            held.length = r.length;
            held.bytes.assign(n->text, n->length);
        }
        range units = RANGE_NOT_FOUND;
        if (options & GLYPH_UTF16_SHADOW) {
            if (batch) {
                held.shadowed = nstring_edit(gw, r.location, r.length, n, &units, &held.units);
                if (!held.shadowed) units = RANGE_NOT_FOUND;
                held.unit_location = units.location;
                held.unit_length = units.length;
            } else {
                replace_nstring(gw, r.location, r.length, n, &units);
            }
        }
        if (range_is_not_found(selection)) selection = range{location + n->length, 0};
        // A hook's caret must lie inside the text the edit leaves.
        const uint64_t new_size = size - r.length + n->length;
        if (selection.location > new_size) selection = range{new_size, 0};
        if (selection.length > new_size - selection.location)
            selection.length = new_size - selection.location;
        gw_text_changed(gw); // before the record, which notes both generations
        gw_note_change(gw, r.location, r.length, size);
        if (options & GLYPH_UNDO) undo_record_change(gw, r, n, 1, checked, selection);
        if ((options & GLYPH_COUNTS) && batch) {
            if (!ext_replace_stats_before(gw, r, n, batch->first_held())) batch->recount = true;
        } else if (options & GLYPH_COUNTS) {
            ext_replace_stats(gw, r, n);
        }

        glyph_storage* holder = gw->storage;
        glyph_storage_text_changes_at(holder, r.location);
        if (batch) {
            batch->delta += int64_t(n->length) - int64_t(r.length);
            batch->edits.push_back(std::move(held));
        } else {
            d_string_splice(holder->text, r.location, r.length, n->text, n->length);
        }
        if (options & GLYPH_TRACK_CHANGES) critic_update_map(gw);
        inserted_length = n->length;
        gw->replaced_range = r;
        gw->replaced_units = units;
        gw->replaced_units_of = r;
        gw->inserted_range = range{r.location, inserted_length};
        gw->dirty = true;
    } else {
        gw->replaced_range = RANGE_NOT_FOUND;
        gw->inserted_range = RANGE_NOT_FOUND;
    }
    gw->last_char = last_char;

    if (!(options & GLYPH_KEEP_SELECTION)) {
        gw->selection = selection;
        set_entry(gw->slot_selections, 0, selection);
    } else if (allowed) {
        range kept = kept_selection(gw->selection, checked, inserted_length, selection);
        // Kept, it still lies inside the text the edit leaves.
        const uint64_t new_size = gw_batched_length(gw);
        if (!range_is_not_found(kept)) {
            if (kept.location > new_size) kept = range{new_size, 0};
            if (kept.length > new_size - kept.location) kept.length = new_size - kept.location;
        }
        if (!ranges_equal(kept, gw->selection)) {
            gw->selection = kept;
            set_entry(gw->slot_selections, 0, kept);
        }
    }
    if (options & GLYPH_INTERNAL_COMPLETE) gw->internal_words_valid = false;
    return selection;
}

range gw_prepend(_Glyphwork* gw, const char* text, uint64_t text_length) {
    return gw_replace(gw, 0, 0, text, text_length);
}

range gw_append(_Glyphwork* gw, const char* text, uint64_t text_length) {
    if (!gw) return RANGE_NOT_FOUND;
    return gw_replace(gw, gw_length(gw), 0, text, text_length);
}

range gw_insert(_Glyphwork* gw, uint64_t location, const char* text, uint64_t text_length) {
    return gw_replace(gw, location, 0, text, text_length);
}

range gw_delete(_Glyphwork* gw, uint64_t location, uint64_t length) {
    return gw_replace(gw, location, length, "", 0);
}

range gw_replace_at_selections(_Glyphwork* gw, const char* text, uint64_t text_length) {
    if (!gw || !text) return RANGE_NOT_FOUND;
    if (!range_stack_validate(gw->selections, gw_length(gw)))
        return gw_replace(gw, gw->selection.location, gw->selection.length, text, text_length);
    if (text_length == RANGE_NOT_FOUND_VALUE) text_length = strlen(text);
    const uint8_t pair_inserted = gw->pair_inserted;
    const uint64_t count = gw->selections->count;
    // One change at several places is one undo step.
    std::optional<UndoStep> step;
    if (count > 1) step.emplace(gw);
    std::vector<int64_t> deltas(count);
    {
        ReplaceBatch batch(gw, count);
        for (uint64_t i = count; i-- > 0;) {
            gw->pair_inserted = pair_inserted;
            gw->replaced_range = range_stack_peek_index(gw->slot_replaced, i);
            gw->inserted_range = range_stack_peek_index(gw->slot_inserted, i);
            gw->selection = range_stack_peek_index(gw->slot_selections, i);
            range r = gw->selections->items[i];
            uint64_t before = gw_batched_length(gw);
            gw_replace(gw, r.location, r.length, text, text_length);
            gw_load_results_into_index(gw, i);
            deltas[i] = static_cast<int64_t>(gw_batched_length(gw) - before);
        }
    }
    gw_adjust_ranges_for_deltas(gw, deltas.data(), count);
    return gw_merge_modification_ranges(gw, count);
}

namespace {

// One-step deletions at every selected range, last to first. A non-empty range is
// deleted; an empty one deletes the character next to it in the given direction; an
// empty range at the edge of the text ends the whole operation.
range delete_at_selections(_Glyphwork* gw, bool backwards) {
    if (!gw || !range_stack_validate(gw->selections, gw_length(gw))) return RANGE_NOT_FOUND;
    const uint8_t pair_inserted = gw->pair_inserted;
    const uint64_t count = gw->selections->count;
    range result = RANGE_NOT_FOUND;
    std::optional<UndoStep> step; // one undo step for all ranges
    if (count > 1) step.emplace(gw);
    for (uint64_t i = count; i-- > 0;) {
        gw->pair_inserted = pair_inserted;
        range r = gw->selections->items[i];
        const uint64_t size = gw_length(gw);
        const auto* t = reinterpret_cast<const unsigned char*>(gw_dstring(gw)->text);
        if (r.length == 0) {
            if (backwards) {
                if (r.location == 0) break;
                uint64_t n = character_before(t, r.location);
                r = range{r.location - n, n};
            } else {
                if (r.location == size) break;
                r = range{r.location, character_after(t, r.location, size)};
            }
        }
        result = gw_replace(gw, r.location, r.length, "", 0);
        gw->selections->items[i] = result;
        int64_t delta = static_cast<int64_t>(gw_length(gw) - size);
        for (uint64_t j = i + 1; j < count; ++j) {
            range& later = gw->selections->items[j];
            if (!range_is_not_found(later)) later.location += delta;
        }
    }
    return result;
}

} // namespace

range gw_delete_backwards(_Glyphwork* gw) {
    return delete_at_selections(gw, true);
}

range gw_delete_forwards(_Glyphwork* gw) {
    return delete_at_selections(gw, false);
}
