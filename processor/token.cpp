// SPDX-License-Identifier: MIT
#include "processor/token.h"

#include "processor/token_arena.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {

// A token on the heap, with room for its mate after it: a heap block costs its
// allocator's rounding anyway, and the token needs no table to find it.
struct heap_token {
    token t;
    token* mate;
};

heap_token* on_heap(const token* t) {
    return reinterpret_cast<heap_token*>(const_cast<token*>(t));
}

// A slab: a header that names its arena, then slots of one token each.
struct SlabHeader {
    token_arena* arena;
};
constexpr size_t kSlotsPerSlab = kTokenSlabBytes / sizeof(token) - 1; // one slot's room for the header
static_assert(sizeof(SlabHeader) <= sizeof(token));

token* slab_slots(void* slab) {
    return static_cast<token*>(slab) + 1;
}

// Chunks grow with the work, each as large as all before it together: a short note's
// conversion needs one or two small chunks, and a large note's thousands of slabs
// cost a few dozen allocations, while memory asked for and never used stays below
// half of what is used. A slab's header is written when the slab is first handed out,
// so the pages of slabs never used are never touched, and cost no memory.
constexpr size_t kFirstChunkBytes = 2 * kTokenSlabBytes;
// Slabs a cleared arena keeps whatever the work before used: 4 MB, the tokens of a
// note of about 400 KB, so that the notes most people write never give memory back
// and take it again.
constexpr size_t kKeptSlabs = (size_t{4} << 20) / kTokenSlabBytes;
constexpr size_t kLargestChunkBytes = size_t{1} << 21;
static_assert(kLargestChunkBytes % kTokenSlabBytes == 0);

// A fresh page costs a fault on its first touch, about 1.3 us on a cold start, and a
// slab's eight pages taken in one call cost less than their eight traps: a first
// conversion of a 100 KB note ran about 2% faster so. Past a parse's first four slabs
// (some 13,000 tokens, a note of about 60 KB) each new slab's pages are taken so as it
// is first handed out. The first slabs are left to the faults: taking them too gained
// nothing measurable, and a short note makes no call at all.
constexpr size_t kSlabsFaultedOneByOne = 4;

// Has the kernel take the pages of [base, base + bytes) now, as if each were written
// (whole pages). Pages already there stay as they are; a kernel without the request
// leaves them to be faulted in as before.
void take_pages_now(void* base, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    (void)madvise(base, bytes, MADV_POPULATE_WRITE);
#else
    (void)base;
    (void)bytes;
#endif
}

} // namespace

token_arena::~token_arena() {
    for (const chunk& c : chunks_)
        free(c.base);
    if (pool_) pool_->release();
}

void token_arena::clear() {
    // Twice what the work just done used stays for the next (a note converted again
    // as it is edited, or notes of like size); what a larger note left before goes
    // back, so that a kept arena does not hold the largest note's memory for good. The
    // last chunk goes back whole once the arena holds more than twice what it keeps,
    // even if less than that stays.
    const size_t keep = std::max(kKeptSlabs, 2 * used_);
    while (!chunks_.empty() &&
           (slabs_.size() - chunks_.back().slabs >= keep || slabs_.size() > 2 * keep)) {
        slabs_.resize(slabs_.size() - chunks_.back().slabs);
        touched_ = std::min(touched_, slabs_.size());
        free(chunks_.back().base);
        chunks_.pop_back();
    }
    used_ = 0;
    slots = {};
    given_back_ = nullptr;
    mates.clear();
}

size_t token_arena::reserved_bytes() const {
    return slabs_.size() * kTokenSlabBytes;
}

token_arena* token_arena::of(const token* t) {
    const auto slab = reinterpret_cast<uintptr_t>(t) & ~(kTokenSlabBytes - 1);
    return reinterpret_cast<const SlabHeader*>(slab)->arena;
}

bool token_arena::add_chunk() {
    const size_t bytes =
        std::clamp(slabs_.size() * kTokenSlabBytes, kFirstChunkBytes, kLargestChunkBytes);
    void* base = aligned_alloc(kTokenSlabBytes, bytes);
    return base && add_slabs_of(base, bytes);
}

