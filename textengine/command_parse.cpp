// SPDX-License-Identifier: MIT
#include "textengine/command_parse.h"

#include "processor/token.h"
#include "processor/token_arena.h"
#include "textengine/block_cache.h"
#include "textengine/command_engine.h"
#include "textengine/comment_reach.h"
#include "textengine/diff.h"
#include "textengine/metadata_reach.h"
#include "textengine/replace_batch.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

PooledCommandEngine::PooledCommandEngine(_Glyphwork* gw, DString* text) : engine_(command_engine(gw, text)) {
    if (!engine_) return;
    if (token_arena_pool* pool = gw_token_arenas(gw)) arena_ = pool->take();
    engine_->tokens = arena_.get(); // without one, the engine's own arena serves
}

PooledCommandEngine::PooledCommandEngine(uint64_t extensions, int16_t language,
                                         token_arena_pool* pool, DString* text)
    : engine_(command_engine(extensions, language, text)) {
    if (!engine_) return;
    if (pool) arena_ = pool->take();
    engine_->tokens = arena_.get();
}

PooledCommandEngine::~PooledCommandEngine() {
    reset();
}

void PooledCommandEngine::reset() {
    if (engine_) {
        // The tree and what the engine keeps of it go while their arena is there.
        orv_engine_reset(engine_.get());
        engine_->tokens = nullptr;
    }
    // No tree holds the arena: it goes back to its pool, cleared for the next parse.
    token_arena_hand_to_tree(std::move(arena_), nullptr);
    engine_.reset();
}

bool KeptCommandParse::sameRules(const _Glyphwork* gw) const {
    return engine_ && *engine_ && orv_engine_root(engine_->get()) && copy_ &&
           extensions_ == gw->orv_extensions && language_ == gw->orv_language;
}

namespace {

bool same_text(const DString& copy, const _Glyphwork* gw) {
    const DString* text = gw_dstring(gw);
    return copy.length == text->length && std::memcmp(copy.text, text->text, text->length) == 0;
}

} // namespace

bool KeptCommandParse::fits(const _Glyphwork* gw) const {
    if (!sameRules(gw)) return false;
    if (!generation_) return same_text(*copy_, gw);
    const bool same = generation_ == gw_text_generation(gw);
    // Its held edits are named already but not yet in the text.
    assert(!same || (gw->batch && !gw->batch->edits.empty()) || same_text(*copy_, gw));
    return same;
}

orv_engine* KeptCommandParse::current(_Glyphwork* gw) {
    warmed_ = warmedBefore_ = nullptr; // a patch or a parse may free them
    served_ = Served::Kept;
    const uint64_t generation = gw_text_generation(gw);
    // From each parse served, the text is marked: the next patch finds the changes since
    // between the ends no change has touched.
    if (fits(gw)) {
        generation_ = generation; // known from now on, if it was compared
        gw_mark_text(gw);
        return engine_->get();
    }
    served_ = Served::Patched;
    if (patch(gw)) {
        generation_ = generation;
        gw_mark_text(gw);
        return engine_->get();
    }
    served_ = Served::None;
    indexed_ = false;
    // The old tree goes first: its arena is the one the new parse takes from the pool.
    engine_.reset();
    if (copy_) {
        copy_->length = 0;
        copy_->text[0] = '\0';
    } else {
        copy_ = make_d_string("");
        if (!copy_) return nullptr;
    }
    d_string_append_c_array(copy_.get(), gw_dstring(gw)->text, gw_length(gw));
    engine_.emplace(gw, copy_.get());
    if (!*engine_) {
        engine_.reset();
        return nullptr;
    }
    extensions_ = gw->orv_extensions;
    language_ = gw->orv_language;
    generation_ = generation;
    gw_mark_text(gw);
    orv_engine_parse_string(engine_->get());
    served_ = Served::Parsed;
    return engine_->get();
}

