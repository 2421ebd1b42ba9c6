// SPDX-License-Identifier: MIT
#include "textengine/block_commands.h"

#include "processor/critic.h"
#include "textengine/cleanup.h"
#include "textengine/command_engine.h"
#include "textengine/command_edits.h"
#include "textengine/critic_tracking.h"
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"
#include "textengine/selection.h"

namespace {

// Lets a command go on only while GLYPH_COMMANDS is set; otherwise the action is flagged as halted
// here, so a caller just returns.
bool commands_allowed(_Glyphwork* gw) {
    if (gw->options & GLYPH_COMMANDS) return true;
    gw_flag_action_halted(gw);
    return false;
}

// Takes r as given, with no bounds check, so callers validate or clamp it first. The builders
// rewrite their DString in place; giving them this copy leaves the object's text untouched until
// gw_replace.
DStringPtr copy_of(const _Glyphwork* gw, range r) {
    DStringPtr copy = make_d_string("");
    d_string_append_c_array(copy.get(), gw_dstring(gw)->text + r.location, r.length);
    return copy;
}

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

using Builder = void (*)(_Glyphwork*, DString*);

// Shared path of the paste commands, which differ only in the builder they pass. The builder works
// on a copy because `pasted` is const and belongs to the caller.
void replace_as(_Glyphwork* gw, uint64_t location, uint64_t length, const DString* pasted,
                Builder build) {
    if (!gw || !pasted) return;
    range r{location, length};
    // The check gets r by address, so the code below reads r and not the raw arguments.
    if (!gw_validate_range(gw, &r)) {
        gw_flag_action_halted(gw);
        return;
    }
    // Stays alive to the end of the function, so the building and the replacement both happen
    // within its scope.
    CommandEdits command(gw);
    DStringPtr copy = make_d_string("");
    d_string_append_c_array(copy.get(), pasted->text, pasted->length);
    build(gw, copy.get());
    gw_replace(gw, r.location, r.length, copy->text, copy->length);
}

// Raises or lowers header levels by rewriting a copy of the touched lines and putting it back as
// one replacement.
void change_atx_levels(_Glyphwork* gw, uint64_t location, uint64_t length, bool up) {
    if (!gw || !commands_allowed(gw)) return;
    range r{location, length};
    if (!gw_validate_range(gw, &r)) {
        gw_flag_action_halted(gw);
        return;
    }
    CommandEdits command(gw);
    // Widened to whole lines, since a header's markers stand at the start of its line, which may
    // lie before the range.
    const range lines = line_range_for_range(gw_dstring(gw)->text, r.location, r.length);
    DStringPtr copy = copy_of(gw, lines);
    if (up)
        orv_increase_lines_in_dstring(nullptr, copy.get());
    else
        orv_decrease_lines_in_dstring(nullptr, copy.get());
    // When the replacement reports not found, the selection stays as it was.
    if (range_is_not_found(gw_replace(gw, lines.location, lines.length, copy->text, copy->length)))
        return;
    // Sized by the new text, not the old: lines at 10 that grow from 20 to 22 bytes leave {10, 22}
    // selected.
    gw->selection = range{lines.location, copy->length};
}

// Replaces one tracked change with its accepted or rejected text. The lookup may return a span
// wider than the range asked for, and that whole span is replaced.
void resolve_change(_Glyphwork* gw, uint64_t location, uint64_t length, bool accept) {
    if (!gw || !commands_allowed(gw)) return;
    range r{location, length};
    if (!gw_validate_range(gw, &r)) {
        gw_flag_action_halted(gw);
        return;
    }
    const range change = critic_intersecting_change(gw, r.location, r.length);
    if (range_is_not_found(change)) {
        gw_flag_action_halted(gw);
        return;
    }
    DStringPtr copy = copy_of(gw, change);
    if (accept)
        orv_critic_markup_accept(copy.get());
    else
        orv_critic_markup_reject(copy.get());
    CommandEdits command(gw);
    // Resolving a change is no edit to track.
    const uint64_t options = gw->options;
    // Only the tracking bit is cleared, and only around gw_replace. A return added before the
    // options are put back would leave tracking off.
    gw->options &= ~static_cast<uint64_t>(GLYPH_TRACK_CHANGES);
    gw_replace(gw, change.location, change.length, copy->text, copy->length);
    gw->options = options;
    // Runs after the options are restored, so the test sees the caller's setting and the map is
    // updated for the text as it now stands.
    if (gw->options & GLYPH_TRACK_CHANGES) critic_update_map(gw);
}

} // namespace

