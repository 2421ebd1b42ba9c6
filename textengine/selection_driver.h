// SPDX-License-Identifier: MIT
// The loop every multi-range command shares: the selected ranges from the last to the
// first, so that the ranges not yet visited stay valid, each edit's results stored in
// its slot and the later slots moved by its length change, all of it one step of the
// undo history. The edits are spliced into the
// text together (replace_batch.h): `edit` reads the text only inside its range, or flushes
// the batch first.
#pragma once

#include "textengine/command_edits.h"
#include "textengine/glyphwork.h"
#include "textengine/replace_batch.h"
#include "textengine/undo.h"

#include <cstdint>
#include <vector>

// Runs `edit(range)` on every selected range; `edit` leaves the object's selection,
// replaced and inserted ranges as the slot's results. False (and nothing done) when
// the object refuses commands or has no valid selection. Before each edit, `ahead(range)`
// hears of the range edited next (the one before it), to have what that one reads loaded.
template <typename Edit, typename Ahead> bool gw_edit_each_selection(_Glyphwork* gw, Edit edit, Ahead ahead) {
    if (!gw) return false;
    if (!(gw->options & GLYPH_COMMANDS)) {
        gw_flag_action_halted(gw);
        return false;
    }
    if (!range_stack_validate(gw->selections, gw_length(gw))) return false;
    const uint64_t count = gw->selections->count;
    std::vector<int64_t> deltas(count);
    CommandEdits command(gw);
    UndoStep step(gw); // one change at every range, undone as one
    {
        ReplaceBatch batch(gw, count);
        for (uint64_t i = count; i-- > 0;) {
            const range r = gw->selections->items[i];
            if (i > 0) ahead(gw->selections->items[i - 1]);
            const uint64_t before = gw_batched_length(gw);
            edit(r);
            gw_load_results_into_index(gw, i);
            deltas[i] = static_cast<int64_t>(gw_batched_length(gw) - before);
        }
    }
    gw_adjust_ranges_for_deltas(gw, deltas.data(), count);
    gw_merge_modification_ranges(gw, count);
    return true;
}

template <typename Edit> bool gw_edit_each_selection(_Glyphwork* gw, Edit edit) {
    return gw_edit_each_selection(gw, edit, [](range) {});
}
