// SPDX-License-Identifier: MIT
// History entries: creation and release, joining and reversing their patches, and
// applying them to a string buffer.
#include "textengine/undo.h"

#include "textengine/splice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Manages the life of history entries and turns their patches into changes of a text. Entries are
// created, given patches and pools, joined or reversed, and freed together with every newer entry.
// To apply an entry, its patches are first placed in the coordinates of the untouched text and
// applied in one pass; if their order does not allow that, they are applied in turn. Both ways
// work on a copy of the string, so a patch that does not fit leaves the buffer as it was. The
// range functions at the end carry a range through later patches to tell whether an entry is
// blocked.
patch_group* patch_group_new(patch* patches) {
    return patch_group_new_at(patches, time(nullptr), clock());
}

patch_group* patch_group_new_at(patch* patches, time_t when, clock_t processor_time) {
    // Zeroing leaves the links, the pool, the kind and the text generations unset. When the
    // allocation fails, the patches still belong to the caller.
    auto* entry = static_cast<patch_group*>(calloc(1, sizeof(patch_group)));
    if (!entry) return nullptr;
    entry->patches = patches;
    entry->time = when;
    entry->clock = processor_time;
    entry->edit_range = RANGE_NOT_FOUND;
    entry->restore_selection = RANGE_NOT_FOUND;
    return entry;
}

patch_group* patch_group_copy(const patch_group* entry) {
    if (!entry) return nullptr;
    auto* copy = static_cast<patch_group*>(malloc(sizeof(patch_group)));
    // The copy also takes over next, prev and the undo links, while the neighbours go on pointing
    // at the original. Clear its next as well before patch_group_free, which would otherwise go on
    // to free the original's newer entries.
    if (copy) *copy = *entry;
    return copy;
}

record_pool* patch_group_pool(patch_group* entry) {
    if (!entry) return nullptr;
    if (!entry->pool) entry->pool = record_pool_new();
    return entry->pool;
}

void patch_group_adopt_pool(patch_group* entry, record_pool* pool) {
    // The test for the same pool keeps a pool from being joined to itself.
    if (!entry || !pool || entry->pool == pool) return;
    if (!entry->pool)
        entry->pool = pool;
    else
        record_pool_adopt(entry->pool, pool);
}

void patch_group_take_pool(patch_group* into, patch_group* from) {
    if (!into || !from || into == from) return;
    patch_group_adopt_pool(into, from->pool);
    // The pool now has one owner; left here, it would be freed with both entries.
    from->pool = nullptr;
}

void patch_group_detach(patch_group* entry) {
    if (!entry) return;
    // A shallow copy has a prev whose next is the original, so the link is cut only if it really
    // leads here. The undo links below are tested the same way.
    if (entry->prev && entry->prev->next == entry) entry->prev->next = nullptr;
    entry->prev = nullptr;
    // Every undo link into or out of the entries going away is cut while all of them are
    // still alive.
    for (patch_group* e = entry; e; e = e->next) {
        if (e->undo_of && e->undo_of->undone_by == e) e->undo_of->undone_by = nullptr;
        if (e->undone_by && e->undone_by->undo_of == e) e->undone_by->undo_of = nullptr;
        e->undo_of = e->undone_by = nullptr;
    }
}

void patch_group_free(patch_group* entry) {
    if (!entry) return;
    // Detaching comes first so that older entries keep no pointer into the memory freed below. The
    // next links among the detached entries stay, and the loop follows them.
    patch_group_detach(entry);
    while (entry) {
        patch_group* next = entry->next;
        patch_free(entry->patches); // first: the chain's records in the pool link it
        record_pool_free(entry->pool);
        free(entry);
        entry = next;
    }
}

patch* last_patch_in_group(const patch_group* entry) {
    if (!entry || !entry->patches) return nullptr;
    patch* p = entry->patches;
    while (p->next)
        p = p->next;
    return p;
}

patch_group* last_group_in_list(patch_group* entry) {
    if (!entry) return nullptr;
    while (entry->next)
        entry = entry->next;
    return entry;
}

void append_patches_to_patch_group(patch_group* entry, patch* patches) {
    if (!entry) return;
    if (patch* last = last_patch_in_group(entry))
        last->next = patches;
    else
        entry->patches = patches;
}

