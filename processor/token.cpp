// SPDX-License-Identifier: MIT
#include "processor/token.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace {

// Token records come from slabs of fixed-size slots instead of one heap allocation
// each: parsing makes and frees hundreds of thousands of them. Free slots are handed
// out in address order, so that a tree made after another was freed lies in memory
// in the order it is made and walked, instead of in the scattered order of a free
// list. A slab's header holds a bitmap of its free slots; freeing sets the slot's
// bit, and a thread takes a whole word of free slots at once, so any thread may free
// any token. Slabs are never returned. Under AddressSanitizer every token is its own
// heap block, so that each one is still checked.
#if defined(__SANITIZE_ADDRESS__)
token* token_alloc() {
    return static_cast<token*>(malloc(sizeof(token)));
}

// Frees tokens as they come.
struct ReleaseBatch {
    void add(token* t) { free(t); }
    void flush() {}
};

// Arenas change nothing here: every token is still freed on its own and checked.
bool in_arena(const token*) {
    return false;
}
#else
constexpr size_t kSlabBytes = size_t{1} << 18; // slabs are aligned to their size
constexpr size_t kWords = kSlabBytes / (64 * sizeof(token) + 8);
constexpr size_t kSlots = kWords * 64;
constexpr size_t kMaxSlabs = size_t{1} << 18;

// Marks a slab that belongs to an arena instead of the shared pool.
constexpr size_t kArenaSlab = SIZE_MAX;

struct Slab {
    std::atomic<uint64_t> free_bits[kWords]; // 1 = free
    size_t index;                            // in all_slabs, or kArenaSlab
    Slab* next_in_arena;                     // the arena's slabs, or the spare ones
    alignas(64) token slots[kSlots];         // one cache line each
};
static_assert(sizeof(Slab) <= kSlabBytes);

// Every slab ever made; entries are only ever added.
std::atomic<Slab*> all_slabs[kMaxSlabs];
std::atomic<size_t> slab_count{0};
std::mutex slab_growth;

// Per slab, 0 only while none of its slots is free: set when slots are returned,
// cleared by a thread about to look through the whole slab and set again when it
// found some. Sweeps skip slabs marked full, so that a tree growing over many slabs
// does not look through every bitmap word of all of them for each slab it fills, a
// cost that grows with the square of the tree's size.
std::atomic<uint8_t> slab_has_free[kMaxSlabs];

// Returns slots to their slab's bitmap word and marks the slab as having free ones.
void release_bits(Slab* s, std::atomic<uint64_t>* word, uint64_t bits) {
    word->fetch_or(bits, std::memory_order_release);
    slab_has_free[s->index].store(1, std::memory_order_release);
}

Slab* slab_of(const token* t) {
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(t) & ~(kSlabBytes - 1));
}

// Slabs are carved from chunks of one huge page each, asked to be backed by a huge
// page: a large note fills hundreds of slabs at once, and faulting their memory in
// page by page would cost more than all the parsing done in it. Called with
// slab_growth held.
constexpr size_t kChunkBytes = size_t{1} << 21;
static_assert(kChunkBytes % kSlabBytes == 0);
char* chunk_next = nullptr;
char* chunk_end = nullptr;

void* carve_slab() {
    if (chunk_next == chunk_end) {
        // Twice the chunk is mapped so that an aligned chunk lies inside; the rest
        // is given back.
        void* raw = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        char* base = static_cast<char*>(raw);
        char* aligned = reinterpret_cast<char*>(
            (reinterpret_cast<uintptr_t>(base) + kChunkBytes - 1) & ~(kChunkBytes - 1));
        if (aligned > base) munmap(base, static_cast<size_t>(aligned - base));
        char* after = aligned + kChunkBytes;
        const size_t tail = static_cast<size_t>(base + 2 * kChunkBytes - after);
        if (tail) munmap(after, tail);
        madvise(aligned, kChunkBytes, MADV_HUGEPAGE);
        chunk_next = aligned;
        chunk_end = after;
    }
    void* slab = chunk_next;
    chunk_next += kSlabBytes;
    return slab;
}

struct SlotCursor {
    size_t slab = 0;    // index in all_slabs of the slab being drawn from
    size_t word = 0;    // its bitmap word that `taken` came from
    uint64_t taken = 0; // slots of that word this thread has taken and not handed out

    ~SlotCursor() {
        if (taken) {
            Slab* s = all_slabs[slab].load(std::memory_order_acquire);
            release_bits(s, &s->free_bits[word], taken);
        }
        taken = 0;
    }

