// SPDX-License-Identifier: MIT
// The token tree: typed spans of the source text, linked as chains of siblings with
// children. Every stage of the processor and the editor's highlighter share it.
#pragma once

#include "processor/limits.h"
#include "processor/token_types.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>

// A large note makes a token for every few bytes of its text, and the tree is held
// whole until it is written: the record's size is most of a conversion's memory, and
// bounds how fast the tree is built, walked and freed. Hence offsets of 32 bits, flags
// of one byte, and nothing a single writer needs (its output ranges are its own side
// array, see output_ranges). The tokenizer refuses texts longer than kMaxTokenText
// (processor/limits.h), so that the sum of two offsets never wraps either; offsets
// past kMaxTokenOffset are stored as kMaxTokenOffset (see token_offset).
inline constexpr uint32_t kMaxTokenOffset = UINT32_MAX;

struct token;
// Where a token's mate is found (see token::mate).
enum token_mate_kind : uint8_t {
    kNoMate = 0,
    // Kept apart: right after the record of a token on the heap, in its arena's table
    // (processor/token_mates.h) for a token of an arena.
    kMateKept = 1,
    // The markers of a pair grafted with its content (token_graft_run) are its
    // container's first and last children, and each other's mates: the first child's
    // mate is its chain's last token, the last child's its chain's first. Most pairs
    // end so, and keep nothing apart. A change to their chain goes through set_mate.
    kMateIsChainLast = 2,
    kMateIsChainFirst = 3,
};
token* token_mate_of(const token* t);
bool token_keep_mate(token* t, token* mate);
void token_forget_mate(token* t);

struct token {
    uint16_t type;     // token_types code
    int8_t can_open;   // 1 when it may open a pair
    int8_t can_close;  // 1 when it may close a pair
    int8_t unmatched;  // 1 until paired
    uint8_t in_arena;  // where its memory comes from: a token_memory value
    uint8_t follows;   // 1 when `link` holds a preceding sibling; 0 when it holds the tail
    uint8_t mated;     // where its mate is found: a token_mate_kind value
    uint32_t start;    // byte offset of the span in the source
    uint32_t len;      // byte length of the span
    token* next;       // following sibling
    token* link;       // read and written through prev(), set_prev(), tail(), set_tail()
    token* child;      // first child

    // A chain's first token has no preceding sibling, and only a first token's tail is
    // ever read, so the two share one field and `follows` says which it holds: a pointer
    // less in every token. A token of zeros heads its chain and knows no tail.

    // The preceding sibling; NULL on a chain's first token.
    token* prev() const { return follows ? link : nullptr; }
    // A token that stops heading its chain forgets its tail; one that comes to head it
    // knows none (NULL) until set_tail, and token_chain_last walks.
    void set_prev(token* p) {
        if (p) {
            link = p;
            follows = 1;
        } else if (follows) {
            link = nullptr;
            follows = 0;
        }
    }
    // On a chain's first token: the chain's last token as last set, or NULL when
    // unknown. A token that has a preceding sibling keeps no tail: to read or set it
    // there is a mistake, which debug builds stop at.
    token* tail() const {
        assert(!follows && "the tail of a token that does not head its chain");
        return follows ? nullptr : link;
    }
    void set_tail(token* last) {
        assert(!follows && "a tail for a token that does not head its chain");
        if (!follows) link = last;
    }

    // The token it is paired with, or NULL. About one token in eight has a mate, so the
    // pointer is not in the record, and `mated` spares the others the look-up. A token
    // on the stack or in an array of its own has no room kept for one.
    token* mate() const { return mated ? token_mate_of(this) : nullptr; }
    // False, with the mate as it was, when memory for it ran out; never for NULL.
    bool set_mate(token* m) {
        if (!m) {
            if (mated == kMateKept) token_forget_mate(this);
            mated = kNoMate;
            return true;
        }
        if (!token_keep_mate(this, m)) return false;
        mated = kMateKept;
        return true;
    }
};

// 40 bytes: the token arena's slabs and the estimates of a conversion's memory are
// counted in these.
static_assert(sizeof(token) == 40);

// Where a token's memory comes from (token::in_arena).
enum token_memory : uint8_t {
    kTokenOnHeap = 0,  // a heap block of its own
    kTokenInArena = 1, // a slot of an arena, which lets it go with the rest of its work
    // A slot of an arena that its tree holds (see token_arena_hand_to_tree): freeing
    // the token lets go of one hold, and the last one lets the arena go.
    kTokenHoldsArena = 2,
    kTokenHoldsArenaWithChildren = 3, // the same, and its children hold it too (a root)
};

// An offset or length as a token stores it: saturated at kMaxTokenOffset.
inline uint32_t token_offset(uint64_t n) {
    return n > kMaxTokenOffset ? kMaxTokenOffset : static_cast<uint32_t>(n);
}