// Takes the slabs of a new chunk after those the arena has; the chunk is freed when
// they cannot be listed.
bool token_arena::add_slabs_of(void* base, size_t bytes) {
    const size_t slabs = bytes / kTokenSlabBytes;
    try {
        chunks_.push_back({base, slabs});
        slabs_.reserve(slabs_.size() + slabs);
    } catch (const std::bad_alloc&) {
        free(base);
        if (!chunks_.empty() && chunks_.back().base == base) chunks_.pop_back();
        return false;
    }
    for (size_t at = 0; at < bytes; at += kTokenSlabBytes)
        slabs_.push_back(static_cast<char*>(base) + at);
    return true;
}

std::unique_ptr<token_arena> token_arena::for_tree() {
    auto arena = std::make_unique<token_arena>();
    arena->for_tree_ = true;
    return arena;
}

void token_arena_hand_to_tree(std::unique_ptr<token_arena> arena, token* root) {
    if (!arena) return;
    if (!root || root->in_arena != kTokenInArena || token_arena::of(root) != arena.get()) {
        if (token_arena_pool* pool = arena->pool_) pool->put_back(arena.release()); // unused
        return;
    }
    size_t holders = 1;
    for (token* c = root->child; c; c = c->next)
        if (c->in_arena == kTokenInArena && token_arena::of(c) == arena.get()) {
            c->in_arena = kTokenHoldsArena;
            ++holders;
        }
    root->in_arena = kTokenHoldsArenaWithChildren;
    arena->holders_.store(holders, std::memory_order_release);
    (void)arena.release(); // its holders own it now
}

token* token_arena::alloc_from_next_slab() {
    if (used_ == slabs_.size() && !add_chunk()) return nullptr;
    void* slab = slabs_[used_++];
    if (used_ > touched_) {
        if (used_ > kSlabsFaultedOneByOne) take_pages_now(slab, kTokenSlabBytes);
        touched_ = used_;
    }
    static_cast<SlabHeader*>(slab)->arena = this;
    token* first = slab_slots(slab);
    slots = {first + 1, first + kSlotsPerSlab};
    return first;
}