    // Takes the next word with free slots, from the cursor on and round to it again.
    bool take_word() {
        const size_t count = slab_count.load(std::memory_order_acquire);
        if (slab >= count) {
            slab = 0;
            word = 0;
        }
        for (size_t step = 0; count && step <= count; ++step) {
            // A slab entered at its start is marked full before the look and marked
            // again when it is not; one entered part way is only looked at.
            const bool whole = word == 0;
            std::atomic<uint8_t>& has_free = slab_has_free[slab];
            if (whole ? has_free.exchange(0, std::memory_order_acq_rel)
                      : has_free.load(std::memory_order_acquire)) {
                Slab* s = all_slabs[slab].load(std::memory_order_acquire);
                for (; word < kWords; ++word) {
                    if (!s->free_bits[word].load(std::memory_order_relaxed)) continue;
                    taken = s->free_bits[word].exchange(0, std::memory_order_acquire);
                    if (taken) {
                        if (whole) has_free.store(1, std::memory_order_release);
                        return true;
                    }
                }
            }
            word = 0;
            slab = slab + 1 < count ? slab + 1 : 0;
        }
        return false;
    }

    [[gnu::noinline]] bool refill() { return take_word() || add_slab(); }

    bool add_slab() {
        std::lock_guard<std::mutex> hold(slab_growth);
        const size_t count = slab_count.load(std::memory_order_relaxed);
        if (count == kMaxSlabs) return false;
        auto* s = static_cast<Slab*>(carve_slab());
        if (!s) return false;
        for (auto& bits : s->free_bits)
            new (&bits) std::atomic<uint64_t>(~uint64_t{0});
        taken = s->free_bits[0].exchange(0, std::memory_order_relaxed);
        s->index = count;
        slab_has_free[count].store(1, std::memory_order_relaxed);
        all_slabs[count].store(s, std::memory_order_release);
        slab_count.store(count + 1, std::memory_order_release);
        slab = count;
        word = 0;
        return true;
    }

    token* alloc() {
        if (!taken && !refill()) return nullptr;
        const int bit = __builtin_ctzll(taken);
        taken &= taken - 1;
        return &all_slabs[slab]
                    .load(std::memory_order_relaxed)
                    ->slots[word * 64 + static_cast<size_t>(bit)];
    }
};

thread_local SlotCursor slot_cursor;

// Slabs of finished arenas, for the next ones.
Slab* spare_arena_slabs = nullptr;

Slab* take_arena_slab() {
    std::lock_guard<std::mutex> hold(slab_growth);
    Slab* s = spare_arena_slabs;
    if (s) {
        spare_arena_slabs = s->next_in_arena;
    } else {
        s = static_cast<Slab*>(carve_slab());
        if (!s) return nullptr;
        s->index = kArenaSlab;
    }
    s->next_in_arena = nullptr;
    return s;
}

bool in_arena(const token* t) {
    return slab_of(t)->index == kArenaSlab;
}

} // namespace

// Tokens are handed out in order from the arena's slabs and never one by one taken
// back: the whole arena is let go at once. While an arena is its thread's current
// one, current_arena_slots holds what is left of its newest slab.
struct token_arena {
    token_arena* outer;      // the arena this one interrupted, if any
    Slab* slabs;             // newest first
    token_arena_slots saved; // the outer arena's slots, given back at the end

    token* alloc() {
        if (current_arena_slots.next != current_arena_slots.end) return current_arena_slots.next++;
        return alloc_from_new_slab();
    }

    // Kept out of line, so that making a token stays a few instructions.
    [[gnu::noinline]] token* alloc_from_new_slab() {
        Slab* s = take_arena_slab();
        if (!s) return nullptr;
        s->next_in_arena = slabs;
        slabs = s;
        current_arena_slots = {s->slots + 1, s->slots + kSlots};
        return s->slots;
    }
};

namespace {

thread_local token_arena* current_arena = nullptr;

token* token_alloc() {
    return current_arena ? current_arena->alloc() : slot_cursor.alloc();
}

// Frees tokens, setting the bits of neighbouring slots together: a tree lies mostly
// in address order, and one atomic operation per word instead of one per token
// keeps the walk that frees a tree from stalling at each of them.
struct ReleaseBatch {
    Slab* slab = nullptr;
    std::atomic<uint64_t>* word = nullptr;
    uint64_t bits = 0;

