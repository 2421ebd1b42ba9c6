// SPDX-License-Identifier: MIT
// A command over many selected ranges edits them from the last to the first, and each
// edit spliced at once moves the whole text after it, and its shadow: a thousand ranges
// in a megabyte note move gigabytes. While a batch is open, an edit that lies before
// every edit held so far, and whose typing hooks read no further than its own range, is
// held back with its shadow form; the held edits go into the text and the shadow in one
// pass when the batch closes, or at once when an edit or a reader needs the text after
// them. Everything else an edit does (hooks, undo, counts, selections) happens as it is
// made, on the text before it, which holding back leaves as it was.
#pragma once

#include "textengine/glyphwork.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct replace_batch {
    struct held {
        uint64_t location, length; // bytes replaced
        std::string bytes;         // their replacement
        bool shadowed;             // the shadow edit below was made (not refused)
        uint64_t unit_location, unit_length;
        std::string units; // the replacement's shadow form
    };
    std::vector<held> edits; // each lies before the one held before it
    int64_t delta = 0;       // bytes the held edits add to the text
    // An edit's counts would have read past the held edits: the counts are taken afresh
    // when they are spliced.
    bool recount = false;
    // The stamp of the undo entries the pass records (taken with the first).
    bool stamped = false;
    time_t time = 0;
    clock_t clock = 0;

    uint64_t first_held() const { return edits.empty() ? UINT64_MAX : edits.back().location; }
};

// Opens a batch for a pass over `count` ranges (none for a few: the final copy of the
// text would cost more than the moves it saves) and closes it at the end of its scope.
class ReplaceBatch {
  public:
    ReplaceBatch(_Glyphwork* gw, uint64_t count);
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

  private:
    _Glyphwork* gw_ = nullptr;
    replace_batch batch_;
};

// The text's length with the held edits in it.
uint64_t gw_batched_length(const _Glyphwork* gw);
// Splices the held edits into the text and its shadow now.
void gw_flush_replace_batch(_Glyphwork* gw);
// Appends the text, with the held edits in it, to `out`, leaving them held: a reader that
// wants a copy of the whole text need not have the text after every held edit moved first.
void gw_append_batched_text(const _Glyphwork* gw, DString* out);
// The same from byte `from` of that text on (a copy whose bytes before it are still the text's),
// up to byte `to` (a copy whose reader reads no further).
void gw_append_batched_text_from(const _Glyphwork* gw, DString* out, uint64_t from, uint64_t to = UINT64_MAX);
// Holds an edit that runs no hook (a piece of an undo): its shadow edit and counts are
// made now, on the text before it; the splice waits. It must end at or before the first
// held edit.
// Returns the UTF-16 range it replaces (not found when the shadow is left alone).
range replace_batch_hold(_Glyphwork* gw, range r, const DString* text);
// Whether an edit of [location, location + length) with `text` may be held: the batch's
// edits so far all lie after it, and no hook that reads past the edit (change tracking,
// Tab, line ends, placeholders) can take it.
bool replace_batch_may_hold(const _Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                            uint64_t text_length);