namespace {

// A slot for a token made from `like`: in its arena, or on the heap.
token* alloc_like(const token* like) {
    if (like && like->in_arena) {
        token* t = token_arena::of(like)->alloc();
        if (t) t->in_arena = 1;
        return t;
    }
    return static_cast<token*>(malloc(sizeof(heap_token)));
}

// Gives back a slot that alloc_like handed out, before anything links to it.
void free_slot(token* t) {
    if (t->in_arena)
        token_arena::of(t)->give_back(t);
    else
        free(t);
}

// End offset of a span, saturating instead of wrapping.
uint64_t span_end(uint64_t start, uint64_t len) {
    return len > UINT64_MAX - start ? UINT64_MAX : start + len;
}

// Length from `start` to `end`, 0 when the end lies before the start.
uint64_t span_to(uint64_t start, uint64_t end) {
    return end > start ? end - start : 0;
}

token* chain_first(token* t) {
    while (t->prev())
        t = t->prev();
    return t;
}

// True when `last` is `first` or one of its following siblings, so that the run from
// one to the other is a real run of the chain.
bool run_reaches(const token* first, const token* last) {
    for (const token* t = first; t; t = t->next)
        if (t == last) return true;
    return false;
}

// Keeps the chain's tail right once a run has been cut out between `prev` and `next`.
// When both remain, the chain keeps its first and last tokens, and so its tail: a
// cut inside a long line costs nothing.
void relink_chain_ends(token* prev, token* next) {
    if (prev && next) return;
    if (prev)
        fix_token_chain_tail(prev);
    else if (next)
        fix_token_chain_tail(next);
}

std::vector<int> collect_types(int n, va_list args) {
    std::vector<int> types;
    for (int i = 0; i < n; ++i)
        types.push_back(va_arg(args, int));
    return types;
}

bool type_in(const std::vector<int>& types, uint16_t type) {
    for (int candidate : types)
        if (static_cast<uint16_t>(candidate) == type) return true;
    return false;
}

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

bool is_blank_or_line_end(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

} // namespace

token* token_new(unsigned short type, size_t start, size_t len) {
    return token_new_like(nullptr, type, start, len);
}

token* token_new_like(const token* like, unsigned short type, size_t start, size_t len) {
    token* t = alloc_like(like);
    if (!t) return nullptr;
    token_init(t, type, start, len, like && like->in_arena);
    return t;
}

token* token_new_in(token_arena* arena, unsigned short type, size_t start, size_t len) {
#if defined(__SANITIZE_ADDRESS__)
    // Every token a heap block of its own, so that each one is checked; a tree's own
    // arena stays, so that its lifetime is.
    if (arena && !arena->for_tree_only()) arena = nullptr;
#endif
    token* t = arena ? arena->alloc() : static_cast<token*>(malloc(sizeof(heap_token)));
    if (!t) return nullptr;
    token_init(t, type, start, len, arena != nullptr);
    return t;
}

namespace {

// A copy of the token's record, without its mate.
token* copy_record(const token* original) {
    token* t = alloc_like(original);
    if (!t) return nullptr;
    const bool in_arena = original->in_arena != kTokenOnHeap;
    *t = *original;
    t->in_arena = in_arena ? kTokenInArena : kTokenOnHeap; // a copy holds nothing
    t->mated = kNoMate;
    return t;
}

} // namespace

token* token_copy(token* original) {
    if (!original) return nullptr;
    token* t = copy_record(original);
    if (!t) return nullptr;
    if (!t->set_mate(original->mate())) {
        free_slot(t);
        return nullptr;
    }
    return t;
}

token* token_new_parent(token* child, unsigned short type) {
    if (!child) return token_new(type, 0, 0);
    token* t = token_new_like(child, type, child->start, 0);
    if (!t) return nullptr;
    child->set_prev(nullptr); // it heads the new chain
    token* last = token_chain_last(child);
    child->set_tail(last);
    t->len = last == child ? child->len : span_to(child->start, span_end(last->start, last->len));
    t->child = child;
    return t;
}

void token_insert_after(token* at, token* t) {
    t->set_prev(at);
    t->next = at->next;
    if (at->next) at->next->set_prev(t);
    at->next = t;
    if (!t->next) fix_token_chain_tail(t);
}

void token_chain_append(token* chain_start, token* t) {
    if (!chain_start || !t) return;
    token* last = token_chain_last(chain_start);
    token* t_last = token_chain_last(t); // while t still heads its chain
    last->next = t;
    t->set_prev(last);
    chain_start->set_tail(t_last);
}

void token_append_child(token* parent, token* t) {
    if (!parent || !t) return;
    if (parent->child) {
        token_chain_append(parent->child, t);
    } else {
        parent->child = t;
        t->set_prev(nullptr);
        t->set_tail(token_chain_last(t));
    }
    token* last = parent->child->tail();
    parent->len = span_to(parent->start, span_end(last->start, last->len));
}

void token_remove_first_child(token* parent) {
    if (!parent || !parent->child) return;
    token* first = parent->child;
    token* rest = first->next;
    if (rest) {
        rest->set_prev(nullptr);
        rest->set_tail(token_chain_last(first));
    }
    parent->child = rest;
    first->next = nullptr;
    token_free(first);
}

void token_remove_last_child(token* parent) {
    if (!parent || !parent->child) return;
    token* first = parent->child;
    token* last = token_chain_last(first);
    if (last == first) {
        parent->child = nullptr;
    } else {
        last->prev()->next = nullptr;
        first->set_tail(last->prev());
    }
    token_free(last);
}

void token_remove_tail(token* head) {
    if (!head || !head->next) return;
    token* last = token_chain_last(head);
    last->prev()->next = nullptr;
    head->set_tail(last->prev());
    token_free(last);
}

void fix_token_chain_tail(token* t) {
    if (!t) return;
    token* first = chain_first(t);
    token* last = t;
    while (last->next)
        last = last->next;
    first->set_tail(last);
}

void token_pop_link_from_chain(token* t) {
    if (!t) return;
    token* prev = t->prev();
    token* next = t->next;
    if (prev) prev->next = next;
    if (next) next->set_prev(prev);
    relink_chain_ends(prev, next);
    t->next = nullptr;
    t->set_prev(nullptr);
    t->set_tail(t);
}

void tokens_prune(token* first, token* last) {
    if (!first || !last || !run_reaches(first, last)) return;
    token* prev = first->prev();
    token* next = last->next;
    if (prev) prev->next = next;
    if (next) next->set_prev(prev);
    relink_chain_ends(prev, next);
    first->set_prev(nullptr);
    last->next = nullptr;
    token_tree_free(first);
}

namespace {
token* graft_copied_run(token* first, token* copy, token* last, unsigned short container_type,
                        bool pair);

// Makes `t` a container of `container_type` in its own place, before `after`: its
// children are the chain from `child`, and its span reaches the end of `end`'s. Both
// grafts end so, the one keeping a pair's markers and the one without them.
void become_container(token* t, unsigned short container_type, token* child, token* after,
                      const token* end) {
    t->type = container_type;
    t->child = child;
    t->next = after;
    if (after) after->set_prev(t);
    t->len = span_to(t->start, span_end(end->start, end->len));
    t->can_open = 0;
    t->can_close = 0;
    if (!after) fix_token_chain_tail(t);
}
} // namespace

token* token_prune_graft(token* first, token* last, unsigned short container_type) {
    if (!first || !last || !run_reaches(first, last)) return nullptr;
    return token_graft_run(first, last, container_type);
}

token* token_graft_run(token* first, token* last, unsigned short container_type) {
    // The container keeps first's record so outside references to it stay valid; a copy
    // takes first's place as the container's first child. A pair's markers, once they
    // are its first and last children, find each other from there, and their mates
    // kept apart go.
    const bool pair = first != last && first->mated == kMateKept &&
                      last->mated == kMateKept && first->mate() == last && last->mate() == first;
    token* copy = pair ? copy_record(first) : token_copy(first);
    if (!copy) return nullptr;
    if (pair) {
        first->set_mate(nullptr);
        last->set_mate(nullptr);
    } else if (copy->mate()) {
        copy->mate()->set_mate(copy);
    }
    return graft_copied_run(first, copy, last, container_type, pair);
}

token* token_graft_pair(token* opener, token* closer, unsigned short container_type) {
    if (!opener || !closer || opener == closer) return nullptr;
    token* copy = copy_record(opener);
    if (!copy) return nullptr;
    opener->set_mate(nullptr);
    closer->set_mate(nullptr);
    opener->unmatched = 0; // the container, as a pair's first marker was
    copy->unmatched = 0;
    closer->unmatched = 0;
    return graft_copied_run(opener, copy, closer, container_type, true);
}

token* token_graft_pair_without_markers(token* opener, token* closer,
                                        unsigned short container_type) {
    if (!opener || !closer || opener == closer || opener->next == closer || opener->child ||
        closer->child)
        return nullptr;
    token* first = opener->next;
    token* last = closer->prev();
    token* after = closer->next;
    opener->set_mate(nullptr);
    closer->set_mate(nullptr);
    first->set_prev(nullptr);
    first->set_tail(last);
    last->next = nullptr;
    become_container(opener, container_type, first, after, closer);
    opener->unmatched = 0;
    closer->set_prev(nullptr);
    token_free_leaf(closer); // its slot serves the next token made
    return opener;
}

namespace {

// The rest of a graft, once `copy` of `first` is made (and its mate kept, unless the
// run is a pair: then its markers find each other from their places).
token* graft_copied_run(token* first, token* copy, token* last, unsigned short container_type,
                        bool pair) {
    if (pair) {
        copy->mated = kMateIsChainLast;
        last->mated = kMateIsChainFirst;
    }
    token* after = last->next;

    copy->set_prev(nullptr);
    if (first == last) {
        copy->next = nullptr;
        copy->set_tail(copy);
    } else {
        first->next->set_prev(copy);
        last->next = nullptr;
        copy->set_tail(last);
    }

    become_container(first, container_type, copy, after, last);
    first->set_mate(nullptr);
    return first;
}

} // namespace

void let_go_of_arena(token* holder) {
    token_arena* arena = token_arena::of(holder);
    // The last hold lets the arena go: every write any thread made to its tokens
    // happens before (acquire-release), and no token of it is reachable any more.
    if (arena->holders_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (arena->pool_)
        arena->pool_->put_back(arena);
    else
        delete arena;
}

token_arena_pool* token_arena_pool::create() {
    return new (std::nothrow) token_arena_pool;
}

void token_arena_pool::release() {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

std::unique_ptr<token_arena> token_arena_pool::take() {
    std::unique_ptr<token_arena> arena;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        arena = std::move(spare_);
    }
    if (!arena) arena = token_arena::for_tree();
    retain();
    arena->pool_ = this;
    return arena;
}

bool token_arena_pool::has_spare() {
    std::lock_guard<std::mutex> lock(mutex_);
    return spare_ != nullptr;
}

void token_arena_pool::put_back(token_arena* arena) {
    arena->pool_ = nullptr; // a spare holds no hold: the pool may go with it inside
    arena->clear();
    std::unique_ptr<token_arena> back(arena);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_) spare_ = std::move(back);
    }
    back.reset(); // one spare is enough
    release();    // the hold the arena had
}

