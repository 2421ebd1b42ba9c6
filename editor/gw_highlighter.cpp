// SPDX-License-Identifier: MIT
// Highlighting: parse a range of the shadow, walk its tokens into styled spans, hand the
// spans to the blocks' layouts, and keep the parsed blocks as the engine's token map.
#include "editor/gw_text_storage.h"

#include "platform/main_thread.h"
#include "platform/serial_queue.h"
#include "processor/d_string.h"
#include "textengine/block_cache.h"
#include "textengine/block_settle.h"
#include "textengine/fence_marks.h"
#include "textengine/glyphwork.h"
#include "textengine/shadow.h"
#include "textengine/shadow_loan.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

token* last_in_chain(token* t) {
    while (t && t->next)
        t = t->next;
    return t;
}

uint64_t block_end(const token* t) {
    return uint64_t(t->start) + t->len;
}

// The chain without its blocks of no bytes, which go to `dropped`. A parse that stops at a
// block's end may close with such a block: it styles nothing, and kept in the map they
// piled up by hundreds with every command over many ranges, slowing each walk along it.
token* without_empty_blocks(token* chain, token** dropped) {
    token* head = nullptr;
    token* last = nullptr;
    token* gone = nullptr;
    for (token* t = chain; t;) {
        token* next = t->next;
        t->next = nullptr;
        if (t->len == 0) {
            t->set_prev(nullptr);
            t->next = gone;
            gone = t;
        } else {
            t->set_prev(last);
            if (last) last->next = t;
            else head = t;
            last = t;
        }
        t = next;
    }
    if (head) head->set_tail(last);
    *dropped = gone;
    return head;
}

} // namespace

void GWTextStorage::dispose(token* chain) {
    if (!chain) return;
    if (engineQueue_)
        handToEngineQueue([chain] { token_tree_free(chain); });
    else
        token_tree_free(chain);
}

void GWTextStorage::setUseSyntaxHighlighting(bool on) {
    if (on == useSyntaxHighlighting_) return;
    useSyntaxHighlighting_ = on;
    applyHighlighting();
}

void GWTextStorage::applyHighlighting() {
    if (!gw_) return;
    ++generation_; // a background re-style still to come is superseded
    pendingFrom_ = CharRange::kNotFound;
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    applyHighlightingToCharacterRange({0, gw_char_length(gw_)});
    alignAllTabStops(); // the font or the setting may have changed
    cursor.endEditBlock();
}

token* GWTextStorage::parse(uint64_t start, uint64_t length) {
    if (!engine_) return nullptr;
    return gw_parse_for_block_cache(engine_.get(), start, length, gw_token_arenas(gw_));
}

void GWTextStorage::applyHighlightingToCharacterRange(CharRange r) {
    if (gw_ && r.location == 0 && r.length >= gw_char_length(gw_)) {
        // A whole pass makes every deferred re-style moot.
        ++deferredGeneration_;
        deferred_.clear();
        parsedDeferred_.clear();
    } else {
        settleDeferredRestyle();
    }
    highlightRange(r, nullptr);
}

void GWTextStorage::highlightRange(CharRange r, token* parsed) {
    TokenPtr ahead(parsed);
    if (!gw_) return;
    if (debugLogLevel_ & 2)
        fprintf(stderr, "highlight (%llu:%llu) of %llu\n", static_cast<unsigned long long>(r.location),
                static_cast<unsigned long long>(r.length), static_cast<unsigned long long>(gw_char_length(gw_)));
    if (!theme_) {
        if (debugLogLevel_ & 1) fprintf(stderr, "No valid theme for highlighting\n");
        return;
    }
    const uint64_t length = gw_char_length(gw_);
    r.location = std::min(r.location, length);
    r.length = std::min(r.length, length - r.location);
    token* root = nullptr;
    if (useSyntaxHighlighting_) {
        root = ahead ? ahead.release() : parse(r.location, r.length);
        if (!root) return;
    }
    styleTree(root ? root->child : nullptr, r.location, r.length);
    if (root) {
        // A whole-text pass replaces the map; a partial one replaces the blocks it parsed.
        token* chain = root->child;
        root->child = nullptr;
        token_tree_free(root);
        if (r.location == 0 && r.length == length) {
            dispose(detached_.release());
            gw_store_token_map(gw_, chain, 0);
            // Listed now, while the styles just walked them: the first command over many
            // ranges after a note opens or a theme loads would otherwise list them itself,
            // one cold block after another, inside its frame.
            blockOrder_.assign(chain, nullptr);
            // So are the fence marks (a read of the whole shadow), which the first edit's
            // re-style would otherwise find before it could answer.
            gw_fence_marks(gw_);
            // Every block is cached and styled: a background pass still to come would parse
            // from where an earlier edit's parse stopped, which need not start a block of
            // this text (a fence opened before it), and style the rest wrongly.
            ++generation_;
            pendingFrom_ = CharRange::kNotFound;
        } else {
            mapHint_ = gw_->token_map_cursor;
            previousMap_.reset(gw_disconnect_token_map(gw_));
            spliceMap(chain, r.location, r.end(), r.end(), 0);
        }
    }
}

