// SPDX-License-Identifier: MIT
// Diff and patch records: creation, copies, release and list surgery.
#include "textengine/diff.h"
#include "textengine/diff_runs.h"
#include "textengine/record_pool.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds, copies, joins and frees linked diff and patch records, and turns diff lists back into
// text. The constructors put a record on the heap or in a record_pool, and in_pool remembers
// which, so diff_free and patch_free release just what came from malloc. Copies go through the
// heap constructors even when their source lies in a pool. The dmp half converts lists to Runs,
// where offsets and edit distances are computed; the list versions of these work on a temporary
// copy and leave their input alone.
char* copy_bytes(const char* text, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return nullptr;
    if (length) memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* heap_string(const std::string& s) {
    return copy_bytes(s.data(), s.size());
}

diff* copy_chain(const diff* chain) {
    diff* head = nullptr;
    diff** tail = &head;
    for (const diff* d = chain; d; d = d->next) {
        *tail = diff_new(d->op, d->text, d->length);
        tail = &(*tail)->next;
    }
    return head;
}

} // namespace

void SettingsDeleter::operator()(dmp_settings* s) const {
    free(s);
}

dmp_settings* dmp_default_settings() {
    auto* s = static_cast<dmp_settings*>(malloc(sizeof(dmp_settings)));
    if (!s) return nullptr;
    s->match_threshold = 0.5f;
    s->match_distance = 1000;
    s->match_max_bits = 31;
    s->patch_delete_threshold = 0.5f;
    s->patch_margin = 4;
    return s;
}

diff* diff_new(int32_t op, const char* text, uint64_t length) {
    auto* d = static_cast<diff*>(malloc(sizeof(diff)));
    if (!d) return nullptr;
    // A null text becomes an empty string of length 0, which keeps memcpy in copy_bytes from
    // reading through null.
    if (!text) length = 0;
    d->op = op;
    d->in_pool = 0;
    d->text = copy_bytes(text, length);
    d->length = length;
    d->next = nullptr;
    return d;
}

diff* diff_new_in(record_pool* pool, int32_t op, const char* text, uint64_t length) {
    if (!pool) return diff_new(op, text, length);
    if (!text) length = 0;
    // The text right behind its record: one piece of the pool for both.
    auto* d = static_cast<diff*>(record_pool_take(pool, sizeof(diff) + length + 1));
    if (!d) return nullptr;
    d->op = op;
    // Both flags are set because neither part is a malloc block of its own, and diff_free must not
    // pass them to free.
    d->in_pool = RECORD_IN_POOL | TEXT_IN_POOL;
    d->text = reinterpret_cast<char*>(d + 1);
    if (length) memcpy(d->text, text, length);
    d->text[length] = '\0';
    d->length = length;
    d->next = nullptr;
    return d;
}

// Releases d and everything linked after it, so a record must be unlinked first if its followers
// are to live.
void diff_free(diff* d) {
    while (d) { // a loop, not recursion: lists can be long
        diff* next = d->next;
        // The flags are tested apart because set_text can give a pooled record heap text, which
        // then has to be freed while the record stays.
        if (!(d->in_pool & TEXT_IN_POOL)) free(d->text);
        if (!(d->in_pool & RECORD_IN_POOL)) free(d);
        d = next;
    }
}

// Takes over diffs without copying them; patch_free later releases them with the patch.
patch* patch_new(diff* diffs, uint64_t start1, uint64_t start2, uint64_t length1,
                 uint64_t length2) {
    auto* p = static_cast<patch*>(malloc(sizeof(patch)));
    if (!p) return nullptr;
    *p = patch{diffs, start1, start2, length1, length2, nullptr, 0};
    return p;
}

patch* patch_new_in(record_pool* pool, diff* diffs, uint64_t start1, uint64_t start2, uint64_t length1,
                    uint64_t length2) {
    if (!pool) return patch_new(diffs, start1, start2, length1, length2);
    auto* p = static_cast<patch*>(record_pool_take(pool, sizeof(patch)));
    if (!p) return nullptr;
    *p = patch{diffs, start1, start2, length1, length2, nullptr, RECORD_IN_POOL};
    return p;
}

patch* patch_copy(const patch* p) {
    if (!p) return nullptr;
    return patch_new(copy_chain(p->diffs), p->start1, p->start2, p->length1, p->length2);
}

patch* patch_chain_copy(const patch* p) {
    patch* head = nullptr;
    patch** tail = &head;
    for (; p; p = p->next) {
        *tail = patch_copy(p);
        tail = &(*tail)->next;
    }
    return head;
}

void patch_free(patch* p) {
    while (p) {
        patch* next = p->next;
        // Runs even for a pooled patch, as its diffs carry their own flags and may be on the heap.
        diff_free(p->diffs);
        if (!(p->in_pool & RECORD_IN_POOL)) free(p);
        p = next;
    }
}

diff* last_diff_in_patch(const patch* p) {
    if (!p || !p->diffs) return nullptr;
    diff* d = p->diffs;
    while (d->next)
        d = d->next;
    return d;
}

// d may head a chain, which then belongs to p as a whole. Nothing is copied; with a null p it
// stays the caller's.
void append_diffs_to_patch(patch* p, diff* d) {
    if (!p) return;
    if (diff* last = last_diff_in_patch(p))
        last->next = d;
    else
        p->diffs = d;
}

