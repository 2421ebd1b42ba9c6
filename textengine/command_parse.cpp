// SPDX-License-Identifier: MIT
#include "textengine/command_parse.h"

#include "textengine/block_cache.h"
#include "textengine/command_engine.h"

#include <cstring>
#include <new>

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

bool KeptCommandParse::fits(const _Glyphwork* gw) const {
    if (!engine_ || !*engine_ || !orv_engine_root(engine_->get()) || !copy_) return false;
    if (extensions_ != gw->orv_extensions || language_ != gw->orv_language) return false;
    const DString* text = gw_dstring(gw);
    return copy_->length == text->length && std::memcmp(copy_->text, text->text, text->length) == 0;
}

orv_engine* KeptCommandParse::current(_Glyphwork* gw) {
    if (fits(gw)) return engine_->get();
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
    orv_engine_parse_string(engine_->get());
    return engine_->get();
}

void KeptCommandParse::drop() {
    engine_.reset();
    copy_.reset();
}

KeptCommandParse* gw_kept_command_parse(_Glyphwork* gw) {
    if (!gw) return nullptr;
    if (!gw->kept_parse) gw->kept_parse = new (std::nothrow) KeptCommandParse;
    return gw->kept_parse;
}

void gw_free_kept_command_parse(_Glyphwork* gw) {
    delete gw->kept_parse;
    gw->kept_parse = nullptr;
}