// Clamps the range instead of rejecting a long one. A location equal to the text's size is
// accepted and gives an empty range at the end.
void orv_convert_core(_Glyphwork* gw, uint64_t location, uint64_t length, int kind) {
    if (!gw || !commands_allowed(gw)) return;
    const uint64_t size = gw_length(gw);
    if (location > size) {
        gw_flag_action_halted(gw);
        return;
    }
    // Compares by subtraction, which cannot overflow as location <= size here: size 100, location
    // 40 and a length of all ones give 60.
    if (length > size - location) length = size - location;
    CommandEdits command(gw);
    // Points into the object's own text, so it is read only before gw_replace changes that text.
    const char* text = gw_dstring(gw)->text;
    range target = line_range_for_range(text, location, length);
    // Trailing line ends stay outside the replaced range and so survive after the new text:
    // "one\r\n\r\n" shrinks to "one". Lines that are all blank shrink to an empty range, where the
    // length test stops the loop.
    while (target.length > 0 && is_line_end(text[range_max(target) - 1]))
        --target.length;
    DStringPtr copy = copy_of(gw, target);
    DString* d = copy.get();
    // Old list markers go first for every kind, so that turning one list into another does not
    // stack markers.
    orv_strip_list_markers_from_dstring(d);
    // Quote markers already present are kept for this kind; the other kinds strip them before
    // building.
    if (kind == CONVERT_BLOCKQUOTE) {
        orv_add_blockquotes_to_dstring(gw, d);
    } else {
        orv_strip_blockquotes_from_dstring(d);
        switch (kind) {
        case CONVERT_BULLETED_LIST:
            orv_add_list_bullets_to_dstring(gw, d);
            orv_cleanup_list_dstring(gw, d);
            break;
        case CONVERT_ENUMERATED_LIST:
            orv_add_list_enumerators_to_dstring(gw, d);
            orv_cleanup_list_dstring(gw, d);
            break;
        case CONVERT_FENCED_BLOCK:
            d_string_prepend(d, "```\n");
            // The opening fence is already in place, so length - 1 is a valid index even for an
            // empty range. "x" becomes "```\nx\n```\n\n", while empty text gets no extra line end,
            // as the opening fence ends in one.
            if (!is_line_end(d->text[d->length - 1])) d_string_append_c(d, '\n');
            d_string_append(d, "```\n\n");
            break;
        case CONVERT_ATX:
            orv_add_atx_markers_to_dstring(gw, d);
            break;
        // CONVERT_PLAIN lands here, as does an unknown kind: the stripping above was the whole
        // conversion.
        default:
            break;
        }
    }
    gw_replace(gw, target.location, target.length, d->text, d->length);
}

void orv_convert_range_to_plain_text(_Glyphwork* gw, uint64_t location, uint64_t length) {
    orv_convert_core(gw, location, length, CONVERT_PLAIN);
}
void orv_convert_range_to_blockquote(_Glyphwork* gw, uint64_t location, uint64_t length) {
    orv_convert_core(gw, location, length, CONVERT_BLOCKQUOTE);
}
void orv_convert_range_to_bulleted_list(_Glyphwork* gw, uint64_t location, uint64_t length) {
    orv_convert_core(gw, location, length, CONVERT_BULLETED_LIST);
}
void orv_convert_range_to_enumerated_list(_Glyphwork* gw, uint64_t location, uint64_t length) {
    orv_convert_core(gw, location, length, CONVERT_ENUMERATED_LIST);
}
void orv_convert_range_to_fenced_block(_Glyphwork* gw, uint64_t location, uint64_t length) {
    orv_convert_core(gw, location, length, CONVERT_FENCED_BLOCK);
}
void orv_convert_range_to_atx(_Glyphwork* gw, uint64_t location, uint64_t length) {
    orv_convert_core(gw, location, length, CONVERT_ATX);
}

