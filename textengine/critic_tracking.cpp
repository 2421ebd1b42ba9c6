// SPDX-License-Identifier: MIT
// Change tracking: the edit gate and the tracking hook of gw_replace, the wrapping of a
// text in markup with its stamp, and the CriticMarkup menu's wrapping of the selections.
#include "processor/token.h"
#include "textengine/critic_tracking.h"
#include "textengine/expansion.h"
#include "textengine/command_edits.h"
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"
#include "textengine/undo.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kDefaultStamp = "%Y-%m-%d %H:%M:%S";

// A null opener marks an unknown kind; callers test it before they touch the text.
struct Markup {
    const char* opener;
    const char* closer;
};

Markup markup_of(int kind) {
    switch (kind) {
    case 1: return {"{++", "++}"};
    case 2: return {"{--", "--}"};
    // The divider sits in the closer, so the wrapped text becomes the old side of the
    // substitution.
    case 3:
    case 4: return {"{~~", "~>%|~~}"};
    case 5: return {"{==", "==}"};
    case 6: return {"{>>", "<<}"};
    default: return {nullptr, nullptr};
    }
}

// Half open, unlike an insertion point in any_change_overlaps: the first byte of a change belongs
// to it. That lets the caller ask for L + n to find a change starting there and for L - 1 to find
// one ending at L.
const token* change_holding(const token* root, uint64_t offset) {
    if (!root) return nullptr;
    for (const token* t = root->child; t; t = t->next)
        if (t->start <= offset && offset < static_cast<uint64_t>(t->start) + t->len) return t;
    return nullptr;
}

bool any_change_overlaps(const token* root, range r) {
    if (!root) return false;
    for (const token* t = root->child; t; t = t->next)
        if (t->start < range_max(r) && r.location < static_cast<uint64_t>(t->start) + t->len) return true;
    return false;
}

// A view into the text object's own buffer, to be copied before the text is replaced. A location
// past the end makes substr throw.
std::string_view old_text(const _Glyphwork* gw, range r) {
    return d_string_view(gw_dstring(gw)).substr(r.location, r.length);
}

} // namespace

void ext_init_critic(_Glyphwork* gw) {
    if (!gw) return;
    free(gw->stamp_template);
    gw->stamp_template = strdup(kDefaultStamp);
}

void ext_cleanup_critic(_Glyphwork* gw) {
    if (!gw) return;
    free(gw->stamp_template);
    gw->stamp_template = nullptr;
    critic_free_map(gw);
}

// Null or an empty template turns the stamp off; critic_wrap_d_string then adds the markup alone.
void gw_set_critic_comment_template(_Glyphwork* gw, const char* stamp_template) {
    if (!gw) return;
    free(gw->stamp_template);
    gw->stamp_template = stamp_template ? strdup(stamp_template) : nullptr;
}

// With a stamp S, an addition of a becomes {++a++}{>>S<<}. An unknown kind leaves the string
// untouched.
void critic_wrap_d_string(_Glyphwork* gw, DString* d, int kind) {
    Markup m = markup_of(kind);
    if (!gw || !d || !m.opener) return;
    d_string_prepend(d, m.opener);
    d_string_append(d, m.closer);
    if (!gw->stamp_template || !gw->stamp_template[0]) return;
    // The stamp's placeholders (date and time letters, snippets, the clipboard) are those
    // of text expansions.
    DStringPtr stamp_text = make_d_string(gw->stamp_template);
    expand_tokens(gw, stamp_text.get());
    const std::string_view stamp = d_string_view(stamp_text.get());
    if (kind == 6) { // one comment: its text, " - " and the stamp
        // The closer comes off so that the stamp lands inside the same comment: note gives {>>note
        // - S<<}. When only the opener's 3 bytes remain there is no text, and the dash is left
        // out: {>>S<<}.
        d_string_erase(d, d->length - 3, 3);
        if (d->length > 3) d_string_append(d, " - ");
        d_string_append_c_array(d, stamp.data(), stamp.size());
        d_string_append(d, "<<}");
        return;
    }
    d_string_append(d, "{>>");
    d_string_append_c_array(d, stamp.data(), stamp.size());
    d_string_append(d, "<<}");
}

bool ext_allow_edit_critic(_Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                           uint64_t text_length) {
    if (!gw) return true;
    if (text_length == RANGE_NOT_FOUND_VALUE) text_length = text ? strlen(text) : 0;
    // Status -1 passes as well, because ext_replace_critic wraps such an edit afterwards.
    return change_request_status(gw, location, length, text_length) != 0;
}