bool join_patches(patch* a, patch* b) {
    if (!a || !b) return false;
    // b starts in the text that a left. Typing one byte at 5 and the next at 6 joins forwards,
    // since 5 + 1 is 6; so does deleting twice at 5, since 5 + 0 is 5.
    const bool forwards = a->start2 + a->length2 == b->start1;
    // Deleting the byte at 7 and then the one at 6 joins backwards, since 6 + 1 is 7; the result
    // starts at 6 with length1 2.
    const bool backwards =
        !forwards && a->length2 == 0 && b->length2 == 0 && a->start2 == b->start1 + b->length1;
    if (!forwards && !backwards) return false;
    if (forwards) {
        append_diffs_to_patch(a, b->diffs);
    } else { // deleting backwards: b's deletion comes first in the text
        append_diffs_to_patch(b, a->diffs);
        a->diffs = b->diffs;
        a->start1 = b->start1;
        a->start2 = b->start2;
    }
    // The diffs now belong to a, so b must let go of them before it is freed.
    b->diffs = nullptr;
    a->length1 += b->length1;
    a->length2 += b->length2;
    // This relies on b being the patch right after a; were it further on, the patches between them
    // would drop out of the chain.
    a->next = b->next;
    // patch_free follows the chain, so b is cut from the patches after it, which a now leads to.
    b->next = nullptr;
    patch_free(b);
    return true;
}

void merge_patches_in_patch_group(patch_group* entry) {
    if (!entry) return;
    patch* a = entry->patches;
    // After a join, a stays where it is and is tried against its new neighbour, so insertions at
    // 5, 6 and 7 end as one patch. It moves on when a join is refused.
    while (a && a->next)
        if (!join_patches(a, a->next)) a = a->next;
}

namespace {

diff* reverse_diff_in(record_pool* pool, const diff* d) {
    if (!d) return nullptr;
    // Subtracting from 4 swaps insertion and deletion, which holds as long as the two codes add up
    // to 4.
    int32_t op = d->op == DIFF_EQUAL ? DIFF_EQUAL : 4 - d->op;
    return diff_new_in(pool, op, d->text, d->length);
}

diff* reverse_diff_list_in(record_pool* pool, const diff* list) {
    diff* head = nullptr;
    // Building through the tail link keeps the diffs in text order; unlike the patches of a chain,
    // they must not be turned round.
    diff** tail = &head;
    for (; list; list = list->next) {
        *tail = reverse_diff_in(pool, list);
        tail = &(*tail)->next;
    }
    return head;
}

patch* reverse_patch_in(record_pool* pool, const patch* p) {
    if (!p) return nullptr;
    // Starts and lengths trade places, because the text after the change is the one the reversed
    // patch starts from.
    return patch_new_in(pool, reverse_diff_list_in(pool, p->diffs), p->start2, p->start1, p->length2,
                        p->length1);
}

patch* reverse_patch_list_in(record_pool* pool, const patch* chain) {
    patch* head = nullptr;
    for (; chain; chain = chain->next) {
        patch* r = reverse_patch_in(pool, chain);
        r->next = head; // the last patch is undone first
        head = r;
    }
    return head;
}

} // namespace

diff* reverse_diff(const diff* d) {
    // A null pool puts the records in the heap, here and in the three functions below, so the
    // result does not depend on an entry's pool.
    return reverse_diff_in(nullptr, d);
}

diff* reverse_diff_list(const diff* list) {
    return reverse_diff_list_in(nullptr, list);
}

patch* reverse_patch(const patch* p) {
    return reverse_patch_in(nullptr, p);
}

patch* reverse_patch_list(const patch* chain) {
    return reverse_patch_list_in(nullptr, chain);
}

patch_group* reverse_patch_group(const patch_group* entry) {
    if (!entry) return nullptr;
    patch_group* r = patch_group_new(nullptr);
    if (!r) return nullptr;
    // The reversed copy of a command over a thousand ranges is as many records again, made
    // for one undo and dropped after it (or kept as its record in history mode).
    r->patches = reverse_patch_list_in(patch_group_pool(r), entry->patches);
    r->kind = entry->kind;
    // The two ranges swap roles along with the patches. The undo links and text generations of the
    // copy stay unset, for the caller to fill in.
    r->edit_range = entry->restore_selection;
    r->restore_selection = entry->edit_range;
    return r;
}

