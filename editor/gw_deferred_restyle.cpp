// SPDX-License-Identifier: MIT
// Re-styles that wait: a change at many ranges re-styles at once only the runs of edits
// that a view shows; each other run leaves a gap in the cached blocks and its range in
// deferred_. The ranges are parsed together on the engine queue and styled back on the
// main thread a slice at a time, those a view scrolls to first. Any edit settles what is
// left before the text object changes, so no edit, command or block search ever meets a
// gap, and each range is parsed and styled exactly as the synchronous path would have.
// A run whose blocks hold a fence is parsed up to the first blank line after it, where
// its blocks must meet the cached ones; when they do not, the rest of the text goes to
// the background pass that follows a fence.
#include "editor/gw_text_storage.h"
#include "editor/line_spacing_layout.h"
#include "editor/shown_text.h"

#include "processor/d_string.h"
#include "processor/token.h"
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"
#include "textengine/shadow.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string_view>

namespace {

uint64_t block_end(const token* t) {
    return uint64_t(t->start) + t->len;
}

} // namespace

std::vector<CharRange> GWTextStorage::shownRanges() const {
    std::vector<CharRange> shown;
    for (QObject* object : views_) {
        auto* view = qobject_cast<QPlainTextEdit*>(object);
        if (!view || view->document() != document_ || !view->isVisible()) continue;
        const CharRange text = shownText(*view);
        const uint64_t from = text.location > kShownMargin ? text.location - kShownMargin : 0;
        shown.push_back({from, text.end() + kShownMargin - from});
    }
    return shown;
}