void orv_replace_as_bulleted_list(_Glyphwork* gw, uint64_t location, uint64_t length,
                                  const DString* pasted) {
    replace_as(gw, location, length, pasted, orv_add_list_bullets_to_dstring);
}
void orv_replace_as_enumerated_list(_Glyphwork* gw, uint64_t location, uint64_t length,
                                    const DString* pasted) {
    replace_as(gw, location, length, pasted, orv_add_list_enumerators_to_dstring);
}
void orv_replace_as_blockquote(_Glyphwork* gw, uint64_t location, uint64_t length,
                               const DString* pasted) {
    replace_as(gw, location, length, pasted, orv_add_blockquotes_to_dstring);
}
void orv_replace_as_table(_Glyphwork* gw, uint64_t location, uint64_t length,
                          const DString* pasted) {
    replace_as(gw, location, length, pasted, orv_table_from_dstring);
}
void orv_replace_as_table_rows(_Glyphwork* gw, uint64_t location, uint64_t length,
                               const DString* pasted) {
    replace_as(gw, location, length, pasted, orv_table_rows_from_dstring);
}

void orv_increase_atx_lines_in_range(_Glyphwork* gw, uint64_t location, uint64_t length) {
    change_atx_levels(gw, location, length, true);
}
void orv_decrease_atx_lines_in_range(_Glyphwork* gw, uint64_t location, uint64_t length) {
    change_atx_levels(gw, location, length, false);
}

void gw_accept_critic_changes_in_range(_Glyphwork* gw, uint64_t location, uint64_t length) {
    resolve_change(gw, location, length, true);
}
void gw_reject_critic_changes_in_range(_Glyphwork* gw, uint64_t location, uint64_t length) {
    resolve_change(gw, location, length, false);
}

void gw_select_next_critic_change_from_range(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw || !commands_allowed(gw)) return;
    // Saturates instead of wrapping: location 10 with a length of all ones would otherwise come
    // out as 9 and search from near the start.
    const uint64_t from = length > UINT64_MAX - location ? UINT64_MAX : location + length;
    // The search writes its result straight into the selection.
    critic_next_change_after_position(gw, from, &gw->selection);
}

void gw_select_previous_critic_change_from_range(_Glyphwork* gw, uint64_t location) {
    if (!gw || !commands_allowed(gw)) return;
    critic_prev_change_before_position(gw, location, &gw->selection);
}

DString* orv_export_range_to_type_of_data(_Glyphwork* gw, uint64_t location, uint64_t length,
                                          unsigned short format) {
    if (!gw || !commands_allowed(gw)) return nullptr;
    range r{location, length};
    // An empty range is swapped for the whole text before validation, so the location passed with
    // it is ignored.
    if (r.length == 0) r = range{0, gw_length(gw)};
    if (!gw_validate_range(gw, &r)) return nullptr;
    DStringPtr copy = copy_of(gw, r);
    // The copy is declared before the engine, so it is destroyed after it and outlasts the
    // conversion.
    OrvEnginePtr engine = command_engine(gw, copy.get());
    if (!engine) return nullptr;
    return orv_engine_convert_to_data(engine.get(), format, nullptr);
}

DString* orv_export_range_to_html_data(_Glyphwork* gw, uint64_t location, uint64_t length) {
    return orv_export_range_to_type_of_data(gw, location, length, EXPORT_HTML);
}
DString* orv_export_range_to_latex_data(_Glyphwork* gw, uint64_t location, uint64_t length) {
    return orv_export_range_to_type_of_data(gw, location, length, EXPORT_LATEX);
}
