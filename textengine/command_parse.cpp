// SPDX-License-Identifier: MIT
#include "textengine/command_parse.h"

#include "textengine/block_cache.h"
#include "textengine/command_engine.h"

PooledCommandEngine::PooledCommandEngine(_Glyphwork* gw, DString* text) : engine_(command_engine(gw, text)) {
    if (!engine_) return;
    if (token_arena_pool* pool = gw_token_arenas(gw)) arena_ = pool->take();
    engine_->tokens = arena_.get(); // without one, the engine's own arena serves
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