void prepend_diffs_to_patch(patch* p, diff* chain) {
    if (!p || !chain) return;
    diff* last = chain;
    while (last->next)
        last = last->next;
    // The old diffs are hooked on before p->diffs moves, or they would be lost.
    last->next = p->diffs;
    p->diffs = chain;
}

void copy_diff_to_patch(patch* p, const diff* d) {
    if (!p || !d) return;
    append_diffs_to_patch(p, diff_new(d->op, d->text, d->length));
}

void copy_diff_chain_to_patch(diff** list, const diff* chain) {
    if (!list) return;
    diff** tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = copy_chain(chain);
}

void patch_remove_first_diff(patch* p) {
    if (!p || !p->diffs) return;
    diff* first = p->diffs;
    p->diffs = first->next;
    // Cut off first, since diff_free would otherwise release the remaining diffs of the patch too.
    first->next = nullptr;
    diff_free(first);
}

char* original_string_from_diffs(const diff* list) {
    std::string s;
    for (const diff* d = list; d; d = d->next)
        if (d->op != DIFF_INSERT) s.append(d->text, d->length);
    return heap_string(s);
}

char* modified_string_from_diffs(const diff* list) {
    std::string s;
    for (const diff* d = list; d; d = d->next)
        if (d->op != DIFF_DELETE) s.append(d->text, d->length);
    return heap_string(s);
}

char* dmp_critic_markup_from_diffs(const diff* list) {
    std::string s;
    for (const diff* d = list; d; d = d->next) {
        std::string_view text(d->text, d->length);
        if (d->op == DIFF_EQUAL) {
            s.append(text);
        } else if (d->op == DIFF_DELETE && d->next && d->next->op == DIFF_INSERT) {
            // A deletion directly followed by an insertion becomes one substitution: "cat" and
            // "dog" give {~~cat~>dog~~}. In the opposite order they stay two marks.
            s.append("{~~").append(text).append("~>");
            // Step onto the insertion, so that the loop moves past it and does not print it again.
            d = d->next;
            s.append(d->text, d->length).append("~~}");
        } else if (d->op == DIFF_DELETE) {
            s.append("{--").append(text).append("--}");
        } else {
            s.append("{++").append(text).append("++}");
        }
    }
    return heap_string(s);
}

uint64_t diff_modified_offset(const diff* list, uint64_t x) {
    return dmp::modified_offset(dmp::runs_copy(list), x);
}

uint64_t diff_levenshtein(const diff* list) {
    return dmp::levenshtein(dmp::runs_copy(list));
}

namespace dmp {

Runs runs_from_list(diff* list) {
    Runs runs = runs_copy(list);
    diff_free(list);
    return runs;
}

Runs runs_copy(const diff* list) {
    Runs runs;
    for (const diff* d = list; d; d = d->next)
        runs.push_back(Run{d->op, std::string(d->text ? d->text : "", d->length)});
    return runs;
}

diff* list_from_runs(const Runs& runs) {
    diff* head = nullptr;
    diff** tail = &head;
    for (const Run& r : runs) {
        *tail = diff_new(r.op, r.text.data(), r.text.size());
        tail = &(*tail)->next;
    }
    return head;
}

std::string old_text(const Runs& runs) {
    std::string s;
    for (const Run& r : runs)
        if (r.op != DIFF_INSERT) s += r.text;
    return s;
}

std::string new_text(const Runs& runs) {
    std::string s;
    for (const Run& r : runs)
        if (r.op != DIFF_DELETE) s += r.text;
    return s;
}

// Maps byte offset x of the old text to the new one. With equal "abc", delete "de", insert "XYZ",
// equal "f", offset 4 lies in the deletion and gives 3, where it began; offset 5 is the f and
// gives 6.
size_t modified_offset(const Runs& runs, size_t x) {
    size_t chars1 = 0, chars2 = 0, last1 = 0, last2 = 0;
    const Run* hit = nullptr;
    for (const Run& r : runs) {
        if (r.op != DIFF_INSERT) chars1 += r.text.size();
        if (r.op != DIFF_DELETE) chars2 += r.text.size();
        // Strictly greater, so an offset on a border belongs to the next run that holds old text,
        // and insertions in between are counted. An insertion leaves chars1 alone and so cannot be
        // the hit.
        if (chars1 > x) {
            hit = &r;
            break;
        }
        last1 = chars1;
        last2 = chars2;
    }
    if (hit && hit->op == DIFF_DELETE) return last2;
    if (hit) return last2 + (x - last1);
    return x - chars1 + chars2; // beyond the old text: x plus the net insertions
}

size_t levenshtein(const Runs& runs) {
    size_t total = 0, inserted = 0, deleted = 0;
    for (const Run& r : runs) {
        if (r.op == DIFF_INSERT) {
            inserted += r.text.size();
        } else if (r.op == DIFF_DELETE) {
            deleted += r.text.size();
        } else {
            // Between two equal runs, deletions and insertions pair up as substitutions, so the
            // larger count is the cost: 3 bytes deleted and 4 inserted add 4.
            total += inserted > deleted ? inserted : deleted;
            inserted = deleted = 0;
        }
    }
    // Changes after the last equal run have not been added yet.
    return total + (inserted > deleted ? inserted : deleted);
}

} // namespace dmp
