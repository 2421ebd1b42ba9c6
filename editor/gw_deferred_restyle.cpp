// SPDX-License-Identifier: MIT
// Re-styles that wait: a change at many ranges re-styles at once only the runs of edits
// that a view shows; each other run leaves a gap in the cached blocks and its range in
// deferred_. The ranges are parsed together on the engine queue and styled back on the
// main thread a slice at a time, those a view scrolls to first. Any edit settles what is
// left before the text object changes, so no edit, command or block search ever meets a
// gap, and each range is parsed and styled exactly as the synchronous path would have.
#include "editor/gw_text_storage.h"

#include "processor/token.h"
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

std::vector<CharRange> GWTextStorage::shownRanges() const {
    std::vector<CharRange> shown;
    for (QObject* object : views_) {
        auto* view = qobject_cast<QPlainTextEdit*>(object);
        if (!view || view->document() != document_ || !view->isVisible()) continue;
        const QRect area = view->viewport()->rect();
        const uint64_t first = uint64_t(std::max(0, view->cursorForPosition(area.topLeft()).position()));
        const uint64_t last = uint64_t(std::max(0, view->cursorForPosition(area.bottomRight()).position()));
        const uint64_t from = first > kShownMargin ? first - kShownMargin : 0;
        shown.push_back({from, std::max(last, first) + kShownMargin - from});
    }
    return shown;
}

void GWTextStorage::addDeferred(DeferredRange d) {
    // Both ends of every deferred range lie at block boundaries, so a union is one too;
    // what a parsed range covers was parsed with it.
    while (!deferred_.empty() && deferred_.back().range.end() > d.range.location) {
        const DeferredRange before = deferred_.back();
        deferred_.pop_back();
        if (before.range.location >= d.range.location && before.range.end() <= d.range.end()) continue;
        const uint64_t to = std::max(before.range.end(), d.range.end());
        d.range.location = std::min(before.range.location, d.range.location);
        d.range.length = to - d.range.location;
        d.inMap = false;
    }
    deferred_.push_back(d);
}

void GWTextStorage::dropDeferredInside(uint64_t from, uint64_t to) {
    std::erase_if(deferred_, [from, to](const DeferredRange& d) { return d.range.location >= from && d.range.end() <= to; });
}

bool GWTextStorage::deferRestyle(const Edit& edit, range hl) {
    if (!engineQueue_ || !previousMap_ || hl.length == RANGE_NOT_FOUND_VALUE) return false;
    const int64_t delta = int64_t(edit.newLength) - int64_t(edit.old.length);
    const uint64_t oldEnd = restyledOldEnd(edit, hl, delta);
    const uint64_t start = hl.location;
    const int64_t end = int64_t(oldEnd) + delta;
    if (end < int64_t(start)) return false;
    spliceMap(nullptr, start, uint64_t(end), oldEnd, delta);
    addDeferred({{start, uint64_t(end) - start}, false});
    return true;
}

void GWTextStorage::scheduleDeferredRestyle() {
    if (deferred_.empty()) return;
    const uint64_t generation = ++deferredGeneration_;
    std::vector<CharRange> ranges; // those to parse
    for (const DeferredRange& d : deferred_)
        if (!d.inMap) ranges.push_back(d.range);
    parseInBackground(ranges, [this, generation, ranges](std::vector<token*> roots) {
        if (generation != deferredGeneration_) {
            for (token* root : roots)
                token_tree_free(root);
            return;
        }
        parsedDeferred_.clear();
        parsedDeferred_.reserve(roots.size());
        // Kept last first, so that the next in text order is taken from the back.
        for (size_t i = roots.size(); i-- > 0;)
            parsedDeferred_.push_back({ranges[i], TokenPtr(roots[i])});
        styleDeferredSlice(generation);
    });
}

void GWTextStorage::styleDeferredSlice(uint64_t generation) {
    if (generation != deferredGeneration_) return;
    QElapsedTimer timer;
    timer.start();
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    deferredDirty_ = CharRange{};
    size_t styled = 0;
    while (styled < deferred_.size() && timer.nsecsElapsed() < kDeferredSliceNanoseconds) {
        const DeferredRange d = deferred_[styled++];
        token* root = nullptr;
        if (!d.inMap) {
            // The parses come back in text order; those of ranges a view scrolled to meanwhile
            // were not needed.
            while (!parsedDeferred_.empty() && parsedDeferred_.back().range.location < d.range.location)
                parsedDeferred_.pop_back();
            if (!parsedDeferred_.empty() && parsedDeferred_.back().range == d.range) {
                root = parsedDeferred_.back().root.release();
                parsedDeferred_.pop_back();
            } else {
                root = parse(d.range.location, d.range.length);
            }
        }
        styleDeferredRange(d, root);
    }
    deferred_.erase(deferred_.begin(), deferred_.begin() + qsizetype(styled));
    if (deferredDirty_ && deferredDirty_->location != CharRange::kNotFound)
        document_->markContentsDirty(int(deferredDirty_->location), int(deferredDirty_->length));
    deferredDirty_.reset();
    cursor.endEditBlock();
    if (deferred_.empty()) {
        parsedDeferred_.clear();
        emit didProcessEditing();
    } else {
        // The rest in later turns of the event loop: typing and scrolling go first.
        QMetaObject::invokeMethod(this, [this, generation] { styleDeferredSlice(generation); }, Qt::QueuedConnection);
    }
}