namespace {

uint64_t block_end(const token* t) {
    return static_cast<uint64_t>(t->start) + t->len;
}

bool same_block(const token* a, const token* b, int64_t shift) {
    return a->type == b->type && a->len == b->len && int64_t(a->start) + shift == int64_t(b->start);
}

// Whether `b` and all below it are `a` and all below it moved by `shift` bytes. The
// blocks at the ends of an edit are parsed again on their own, and the ends of that text
// may read otherwise than the lines around them in the note do: the end of text closes a
// list before an HTML block with an empty line and turns it loose, and a single space
// that opens the text is a text's while after a line end it is indentation. The same span
// is not yet the same block.
bool same_subtree(const token* a, const token* b, int64_t shift) {
    if (!same_block(a, b, shift)) return false;
    std::vector<std::pair<const token*, const token*>> rest;
    const token* x = a->child;
    const token* y = b->child;
    while (true) {
        if (!x || !y) {
            if (x != y) return false;
            if (rest.empty()) return true;
            std::tie(x, y) = rest.back();
            rest.pop_back();
            continue;
        }
        if (!same_block(x, y, shift)) return false;
        if (x->next || y->next) rest.emplace_back(x->next, y->next);
        x = x->child;
        y = y->child;
    }
}

// Moves every token of the chain from `t` on, and all below them, by `shift` bytes.
void shift_tokens(token* t, int64_t shift) {
    std::vector<token*> rest;
    while (t || !rest.empty()) {
        if (!t) {
            t = rest.back();
            rest.pop_back();
            continue;
        }
        t->start = token_offset(uint64_t(int64_t(t->start) + shift));
        if (t->child) {
            if (t->next) rest.push_back(t->next);
            t = t->child;
        } else {
            t = t->next;
        }
    }
}

} // namespace