namespace {

// The next token of the walk once a token is gone: its first child, with the token's
// following siblings hung after that child's last sibling; `next` without children.
token* descend_keeping_siblings(token* child, token* next) {
    if (!child) return next;
    if (next) {
        token* last = child;
        while (last->next)
            last = last->next;
        last->next = next;
    }
    return child;
}

// Before the walk descends into a heap token's children, the token's following
// siblings are hung after the last child, so a tree of any depth is freed in linear
// time without recursion or extra memory. Only those last children are written to: a
// large tree is freed long after it was made, and leaving the rest of its records
// clean spares writing them all back to memory. An arena token's descendants are its
// arena's, so the walk never goes below one.
void free_chain(token* t) {
    while (t) {
        token* next = t->next;
        token* child = t->child;
        switch (t->in_arena) {
        case kTokenOnHeap:
            free(t);
            next = descend_keeping_siblings(child, next);
            break;
        case kTokenHoldsArena:
            let_go_of_arena(t);
            break;
        case kTokenHoldsArenaWithChildren:
            free_chain(child); // the holders below: only a root's children are
            let_go_of_arena(t);
            break;
        default: // its arena frees it
            break;
        }
        t = next;
    }
}

} // namespace

void token_tree_free(token* t) {
    if (t && t->in_arena == kTokenInArena) return; // its arena frees it, and its siblings
    free_chain(t);
}