// MARK: re-styling after an edit

void GWTextStorage::processEditing(const Edit& edit, range highlight, std::future<token*> wholeParse) {
    if (!theme_) {
        if (wholeParse.valid()) token_tree_free(wholeParse.get());
        dispose(previousMap_.release());
        return;
    }
    restyleAfterEdit(edit, highlight, std::move(wholeParse));
}

void GWTextStorage::restyleAfterEdit(const Edit& edit, range hl, std::future<token*> wholeParse) {
    const uint64_t length = gw_char_length(gw_);
    const int64_t delta = int64_t(edit.newLength) - int64_t(edit.old.length);
    token* old = previousMap_.get();
    const uint64_t mapEnd = old ? block_end(token_chain_last(old)) : 0;
    const bool everything = hl.length == RANGE_NOT_FOUND_VALUE;
    const uint64_t editEndNew = edit.old.location + edit.newLength;
    const bool wasPending = tailPending();

    if (!old || !useSyntaxHighlighting_) {
        // Nothing cached (the first text, or highlighting was off): the whole text.
        previousMap_.reset();
        dispose(detached_.release());
        highlightRange({0, length}, wholeParse.valid() ? wholeParse.get() : nullptr);
    } else if (!everything && restyleListItems(edit, delta)) {
        // Only the items around the edit were parsed again.
    } else if (!everything && highlightAndSplice(hl.location, restyledOldEnd(edit, hl, delta), delta)) {
        // Whole cached blocks around the edit.
    } else if (edit.old.location <= mapEnd) {
        // A fence inside the edited blocks, or blocks after them that the edited ones take
        // in one after another: the styles after it may change up to the end. Start at the
        // block before the edit's and parse growing windows until the new blocks meet the
        // cached ones at a blank line on both sides.
        const token* first = blockBeforeEdit(old, edit.old.location);
        BlockSettle settle = gw_settle_after_edit(gw_, engine_.get(), first, editEndNew, delta,
                                                  {kFirstFenceWindow, kLastSyncFenceWindow});
        const uint64_t start = settle.start;
        switch (settle.outcome) {
        case BlockSettle::Outcome::Failed:
            break;
        case BlockSettle::Outcome::OneBlock:
            styleTree(settle.chain.get(), start, settle.styledEnd - start);
            dispose(settle.chain.release());
            spliceMap(nullptr, start, start, UINT64_MAX, delta);
            pendingFrom_ = std::min(pendingFrom_, settle.pendingFrom);
            break;
        case BlockSettle::Outcome::Met:
        case BlockSettle::Outcome::ReachedEnd:
            styleTree(settle.chain.get(), start, settle.styledEnd - start);
            spliceMap(settle.chain.release(), start, settle.styledEnd, settle.oldResume, delta);
            break;
        case BlockSettle::Outcome::Unsettled:
            styleTree(settle.chain.get(), start, settle.styledEnd - start);
            spliceMap(settle.chain.release(), start, settle.styledEnd, UINT64_MAX, delta); // the rest is dropped
            pendingFrom_ = std::min(pendingFrom_, settle.pendingFrom);
            break;
        }
    } else {
        // Past the cached blocks (their rest is being parsed in the background): style the
        // edited paragraph at once; the background pass settles it.
        std::string_view shadow = d_string_view(gw_nstring(gw_));
        size_t from = shadow.rfind("\n\n", edit.old.location > 0 ? edit.old.location - 1 : 0);
        from = from == std::string_view::npos ? 0 : from + 2;
        size_t to = shadow.find("\n\n", editEndNew);
        to = to == std::string_view::npos ? length : to + 2;
        if (token* root = parse(from, to - from)) {
            styleTree(root->child, from, to - from);
            token_tree_free(root);
        }
        gw_store_token_map(gw_, previousMap_.release(), 0);
    }

    mapHint_ = nullptr; // it pointed into the map this edit replaced
    if (wasPending || tailPending()) {
        // While the background pass is due, the map ends where the settled styles end.
        token* map = gw_->token_map;
        const uint64_t settledEnd = map ? block_end(last_in_chain(map)) : 0;
        pendingFrom_ = settledEnd >= length ? CharRange::kNotFound : settledEnd;
    }
    if (tailPending()) scheduleBackgroundRestyle();
}

