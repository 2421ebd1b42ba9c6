// SPDX-License-Identifier: MIT
// The undo history of a text object: recording edits, joining typing, undo and redo
// in the regular and the history mode, collapsing, stamps.
#include "textengine/undo.h"

#include "textengine/glyphwork.h"
#include "textengine/hooks.h"
#include "textengine/replace_batch.h"
#include "textengine/shadow.h"
#include "textengine/splice.h"
#include "textengine/stats.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

pthread_mutex_t undo_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {

class UndoLock {
  public:
    UndoLock() { pthread_mutex_lock(&undo_mutex); }
    ~UndoLock() { pthread_mutex_unlock(&undo_mutex); }
    UndoLock(const UndoLock&) = delete;
    UndoLock& operator=(const UndoLock&) = delete;
};

// Edits of more than this many bytes on both sides are recorded through the diff.
constexpr uint64_t kDiffThreshold = 50;
// Edits of more than this many bytes in all are recorded in one linear pass instead: the
// diff spends its whole deadline (0.1 s) on a note-sized edit such as a command over the
// whole note, and gives up on the rest with one replacement anyway.
constexpr uint64_t kLinearRecordAbove = 64 << 10;
// In that pass, changed bytes closer together than this are recorded as one change, so
// that a case change of every word is not a record per letter.
constexpr uint64_t kJoinedGap = 32;

// The coalescing level an edit starting with a byte needs to join the entry before.
constexpr std::array<uint8_t, 256> make_coalesce_classes() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c == '\n' || c == '\r')
            t[c] = 255;
        else if (c == '!' || c == '.' || c == ':' || c == ';' || c == '?')
            t[c] = 3;
        else if (c == '\t' || c == ' ' || (c >= 0x22 && c <= 0x2D) || c == 0x2F ||
                 (c >= 0x3C && c <= 0x3E) || c == 0x40 || (c >= 0x5B && c <= 0x60) ||
                 (c >= 0x7B && c <= 0x7E))
            t[c] = 2;
        else
            t[c] = 0;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kCoalesceClass = make_coalesce_classes();

bool history_mode(const _Glyphwork* gw) {
    return gw->options & GLYPH_HISTORY_UNDO;
}
bool kind_matches(const patch_group* e, uint64_t mask) {
    return mask == 0 || (e->kind & mask);
}
bool has_undo_link(const patch_group* e) {
    return e->undo_of || e->undone_by;
}
bool never_blocked(const patch_group* e) {
    return has_undo_link(e) || !e->next;
}