void token_free(token* t) {
    if (!t) return;
    t->next = nullptr;
    if (t->in_arena != kTokenInArena) {
        free_chain(t);
        return;
    }
    // A parse frees single tokens it has made and no longer needs: their slots serve
    // its next tokens, which keeps a conversion's memory to the tree it builds.
    while (t) { // the same walk as free_chain's
        token* next = t->next;
        token* child = t->child;
        if (t->in_arena == kTokenInArena) {
            next = descend_keeping_siblings(child, next);
            if (t->mated == kMateKept) token_forget_mate(t); // its slot may serve a token unpaired
            token_arena::of(t)->give_back(t);
        } else {
            t->next = nullptr;
            free_chain(t);
        }
        t = next;
    }
}

token* token_child_for_offset(token* parent, size_t offset) {
    if (!parent || offset < parent->start || offset - parent->start > parent->len) return nullptr;
    for (token* c = parent->child; c; c = c->next) {
        if (c->start > offset) break;
        if (offset - c->start < c->len) return c;
    }
    return nullptr;
}

token* token_first_child_in_range(token* parent, size_t start, size_t len) {
    if (!parent) return nullptr;
    uint64_t end = span_end(start, len);
    if (end <= parent->start || start >= span_end(parent->start, parent->len)) return nullptr;
    for (token* c = parent->child; c; c = c->next) {
        bool overlaps = c->start < end && start < span_end(c->start, c->len);
        if (overlaps) return c;
        if (c->start > start) break;
    }
    return nullptr;
}