namespace {

// Applies one patch to a std::string; false when the text does not hold what the
// patch expects to delete or step over.
bool apply_one(std::string& text, const patch* p, uint64_t* old_length, uint64_t* new_length) {
    // A start equal to the size is allowed: it is an insertion at the end.
    if (p->start1 > text.size()) return false;
    size_t pos = p->start1;
    uint64_t old_len = 0, new_len = 0;
    for (const diff* d = p->diffs; d; d = d->next) {
        std::string_view t(d->text, d->length);
        if (d->op == DIFF_INSERT) {
            // In "abcd" from 1, equal "b", delete "c", insert "X" gives "abXd" with both lengths
            // 2.
            text.insert(pos, t);
            pos += t.size();
            new_len += t.size();
        } else if (t.size() > text.size() - pos || text.compare(pos, t.size(), t) != 0) {
            // The string may already be partly changed here, so callers pass a copy and drop it on
            // failure.
            return false;
        } else if (d->op == DIFF_DELETE) {
            // The position stays, as the bytes after the deletion have moved up to it.
            text.erase(pos, t.size());
            old_len += t.size();
        } else {
            pos += t.size();
            old_len += t.size();
            new_len += t.size();
        }
    }
    *old_length = old_len;
    *new_length = new_len;
    return true;
}

void replace_contents(DString* d, const std::string& s) {
    d_string_splice(d, 0, d->length, s.data(), s.size());
}

} // namespace

bool apply_patch_to_dstring(DString* text, const patch* p, uint64_t* location, uint64_t* old_length,
                            uint64_t* new_length) {
    if (!text || !p) return false;
    // The edit is tried on a copy, and the buffer is written once the whole patch has fitted.
    std::string work(text->text, text->length);
    uint64_t old_len = 0, new_len = 0;
    if (!apply_one(work, p, &old_len, &new_len)) return false;
    replace_contents(text, work);
    if (location) *location = p->start1;
    if (old_length) *old_length = old_len;
    if (new_length) *new_length = new_len;
    return true;
}

