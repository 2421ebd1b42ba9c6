// SPDX-License-Identifier: MIT
// The engine a command parses its copy of the whole text with, its tokens made in an
// arena of the object's pool: memory an earlier parse already touched. A fresh arena
// for each command takes fresh pages, and on a 1 MB note their faults cost several
// times the parse itself.
#pragma once

#include "processor/d_string.h"
#include "processor/orvelle.h"
#include "processor/token_arena.h"

#include <cstdint>
#include <memory>
#include <optional>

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

// The last whole parse a command made, kept by the object for the next command: one run
// after an undo, or over the note as the last one found it, reads it instead of parsing
// the whole text again. It is the parse of a copy, read only while the object's text,
// extensions and language are still those it was made from; the check is one comparison
// of the text, a small part of a parse.
class KeptCommandParse {
  public:
    // The parse of the object's text as it now is, its tree in the engine and its source
    // a copy of the text: the kept one when it still fits, else a fresh one kept in its
    // place. NULL when out of memory. What it returns is the object's until the next call
    // or drop().
    orv_engine* current(_Glyphwork* gw);
    // Whether the kept parse is of the object's text as it now is.
    bool fits(const _Glyphwork* gw) const;
    // Lets go of the parse; its arena goes back to the pool.
    void drop();
    // How the last call to current() came by its parse.
    enum class Served { Kept, Patched, Parsed, None };
    Served lastServed() const { return served_; }

  private:
    // Whether the parse was made with the object's extensions and language.
    bool sameRules(const _Glyphwork* gw) const;
    // Brings the kept tree up to the object's text when the two differ in one span (what
    // lies before and after it is the same): the top-level blocks from the one before the
    // span through the one after it are parsed again, and the later blocks move by the
    // span's change of length. False, the tree as it was, when the blocks at the ends of
    // the parsed part are not those the tree had there: the span may have changed the
    // meaning of more of the text, and only a whole parse can tell.
    bool patch(const _Glyphwork* gw);

    DStringPtr copy_;
    std::optional<PooledCommandEngine> engine_;
    uint64_t extensions_ = 0;
    int16_t language_ = 0;
    Served served_ = Served::None;
};

// The object's kept parse, made on first use; NULL when out of memory.
KeptCommandParse* gw_kept_command_parse(_Glyphwork* gw);
// Frees the object's kept parse (when the object goes).
void gw_free_kept_command_parse(_Glyphwork* gw);