token* token_last_child_in_range(token* parent, size_t start, size_t len) {
    if (!parent) return nullptr;
    uint64_t end = span_end(start, len);
    if (end <= parent->start || start >= span_end(parent->start, parent->len)) return nullptr;
    token* found = nullptr;
    for (token* c = parent->child; c; c = c->next) {
        if (c->start > end) break;
        if (c->start < end && start < span_end(c->start, c->len)) found = c;
    }
    return found;
}

void token_trim_leading_whitespace(token* t, const char* source) {
    if (!t || !source) return;
    while (t->len > 0 && is_blank(static_cast<unsigned char>(source[t->start]))) {
        ++t->start;
        --t->len;
    }
}

void token_trim_trailing_whitespace(token* t, const char* source) {
    if (!t || !source) return;
    while (t->len > 0 &&
           is_blank_or_line_end(static_cast<unsigned char>(source[t->start + t->len - 1])))
        --t->len;
}

void token_trim_whitespace(token* t, const char* source) {
    token_trim_leading_whitespace(t, source);
    token_trim_trailing_whitespace(t, source);
}

token* token_chain_accept(token** t, short type) {
    if (!t || !*t || (*t)->type != static_cast<uint16_t>(type)) return nullptr;
    token* accepted = *t;
    *t = accepted->next;
    return accepted;
}

token* token_chain_accept_multiple(token** t, int n, ...) {
    if (!t || !*t || n <= 0) return nullptr;
    va_list args;
    va_start(args, n);
    std::vector<int> types = collect_types(n, args);
    va_end(args);
    if (!type_in(types, (*t)->type)) return nullptr;
    token* accepted = *t;
    *t = accepted->next;
    return accepted;
}

void token_skip_until_type(token** t, short type) {
    if (!t) return;
    while (*t && (*t)->type != static_cast<uint16_t>(type))
        *t = (*t)->next;
}

void token_skip_until_type_multiple(token** t, int n, ...) {
    if (!t) return;
    va_list args;
    va_start(args, n);
    std::vector<int> types = collect_types(n, args);
    va_end(args);
    while (*t && !type_in(types, (*t)->type))
        *t = (*t)->next;
}

void token_split_on_char(token* t, const char* source, const char c) {
    if (!t || !source || t->len < 2) return;
    const uint64_t end = span_end(t->start, t->len);
    token* piece = t;
    // The last byte never splits: a piece always follows the dropped character.
    for (uint64_t i = t->start; i + 1 < end; ++i) {
        if (source[i] != c) continue;
        token* rest = token_new_like(t, t->type, i + 1, end - (i + 1));
        if (!rest) return;
        piece->len = i - piece->start;
        token_insert_after(piece, rest);
        piece = rest;
    }
}

void token_split(token* t, size_t start, size_t len, unsigned short new_type) {
    if (!t || start < t->start) return;
    const uint64_t offset = start - t->start;
    if (offset > t->len || len > t->len - offset) return;
    const uint16_t old_type = t->type;
    const uint64_t after = t->len - offset - len;
    token* at = t;
    if (offset > 0) {
        token* middle = token_new_like(t, new_type, start, len);
        if (!middle) return;
        t->len = offset;
        token_insert_after(t, middle);
        at = middle;
    } else {
        t->type = new_type;
        t->len = len;
    }
    if (after > 0) {
        token* rest = token_new_like(t, old_type, start + len, after);
        if (rest) token_insert_after(at, rest);
    }
}