void GWTextStorage::settleDeferredRestyle() {
    if (deferred_.empty()) return;
    ++deferredGeneration_; // the engine queue's parse, if still to come, is not waited for
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    deferredDirty_ = CharRange{};
    const std::vector<DeferredRange> ranges = std::move(deferred_);
    deferred_.clear();
    for (const DeferredRange& d : ranges) {
        token* root = nullptr;
        if (!d.inMap) {
            while (!parsedDeferred_.empty() && parsedDeferred_.back().range.location < d.range.location)
                parsedDeferred_.pop_back();
            if (!parsedDeferred_.empty() && parsedDeferred_.back().range == d.range) {
                root = parsedDeferred_.back().root.release();
                parsedDeferred_.pop_back();
            } else {
                root = parse(d.range.location, d.range.length);
            }
        }
        styleDeferredRange(d, root);
    }
    parsedDeferred_.clear();
    if (deferredDirty_ && deferredDirty_->location != CharRange::kNotFound)
        document_->markContentsDirty(int(deferredDirty_->location), int(deferredDirty_->length));
    deferredDirty_.reset();
    cursor.endEditBlock();
}

void GWTextStorage::settleDeferredRestyleShown() {
    if (deferred_.empty()) return;
    const std::vector<CharRange> shown = shownRanges();
    auto isShown = [&shown](CharRange r) {
        return std::any_of(shown.begin(), shown.end(),
                           [r](CharRange s) { return r.location < s.end() && s.location < r.end(); });
    };
    QTextCursor cursor(document_);
    bool began = false;
    for (size_t i = 0; i < deferred_.size();) {
        const DeferredRange d = deferred_[i];
        if (!isShown(d.range)) {
            ++i;
            continue;
        }
        if (!began) {
            cursor.beginEditBlock();
            began = true;
        }
        deferred_.erase(deferred_.begin() + qsizetype(i));
        token* root = nullptr;
        for (ParsedRange& p : parsedDeferred_)
            if (p.range == d.range && p.root) root = p.root.release();
        if (!d.inMap && !root) root = parse(d.range.location, d.range.length);
        styleDeferredRange(d, root);
    }
    if (!began) return;
    cursor.endEditBlock();
    if (deferred_.empty()) {
        ++deferredGeneration_;
        parsedDeferred_.clear();
        emit didProcessEditing();
    }
}

void GWTextStorage::styleDeferredRange(const DeferredRange& d, token* root) {
    const CharRange r = d.range;
    // The blocks far after the last edits may lie detached: those up to the range come
    // back first, so that the range's blocks are found, or go in, at their place.
    reattachDetachedNear(r.end());
    if (d.inMap) {
        // Its blocks are cached: they are walked where they are, cut off after the range.
        token* first = gw_->token_map_cursor ? gw_->token_map_cursor : gw_->token_map;
        while (first && first->prev && first->start > r.location)
            first = first->prev;
        while (first && first->start < r.location)
            first = first->next;
        token* last = nullptr;
        for (token* t = first; t && t->start < r.end(); t = t->next)
            last = t;
        if (!first || !last || first->start != r.location) {
            styleTree(nullptr, r.location, r.length); // cannot happen: the base style at least
            alignTabStopsInRange(r);
            return;
        }
        token* after = last->next;
        last->next = nullptr;
        styleTree(first, r.location, r.length);
        last->next = after;
        alignTabStopsInRange(r);
        gw_->token_map_cursor = first;
        return;
    }
    if (!root) {
        // Nothing parsed: the gap cannot be filled, so the next edit re-styles everything.
        gw_store_token_map(gw_, nullptr, 0);
        detached_.reset();
        return;
    }
    token* chain = root->child;
    root->child = nullptr;
    token_tree_free(root);
    styleTree(chain, r.location, r.length);
    alignTabStopsInRange(r);
    mapHint_ = gw_->token_map_cursor;
    previousMap_.reset(gw_disconnect_token_map(gw_));
    spliceMap(chain, r.location, r.end(), r.end(), 0);
}