bool is_continuation(const char* s, size_t i) {
    return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// Frees entries the history let go of (a chain, or one entry of none), through the
// object's disposer when it has one.
void dispose_entries(_Glyphwork* gw, patch_group* entries) {
    if (!entries) return;
    if (!gw->history_disposer) {
        patch_group_free(entries);
        return;
    }
    patch_group_detach(entries);
    gw->history_disposer(entries, gw->history_disposer_context);
}

// Takes one entry out of the list and frees it (with the links others hold to it).
void unlink_and_free(patch_group* e) {
    if (e->prev) e->prev->next = e->next;
    if (e->next) e->next->prev = e->prev;
    e->prev = e->next = nullptr;
    patch_group_free(e);
}

// Whether an entry is a change the open step takes, rather than a record of the
// history's own (an undo, the base).
enum class Recorded { Change, Own };

// The generations of the text an entry goes from and to.
struct Generations {
    uint64_t before = 0, after = 0;
};

// The generation after an entry that ended at `after` and takes in a change: the change's
// own when it took up the text where the entry left it; else not known (0), as the entry
// no longer leads from its text before to any named text.
uint64_t followed_by(uint64_t after, Generations change) {
    return after && change.before == after ? change.after : 0;
}

// Those of the change gw_replace has just named (gw_text_changed).
Generations last_change(const _Glyphwork* gw) {
    return {gw->storage->replaced_generation, gw->storage->generation};
}

// Whether a change recorded now goes into the entry of the open step: false when it has
// none to add to yet (the step's first change), or the history has moved away from it.
bool step_takes_change(const _Glyphwork* gw) {
    const auto& step = gw->undo_step;
    return step.depth > 0 && step.entry && step.entry == gw->undo_current;
}

// Adds a change to the entry of the open step, which takes `pool` (the pool the change's
// records were made in, if not its own); false, nothing taken, when step_takes_change is.
bool join_open_step(_Glyphwork* gw, patch* patches, range selection, Generations texts, record_pool* pool) {
    auto& step = gw->undo_step;
    patch_group* entry = step.entry;
    if (!step_takes_change(gw)) return false;
    patch_group_adopt_pool(entry, pool);
    if (!step.joined) {
        // The first change's own patches are joined too, as they would be in an entry
        // made of several changes.
        merge_patches_in_patch_group(entry);
        step.tail = last_patch_in_group(entry);
        step.joined = true;
    }
    while (patch* p = patches) {
        patches = p->next;
        p->next = nullptr;
        if (!step.tail) {
            entry->patches = step.tail = p;
        } else if (!join_patches(step.tail, p)) {
            step.tail->next = p;
            step.tail = p;
        }
    }
    entry->restore_selection = selection;
    entry->text_after = followed_by(entry->text_after, texts);
    return true;
}

// Records the patches as a new entry (or into the open step's), which takes `pool` too:
// the pool their records were made in, if not that entry's own.
patch_group* push_entry(_Glyphwork* gw, patch* patches, uint64_t kind, range edit, range selection,
                        bool coalesce, Generations texts, Recorded recorded = Recorded::Own,
                        record_pool* pool = nullptr) {
    UndoLock lock;
    auto& step = gw->undo_step;
    const bool stepped = recorded == Recorded::Change && step.depth > 0;
    if (stepped && join_open_step(gw, patches, selection, texts, pool)) return gw->undo_current;
    // The entries of a pass over many ranges become one step: they share the stamp of its
    // first, as reading the processor time is a system call.
    replace_batch* pass = gw->batch;
    if (pass && !pass->stamped) {
        pass->time = time(nullptr);
        pass->clock = clock();
        pass->stamped = true;
    }
    patch_group* entry = pass ? patch_group_new_at(patches, pass->time, pass->clock) : patch_group_new(patches);
    if (!entry) {
        patch_free(patches);
        record_pool_free(pool);
        return gw->undo_current;
    }
    patch_group_adopt_pool(entry, pool);
    entry->kind = kind;
    if (!gw->undo_current) {
        patch_group_free(gw->undo_head); // a history without a current entry is dropped
        gw->undo_head = entry;
    } else {
        if (!history_mode(gw)) dispose_entries(gw, gw->undo_current->next);
        patch_group* newest = last_group_in_list(gw->undo_current);
        newest->next = entry;
        entry->prev = newest;
    }
    gw->undo_current = entry;
    entry->edit_range = edit;
    entry->restore_selection = selection;
    entry->text_before = texts.before;
    entry->text_after = texts.after;
    if (stepped) {
        // A step is a change of its own: it joins no entry before it.
        step.entry = entry;
        step.tail = last_patch_in_group(entry);
        step.joined = false;
    } else {
        step.entry = nullptr;
        if (coalesce) undo_coalesce_stack(gw);
    }
    return gw->undo_current;
}

// Joins entry e's one patch into p, where the rules of coalescing allow it.
bool coalesce_once(_Glyphwork* gw) {
    patch_group* e = gw->undo_current;
    if (gw->coalesce_level == 0 || !e || !e->patches) return false;
    const patch* ep = e->patches;
    if (ep->next || ep->length1 > 1 || ep->length2 > 1 || !ep->diffs) return false;
    patch_group* p = e->prev;
    if (!p || p->kind != e->kind || !p->patches) return false;
    // Undo records and undone entries keep their own identity.
    if (has_undo_link(e) || has_undo_link(p)) return false;
    const diff* first = ep->diffs;
    // The byte the edit starts with: the deleted one, else the inserted one.
    const diff* telling = first;
    if (telling->length == 0 && telling->next) telling = telling->next;
    if (telling->length == 0) return false;
    if (gw->coalesce_level < kCoalesceClass[static_cast<unsigned char>(telling->text[0])])
        return false;
    const diff* p_last = last_diff_in_patch(last_patch_in_group(p));
    const diff* p_first = p->patches->diffs;
    if (p_last && p_first && first->op != p_last->op && first->op != p_first->op) return false;
    const patch* q = last_patch_in_group(p);
    int32_t distance = static_cast<int32_t>(ep->start1 - (q->start1 + q->length2));
    bool deleting = first->op == DIFF_DELETE;
    if (!(distance == 0 || (deleting && (distance == 1 || distance == -1)))) return false;

    append_patches_to_patch_group(p, e->patches);
    e->patches = nullptr;
    patch_group_take_pool(p, e);
    merge_patches_in_patch_group(p);
    p->restore_selection = e->restore_selection;
    p->text_after = followed_by(p->text_after, {e->text_before, e->text_after});
    unlink_and_free(e);
    gw->undo_current = p;
    return true;
}

// The old text of r (clipped) and the new text, trimmed of what they share at both
// ends, never cutting a UTF-8 character.
void trimmed_middle(const char* a, size_t la, const char* b, size_t lb, size_t* prefix,
                    size_t* suffix) {
    size_t p = 0, s = 0;
    dmp_modified_middle_of_string_len(a, b, la, lb, &p, &s);
    while (p > 0 && ((p < la && is_continuation(a, p)) || (p < lb && is_continuation(b, p))))
        --p;
    // Recompute the suffix after the prefix moved, then pull it back to a boundary.
    s = dmp_common_suffix_n(a + p, b + p, la - p, lb - p);
    while (s > 0 && (is_continuation(a, la - s) || is_continuation(b, lb - s)))
        --s;
    *prefix = p;
    *suffix = s;
}

void set_slot(range_stack* stack, uint64_t i, range r) {
    while (stack->count <= i)
        range_stack_push(stack, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
    stack->items[i] = r;
}

// One edit of an undo or redo, with the counts and the shadow kept in step; inside a
// batch the splice waits for the others. Returns the UTF-16 range it replaced (not found
// without a shadow).
range splice_edit(_Glyphwork* gw, range r, const DString* inserted) {
    gw_note_change(gw, r.location, r.length, gw_batched_length(gw));
    if (gw->batch) return replace_batch_hold(gw, r, inserted);
    range units = RANGE_NOT_FOUND;
    if (gw->options & GLYPH_COUNTS) ext_replace_stats(gw, r, inserted);
    if (gw->options & GLYPH_UTF16_SHADOW) replace_nstring(gw, r.location, r.length, inserted, &units);
    glyph_storage* holder = gw->storage;
    glyph_storage_text_changes_at(holder, r.location);
    d_string_splice(holder->text, r.location, r.length, inserted->text, inserted->length);
    return units;
}

// Applies an entry to the object's text; no hook, gate or recording runs. An entry whose
// patches lie apart (a change at many ranges, or its reverse) is made patch by patch and
// each patch's ranges are left in its slot (undo_slot_count), so that the counts, the
// shadow and whoever mirrors the text follow the patches rather than the whole span from
// the first to the last; any other entry is one edit over its span.
bool apply_entry(_Glyphwork* gw, const patch_group* entry, uint64_t* location, uint64_t* old_length,
                 uint64_t* new_length) {
    gw_flush_replace_batch(gw);
    DString* text = gw_dstring(gw);
    std::vector<patch_group_edit> edits;
    if (!patch_group_edits(entry, text, edits)) {
        DStringPtr copy = make_d_string("");
        d_string_append_c_array(copy.get(), text->text, text->length);
        uint64_t loc = 0, old_len = 0, new_len = 0;
        if (!apply_patch_group_to_dstring(copy.get(), entry, &loc, &old_len, &new_len)) return false;
        if (loc > text->length || old_len > text->length - loc || new_len > copy->length - loc)
            return false;
        edits.assign(1, patch_group_edit{loc, old_len, std::string(copy->text + loc, new_len)});
    }
    if (edits.empty()) edits.push_back(patch_group_edit{0, 0, {}});

    std::vector<range> units(edits.size());
    {
        ReplaceBatch batch(gw, edits.size());
        DStringPtr inserted = make_d_string("");
        for (uint64_t i = edits.size(); i-- > 0;) {
            const patch_group_edit& e = edits[i];
            inserted->length = 0;
            inserted->text[0] = '\0';
            d_string_append_c_array(inserted.get(), e.bytes.data(), e.bytes.size());
            units[i] = splice_edit(gw, range{e.location, e.length}, inserted.get());
        }
    }
    int64_t shift = 0;
    for (uint64_t i = 0; i < edits.size(); ++i) {
        const patch_group_edit& e = edits[i];
        set_slot(gw->slot_replaced, i, range{e.location, e.length});
        set_slot(gw->slot_replaced_units, i, units[i]);
        set_slot(gw->slot_inserted, i, range{uint64_t(int64_t(e.location) + shift), e.bytes.size()});
        shift += int64_t(e.bytes.size()) - int64_t(e.length);
    }
    gw->undo_slot_count = edits.size() > 1 ? edits.size() : 0;
    if (gw->options & GLYPH_TRACK_CHANGES) critic_update_map(gw);
    gw->selection = entry->restore_selection;
    const uint64_t loc = edits.front().location;
    const uint64_t old_len = edits.back().location + edits.back().length - loc;
    if (location) *location = loc;
    if (old_length) *old_length = old_len;
    if (new_length) *new_length = uint64_t(int64_t(old_len) + shift);
    return true;
}

void set_result_ranges(_Glyphwork* gw, uint64_t loc, uint64_t old_len, uint64_t new_len) {
    gw->dirty = true;
    gw->replaced_range = range{loc, old_len};
    gw->inserted_range = range{loc, new_len};
    gw->last_char = 0;
    // The text around the caret is no longer the pair the last keystroke made: a later
    // Backspace must not take a partner with it.
    gw->pair_inserted = false;
}

// Merges the entries after `survivor` up to and including `last` into it, oldest first,
// so that its patches stay in the order they were made.
void merge_entries(_Glyphwork* gw, patch_group* survivor, const patch_group* last) {
    if (!survivor || survivor == last) return;
    bool last_is_current = false, step_entry_merged = false;
    // The survivor's last patch is kept at hand: a command over a thousand ranges merges
    // a thousand entries, and finding the end of the chain each time would cost count².
    patch* tail = last_patch_in_group(survivor);
    while (patch_group* e = survivor->next) {
        bool done = e == last;
        if (e == gw->undo_current) last_is_current = true;
        if (e == gw->undo_step.entry) step_entry_merged = true;
        if (patch* added = e->patches) {
            if (tail)
                tail->next = added;
            else
                survivor->patches = added;
            for (tail = added; tail->next;)
                tail = tail->next;
        }
        e->patches = nullptr;
        patch_group_take_pool(survivor, e);
        survivor->restore_selection = e->restore_selection;
        survivor->text_after = followed_by(survivor->text_after, {e->text_before, e->text_after});
        unlink_and_free(e);
        if (done) break;
    }
    merge_patches_in_patch_group(survivor);
    if (last_is_current) gw->undo_current = survivor;
    // A step still open records on into what its entry became.
    auto& step = gw->undo_step;
    if (step.entry && (step_entry_merged || step.entry == survivor)) {
        step.entry = survivor;
        step.tail = last_patch_in_group(survivor);
        step.joined = true;
    }
}

bool reaches(const patch_group* from, const patch_group* to) {
    for (; from; from = from->next)
        if (from == to) return true;
    return false;
}

} // namespace

UndoStep::UndoStep(_Glyphwork* gw) : gw_(gw) {
    if (!gw_) return;
    UndoLock lock;
    if (gw_->undo_step.depth++ == 0) gw_->undo_step.entry = nullptr;
}

UndoStep::~UndoStep() {
    if (!gw_) return;
    UndoLock lock;
    if (--gw_->undo_step.depth == 0) {
        gw_->undo_step.entry = nullptr;
        gw_->undo_step.tail = nullptr;
    }
}

void undo_coalesce_stack(_Glyphwork* gw) {
    if (!gw) return;
    UndoLock lock;
    while (coalesce_once(gw)) {
    }
}

patch_group* undo_add_patch_to_undo_stack(_Glyphwork* gw, patch* patches, uint64_t kind,
                                          uint64_t edit_location, uint64_t edit_length,
                                          range selection) {
    if (!gw) {
        patch_free(patches);
        return nullptr;
    }
    return push_entry(gw, patches, kind, range{edit_location, edit_length}, selection, true,
                      Generations{}, Recorded::Change);
}

namespace {

// The change of [location, location + old_len) to the new bytes as one patch, found in
// one pass: an edit that keeps the length (a case change) as its changed runs between
// the bytes it keeps, any other as its middle between the common start and end.
patch* linear_patch(record_pool* pool, uint64_t location, const char* old_text, uint64_t old_len,
                    const char* new_text, uint64_t new_len) {
    const auto middle = [&] {
        size_t prefix = 0, suffix = 0;
        trimmed_middle(old_text, old_len, new_text, new_len, &prefix, &suffix);
        const uint64_t old_mid = old_len - prefix - suffix, new_mid = new_len - prefix - suffix;
        diff* diffs = diff_new_in(pool, DIFF_INSERT, new_text + prefix, new_mid);
        if (old_mid) {
            diff* deleted = diff_new_in(pool, DIFF_DELETE, old_text + prefix, old_mid);
            deleted->next = diffs;
            diffs = deleted;
        }
        return patch_new_in(pool, diffs, location + prefix, location + prefix, old_mid, new_mid);
    };
    if (old_len != new_len) return middle();
    diff* head = nullptr;
    diff** tail = &head;
    const auto add = [&](int32_t op, const char* bytes, uint64_t length) {
        *tail = diff_new_in(pool, op, bytes, length);
        tail = &(*tail)->next;
    };
    uint64_t kept = 0; // the start of the equal run not yet recorded
    uint64_t i = 0;
    while (i < old_len) {
        if (old_text[i] == new_text[i]) {
            ++i;
            continue;
        }
        // A changed run, grown over equal gaps shorter than kJoinedGap and out to whole
        // characters on both sides.
        const auto inside = [&](uint64_t at) {
            return at < old_len && ((static_cast<unsigned char>(old_text[at]) & 0xC0) == 0x80 ||
                                    (static_cast<unsigned char>(new_text[at]) & 0xC0) == 0x80);
        };
        uint64_t start = i;
        while (start > kept && inside(start))
            --start;
        uint64_t end = i + 1;
        for (uint64_t j = end; j < old_len && j - end < kJoinedGap; ++j)
            if (old_text[j] != new_text[j]) end = j + 1;
        while (inside(end))
            ++end;
        if (start > kept) add(DIFF_EQUAL, old_text + kept, start - kept);
        add(DIFF_DELETE, old_text + start, end - start);
        add(DIFF_INSERT, new_text + start, end - start);
        kept = i = end;
    }
    if (!head) return middle(); // nothing changed: an empty change, as below
    if (old_len > kept) add(DIFF_EQUAL, old_text + kept, old_len - kept);
    return patch_new_in(pool, head, location, location, old_len, new_len);
}

} // namespace

void undo_record_change(_Glyphwork* gw, range r, DString* text, uint64_t kind, range checked,
                        range selection) {
    if (!gw || !text || !gw_validate_range(gw, &r)) return;
    const char* old_text = gw_dstring(gw)->text + r.location;
    const uint64_t old_len = r.length, new_len = text->length;
    if (old_len == 0 && new_len == 0) return;
    patch* patches = nullptr;
    record_pool* fresh = nullptr; // the pool of the entry this change will make
    const auto entry_pool = [&] {
        // The records go where the entry that takes them keeps its own.
        if (step_takes_change(gw)) return patch_group_pool(gw->undo_step.entry);
        return fresh = record_pool_new();
    };
    if (old_len > kDiffThreshold && new_len > kDiffThreshold &&
        old_len + new_len > kLinearRecordAbove) {
        patches = linear_patch(entry_pool(), r.location, old_text, old_len, text->text, new_len);
    } else if (old_len > kDiffThreshold && new_len > kDiffThreshold) {
        diff* diffs = dmp_diff_len(old_text, text->text, old_len, new_len);
        patches =
            dmp_compact_patch_chain(patch_new(diffs, r.location, r.location, old_len, new_len));
    } else {
        size_t prefix = 0, suffix = 0;
        trimmed_middle(old_text, old_len, text->text, new_len, &prefix, &suffix);
        const uint64_t old_mid = old_len - prefix - suffix, new_mid = new_len - prefix - suffix;
        record_pool* pool = entry_pool();
        diff* diffs = diff_new_in(pool, DIFF_INSERT, text->text + prefix, new_mid);
        if (old_mid) {
            diff* deleted = diff_new_in(pool, DIFF_DELETE, old_text + prefix, old_mid);
            deleted->next = diffs;
            diffs = deleted;
        }
        patches = patch_new_in(pool, diffs, r.location + prefix, r.location + prefix, old_mid, new_mid);
    }
    push_entry(gw, patches, kind, checked, selection, true, last_change(gw), Recorded::Change, fresh);
}

patch_group* undoable_patch_group(_Glyphwork* gw, uint64_t kind_mask) {
    if (!gw) return nullptr;
    patch_group* current = gw->undo_current;
    if (!current) {
        fprintf(stderr, "Glyph String: Attempt to undo without a stack.\n");
        return nullptr;
    }
    if (!current->prev) return nullptr; // the oldest entry is the base: nothing to undo
    if (!history_mode(gw)) return kind_matches(current, kind_mask) ? current : nullptr;
    // Only whether such an entry exists matters: look at those that cannot be blocked
    // first, so that the costly test is rarely needed (menus ask this all the time).
    for (int costly = 0; costly < 2; ++costly)
        for (patch_group* e = current; e && e->prev; e = e->prev)
            if (kind_matches(e, kind_mask) &&
                (never_blocked(e) || (costly && !patch_group_is_blocked(e))))
                return current;
    return nullptr;
}

patch_group* redoable_patch_group(_Glyphwork* gw, uint64_t kind_mask) {
    if (!gw) return nullptr;
    patch_group* current = gw->undo_current;
    if (!current) {
        fprintf(stderr, "Glyph String: Attempt to redo without a stack.\n");
        return nullptr;
    }
    for (patch_group* e = current->next; e; e = e->next)
        if ((!history_mode(gw) || e->undone_by) && kind_matches(e, kind_mask) &&
            !patch_group_is_blocked(e)) // the costly test last
            return e;
    return nullptr;
}

namespace {

// Whether redoable_patch_group finds an entry, testing first the entries that can never
// be blocked.
bool redo_exists(_Glyphwork* gw, uint64_t kind_mask) {
    if (!gw) return false;
    patch_group* current = gw->undo_current;
    if (!current) {
        fprintf(stderr, "Glyph String: Attempt to redo without a stack.\n");
        return false;
    }
    for (int costly = 0; costly < 2; ++costly)
        for (patch_group* e = current->next; e; e = e->next)
            if ((!history_mode(gw) || e->undone_by) && kind_matches(e, kind_mask) &&
                (never_blocked(e) || (costly && !patch_group_is_blocked(e))))
                return true;
    return false;
}

} // namespace

patch_group* local_can_undo(_Glyphwork* gw, uint64_t kind_mask) {
    return undoable_patch_group(gw, kind_mask);
}

patch_group* local_can_redo(_Glyphwork* gw, uint64_t kind_mask) {
    return redoable_patch_group(gw, kind_mask);
}

bool gw_can_undo(_Glyphwork* gw, uint64_t kind_mask) {
    return undoable_patch_group(gw, kind_mask) != nullptr;
}

bool gw_can_redo(_Glyphwork* gw, uint64_t kind_mask) {
    return redo_exists(gw, kind_mask);
}

bool gw_undo(_Glyphwork* gw) {
    patch_group* undone = undoable_patch_group(gw, 1);
    if (!undone) return false;
    patch_group* reversed = reverse_patch_group(undone);
    if (!reversed) return false;
    uint64_t loc = 0, old_len = 0, new_len = 0;
    const uint64_t from = gw_text_generation(gw);
    if (!apply_entry(gw, reversed, &loc, &old_len, &new_len)) {
        patch_group_free(reversed);
        return false;
    }
    // Undone from the very text it left, the entry gives back the text it found; from
    // any other (changed unrecorded), a text not named before.
    gw_text_returned_to(gw, from == undone->text_after ? undone->text_before : 0);
    if (history_mode(gw)) {
        // The record takes the reversed patches over, with the pool their records live in;
        // `reversed` keeps none of them, so nothing is freed twice.
        patch* patches = reversed->patches;
        record_pool* pool = reversed->pool;
        reversed->patches = nullptr;
        reversed->pool = nullptr;
        patch_group* record = push_entry(gw, patches, undone->kind | 4, reversed->edit_range,
                                         reversed->restore_selection, false,
                                         Generations{from, gw_text_generation(gw)}, Recorded::Own, pool);
        // Links stay in pairs: an entry undone again drops the link to its older record.
        if (undone->undone_by) undone->undone_by->undo_of = nullptr;
        record->undo_of = undone;
        undone->undone_by = record;
    }
    dispose_entries(gw, reversed);
    gw->undo_current = undone->prev;
    gw->undo_step.entry = nullptr; // a step open across an undo records anew
    set_result_ranges(gw, loc, old_len, new_len);
    return true;
}

bool gw_redo(_Glyphwork* gw) {
    if (!redo_exists(gw, 1)) return false;
    patch_group* entry = gw->undo_current->next;
    uint64_t loc = 0, old_len = 0, new_len = 0;
    const uint64_t from = gw_text_generation(gw);
    if (!apply_entry(gw, entry, &loc, &old_len, &new_len)) return false;
    gw_text_returned_to(gw, from == entry->text_before ? entry->text_after : 0);
    if (history_mode(gw)) {
        patch_group* newest = last_group_in_list(gw->undo_current);
        if (newest != entry && newest->undo_of == entry) unlink_and_free(newest);
    }
    gw->undo_current = gw->undo_current->next;
    gw->undo_step.entry = nullptr;
    if (!gw->undo_current) fprintf(stderr, "Glyph String: Error maintaining stack.\n");
    set_result_ranges(gw, loc, old_len, new_len);
    return true;
}

bool apply_patch_group(_Glyphwork* gw, const patch_group* entry, uint64_t* location,
                       uint64_t* old_length, uint64_t* new_length) {
    if (!gw || !entry) return false;
    if (!apply_entry(gw, entry, location, old_length, new_length)) return false;
    gw_text_changed(gw);
    return true;
}

void gw_set_history_disposer(_Glyphwork* gw, gw_history_disposer disposer, void* context) {
    if (!gw) return;
    gw->history_disposer = disposer;
    gw->history_disposer_context = context;
}

void gw_reset_undo_stack(_Glyphwork* gw) {
    if (!gw) return;
    UndoLock lock;
    dispose_entries(gw, gw->undo_head);
    gw->undo_head = gw->undo_current = nullptr;
    gw->hash_salt += 85;
    push_entry(gw, nullptr, 0, range{0, 0}, RANGE_NOT_FOUND, true, Generations{});
}

void gw_preserve_undo_stack(_Glyphwork* gw, patch_group** oldest, patch_group** current) {
    if (!gw) {
        if (oldest) *oldest = nullptr;
        if (current) *current = nullptr;
        return;
    }
    UndoLock lock;
    patch_group* handed = gw->undo_current;
    if (oldest)
        *oldest = gw->undo_head;
    else { // nobody takes the history: free it rather than leak it
        patch_group_free(gw->undo_head);
        handed = nullptr;
    }
    if (current) *current = handed;
    gw->undo_head = gw->undo_current = nullptr;
    gw->hash_salt += 85;
    push_entry(gw, nullptr, 0, range{0, 0}, RANGE_NOT_FOUND, true, Generations{});
}

const patch_group* gw_undo_stack_pointer(_Glyphwork* gw) {
    if (!gw) return nullptr;
    UndoLock lock;
    return gw->undo_current;
}

void gw_collapse_undo_stack(_Glyphwork* gw, const patch_group* position) {
    if (!gw || !position) return;
    patch_group* current = nullptr;
    {
        UndoLock lock;
        current = gw->undo_current;
    }
    if (!current || position == current) return;
    for (patch_group* e = current->prev; e; e = e->prev)
        if (e == position) {
            merge_entries(gw, e->next, current);
            return;
        }
}

void gw_group_undo_stack(_Glyphwork* gw, const patch_group* older, const patch_group* newer) {
    if (!gw || !older || !newer || older == newer) return;
    patch_group* current = nullptr;
    {
        UndoLock lock;
        current = gw->undo_current;
    }
    // The newer position must be the current entry or older, and after the older one.
    bool newer_ok = false;
    patch_group* start = nullptr;
    for (patch_group* e = current; e; e = e->prev) {
        if (e == newer) newer_ok = true;
        if (e == older) {
            start = e;
            break;
        }
    }
    if (!newer_ok || !start || !reaches(start, newer)) return;
    merge_entries(gw, start->next, newer);
}

uint64_t gw_undo_stack_hash(_Glyphwork* gw) {
    if (!gw) return UINT64_MAX;
    UndoLock lock;
    const patch_group* current = gw->undo_current;
    uint64_t hash = reinterpret_cast<uintptr_t>(current) ^ gw->hash_salt;
    if (current)
        for (const patch* p = current->patches; p; p = p->next) {
            hash ^= reinterpret_cast<uintptr_t>(p);
            for (const diff* d = p->diffs; d; d = d->next)
                hash ^= reinterpret_cast<uintptr_t>(d);
        }
    return hash;
}

void gw_set_undo_coalesce_level(_Glyphwork* gw, int16_t level) {
    if (gw) gw->coalesce_level = level;
}