token* token_split_before(token* t, size_t start, size_t len, unsigned short new_type) {
    token* const prev = t ? t->prev() : nullptr;
    if (!prev || start < t->start) return nullptr;
    const uint64_t offset = start - t->start;
    if (offset > t->len || len > t->len - offset) return nullptr;
    const uint64_t after = t->len - offset - len;
    // Both new tokens first, so that running out of memory leaves t as it was. They
    // are made here from t's arena, looked up once, without token_new_like's calls: a
    // text split at every word makes two for each, and the calls and lookups cost as
    // much as the rest of the split.
    token_arena* const arena = t->in_arena != kTokenOnHeap ? token_arena::of(t) : nullptr;
    const auto slot = [arena] {
        return arena ? arena->alloc() : static_cast<token*>(malloc(sizeof(token)));
    };
    token* before = nullptr;
    if (offset > 0) {
        if (!(before = slot())) return nullptr;
        token_init(before, t->type, t->start, offset, arena != nullptr);
    }
    token* span = t;
    if (after > 0) {
        if (!(span = slot())) {
            token_free(before);
            return nullptr;
        }
        token_init(span, new_type, start, len, arena != nullptr);
        t->start = token_offset(start + len);
        t->len = token_offset(after);
    } else {
        t->type = new_type;
        t->start = token_offset(start);
        t->len = token_offset(len);
    }
    // prev, then the text before, the span and what t keeps, each there is.
    token* last = prev;
    for (token* piece : {before, span == t ? nullptr : span}) {
        if (!piece) continue;
        last->next = piece;
        piece->set_prev(last);
        last = piece;
    }
    last->next = t;
    t->set_prev(last);
    return span;
}

token* token_mate_of(const token* t) {
    switch (t->mated) {
    case kMateIsChainLast: {
        token* last = token_chain_last(const_cast<token*>(t)); // only reads
        assert(!t->follows && last->mated == kMateIsChainFirst && "a pair's chain changed");
        return last;
    }
    case kMateIsChainFirst: {
        token* first = chain_first(const_cast<token*>(t)); // only reads
        assert(!t->next && first->mated == kMateIsChainLast && "a pair's chain changed");
        return first;
    }
    case kMateKept:
        return t->in_arena == kTokenOnHeap ? on_heap(t)->mate : token_arena::of(t)->mates.find(t);
    default:
        return nullptr;
    }
}

bool token_keep_mate(token* t, token* mate) {
    if (t->in_arena != kTokenOnHeap) return token_arena::of(t)->mates.store(t, mate);
    on_heap(t)->mate = mate;
    return true;
}

void token_forget_mate(token* t) {
    if (t->in_arena != kTokenOnHeap) token_arena::of(t)->mates.erase(t);
}

bool token_pair_mate(token* a, token* b) {
    if (!a || !b) return false;
    token* had = a->mate();
    if (!a->set_mate(b)) return false;
    if (!b->set_mate(a)) {
        a->set_mate(had); // its entry is there: no memory needed
        return false;
    }
    a->unmatched = 0;
    b->unmatched = 0;
    return true;
}

// Described with an explicit stack so that a tree of any depth can be: a line a token,
// its children below it one tab further in.
std::string token_description(const token* t, unsigned short depth, const char* source) {
    std::string out;
    if (!t) return out;
    std::vector<std::pair<const token*, unsigned>> pending{{t, depth}};
    while (!pending.empty()) {
        auto [cur, level] = pending.back();
        pending.pop_back();
        out.append(level, '\t');
        char head[64]; // "* (type) start:len" of 16-bit and two 64-bit numbers
        snprintf(head, sizeof head, "* (%d) %lu:%lu", cur->type,
                 static_cast<unsigned long>(cur->start), static_cast<unsigned long>(cur->len));
        out += head;
        if (source) {
            // As "%.*s" would print it: up to a NUL byte.
            const char* text = source + cur->start;
            out += "\t'";
            out.append(text, strnlen(text, cur->len));
            out += '\'';
        }
        out += '\n';
        size_t mark = pending.size();
        for (const token* c = cur->child; c; c = c->next)
            pending.emplace_back(c, level + 1);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    }
    return out;
}

void print_token(token* t, unsigned short depth, const char* source) {
    fputs(token_description(t, depth, source).c_str(), stderr);
}

void print_token_tree(token* t, unsigned short depth, const char* source) {
    for (; t; t = t->next)
        print_token(t, depth, source);
}

void token_describe(token* t, const char* source) {
    print_token(t, 0, source);
}

void token_tree_describe(token* t, const char* source) {
    fprintf(stderr, "=====>\n");
    print_token_tree(t, 0, source);
    fprintf(stderr, "<=====\n");
}

token* token_chain_last(token* t) {
    if (t && !t->prev() && t->tail() && !t->tail()->next) return t->tail();
    while (t && t->next)
        t = t->next;
    return t;
}