bool KeptCommandParse::patch(const _Glyphwork* gw) {
    if (!sameRules(gw)) return false;
    orv_engine* kept = engine_->get();
    token* root = orv_engine_root(kept);
    const DString* now = gw_dstring(gw);
    const uint64_t oldLength = copy_->length, newLength = now->length;
    if (!root || !root->child || newLength == 0 || oldLength == 0 || newLength >= kMaxTokenOffset)
        return false;
    // The one span the two texts differ in: [prefix, oldLength - suffix) of the old. The
    // text marked when the copy was taken tells how much of its front and back no change
    // has touched since; without that the texts are compared, eight bytes a step.
    const uint64_t shorter = std::min(oldLength, newLength);
    uint64_t prefix = 0, suffix = 0;
    if (const gw_text_mark mark = gw_text_since_mark(gw); generation_ && mark.generation == generation_) {
        prefix = std::min(mark.front, shorter);
        suffix = std::min(mark.back, shorter - prefix);
        assert(std::memcmp(copy_->text, now->text, prefix) == 0 &&
               std::memcmp(copy_->text + oldLength - suffix, now->text + newLength - suffix, suffix) == 0);
    } else {
        prefix = dmp_common_prefix(copy_->text, oldLength, now->text, newLength);
        suffix = dmp_common_suffix_n(copy_->text + prefix, now->text + prefix, oldLength - prefix,
                                     newLength - prefix);
    }
    const uint64_t oldEnd = oldLength - suffix;
    const int64_t shift = int64_t(newLength) - int64_t(oldLength);

    // The block the span starts in (or touches), one before it, the block its end lies in
    // and one after: an edit at a block's edge may join it to its neighbour. The search
    // walks from the nearer end of the chain.
    token* first = root->child;
    token* lastBlock = token_chain_last(first);
    token* from = nullptr;
    if (indexed_) {
        const auto at = std::lower_bound(ends_.begin(), ends_.end(), prefix);
        from = at == ends_.end() ? lastBlock : blocks_[size_t(at - ends_.begin())];
    } else if (prefix > oldLength / 2) {
        from = lastBlock;
        while (from->prev() && block_end(from->prev()) >= prefix)
            from = from->prev();
    } else {
        from = first;
        while (from->next && block_end(from) < prefix)
            from = from->next;
    }
    token* to = from;
    if (indexed_) {
        const auto at = std::upper_bound(ends_.begin(), ends_.end(), oldEnd);
        to = at == ends_.end() ? lastBlock : blocks_[size_t(at - ends_.begin())];
    } else {
        while (to->next && block_end(to) <= oldEnd)
            to = to->next;
    }
    token* before = from->prev();
    token* after = to->next;
    token* windowStart = before ? before : from;
    token* windowEnd = after ? after : to;
    const uint64_t start = windowStart->start;
    const uint64_t end = after ? uint64_t(int64_t(block_end(after)) + shift) : newLength;
    if (start > prefix || end > newLength) return false;
    // Metadata that reaches the part's first block makes what the part is depend on the
    // lines before it, and what those are on the lines the edit changed: a part parsed on
    // its own reads no metadata.
    if (leading_metadata_over(windowStart->prev()) ||
        comment_opening_reaching(d_string_view(now), start) != std::string_view::npos)
        return false;

    // From here on the copy is of the new text, whatever comes: when the tree cannot follow
    // it, the caller parses the copy whole. The part is parsed into the tree's own arena,
    // by an engine of its own: the kept engine's tree must stay while the part is checked.
    OrvEnginePtr local = command_engine(gw, copy_.get());
    if (!local) return false;
    d_string_erase(copy_.get(), prefix, oldEnd - prefix);
    d_string_insert_c_array(copy_.get(), prefix, now->text + prefix, newLength - suffix - prefix);
    if (copy_->length != newLength) return false;
    local->tokens = kept->tokens;
    token* part = orv_engine_parse_substring(local.get(), start, end - start);
    orv_engine_reset(local.get());
    local->tokens = nullptr;
    token* made = part ? part->child : nullptr;
    token* madeLast = made ? token_chain_last(made) : nullptr;
    // A parse that stops at a block's end may close with an empty block of no bytes, which
    // the whole parse has not there.
    if (after && madeLast && madeLast != made && madeLast->type == BLOCK_EMPTY &&
        madeLast->len == 0 && !same_block(after, madeLast, shift)) {
        token* empty = madeLast;
        madeLast = empty->prev();
        madeLast->next = nullptr;
        empty->set_prev(nullptr);
        token_free(empty);
    }
    // A part from the text's start must leave metadata running on past its end, or not, as
    // the blocks it replaces did: the blocks after it were read so.
    const bool ends = made && (!before || same_subtree(before, made, 0)) &&
                      (!after || same_subtree(after, madeLast, shift)) &&
                      (before ||
                       !leading_metadata_over(windowEnd) == !leading_metadata_over(madeLast));
    if (!ends) {
        token_free(part);
        return false;
    }

    // The new blocks take the place of the old ones; those after them move.
    const size_t indexFrom = indexed_ ? positionOf(windowStart) : SIZE_MAX;
    const size_t indexTo = indexed_ ? positionOf(windowEnd) : SIZE_MAX;
    token* prev = windowStart->prev();
    token* next = windowEnd->next;
    windowEnd->next = nullptr;
    made->set_prev(prev);
    madeLast->next = next;
    if (next) next->set_prev(madeLast);
    if (prev)
        prev->next = made;
    else
        root->child = made;
    part->child = nullptr;
    token_free(part);
    for (token* t = windowStart; t;) {
        token* following = t->next;
        token_free(t);
        t = following;
    }
    if (next && shift != 0) shift_tokens(next, shift);
    token* tail = next ? lastBlock : madeLast;
    root->child->set_tail(tail);
    // A whole parse's root ends where its last block does (blanks at the text's end may
    // lie past it), and readers take a root as long as the text for one made of all of it.
    root->len = token_offset(block_end(tail) - root->start);
    if (indexFrom != SIZE_MAX && indexTo != SIZE_MAX) {
        reindex(indexFrom, indexTo, made, madeLast, shift);
    } else {
        indexed_ = false;
    }
    return true;
}

void KeptCommandParse::index() {
    ends_.clear();
    blocks_.clear();
    token* root = engine_ && *engine_ ? orv_engine_root(engine_->get()) : nullptr;
    for (token* t = root ? root->child : nullptr; t; t = t->next) {
        ends_.push_back(block_end(t));
        blocks_.push_back(t);
    }
    indexed_ = true;
}