    void add(token* t) {
        Slab* s = slab_of(t);
        const size_t index = static_cast<size_t>(t - s->slots);
        std::atomic<uint64_t>* w = &s->free_bits[index / 64];
        if (w != word) {
            flush();
            word = w;
            slab = s;
        }
        bits |= uint64_t{1} << (index % 64);
    }

    void flush() {
        if (bits) release_bits(slab, word, bits);
        bits = 0;
    }
};
#endif

// End offset of a span, saturating instead of wrapping.
uint64_t span_end(uint64_t start, uint64_t len) {
    return len > UINT64_MAX - start ? UINT64_MAX : start + len;
}

// Length from `start` to `end`, 0 when the end lies before the start.
uint64_t span_to(uint64_t start, uint64_t end) {
    return end > start ? end - start : 0;
}

token* chain_first(token* t) {
    while (t->prev)
        t = t->prev;
    return t;
}

// True when `last` is `first` or one of its following siblings, so that the run from
// one to the other is a real run of the chain.
bool run_reaches(const token* first, const token* last) {
    for (const token* t = first; t; t = t->next)
        if (t == last) return true;
    return false;
}

// Links `t` (a single token) right after `at`, keeping the chain's tail correct.
void insert_after(token* at, token* t) {
    t->prev = at;
    t->next = at->next;
    if (at->next) at->next->prev = t;
    at->next = t;
    if (!t->next) fix_token_chain_tail(t);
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

thread_local constinit token_arena_slots current_arena_slots{nullptr, nullptr};

token* token_new_allocated(unsigned short type, size_t start, size_t len) {
    token* t = token_alloc();
    if (!t) return nullptr;
    token_init(t, type, start, len);
    return t;
}

token* token_copy(token* original) {
    if (!original) return nullptr;
    token* t = token_alloc();
    if (!t) return nullptr;
    *t = *original;
    return t;
}

token* token_new_parent(token* child, unsigned short type) {
    if (!child) return token_new(type, 0, 0);
    token* t = token_new(type, child->start, 0);
    if (!t) return nullptr;
    child->prev = nullptr; // it heads the new chain, so its tail can be trusted
    token* last = token_chain_last(child);
    t->len = last == child ? child->len : span_to(child->start, span_end(last->start, last->len));
    t->child = child;
    return t;
}

void token_chain_append(token* chain_start, token* t) {
    if (!chain_start || !t) return;
    token* last = token_chain_last(chain_start);
    token* t_last = token_chain_last(t); // while t still heads its chain
    last->next = t;
    t->prev = last;
    chain_start->tail = t_last;
}

void token_append_child(token* parent, token* t) {
    if (!parent || !t) return;
    if (parent->child) {
        token_chain_append(parent->child, t);
    } else {
        parent->child = t;
        t->prev = nullptr;
        t->tail = token_chain_last(t);
    }
    token* last = parent->child->tail;
    parent->len = span_to(parent->start, span_end(last->start, last->len));
}

void token_remove_first_child(token* parent) {
    if (!parent || !parent->child) return;
    token* first = parent->child;
    token* rest = first->next;
    if (rest) {
        rest->prev = nullptr;
        rest->tail = token_chain_last(first);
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
        last->prev->next = nullptr;
        first->tail = last->prev;
    }
    token_free(last);
}

void token_remove_tail(token* head) {
    if (!head || !head->next) return;
    token* last = token_chain_last(head);
    last->prev->next = nullptr;
    head->tail = last->prev;
    token_free(last);
}

void fix_token_chain_tail(token* t) {
    if (!t) return;
    token* first = chain_first(t);
    token* last = t;
    while (last->next)
        last = last->next;
    first->tail = last;
}

void token_pop_link_from_chain(token* t) {
    if (!t) return;
    token* prev = t->prev;
    token* next = t->next;
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    relink_chain_ends(prev, next);
    t->next = nullptr;
    t->prev = nullptr;
    t->tail = t;
}

void tokens_prune(token* first, token* last) {
    if (!first || !last || !run_reaches(first, last)) return;
    token* prev = first->prev;
    token* next = last->next;
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    relink_chain_ends(prev, next);
    first->prev = nullptr;
    last->next = nullptr;
    token_tree_free(first);
}

token* token_prune_graft(token* first, token* last, unsigned short container_type) {
    if (!first || !last || !run_reaches(first, last)) return nullptr;
    return token_graft_run(first, last, container_type);
}

token* token_graft_run(token* first, token* last, unsigned short container_type) {
    // The container keeps first's record so outside references to it stay valid; a copy
    // takes first's place as the container's first child.
    token* copy = token_copy(first);
    if (!copy) return nullptr;
    if (copy->mate) copy->mate->mate = copy;
    token* after = last->next;

    copy->prev = nullptr;
    if (first == last) {
        copy->next = nullptr;
        copy->tail = copy;
    } else {
        first->next->prev = copy;
        last->next = nullptr;
        copy->tail = last;
    }

    first->type = container_type;
    first->child = copy;
    first->next = after;
    if (after) after->prev = first;
    first->len = span_to(first->start, span_end(last->start, last->len));
    first->can_open = 0;
    first->can_close = 0;
    first->mate = nullptr;
    if (!after) fix_token_chain_tail(first);
    return first;
}

// Before the walk descends into a token's children, the token's following siblings
// are hung after the last child, so a tree of any depth is freed in linear time
// without recursion or extra memory. Only those last children are written to: a
// large tree is freed long after it was made, and leaving the rest of its records
// clean spares writing them all back to memory.
void token_tree_free(token* t) {
    if (t && in_arena(t)) return; // its arena frees it
    ReleaseBatch released;
    while (t) {
        token* next = t->next;
        token* child = t->child;
        released.add(t);
        if (child) {
            if (next) {
                token* last = child;
                while (last->next)
                    last = last->next;
                last->next = next;
            }
            next = child;
        }
        t = next;
    }
    released.flush();
}

void token_free(token* t) {
    if (!t) return;
    t->next = nullptr;
    token_tree_free(t);
}

#if defined(__SANITIZE_ADDRESS__)
token_arena* token_arena_begin() {
    return nullptr;
}

void token_arena_end(token_arena*) {}
#else
token_arena* token_arena_begin() {
    auto* arena = new (std::nothrow) token_arena{current_arena, nullptr, current_arena_slots};
    if (!arena) return nullptr;
    current_arena = arena;
    current_arena_slots = {nullptr, nullptr};
    return arena;
}

void token_arena_end(token_arena* arena) {
    if (!arena) return;
    if (current_arena == arena) {
        current_arena = arena->outer;
        current_arena_slots = arena->saved;
    }
    if (Slab* first = arena->slabs) {
        Slab* last = first;
        while (last->next_in_arena)
            last = last->next_in_arena;
        std::lock_guard<std::mutex> hold(slab_growth);
        last->next_in_arena = spare_arena_slabs;
        spare_arena_slabs = first;
    }
    delete arena;
}
#endif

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
        token* rest = token_new(t->type, i + 1, end - (i + 1));
        if (!rest) return;
        piece->len = i - piece->start;
        insert_after(piece, rest);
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
        token* middle = token_new(new_type, start, len);
        if (!middle) return;
        t->len = offset;
        insert_after(t, middle);
        at = middle;
    } else {
        t->type = new_type;
        t->len = len;
    }
    if (after > 0) {
        token* rest = token_new(old_type, start + len, after);
        if (rest) insert_after(at, rest);
    }
}

