// SPDX-License-Identifier: MIT
#include "textengine/block_settle.h"

#include "processor/d_string.h"
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"

#include <algorithm>
#include <string_view>

namespace {

uint64_t block_end(const token* t) {
    return uint64_t(t->start) + t->len;
}

token* last_in_chain(token* t) {
    while (t && t->next)
        t = t->next;
    return t;
}

// Both blocks end a blank line, and the cached one has blocks after it: the block after
// either enters with nothing open above it.
bool entry_states_meet(const token* parsed, const token* cached) {
    return parsed->type == BLOCK_EMPTY && cached->type == BLOCK_EMPTY && cached->next;
}

// The first new blank block past the edit whose end a cached block (walked forward from
// `cached`) ends too, in the old text, with the same entry state after it.
token* meeting_block(token* parsed, const token* cached, uint64_t editEndNew, int64_t delta, uint64_t meetBy) {
    for (token* t = parsed; t && t->next && block_end(t) <= meetBy; t = t->next) {
        // Not at the edit's end: a line end typed there split the line after it into a
        // block that holds no styles yet.
        if (t->type != BLOCK_EMPTY || block_end(t) <= editEndNew) continue;
        const int64_t oldAt = int64_t(block_end(t)) - delta;
        while (cached && int64_t(block_end(cached)) < oldAt)
            cached = cached->next;
        if (cached && int64_t(block_end(cached)) == oldAt && entry_states_meet(t, cached)) return t;
    }
    return nullptr;
}

// Cuts the chain after `last`; what followed is freed.
void keep_through(token* chain, token* last) {
    token* rest = last->next;
    last->next = nullptr;
    chain->set_tail(last);
    if (rest) {
        rest->set_prev(nullptr);
        token_tree_free(rest);
    }
}

// The cached block with some length that ends at `oldEnd`, looked for from `near`.
const token* cached_block_ending_at(const token* near, uint64_t oldEnd) {
    const token* t = near;
    while (t && t->prev() && t->start > oldEnd)
        t = t->prev();
    for (; t && t->start <= oldEnd; t = t->next)
        if (t->len > 0 && block_end(t) == oldEnd) return t;
    return nullptr;
}

} // namespace

BlockSettle gw_settle_after_edit(_Glyphwork* gw, orv_engine* engine, const token* from, uint64_t editEndNew,
                                 int64_t delta, SettleWindows windows) {
    BlockSettle settle;
    if (!gw || !engine || !from || !gw->nstring) return settle;
    const std::string_view shadow = d_string_view(gw->nstring);
    const uint64_t length = shadow.size();
    const uint64_t start = std::min<uint64_t>(from->start, length);
    settle.start = start;
    const bool limited = windows.meetBy != UINT64_MAX;
    // No meeting lies past the limit, so the parse need not reach past the line there.
    uint64_t parseEnd = length;
    if (limited) {
        const size_t lineEnd = shadow.find('\n', std::min(windows.meetBy, length));
        parseEnd = lineEnd == std::string_view::npos ? length : lineEnd + 1;
    }
    for (uint64_t window = windows.first;; window *= 4) {
        // Windows end at a line's end, so that no line is read cut.
        uint64_t end = std::min<uint64_t>(length, std::max(editEndNew, start) + window);
        const size_t newline = shadow.find('\n', end);
        end = newline == std::string_view::npos ? length : std::min<uint64_t>(length, newline + 1);
        end = std::min(end, parseEnd);
        TokenPtr root{gw_parse_for_block_cache(engine, start, end - start, gw_token_arenas(gw))};
        if (!root) return settle;
        token* meet = limited || end < length ? meeting_block(root->child, from, editEndNew, delta, windows.meetBy)
                                              : nullptr;
        if (limited && !meet) {
            if (end >= parseEnd || window > windows.last / 4) {
                settle.outcome = BlockSettle::Outcome::NotMet;
                return settle;
            }
            continue;
        }
        const bool settled = end >= length || meet;
        if (!settled && window <= windows.last / 4) continue;

        token* keepLast = meet ? meet : (end >= length ? last_in_chain(root->child) : nullptr);
        if (!keepLast) {
            // The last block the window ends may go on past it; a block of no bytes that
            // closes the parse is not one.
            keepLast = last_in_chain(root->child);
            while (keepLast && keepLast->len == 0 && keepLast->prev())
                keepLast = keepLast->prev();
            keepLast = keepLast ? keepLast->prev() : nullptr;
        }
        token* chain = root->child;
        root->child = nullptr;
        root.reset();
        if (!chain) return settle;
        settle.chain.reset(chain);
        if (!keepLast) {
            // A single block, which may go on past the window (a fence that nothing in the
            // window closes): parsed from the window's end the rest would read as outside
            // it, so the background parses from its start.
            settle.outcome = BlockSettle::Outcome::OneBlock;
            settle.styledEnd = end;
            settle.pendingFrom = start;
            return settle;
        }
        keep_through(chain, keepLast);
        if (meet) {
            settle.outcome = BlockSettle::Outcome::Met;
            settle.styledEnd = block_end(meet);
        } else if (end >= length) {
            // Parsed to the end, the styles run to it: blank lines after the last block, in
            // none, may have been styled as part of one before the edit.
            settle.outcome = BlockSettle::Outcome::ReachedEnd;
            settle.styledEnd = length;
        } else {
            settle.outcome = BlockSettle::Outcome::Unsettled;
            settle.styledEnd = block_end(keepLast);
            settle.pendingFrom = settle.styledEnd;
            return settle;
        }
        settle.oldResume = uint64_t(int64_t(settle.styledEnd) - delta);
        return settle;
    }
}