// Creation and copying. A token is made on the heap (token_free frees it) or in a
// token arena (processor/token_arena.h), which lets all its tokens go at once; a
// token made from another (a copy, a parent, the parts of a split) comes from where
// that one came from.
token* token_new(unsigned short type, size_t start, size_t len); // on the heap
token* token_new_like(const token* like, unsigned short type, size_t start, size_t len);
token* token_copy(token* original);
token* token_new_parent(token* child, unsigned short type);

// Chains and children
void token_chain_append(token* chain_start, token* t);
// Links `t` (a single token) right after `at`, keeping the chain's tail correct.
void token_insert_after(token* at, token* t);
void token_append_child(token* parent, token* t);
void token_remove_first_child(token* parent);
void token_remove_last_child(token* parent);
void token_remove_tail(token* head);
void fix_token_chain_tail(token* t);
// The last token of t's chain from t on: a chain's first token knows it (its tail) as
// long as that is still last, which spares the walk; NULL for NULL.
token* token_chain_last(token* t);
inline const token* token_chain_last(const token* t) {
    return token_chain_last(const_cast<token*>(t)); // only reads
}
void token_pop_link_from_chain(token* t);
void tokens_prune(token* first, token* last);
token* token_prune_graft(token* first, token* last, unsigned short container_type);
// The container step of token_prune_graft, for a run known to be well formed (`last`
// is `first` or a later sibling of it): no walk over the run. NULL when memory ran out
// and nothing changed.
token* token_graft_run(token* first, token* last, unsigned short container_type);
// Pairs `opener` and `closer` (token_pair_mate) and grafts the run from one to the other
// (token_graft_run), their pairing kept only in their places as its first and last
// children. NULL, with both as they were, when memory ran out.
token* token_graft_pair(token* opener, token* closer, unsigned short container_type);
// Pairs `opener` and `closer` without keeping them: the opener's record becomes the
// container of the run between them, and the closer goes. For a pair whose readers
// know its markers from its span (see footnote_pair_without_markers in writer.h). NULL,
// with nothing changed, when nothing lies between them.
token* token_graft_pair_without_markers(token* opener, token* closer,
                                        unsigned short container_type);
// token_free frees one token and its descendants (an arena's slots go back to it for
// its next tokens); token_tree_free also frees the following siblings. A chain that
// starts with a token of an arena that frees its work whole is left to that arena.
void token_free(token* t);
void token_tree_free(token* t);

// The free slots of an arena's current slab: [next, end).
struct token_slots {
    token* next = nullptr;
    token* end = nullptr;
};

// A fresh token in slot `t`: unlinked and unpaired, free to open and close, its own tail.
inline void token_init(token* t, unsigned short type, size_t start, size_t len,
                       bool in_arena = false) {
    *t = token{type,
               1,
               1,
               1,
               in_arena ? kTokenInArena : kTokenOnHeap,
               0,
               0,
               token_offset(start),
               token_offset(len),
               nullptr,
               t,
               nullptr};
}

// Navigation
token* token_child_for_offset(token* parent, size_t offset);
token* token_first_child_in_range(token* parent, size_t start, size_t len);
token* token_last_child_in_range(token* parent, size_t start, size_t len);
void token_trim_leading_whitespace(token* t, const char* source);
void token_trim_trailing_whitespace(token* t, const char* source);
void token_trim_whitespace(token* t, const char* source);

// Cursors: a cursor points at the token pointer that walks a chain.
token* token_chain_accept(token** t, short type);
token* token_chain_accept_multiple(token** t, int n, ...);
void token_skip_until_type(token** t, short type);
void token_skip_until_type_multiple(token** t, int n, ...);

// Splitting
void token_split_on_char(token* t, const char* source, const char c);
void token_split(token* t, size_t start, size_t len, unsigned short new_type);
// The same split made before t, which keeps the text after the span, or becomes the
// span when nothing follows it: the text before the span and the span are new tokens
// put before t. A chain's last token stays its last, where token_split, adding after
// it, walks back to the chain's first token to set its tail again: a long text split
// at every word would be walked at each. t must have a preceding sibling (its
// parent's child would change otherwise). Returns the span's token, or NULL, with t
// as it was, when the span is not within t or memory ran out.
token* token_split_before(token* t, size_t start, size_t len, unsigned short new_type);

// Mates. False, and the two left as they were, when memory for the pairing ran out.
bool token_pair_mate(token* a, token* b);

// A token and its descendants described, a line each: "* (type) start:len", and the
// token's text in quotes when the source is given. Writers hand it to the engine's sink.
std::string token_description(const token* t, unsigned short depth, const char* source);

// Debug output on standard error
void print_token(token* t, unsigned short depth, const char* source);
void print_token_tree(token* t, unsigned short depth, const char* source);
void token_describe(token* t, const char* source);
void token_tree_describe(token* t, const char* source);

// Owning handle: frees the token, its following siblings and all their descendants.
struct TokenTreeDeleter {
    void operator()(token* t) const { token_tree_free(t); }
};
using TokenPtr = std::unique_ptr<token, TokenTreeDeleter>;