void GWTextStorage::addDeferred(DeferredRange d) {
    // Both ends of every deferred range lie at block boundaries, so a union is one too;
    // what a parsed range covers was parsed with it. (A fence's range is never reached
    // over: the run that would is settled first.)
    while (!deferred_.empty() && deferred_.back().range.end() > d.range.location) {
        const DeferredRange before = deferred_.back();
        deferred_.pop_back();
        if (before.range.location >= d.range.location && before.range.end() <= d.range.end()) continue;
        const uint64_t to = std::max(before.range.end(), d.range.end());
        d.range.location = std::min(before.range.location, d.range.location);
        d.range.length = to - d.range.location;
        d.kind = DeferredRange::Parse;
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
    addDeferred({{start, uint64_t(end) - start}, DeferredRange::Parse});
    return true;
}

bool GWTextStorage::deferFenceRun(const Edit& edit, uint64_t limit, bool mayMoveFence) {
    token* old = previousMap_.get();
    if (!engineQueue_ || !old) return false;
    const int64_t delta = int64_t(edit.newLength) - int64_t(edit.old.length);
    // From the block before the one the run starts in, as a fence's re-style starts.
    token* first = blockBeforeEdit(old, edit.old.location);
    // To the first cached blank block after the run that another block follows.
    token* blank = first;
    while (blank && !(blank->type == BLOCK_EMPTY && blank->next && block_end(blank) > edit.old.end()))
        blank = blank->next;
    if (!blank) return false;
    const uint64_t oldEnd = block_end(blank);
    const int64_t end = int64_t(oldEnd) + delta;
    if (end < int64_t(first->start) || uint64_t(end) > limit) return false;
    uint64_t start = first->start;
    mapHint_ = first;
    spliceMap(nullptr, start, uint64_t(end), oldEnd, delta);
    // Deferred ranges it reaches over join it; the check at its end covers them too, as
    // their parse starts at a block boundary before it.
    while (!deferred_.empty() && deferred_.back().range.end() > start) {
        start = std::min(start, deferred_.back().range.location);
        mayMoveFence = mayMoveFence || deferred_.back().mayMoveFence;
        deferred_.pop_back();
    }
    deferred_.push_back({{start, uint64_t(end) - start}, DeferredRange::Fence, mayMoveFence});
    return true;
}

CharRange GWTextStorage::deferredParseRange(const DeferredRange& d) const {
    if (d.kind != DeferredRange::Fence) return d.range;
    // A fence's parse reads the line after its range too, so that the blank block at its
    // end is seen followed by another.
    const std::string_view shadow = d_string_view(gw_nstring(gw_));
    const size_t lineEnd = shadow.find('\n', std::min<uint64_t>(d.range.end(), shadow.size()));
    const uint64_t end = lineEnd == std::string_view::npos ? shadow.size() : lineEnd + 1;
    return {d.range.location, end - d.range.location};
}

void GWTextStorage::scheduleDeferredRestyle() {
    if (deferred_.empty()) return;
    const uint64_t generation = ++deferredGeneration_;
    std::vector<CharRange> keys;   // the deferred ranges to parse...
    std::vector<CharRange> parsed; // ...and what is parsed for each
    for (const DeferredRange& d : deferred_) {
        if (d.kind == DeferredRange::Style) continue;
        keys.push_back(d.range);
        parsed.push_back(deferredParseRange(d));
    }
    parseInBackground(std::move(parsed), [this, generation, keys](std::vector<token*> roots) {
        if (generation != deferredGeneration_) {
            for (token* root : roots)
                token_tree_free(root);
            return;
        }
        parsedDeferred_.clear();
        parsedDeferred_.reserve(roots.size());
        // Kept last first, so that the next in text order is taken from the back.
        for (size_t i = roots.size(); i-- > 0;)
            parsedDeferred_.push_back({keys[i], TokenPtr(roots[i])});
        styleDeferredSlice(generation);
    });
}

token* GWTextStorage::takeDeferredParse(const DeferredRange& d) {
    if (d.kind == DeferredRange::Style) return nullptr;
    // The parses come back in text order; those of ranges styled meanwhile are not needed.
    while (!parsedDeferred_.empty() && parsedDeferred_.back().range.location < d.range.location)
        parsedDeferred_.pop_back();
    if (!parsedDeferred_.empty() && parsedDeferred_.back().range == d.range && parsedDeferred_.back().root) {
        token* root = parsedDeferred_.back().root.release();
        parsedDeferred_.pop_back();
        return root;
    }
    const CharRange r = deferredParseRange(d);
    return parse(r.location, r.length);
}

void GWTextStorage::styleDeferredFront(std::optional<int64_t> budgetNanoseconds, bool dropRest) {
    QElapsedTimer timer;
    timer.start();
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    deferredDirty_ = CharRange{};
    // The ranges' marks reach the views as one, when the slice is done.
    std::optional<HeldRepaints> held(std::in_place, document_->documentLayout());
    size_t styled = 0;
    bool fenceMoved = false;
    while (styled < deferred_.size() && (!budgetNanoseconds || timer.nsecsElapsed() < *budgetNanoseconds)) {
        const DeferredRange d = deferred_[styled++];
        if (!styleDeferredRange(d, takeDeferredParse(d))) {
            fenceMoved = true;
            --styled;
            break;
        }
        // The blocks whose styles changed are marked range by range (their text was marked
        // with the change): one span over the slice's ranges would clear every block
        // between them, and the range's own neighbours parsed with it keep their styles.
        markStylesDirty(uint64_t(document_->characterCount()));
    }
    deferred_.erase(deferred_.begin(), deferred_.begin() + qsizetype(styled));
    if (fenceMoved) restyleRestInBackgroundFrom(deferred_.front().range.location);
    if (dropRest) {
        deferred_.clear();
        parsedDeferred_.clear();
    }
    if (deferredDirty_ && deferredDirty_->location != CharRange::kNotFound)
        document_->markContentsDirty(int(deferredDirty_->location), int(deferredDirty_->length));
    deferredDirty_.reset();
    held.reset();
    cursor.endEditBlock();
}

void GWTextStorage::styleDeferredSlice(uint64_t generation) {
    if (generation != deferredGeneration_) return;
    styleDeferredFront(kDeferredSliceNanoseconds, false);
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
    styleDeferredFront(std::nullopt, true);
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
        token* root = nullptr;
        if (d.kind != DeferredRange::Style) {
            for (ParsedRange& p : parsedDeferred_)
                if (p.range == d.range && p.root) root = p.root.release();
            if (!root) {
                const CharRange r = deferredParseRange(d);
                root = parse(r.location, r.length);
            }
        }
        if (!styleDeferredRange(d, root)) {
            restyleRestInBackgroundFrom(d.range.location);
            break;
        }
        deferred_.erase(deferred_.begin() + qsizetype(i));
    }
    if (!began) return;
    cursor.endEditBlock();
    if (deferred_.empty()) {
        ++deferredGeneration_;
        parsedDeferred_.clear();
        emit didProcessEditing();
    }
}