uint64_t GWTextStorage::restyledOldEnd(const Edit& edit, range hl, int64_t delta) const {
    const uint64_t oldEnd0 = uint64_t(std::max<int64_t>(int64_t(hl.location + hl.length) - delta, 0));
    uint64_t oldEnd = oldEnd0;
    for (token* t = mapHint_ ? mapHint_ : previousMap_.get(); t; t = t->next) {
        if (block_end(t) >= oldEnd0 && t->start < oldEnd0) {
            oldEnd = block_end(t);
            break;
        }
    }
    return std::max(oldEnd, edit.old.end());
}

token* GWTextStorage::blockBeforeEdit(token* old, uint64_t location) const {
    token* first = mapHint_ ? mapHint_ : old;
    while (first->prev() && first->start > location)
        first = first->prev();
    while (first->next && block_end(first) < location)
        first = first->next;
    // Parsed from there, the blocks before the edit read as a whole parse reads them.
    return gw_restyle_start(gw_, first->prev() ? first->prev() : first);
}

bool GWTextStorage::highlightAndSplice(uint64_t start, uint64_t oldEnd, int64_t delta) {
    const token* near = mapHint_ ? mapHint_ : previousMap_.get();
    BlockSettle settle =
        gw_settle_blocks(gw_, engine_.get(), near, start, oldEnd, delta, kBlocksJoinedOneByOne, !detached_);
    if (settle.outcome == BlockSettle::Outcome::NotMet) return false;
    if (settle.outcome == BlockSettle::Outcome::Failed) {
        dispose(previousMap_.release());
        return true;
    }
    styleTree(settle.chain.get(), start, settle.styledEnd - start);
    spliceMap(settle.chain.release(), start, settle.styledEnd, settle.oldResume, delta);
    return true;
}

