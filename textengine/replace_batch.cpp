// SPDX-License-Identifier: MIT
#include "textengine/replace_batch.h"

#include "textengine/shadow.h"
#include "textengine/stats.h"

#include <cstdlib>
#include <cstring>

namespace {

// Fewer ranges than this are edited one splice at a time.
constexpr uint64_t kBatchMinimum = 8;

struct Replacement {
    uint64_t location, length;
    const std::string* bytes;
};

// Rebuilds `d` with the replacements (in text order, apart) in one copy.
void splice_replacements(DString* d, const std::vector<Replacement>& replacements) {
    uint64_t grown = d->length;
    for (const Replacement& p : replacements)
        grown = grown - p.length + p.bytes->size();
    char* out = static_cast<char*>(malloc(grown + 1));
    if (!out) return; // out of memory: the text stays as it was
    uint64_t from = 0, to = 0;
    for (const Replacement& p : replacements) {
        memcpy(out + to, d->text + from, p.location - from);
        to += p.location - from;
        memcpy(out + to, p.bytes->data(), p.bytes->size());
        to += p.bytes->size();
        from = p.location + p.length;
    }
    memcpy(out + to, d->text + from, d->length - from);
    to += d->length - from;
    out[to] = '\0';
    free(d->text);
    d->text = out;
    d->length = to;
    d->size = grown + 1;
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
    if (gw->nstring && !shadow.empty()) splice_replacements(gw->nstring, shadow);
    if (b.recount && (gw->options & GLYPH_COUNTS)) gw_calculate_stats(gw);
    b.edits.clear();
    b.delta = 0;
    b.recount = false;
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
    glyph_storage* holder = gw->storage;
    if (r.location < holder->byte_cache.location) {
        holder->byte_cache = RANGE_NOT_FOUND;
        holder->char_cache = RANGE_NOT_FOUND;
    }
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