// RANGE_NOT_FOUND means that range and text were left as they came. Otherwise both may have been
// rewritten, and the result is where the caret goes.
range ext_replace_critic(_Glyphwork* gw, range* r, DString* text) {
    const uint64_t L = r->location, n = r->length;
    if (change_request_status(gw, L, n, text->length) != -1) return RANGE_NOT_FOUND;
    // Status -1 also covers an edit on an unpaired marker, which must not be wrapped either. The
    // map is there to ask because the status call builds it.
    if (any_change_overlaps(gw->critic_map, *r)) return RANGE_NOT_FOUND;

    if (n > 0 && text->length > 0) { // a replacement becomes a substitution
        const uint64_t typed = text->length;
        d_string_prepend(text, "~>");
        d_string_insert_c_array(text, 0, old_text(gw, *r).data(), n);
        d_string_prepend(text, "{~~");
        d_string_append(text, "~~}");
        // Tested here too, since wrapping an empty string without a stamp would add an empty
        // comment.
        if (gw->stamp_template && gw->stamp_template[0]) {
            DStringPtr stamp = make_d_string("");
            critic_wrap_d_string(gw, stamp.get(), 6);
            d_string_append_c_array(text, stamp->text, stamp->length);
        }
        // The 5 is the opener's 3 bytes and the divider's 2. Replacing old by new at 10 gives 10 +
        // 3 + 3 + 5 = 21, right behind new and before the closer.
        return range{L + n + typed + 5, 0};
    }
    if (n > 0) { // a deletion joins a neighbouring deletion or becomes one
        std::string_view deleted = old_text(gw, *r);
        d_string_append_c_array(text, deleted.data(), deleted.size());
        const token* after = change_holding(gw->critic_map, L + n);
        if (after && after->start == L + n &&
            (after->type == CHANGE_DELETION || after->type == CHANGE_SUBSTITUTION)) {
            d_string_prepend(text, after->type == CHANGE_DELETION ? "{--" : "{~~");
            // The range grows over the neighbour's opener, which the text brings along anew.
            // Deleting b in ab{--cd--} replaces 4 bytes from 1 by {--b and leaves a{--bcd--}. A
            // substitution takes the text into its old side in the same way.
            r->length = n + 3;
            return range{L, 0};
        }
        const token* before = L > 0 ? change_holding(gw->critic_map, L - 1) : nullptr;
        // Only a deletion can be joined from behind, as a substitution ends with its new text.
        // Deleting c in {--ab--}c replaces 4 bytes from 5 by c--} and leaves {--abc--}, with the
        // caret at 9.
        if (before && before->type == CHANGE_DELETION && range_max(range{before->start, before->len}) == L) {
            d_string_append(text, "--}");
            *r = range{L - 3, n + 3};
            return range{L - 3 + text->length, 0};
        }
        critic_wrap_d_string(gw, text, 2);
        return range{L, 0};
    }
    // Measured before wrapping lengthens the text; the caret then lands behind the typed text,
    // inside the addition.
    const uint64_t typed = text->length; // an insertion becomes an addition
    critic_wrap_d_string(gw, text, 1);
    return range{L + 3 + typed, 0};
}

void gw_apply_critic_markup_to_selections_core(_Glyphwork* gw, int kind) {
    if (!gw || !markup_of(kind).opener) return;
    if (!range_stack_validate(gw->selections, gw_length(gw))) return;
    const uint64_t count = gw->selections->count;
    CommandEdits command(gw);
    UndoStep step(gw); // the markup at every range is one change
    // Last to first, so that a replacement does not shift the selections still to come.
    for (uint64_t i = count; i-- > 0;) {
        const range r = gw->selections->items[i];
        DStringPtr copy = make_d_string("");
        std::string_view selected = old_text(gw, r);
        d_string_append_c_array(copy.get(), selected.data(), selected.size());
        critic_wrap_d_string(gw, copy.get(), kind);
        // Classified as the edit it is, the range replaced by its markup: an empty
        // selection inside a deletion is an insertion there, and refused like one.
        if (change_request_status(gw, r.location, r.length, copy->length) == 0) continue;
        // Cleared only after the status check, which lets everything through when tracking is off.
        // Left on, it would have gw_replace treat the markup as a tracked insertion.
        const uint64_t options = gw->options;
        gw->options &= ~static_cast<uint64_t>(GLYPH_TRACK_CHANGES); // the markup is not tracked
        const uint64_t before = gw_length(gw);
        gw_replace(gw, r.location, r.length, copy->text, copy->length);
        gw->options = options;
        // The 3 is the opener's length: for abc at 10 the caret goes to 16, just behind the
        // wrapped text.
        gw->selection = range{range_max(r) + 3, 0};
        gw_load_results_into_index(gw, i);
        gw_adjust_ranges_for_delta(gw, static_cast<int64_t>(gw_length(gw) - before), i, count);
    }
    gw_merge_modification_ranges(gw, count);
    // Rebuilt once after the last replacement, because change_request_status would go on using the
    // old map.
    if (gw->options & GLYPH_TRACK_CHANGES) critic_update_map(gw);
}

void gw_apply_critic_addition_to_selections(_Glyphwork* gw) {
    gw_apply_critic_markup_to_selections_core(gw, 1);
}
// The selected text itself becomes the comment's text.
void gw_apply_critic_comment_to_selections(_Glyphwork* gw) {
    gw_apply_critic_markup_to_selections_core(gw, 6);
}
void gw_apply_critic_deletion_to_selections(_Glyphwork* gw) {
    gw_apply_critic_markup_to_selections_core(gw, 2);
}
void gw_apply_critic_highlight_to_selections(_Glyphwork* gw) {
    gw_apply_critic_markup_to_selections_core(gw, 5);
}
void gw_apply_critic_substitution_to_selections(_Glyphwork* gw) {
    gw_apply_critic_markup_to_selections_core(gw, 3);
}