void GWTextStorage::spliceMap(token* chain, uint64_t start, uint64_t end, uint64_t oldEnd, int64_t delta) {
    // Cached blocks before `start` stay; those from old position `oldEnd` on move by
    // `delta`. Only the top-level offsets move: the map is searched by its blocks, and
    // below them only token lengths are read.
    token* empty = nullptr;
    chain = without_empty_blocks(chain, &empty);
    dispose(empty);
    token* old = previousMap_.release();
    token* oldLast = token_chain_last(old);
    // The first cached block that reaches past `start`, found from the hint, or from the
    // map's first or last block when `start` lies nearer to that (a deferred range far
    // before the last edit's blocks would otherwise walk back over all between).
    token* t = mapHint_ ? mapHint_ : old;
    mapHint_ = nullptr;
    if (t && oldLast) {
        const uint64_t at = t->start;
        const uint64_t fromHint = at > start ? at - start : start - at;
        if (start < fromHint) t = old;
        else if (oldLast->start > start && oldLast->start - start < fromHint) t = oldLast;
    }
    while (t && t->prev() && block_end(t->prev()) > start)
        t = t->prev();
    if (t && block_end(t) <= start) {
        // Forward from the hint, the blocks' addresses read from the order beside the
        // chain: a settle of a command's deferred styles splices at each of its ranges,
        // and the walk from one range's blocks to the next waited at every block for
        // one the cache had lost.
        token* last = blockOrder_.follow(t, [start](token* b) { return block_end(b) <= start; });
        t = block_end(last) <= start ? last->next : last;
    }
    token* prefixLast = t ? t->prev() : oldLast;
    token* dropped = t;
    while (t && t->start < oldEnd)
        t = t->next;
    token* suffix = t;
    if (blockOrder_.valid()) {
        // What lay between the blocks kept before and after (the dropped ones, or a block
        // taken out to be re-styled on its own) gives way to the new blocks; blocks dropped
        // with the detached ones go with them.
        const size_t from = prefixLast ? blockOrder_.find(prefixLast, blockOrder_.near()) : 0;
        token* after = suffix ? suffix : detached_.get();
        size_t to = BlockOrder::npos;
        if (from != BlockOrder::npos)
            to = oldEnd == UINT64_MAX || !after ? blockOrder_.size() : blockOrder_.find(after, from);
        if (from == BlockOrder::npos || to == BlockOrder::npos || (prefixLast && to <= from))
            blockOrder_.clear();
        else
            blockOrder_.replace(prefixLast ? from + 1 : from, to, chain);
    }
    if (suffix && suffix->prev()) suffix->prev()->next = nullptr;
    if (prefixLast) prefixLast->next = nullptr;
    if (dropped == suffix) dropped = nullptr;
    if (dropped) dropped->set_prev(nullptr);
    dispose(dropped);

    token* suffixLast = oldLast;
    if (oldEnd == UINT64_MAX) dispose(detached_.release()); // all parsed again
    // Only the first kAttachedBlocks blocks after the edit move now; the rest is detached
    // and remembers the delta.
    auto move = [](token* from, token* to, int64_t by) {
        for (token* b = from; b != to; b = b->next)
            b->start = token_offset(uint64_t(int64_t(b->start) + by));
    };
    token* s = suffix;
    if (delta == 0) {
        // Nothing after the blocks put in moves, so the blocks after them stay as they are,
        // attached or not. (Checking a fence far before a command's current range joined
        // and moved every block after it, and detached again all those up to the range; a
        // case command with every block attached detached them all at its first range,
        // and each later range brought them back up to itself.)
        s = nullptr;
    }
    for (int n = 0; s && n < kAttachedBlocks; s = s->next, ++n)
        s->start = token_offset(uint64_t(int64_t(s->start) + delta));
    int64_t lag = delta; // of the blocks detached from `s` on
    if (s && detached_) {
        // Up to as many again stay attached (the blocks brought back for the edits ahead).
        // More were brought back whole for an edit near the end (a whole settle of the
        // deferred re-styles leaves nearly all of them so): they join the detached ones,
        // or every later edit before them would move them all. They lag by this edit's
        // delta; the detached ones are moved to lag by as much, and only they: moving the
        // attached ones too walked every block of the note, cold, in a command's first edit.
        token* more = s;
        for (int n = 0; more && n < kAttachedBlocks; more = more->next, ++n)
            more->start = token_offset(uint64_t(int64_t(more->start) + delta));
        if (!more) {
            s = nullptr;
        } else {
            token* rest = detached_.release();
            token* restLast = token_chain_last(rest);
            if (detachedDelta_ != 0) move(rest, nullptr, detachedDelta_);
            oldLast->next = rest;
            rest->set_prev(oldLast);
            oldLast = restLast;
            s = more;
        }
    }
    if (s) {
        suffixLast = s->prev();
        suffixLast->next = nullptr;
        s->set_prev(nullptr);
        s->set_tail(oldLast);
        detached_.reset(s);
        detachedDelta_ = lag;
    } else if (detached_) {
        detachedDelta_ += delta;
    }

    token* head = prefixLast ? old : nullptr;
    token* tail = prefixLast;
    auto append = [&](token* c, token* last) {
        if (!c) return;
        if (!head) {
            head = c;
            c->set_prev(nullptr);
        } else {
            tail->next = c;
            c->set_prev(tail);
        }
        tail = last;
    };
    append(chain, token_chain_last(chain));
    append(suffix, suffixLast);
    if (head) head->set_tail(tail);
    (void)end;
    gw_store_token_map(gw_, head, 0);
    // The next edit's block search starts at the blocks just styled, or beside the gap
    // left where nothing was put in.
    if (token* cursor = chain ? chain : (suffix ? suffix : tail)) gw_->token_map_cursor = cursor;
}