size_t KeptCommandParse::positionOf(const token* block) const {
    // Blocks of no bytes share their end with a neighbour: the search lands on the first
    // block of that end, and steps on to the one asked for.
    for (size_t i =
             size_t(std::lower_bound(ends_.begin(), ends_.end(), block_end(block)) - ends_.begin());
         i < ends_.size() && ends_[i] == block_end(block); ++i)
        if (blocks_[i] == block) return i;
    return SIZE_MAX;
}

void KeptCommandParse::reindex(size_t from, size_t to, token* made, token* madeLast,
                               int64_t shift) {
    std::vector<uint64_t> ends;
    std::vector<token*> blocks;
    for (token* t = made;; t = t->next) {
        ends.push_back(block_end(t));
        blocks.push_back(t);
        if (t == madeLast) break;
    }
    for (size_t i = to + 1; i < ends_.size(); ++i)
        ends_[i] = uint64_t(int64_t(ends_[i]) + shift);
    ends_.erase(ends_.begin() + std::ptrdiff_t(from), ends_.begin() + std::ptrdiff_t(to) + 1);
    ends_.insert(ends_.begin() + std::ptrdiff_t(from), ends.begin(), ends.end());
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(from), blocks_.begin() + std::ptrdiff_t(to) + 1);
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(from), blocks.begin(), blocks.end());
}

token* KeptCommandParse::blockAt(uint64_t location) {
    if (warmed_ && warmedAt_ == location) return warmed_;
    if (warmedBefore_ && warmedBeforeAt_ == location) return warmedBefore_;
    if (!indexed_) index();
    const auto at = std::upper_bound(ends_.begin(), ends_.end(), location);
    return at == ends_.end() ? nullptr : blocks_[size_t(at - ends_.begin())];
}

void KeptCommandParse::warm(uint64_t location) {
    if (!engine_ || !*engine_ || !copy_) return;
    // The block loaded by the last call has had a range's edit to arrive in: its first
    // child, where the search for the range's prose goes next, is asked for now.
    if (warmed_ && warmed_->child) __builtin_prefetch(warmed_->child);
    token* block = blockAt(location);
    warmedBefore_ = warmed_;
    warmedBeforeAt_ = warmedAt_;
    warmed_ = block;
    warmedAt_ = location;
    if (block) __builtin_prefetch(block);
    if (location < copy_->length) __builtin_prefetch(copy_->text + location);
}

std::unique_ptr<KeptCommandParse> KeptCommandParse::ahead(DStringPtr text, uint64_t extensions,
                                                          int16_t language,
                                                          std::shared_ptr<token_arena_pool> pool,
                                                          uint64_t generation) {
    if (!text) return nullptr;
    std::unique_ptr<KeptCommandParse> kept(new (std::nothrow) KeptCommandParse);
    if (!kept) return nullptr;
    kept->copy_ = std::move(text);
    kept->engine_.emplace(extensions, language, pool.get(), kept->copy_.get());
    if (!*kept->engine_) return nullptr;
    kept->extensions_ = extensions;
    kept->language_ = language;
    kept->generation_ = generation;
    orv_engine_parse_string(kept->engine_->get());
    kept->served_ = Served::Parsed;
    // Indexed here, off the object's thread, while the blocks are still in this thread's
    // cache: left to the first command, the walk waited for each of a large note's
    // thousands of blocks in turn, in that command's frame.
    kept->index();
    return kept;
}

void KeptCommandParse::drop() {
    warmed_ = warmedBefore_ = nullptr;
    engine_.reset();
    copy_.reset();
    generation_ = 0;
    indexed_ = false;
    ends_.clear();
    blocks_.clear();
}

KeptCommandParse* gw_kept_command_parse(_Glyphwork* gw) {
    if (!gw) return nullptr;
    if (!gw->kept_parse) gw->kept_parse = new (std::nothrow) KeptCommandParse;
    return gw->kept_parse;
}

void gw_adopt_kept_command_parse(_Glyphwork* gw, std::unique_ptr<KeptCommandParse> parse) {
    if (!gw || !parse) return;
    if (gw->kept_parse && gw->kept_parse->hasParse()) return;
    delete gw->kept_parse;
    gw->kept_parse = parse.release();
}

void gw_free_kept_command_parse(_Glyphwork* gw) {
    delete gw->kept_parse;
    gw->kept_parse = nullptr;
}
