// SPDX-License-Identifier: MIT
// The engine a command parses its copy of the whole text with, its tokens made in an
// arena of the object's pool: memory an earlier parse already touched. A fresh arena
// for each command takes fresh pages, and on a 1 MB note their faults cost several
// times the parse itself.
#pragma once

#include "processor/d_string.h"
#include "processor/orvelle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct _Glyphwork;
class token_arena;
class token_arena_pool;

class PooledCommandEngine {
  public:
    PooledCommandEngine() = default;
    // An engine over `text` (command_engine), NULL when out of memory.
    PooledCommandEngine(_Glyphwork* gw, DString* text);
    // The same with the object's extensions, language and pool read earlier.
    PooledCommandEngine(uint64_t extensions, int16_t language, token_arena_pool* pool,
                        DString* text);
    PooledCommandEngine(const PooledCommandEngine&) = delete;
    PooledCommandEngine& operator=(const PooledCommandEngine&) = delete;
    ~PooledCommandEngine();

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
// extensions and language are still those it was made from; the text is known for the
// same by its generation (gw_text_generation), which an undo gives back.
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
    // A parse of `text` made ahead, off the object's thread, with the object's extensions,
    // language, pool and text generation as they were when the text was copied: a note is
    // parsed as it opens, and the first command finds the parse, and the pool's memory,
    // ready. Without the generation (0), the first use compares the texts. NULL when out of
    // memory.
    static std::unique_ptr<KeptCommandParse> ahead(DStringPtr text, uint64_t extensions,
                                                   int16_t language,
                                                   std::shared_ptr<token_arena_pool> pool,
                                                   uint64_t generation = 0);
    // Whether it holds a parse (of whatever text).
    bool hasParse() const { return engine_ && *engine_; }
    // The first top-level block of the parse current() last returned that ends after
    // `location` (NULL: none), found in an index of the blocks' ends: a walk along the
    // blocks of a 1 MB note misses the cache at nearly every one of its 13,000 blocks.
    token* blockAt(uint64_t location);
    // Has the block at `location` and the text there loaded, and the first child of the
    // block the call before had loaded (here by now): a command calls it with its next
    // range while it edits this one. The blocks were made long before the command and have
    // left the cache; read only when a range comes to them, each one waited for its load.
    void warm(uint64_t location);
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

    // The index of the top-level blocks, built when first asked for after a whole parse
    // (with the parse, for one made ahead).
    void index();
    // After a patch: the index's blocks [from, to] are now `made` through `madeLast`, and
    // those after them moved by `shift`.
    void reindex(size_t from, size_t to, token* made, token* madeLast, int64_t shift);
    // The index's position of `block`, a block of the tree; SIZE_MAX when it is not there.
    size_t positionOf(const token* block) const;

    DStringPtr copy_;
    // The generation of the text the copy is of; 0 when not known (made ahead without it).
    uint64_t generation_ = 0;
    std::optional<PooledCommandEngine> engine_;
    bool indexed_ = false;
    std::vector<uint64_t> ends_; // each top-level block's end, in order
    std::vector<token*> blocks_;
    uint64_t extensions_ = 0;
    int16_t language_ = 0;
    Served served_ = Served::None;
    // The block warm() last had loaded and where it was asked for, and the one before: a
    // command warms the next range's block before it edits the current one, whose block,
    // warmed the time before, its own look-up then finds here. Null whenever the tree may
    // have changed.
    token* warmed_ = nullptr;
    uint64_t warmedAt_ = 0;
    token* warmedBefore_ = nullptr;
    uint64_t warmedBeforeAt_ = 0;
};

// The object's kept parse, made on first use; NULL when out of memory.
KeptCommandParse* gw_kept_command_parse(_Glyphwork* gw);
// Frees the object's kept parse (when the object goes).
void gw_free_kept_command_parse(_Glyphwork* gw);
// Gives the object a parse made ahead, unless it has one of its own already.
void gw_adopt_kept_command_parse(_Glyphwork* gw, std::unique_ptr<KeptCommandParse> parse);