namespace {

// The one stretch that covers all changes: location and old_length count in the text before,
// new_length in the text after. When ok is false the numbers mean nothing.
struct Span {
    bool ok;
    uint64_t location, old_length, new_length;
};

// Patches one after another, each in the coordinates the ones before it left.
Span apply_in_turn(std::string& work, const patch* patches) {
    bool any = false;
    // lo and hi bound the changed stretch in the coordinates of the text as it stands after each
    // patch.
    uint64_t lo = 0, hi = 0;
    int64_t delta = 0;
    for (const patch* p = patches; p; p = p->next) {
        if (!p->diffs) continue; // an empty patch changes nothing, wherever it starts
        uint64_t old_len = 0, new_len = 0;
        if (!apply_one(work, p, &old_len, &new_len)) return {false, 0, 0, 0};
        const uint64_t s = p->start1;
        if (!any) {
            lo = s;
            hi = s + new_len;
            any = true;
        } else {
            // If the patch ends at or before hi, hi shifts by the change in length; if it runs
            // past hi, hi becomes the end of its new text. After 3 bytes inserted at 10 (lo 10, hi
            // 13), deleting 2 at 4 moves hi to 11 and lo to 4.
            if (hi > s) hi = hi >= s + old_len ? hi - old_len + new_len : s + new_len;
            if (s < lo) lo = s;
            if (s + new_len > hi) hi = s + new_len;
        }
        delta += static_cast<int64_t>(new_len) - static_cast<int64_t>(old_len);
    }
    // Taking the net growth off the new length gives the old one: in that example 7 - 1 is 6, the
    // original bytes 4 to 10.
    return {true, lo, static_cast<uint64_t>(static_cast<int64_t>(hi - lo) - delta), hi - lo};
}

// The lengths are summed from the diffs, not taken from the patch. The patch is borrowed, so the
// entry must outlive this.
struct Placed {
    const patch* p;
    uint64_t at, old_length, new_length; // `at` in the coordinates of the text before
};

// The same result in one pass over the text, for the two orders the history makes:
// patches front to back (an edit cut into runs) or back to front (its reverse). Each
// patch is then placed in the coordinates of the untouched text. False: another order.
bool place_in_order(const patch* patches, std::vector<Placed>& placed) {
    for (const patch* p = patches; p; p = p->next) {
        if (!p->diffs) continue;
        uint64_t o = 0, n = 0;
        for (const diff* d = p->diffs; d; d = d->next) {
            if (d->op != DIFF_INSERT) o += d->length;
            if (d->op != DIFF_DELETE) n += d->length;
        }
        placed.push_back({p, p->start1, o, n});
    }
    bool forwards = true, backwards = true;
    int64_t delta = 0;
    for (size_t k = 0; k < placed.size(); ++k) {
        if (k > 0) {
            const Placed& a = placed[k - 1];
            const Placed& b = placed[k];
            // Forwards means that each patch starts at or after the end of the new text of the one
            // before it; touching is allowed.
            forwards = forwards && b.p->start1 >= a.p->start1 + a.new_length;
            // Backwards means that each patch ends at or before the start of the previous one, so
            // no earlier change has moved it and start1 is already its place in the untouched
            // text.
            backwards = backwards && b.p->start1 + b.old_length <= a.p->start1;
        }
        delta +=
            static_cast<int64_t>(placed[k].new_length) - static_cast<int64_t>(placed[k].old_length);
    }
    // No patch or a single one counts as forwards.
    if (forwards) {
        delta = 0;
        for (Placed& pl : placed) {
            if (static_cast<int64_t>(pl.p->start1) < delta) return false;
            // The growth of the earlier patches is taken off: if the first turns 2 bytes at 10
            // into 5, a second with start1 20 lies at 17.
            pl.at = static_cast<uint64_t>(static_cast<int64_t>(pl.p->start1) - delta);
            delta += static_cast<int64_t>(pl.new_length) - static_cast<int64_t>(pl.old_length);
        }
        return true;
    }
    if (backwards) {
        // The pass over the text runs front to back, so the patches are put in ascending order.
        std::reverse(placed.begin(), placed.end());
        return true;
    }
    return false;
}

Span apply_in_one_pass(std::string& work, const std::vector<Placed>& placed) {
    std::string out;
    out.reserve(work.size());
    uint64_t cursor = 0;
    int64_t delta = 0;
    for (const Placed& pl : placed) {
        // A patch that begins inside the previous one or beyond the text cannot be placed.
        if (pl.at < cursor || pl.at > work.size()) return {false, 0, 0, 0};
        // The untouched bytes between two patches are copied as they are.
        out.append(work, cursor, pl.at - cursor);
        uint64_t pos = pl.at;
        for (const diff* d = pl.p->diffs; d; d = d->next) {
            std::string_view t(d->text, d->length);
            if (d->op == DIFF_INSERT) {
                // An insertion uses up no old text, so pos stays.
                out.append(t);
                continue;
            }
            if (t.size() > work.size() - pos || work.compare(pos, t.size(), t) != 0)
                return {false, 0, 0, 0};
            if (d->op == DIFF_EQUAL) out.append(t);
            pos += t.size();
        }
        cursor = pos;
        delta += static_cast<int64_t>(pl.new_length) - static_cast<int64_t>(pl.old_length);
    }
    out.append(work, cursor, std::string::npos);
    // The result goes into work after all patches have matched; an earlier return leaves work
    // unchanged.
    work.swap(out);
    if (placed.empty()) return {true, 0, 0, 0};
    const uint64_t lo = placed.front().at;
    // The cursor stands at the old end of the last patch. With 2 bytes at 10 turned into 5 and 1
    // byte deleted at 17, the old span is 18 - 10 = 8 and the new one 8 + 2 = 10.
    const uint64_t old_span = cursor - lo;
    return {true, lo, old_span, static_cast<uint64_t>(static_cast<int64_t>(old_span) + delta)};
}

} // namespace