void token_pair_mate(token* a, token* b) {
    if (!a || !b) return;
    a->mate = b;
    b->mate = a;
    a->unmatched = 0;
    b->unmatched = 0;
}

// Printed with an explicit stack so that a tree of any depth can be dumped.
void print_token(token* t, unsigned short depth, const char* source) {
    if (!t) return;
    std::vector<std::pair<token*, unsigned>> pending{{t, depth}};
    while (!pending.empty()) {
        auto [cur, level] = pending.back();
        pending.pop_back();
        for (unsigned i = 0; i < level; ++i)
            fputc('\t', stderr);
        if (source)
            fprintf(stderr, "* (%d) %lu:%lu\t'%.*s'\n", cur->type,
                    static_cast<unsigned long>(cur->start), static_cast<unsigned long>(cur->len),
                    static_cast<int>(cur->len), source + cur->start);
        else
            fprintf(stderr, "* (%d) %lu:%lu\n", cur->type, static_cast<unsigned long>(cur->start),
                    static_cast<unsigned long>(cur->len));
        size_t mark = pending.size();
        for (token* c = cur->child; c; c = c->next)
            pending.emplace_back(c, level + 1);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    }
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
    if (t && !t->prev && t->tail && !t->tail->next) return t->tail;
    while (t && t->next)
        t = t->next;
    return t;
}