BlockSettle gw_settle_blocks(_Glyphwork* gw, orv_engine* engine, const token* near, uint64_t start, uint64_t oldEnd,
                             int64_t delta, int joins, bool tailCached) {
    BlockSettle settle;
    if (!gw || !engine || !gw->nstring) return settle;
    const std::string_view shadow = d_string_view(gw->nstring);
    settle.start = start;
    TokenPtr root;
    token* kept = nullptr; // the last new block styled, when blocks follow it
    for (int added = 0;; ++added) {
        const uint64_t end = uint64_t(int64_t(oldEnd) + delta);
        const token* cached = cached_block_ending_at(near, oldEnd);
        const token* next = cached ? cached->next : nullptr;
        while (next && next->len == 0)
            next = next->next;
        const bool linePast = next && end < shadow.size();
        uint64_t parseEnd = end;
        if (linePast) {
            const size_t lineEnd = shadow.find('\n', end);
            parseEnd = lineEnd == std::string_view::npos ? shadow.size() : lineEnd + 1;
        } else if (cached && tailCached && end < shadow.size() && gw_blockless_tail_from(gw, end)) {
            // The cached block was the last and only lines in no block follow it: the parse
            // runs to the text's end, as the last new block may read otherwise without them
            // (a list marker ending an HTML block reads as one only with its space).
            parseEnd = shadow.size();
            oldEnd = uint64_t(int64_t(parseEnd) - delta);
        }
        kept = nullptr;
        root.reset(gw_parse_for_block_cache(engine, start, parseEnd - start, gw_token_arenas(gw)));
        if (!root || !linePast) break;
        for (token* t = root->child; t && block_end(t) <= end; t = t->next)
            if (t->len > 0) kept = t;
        if (kept && block_end(kept) == end && kept->type == cached->type) break;
        root.reset();
        if (added == joins) {
            settle.outcome = BlockSettle::Outcome::NotMet;
            return settle;
        }
        oldEnd = block_end(next->type == BLOCK_EMPTY && next->next ? next->next : next);
    }
    if (!root) return settle;
    token* chain = root->child;
    root->child = nullptr;
    root.reset();
    if (chain && kept && kept->next) keep_through(chain, kept); // what was read past the range goes
    settle.chain.reset(chain);
    settle.outcome = BlockSettle::Outcome::Met;
    settle.styledEnd = uint64_t(int64_t(oldEnd) + delta);
    settle.oldResume = oldEnd;
    return settle;
}