bool patch_group_edits(const patch_group* entry, const DString* text, std::vector<patch_group_edit>& edits) {
    // Cleared even when the call fails; after a false result the list may hold the edits found
    // before the mismatch and must not be used.
    edits.clear();
    if (!entry || !text) return false;
    std::vector<Placed> placed;
    if (!place_in_order(entry->patches, placed)) return false;
    const std::string_view old_text = d_string_view(text);
    uint64_t cursor = 0;
    for (const Placed& pl : placed) {
        if (pl.at < cursor || pl.at > old_text.size()) return false;
        patch_group_edit edit{pl.at, 0, {}};
        uint64_t pos = pl.at;
        for (const diff* d = pl.p->diffs; d; d = d->next) {
            const std::string_view t(d->text, d->length);
            // Equal text counts in both the bytes and the length: equal "b", delete "c", insert
            // "X" becomes 2 bytes replaced by "bX".
            if (d->op != DIFF_DELETE) edit.bytes.append(t);
            if (d->op == DIFF_INSERT) continue;
            if (t.size() > old_text.size() - pos || old_text.compare(pos, t.size(), t) != 0) return false;
            pos += t.size();
        }
        edit.length = pos - pl.at;
        cursor = pos;
        edits.push_back(std::move(edit));
    }
    return true;
}

bool apply_patch_group_to_dstring(DString* text, const patch_group* entry, uint64_t* location,
                                  uint64_t* old_length, uint64_t* new_length) {
    if (!text || !entry) return false;
    std::string work(text->text, text->length);
    std::vector<Placed> placed;
    // Both ways give the same text; the slower one also takes patches that overlap or jump about.
    // An entry without patches succeeds with a span of zeros.
    Span span = place_in_order(entry->patches, placed) ? apply_in_one_pass(work, placed)
                                                       : apply_in_turn(work, entry->patches);
    if (!span.ok) return false;
    replace_contents(text, work);
    if (location) *location = span.location;
    if (old_length) *old_length = span.old_length;
    if (new_length) *new_length = span.new_length;
    return true;
}

bool transform_range_with_patch(uint64_t* start, uint64_t* end, const patch* p) {
    if (!start || !end || !p) return false;
    // A range that overlaps the replaced bytes is refused and left as it was. That includes an
    // empty one strictly inside, such as 7 to 7 in 5 to 8, and an insertion strictly inside the
    // range.
    if (p->start1 < *end && *start < p->start1 + p->length1) return false;
    // A range behind the patch shifts by its growth: with 3 bytes at 5 turned into 1, 20 to 22
    // becomes 18 to 20. One that ends at or before the patch stays.
    if (*start >= p->start1 + p->length1) {
        *start = *start - p->length1 + p->length2;
        *end = *end - p->length1 + p->length2;
    } else if (*start >= p->start1) { // an empty span inside what the patch replaced
        *start = *end = p->start1;
    }
    return true;
}

bool transform_range_with_patch_list(uint64_t* start, uint64_t* end, const patch* chain) {
    // Each patch sees the range as the ones before it left it. On failure the range may already
    // have been moved, so callers should not use it.
    for (; chain; chain = chain->next)
        if (!transform_range_with_patch(start, end, chain)) return false;
    return true;
}

bool patch_is_blocked(const patch* p, const patch_group* entry) {
    if (!p) return false;
    // The range followed is the text the patch left behind, length2 bytes from its start.
    uint64_t start = p->start1, end = p->start1 + p->length2;
    for (const patch_group* e = entry; e; e = e->next) {
        // An undone entry and the record of its undo cancel out, so neither counts as a later
        // change.
        if (e->undo_of || e->undone_by) continue;
        for (const patch* q = e->patches; q; q = q->next)
            if (!transform_range_with_patch(&start, &end, q)) return true;
    }
    return false;
}

bool patch_group_is_blocked(const patch_group* entry) {
    // An entry with nothing newer cannot be blocked, and undone entries and undo records are not
    // reported as blocked.
    if (!entry || entry->undo_of || entry->undone_by || !entry->next) return false;
    for (const patch* p = entry->patches; p; p = p->next)
        if (patch_is_blocked(p, entry->next)) return true;
    return false;
}
