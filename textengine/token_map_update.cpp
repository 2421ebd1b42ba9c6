// SPDX-License-Identifier: MIT
// Parsing for the block cache, and the object's own text into it.
#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"

namespace {

// Parses of the whole text, from this many units on, make their tokens in an arena of
// their own: a first chunk of arena (64 KB) is then mostly used, and the arena's speed
// (about twice the heap's on a 1 MB note, freeing included) is worth an arena kept as
// long as one of its blocks is cached. Only whole-text parses: the next one replaces
// every block of the last, so the cache holds at most one arena (and its pool a spare)
// however the note is edited. Parses of a part (an edit's blocks, the rest after a
// fence) would each leave an arena held by the few blocks that outlive the next, and
// the note's memory would grow with every such edit; they come from the heap.
constexpr uint64_t kArenaParseMinimum = 16 * 1024;

// Parses in `arena`, or on the heap without one. The engine lets go of what it kept of
// the tree (notes, links, definitions) at once: the tree's blocks may go on any thread.
token* parse_in(orv_engine* e, uint64_t start, uint64_t length, token_arena* arena) {
    token_arena* given = e->tokens;
    e->tokens = arena;
    token* root = orv_engine_parse_substring(e, start, length);
    if (arena) orv_engine_reset(e);
    e->tokens = given;
    return root;
}

} // namespace

token* gw_parse_for_block_cache(orv_engine* e, uint64_t start, uint64_t length,
                                token_arena_pool* arenas) {
    if (!e) return nullptr;
    const DString* text = orv_engine_d_string(e);
    const bool whole = text && start == 0 && length >= text->length;
    if (!whole || length < kArenaParseMinimum) return parse_in(e, start, length, nullptr);
    std::unique_ptr<token_arena> arena = arenas ? arenas->take() : token_arena::for_tree();
    token* root = parse_in(e, start, length, arena.get());
    token_arena_hand_to_tree(std::move(arena), root);
    return root;
}

token* gw_parse_beside_block(orv_engine* e, uint64_t start, uint64_t length, const token* host) {
    if (!e) return nullptr;
    token_arena* arena = host && host->in_arena != kTokenOnHeap ? token_arena::of(host) : nullptr;
    return parse_in(e, start, length, arena);
}

token_arena_pool* gw_token_arenas(_Glyphwork* gw) {
    if (!gw) return nullptr;
    if (!gw->token_arenas) gw->token_arenas = token_arena_pool::create();
    return gw->token_arenas;
}

std::shared_ptr<token_arena_pool> gw_shared_token_arenas(_Glyphwork* gw) {
    token_arena_pool* arenas = gw_token_arenas(gw);
    if (!arenas) return nullptr;
    arenas->retain();
    return std::shared_ptr<token_arena_pool>(arenas, TokenArenaPoolRelease{});
}

void gw_update_token_map(_Glyphwork* gw, bool from_shadow) {
    if (!gw) return;
    DString* source = from_shadow ? gw->nstring : gw->storage->text;
    if (!source) return;
    // The OPML and ITMZ readers would replace the source: the object's own text or shadow
    // must never be rewritten by a parse, so those bits are never passed on.
    uint64_t extensions =
        gw->orv_extensions & ~static_cast<uint64_t>(EXT_SOURCE_OPML | EXT_SOURCE_ITMZ);
    OrvEnginePtr engine(orv_engine_create_with_dstring(source, extensions));
    if (!engine) return;
    orv_engine_set_language(engine.get(), static_cast<unsigned short>(gw->orv_language));
    token* root = gw_parse_for_block_cache(engine.get(), 0, source->length, gw_token_arenas(gw));
    if (!root) return;
    token* chain = root->child;
    root->child = nullptr;
    token_tree_free(root);
    gw_store_token_map(gw, chain, 0);
}
