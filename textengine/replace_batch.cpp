// SPDX-License-Identifier: MIT
#include "textengine/replace_batch.h"

#include "textengine/fence_marks.h"
#include "textengine/shadow.h"
#include "textengine/shadow_loan.h"
#include "textengine/stats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Fewer ranges than this are edited one splice at a time.
constexpr uint64_t kBatchMinimum = 8;

struct Replacement {
    uint64_t location, length;
    const std::string* bytes;
};

// Room a text grown past its block is given beyond its new length, as a share of it: the
// next commands and the typing after them mostly fit without moving the text again.
constexpr uint64_t kGrowthShare = 8;

// Splices the replacements (in text order, apart) into `d` in its own block, moving each
// stretch of text between them once. A fresh block for every flush (two of a megabyte for
// a command in a large note) came, whenever the heap had no such block free, from pages
// never touched before, and the first touch of each costs more than copying it.
void splice_replacements(DString* d, const std::vector<Replacement>& replacements) {
    uint64_t grown = d->length;
    for (const Replacement& p : replacements)
        grown = grown - p.length + p.bytes->size();
    if (grown + 1 > d->size) {
        const uint64_t size = grown + 1 + grown / kGrowthShare;
        char* bigger = static_cast<char*>(realloc(d->text, size));
        if (!bigger) return; // out of memory: the text stays as it was
        d->text = bigger;
        d->size = size;
    }
    // The stretch before each replacement, and the one after the last, moves by what the
    // replacements before it added. Those moved back go first to last, those moved forward
    // last to first: neither then writes over a stretch still to be read, as the stretches
    // keep their order and do not overlap where they end up.
    struct Stretch {
        uint64_t from, length;
        int64_t shift;
    };
    std::vector<Stretch> stretches;
    stretches.reserve(replacements.size() + 1);
    uint64_t from = 0;
    int64_t shift = 0;
    for (const Replacement& p : replacements) {
        stretches.push_back({from, p.location - from, shift});
        shift += int64_t(p.bytes->size()) - int64_t(p.length);
        from = p.location + p.length;
    }
    stretches.push_back({from, d->length - from, shift});
    for (const Stretch& s : stretches)
        if (s.shift < 0) memmove(d->text + s.from + s.shift, d->text + s.from, s.length);
    for (auto s = stretches.rbegin(); s != stretches.rend(); ++s)
        if (s->shift > 0) memmove(d->text + s->from + s->shift, d->text + s->from, s->length);
    // The replacements fill the room left between the stretches.
    for (size_t i = 0; i < replacements.size(); ++i) {
        const Replacement& p = replacements[i];
        memcpy(d->text + int64_t(p.location) + stretches[i].shift, p.bytes->data(),
               p.bytes->size());
    }
    d->text[grown] = '\0';
    d->length = grown;
}

} // namespace

ReplaceBatch::ReplaceBatch(_Glyphwork* gw, uint64_t count) {
    if (!gw || gw->batch || count < kBatchMinimum) return;
    gw_ = gw;
    gw->batch = &batch_;
}

ReplaceBatch::~ReplaceBatch() {
    if (!gw_) return;
    gw_flush_replace_batch(gw_);
    gw_->batch = nullptr;
}

uint64_t gw_batched_length(const _Glyphwork* gw) {
    if (!gw) return 0;
    const uint64_t physical = gw_length(gw);
    return gw->batch ? uint64_t(int64_t(physical) + gw->batch->delta) : physical;
}

void gw_flush_replace_batch(_Glyphwork* gw) {
    if (!gw || !gw->batch || gw->batch->edits.empty()) return;
    replace_batch& b = *gw->batch;
    std::vector<Replacement> text, shadow;
    text.reserve(b.edits.size());
    for (auto e = b.edits.rbegin(); e != b.edits.rend(); ++e) {
        text.push_back({e->location, e->length, &e->bytes});
        if (e->shadowed) shadow.push_back({e->unit_location, e->unit_length, &e->units});
    }
    splice_replacements(gw->storage->text, text);
    if (gw->nstring && !shadow.empty()) {
        gw_shadow_will_change(gw);
        splice_replacements(gw->nstring, shadow);
        if (gw->fence_marks) {
            std::vector<ShadowSplice> splices;
            splices.reserve(shadow.size());
            for (const Replacement& r : shadow)
                splices.push_back({r.location, r.length, r.bytes->size()});
            gw_fence_marks_after_splices(gw, splices.data(), splices.size(), d_string_view(gw->nstring));
        }
    }
    if (b.recount && (gw->options & GLYPH_COUNTS)) gw_calculate_stats(gw);
    b.edits.clear();
    b.delta = 0;
    b.recount = false;
}

void gw_append_batched_text(const _Glyphwork* gw, DString* out) {
    if (!gw || !out) return;
    d_string_reserve(out, gw_batched_length(gw));
    gw_append_batched_text_from(gw, out, 0);
}

void gw_append_batched_text_from(const _Glyphwork* gw, DString* out, uint64_t from, uint64_t to) {
    if (!gw || !out) return;
    const DString* text = gw->storage->text;
    uint64_t at = 0; // where the next piece begins in the text with the held edits in it
    auto append = [&](const char* bytes, uint64_t n) {
        if (at + n > from && at < to) {
            const uint64_t skipped = from > at ? from - at : 0, upto = std::min(n, to - at);
            if (upto > skipped) d_string_append_bytes(out, bytes + skipped, upto - skipped);
        }
        at += n;
    };
    uint64_t physical = 0; // the text's own bytes from here on are still to come
    if (gw->batch) {
        // The held edits from the first in the text to the last, each with the stretch of
        // the text before it.
        for (auto e = gw->batch->edits.rbegin(); e != gw->batch->edits.rend(); ++e) {
            append(text->text + physical, e->location - physical);
            append(e->bytes.data(), e->bytes.size());
            physical = e->location + e->length;
        }
    }
    append(text->text + physical, text->length - physical);
}

range replace_batch_hold(_Glyphwork* gw, range r, const DString* text) {
    replace_batch& batch = *gw->batch;
    range units = RANGE_NOT_FOUND;
    replace_batch::held held{};
    held.location = r.location;
    held.length = r.length;
    held.bytes.assign(text->text, text->length);
    if (gw->options & GLYPH_UTF16_SHADOW) {
        held.shadowed = nstring_edit(gw, r.location, r.length, text, &units, &held.units);
        if (!held.shadowed) units = RANGE_NOT_FOUND;
        held.unit_location = units.location;
        held.unit_length = units.length;
    }
    if ((gw->options & GLYPH_COUNTS) && !ext_replace_stats_before(gw, r, text, batch.first_held()))
        batch.recount = true;
    glyph_storage_text_changes_at(gw->storage, r.location);
    batch.delta += int64_t(text->length) - int64_t(r.length);
    batch.edits.push_back(std::move(held));
    return units;
}

bool replace_batch_may_hold(const _Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                            uint64_t text_length) {
    if (!gw || !gw->batch || !text || length == RANGE_NOT_FOUND_VALUE) return false;
    if (gw->options & (GLYPH_TRACK_CHANGES | GLYPH_DEBUG)) return false;
    const uint64_t n = text_length == RANGE_NOT_FOUND_VALUE ? strlen(text) : text_length;
    for (uint64_t i = 0; i < n; ++i)
        if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') return false;
    // Smart pairs read the byte right after a caret: it must still be the text's own.
    return length < gw->batch->first_held() && location < gw->batch->first_held() - length;
}
