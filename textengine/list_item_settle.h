// SPDX-License-Identifier: MIT
// An edit inside a long cached list re-parses the items around it, not the whole list:
// the cached list keeps its other items, moved by the edit's change of length. The items
// are parsed as a list of their own and taken only when that list is what the whole list
// would make of them: one list of the same kind, exactly over the items, each of the kind
// the old ones were, and the item after them starting where the cached one moved to.
#pragma once

#include "processor/token.h"

#include <cstdint>
#include <memory>

struct _Glyphwork;
struct orv_engine;

// Lists shorter than this many UTF-16 units are parsed whole: cheap enough, and the
// checks cost about as much.
inline constexpr uint64_t kItemwiseListMinimum = 8 * 1024;

// The items are parsed into the memory the cached list lives in; freed one by one, an
// arena's slots come back for the next edit's items.
struct GivenBackToken {
    void operator()(token* t) const { token_free(t); }
};

struct ListItemSettle {
    token* list = nullptr; // the cached list block that holds the edit (not owned)
    std::unique_ptr<token, GivenBackToken> root; // the parse of the items
    token* first = nullptr;          // the first cached item parsed again
    token* sentinel = nullptr;       // the cached item after them, left as it was
    token* parsedSentinel = nullptr; // its parse, the last new item
    int64_t moved = 0;  // how far edits before the list moved it since it was parsed
    int64_t delta = 0;  // the edit's change of length
    uint64_t from = 0;  // where the parse starts, in the new text
    uint64_t styledEnd = 0; // where the new items end: the sentinel's new start

    // The parsed list, whose items up to the sentinel are to be styled from `from` to
    // `styledEnd`, as the list's own walk would style them.
    token* items() const { return root ? root->child : nullptr; }
};

// Settles the edit of (location, old length) units, `delta` its change of length, inside a
// cached list of the chain `near` lies in (a block near the edit), away from the list's
// first and last item. False, with `out` left unusable, when the list must be parsed
// whole.
bool gw_settle_list_items(_Glyphwork* gw, orv_engine* engine, token* near, uint64_t location, uint64_t oldLength,
                          int64_t delta, ListItemSettle* out);

// Puts the settled items into the cached list in place of the old ones (in the list's
// parse-time offsets), moves the items after them by the edit and grows the list by it.
// The list's own start stays; the caller moves the list in the chain.
void gw_splice_list_items(ListItemSettle& settle);
