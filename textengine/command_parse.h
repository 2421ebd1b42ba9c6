// SPDX-License-Identifier: MIT
// The engine a command parses its copy of the whole text with, its tokens made in an
// arena of the object's pool: memory an earlier parse already touched. A fresh arena
// for each command takes fresh pages, and on a 1 MB note their faults cost several
// times the parse itself.
#pragma once

#include "processor/orvelle.h"
#include "processor/token_arena.h"

#include <memory>

struct _Glyphwork;

class PooledCommandEngine {
  public:
    PooledCommandEngine() = default;
    // An engine over `text` (command_engine), NULL when out of memory.
    PooledCommandEngine(_Glyphwork* gw, DString* text);
    PooledCommandEngine(const PooledCommandEngine&) = delete;
    PooledCommandEngine& operator=(const PooledCommandEngine&) = delete;
    ~PooledCommandEngine() { reset(); }

    orv_engine* get() const { return engine_.get(); }
    explicit operator bool() const { return engine_ != nullptr; }
    // Lets go of the engine; its tree goes first, then the arena back to the pool.
    void reset();

  private:
    OrvEnginePtr engine_;
    std::unique_ptr<token_arena> arena_;
};