void GWTextStorage::restyleRestInBackgroundFrom(uint64_t from) {
    std::erase_if(deferred_, [from](const DeferredRange& d) { return d.range.end() > from; });
    reattachDetached();
    blockOrder_.clear();
    // The cached blocks from `from` on go; the background pass brings the rest.
    token* map = gw_->token_map;
    token* cut = map;
    while (cut && cut->start < from)
        cut = cut->next;
    if (cut == map) {
        dispose(gw_disconnect_token_map(gw_));
    } else if (cut) {
        token* last = cut->prev();
        last->next = nullptr;
        cut->set_prev(nullptr);
        map->set_tail(last);
        gw_->token_map_cursor = last;
        dispose(cut);
    }
    pendingFrom_ = std::min(pendingFrom_, from);
    scheduleBackgroundRestyle();
}

bool GWTextStorage::checkDeferredFences(uint64_t before) {
    bool met = true;
    for (DeferredRange& d : deferred_) {
        if (d.range.location >= before) break;
        if (d.kind != DeferredRange::Fence || !d.mayMoveFence) continue;
        if (styleDeferredRange(d, takeDeferredParse(d), false)) {
            d.kind = DeferredRange::Style;
        } else {
            met = false;
            d.kind = DeferredRange::Parse; // the whole text is re-styled anyway
        }
    }
    return met;
}

bool GWTextStorage::styleDeferredRange(const DeferredRange& d, token* root, bool style) {
    const CharRange r = d.range;
    // The blocks far after the last edits may lie detached: those up to the range come
    // back first, so that the range's blocks are found, or go in, at their place.
    reattachDetachedNear(r.end());
    if (d.kind == DeferredRange::Style) {
        // Its blocks are cached: they are walked where they are, cut off after the range.
        token* first = gw_->token_map_cursor ? gw_->token_map_cursor : gw_->token_map;
        while (first && first->prev() && first->start > r.location)
            first = first->prev();
        while (first && first->start < r.location)
            first = first->next;
        token* last = nullptr;
        for (token* t = first; t && t->start < r.end(); t = t->next)
            last = t;
        if (first && last && first->start == r.location) {
            token* after = last->next;
            last->next = nullptr;
            styleTree(first, r.location, r.length);
            last->next = after;
            gw_->token_map_cursor = first;
        }
        alignTabStopsInRange(r);
        return true;
    }
    if (!root) {
        // Nothing parsed: the gap cannot be filled, so the next edit re-styles everything.
        gw_store_token_map(gw_, nullptr, 0);
        detached_.reset();
        blockOrder_.clear();
        return true;
    }
    token* chain = root->child;
    root->child = nullptr;
    token_tree_free(root);
    if (d.kind == DeferredRange::Fence) {
        // The new blocks must meet the cached ones where the range ends: a blank block
        // ending there, with another after it.
        token* meet = chain;
        while (meet && block_end(meet) < r.end())
            meet = meet->next;
        if (!meet || meet->type != BLOCK_EMPTY || block_end(meet) != r.end() || !meet->next) {
            dispose(chain);
            return false;
        }
        token* rest = meet->next;
        rest->set_prev(nullptr);
        meet->next = nullptr;
        chain->set_tail(meet);
        dispose(rest);
    }
    if (style) {
        styleTree(chain, r.location, r.length);
        alignTabStopsInRange(r);
    }
    mapHint_ = gw_->token_map_cursor;
    previousMap_.reset(gw_disconnect_token_map(gw_));
    spliceMap(chain, r.location, r.end(), r.end(), 0);
    return true;
}