bool GWTextStorage::editNearDetached(uint64_t editEnd) const {
    token* last = token_chain_last(gw_->token_map);
    if (!last) return true;
    token* t = last;
    for (int n = 0; n < kDetachMargin && t->prev(); ++n)
        t = t->prev();
    return editEnd + 1 >= t->start;
}

void GWTextStorage::reattachDetached() {
    token* rest = detached_.release();
    if (!rest) return;
    token* restLast = token_chain_last(rest);
    if (detachedDelta_ != 0)
        blockOrder_.follow(rest, [this](token* t) {
            t->start = token_offset(uint64_t(int64_t(t->start) + detachedDelta_));
            return true;
        });
    detachedDelta_ = 0;
    token* map = gw_->token_map;
    if (!map) {
        gw_store_token_map(gw_, rest, 0);
        return;
    }
    token* last = token_chain_last(map);
    last->next = rest;
    rest->set_prev(last);
    map->set_tail(restLast);
}

// MARK: the background half

void GWTextStorage::parseInBackground(std::vector<CharRange> ranges, std::function<void(std::vector<token*>)> done) {
    // The shadow as it is now, lent rather than copied: a change to the text while the
    // parse reads it copies the shadow then (a parse only reads its source, so the loan
    // may also be read on this thread meanwhile).
    ShadowLoan shadow = gw_lend_shadow(gw_);
    const uint64_t extensions = gw_->orv_extensions & ~static_cast<uint64_t>(EXT_SOURCE_OPML | EXT_SOURCE_ITMZ);
    const auto language = static_cast<unsigned short>(gw_->orv_language);
    auto work = [alive = std::weak_ptr<bool>(alive_), ranges = std::move(ranges), done = std::move(done),
                 shadow = std::move(shadow), extensions, language, queue = engineQueue_,
                 arenas = gw_shared_token_arenas(gw_)]() mutable {
        std::vector<token*> roots(ranges.size(), nullptr);
        DString* text = shadow.text();
        if (OrvEnginePtr engine{text ? orv_engine_create_with_dstring(text, extensions) : nullptr}) {
            orv_engine_set_language(engine.get(), language);
            for (size_t i = 0; i < ranges.size(); ++i) {
                const uint64_t from = std::min<uint64_t>(ranges[i].location, text->length);
                const uint64_t length = std::min<uint64_t>(ranges[i].length, text->length - from);
                roots[i] = gw_parse_for_block_cache(engine.get(), from, length, arenas.get());
            }
        }
        shadow = ShadowLoan(); // given back before the main thread hears of the parse
        auto finish = [alive, roots = std::move(roots), done = std::move(done)]() mutable {
            if (alive.expired()) {
                for (token* root : roots)
                    token_tree_free(root); // the queue may be gone with its storage
                return;
            }
            done(std::move(roots));
        };
        if (queue)
            platform::MainThread::runAsync(std::move(finish));
        else
            finish();
    };
    if (engineQueue_)
        handToEngineQueue(std::move(work));
    else
        work();
}

void GWTextStorage::scheduleBackgroundRestyle() {
    const uint64_t generation = ++generation_;
    const uint64_t from = pendingFrom_;
    parseInBackground({{from, CharRange::kNotFound - from}}, [this, generation, from](std::vector<token*> roots) {
        finishBackgroundRestyle(generation, from, roots.front());
    });
}

void GWTextStorage::finishBackgroundRestyle(uint64_t generation, uint64_t from, token* root) {
    if (generation != generation_ || !root) {
        dispose(root);
        return;
    }
    const uint64_t length = gw_char_length(gw_);
    token* chain = root->child;
    root->child = nullptr;
    token_tree_free(root);
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    styleTree(chain, from, length - from);
    alignTabStopsInRange({from, length - from}); // cells are measured as they are styled
    cursor.endEditBlock();
    mapHint_ = gw_->token_map_cursor;
    previousMap_.reset(gw_disconnect_token_map(gw_));
    spliceMap(chain, from, length, UINT64_MAX, 0);
    pendingFrom_ = CharRange::kNotFound;
    emit didProcessEditing();
}
