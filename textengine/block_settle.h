// SPDX-License-Identifier: MIT
// The re-parse after an edit that starts at a cached block and runs on until the new
// blocks meet the cached ones again: a block's entry state (what the block before it
// leaves open) is the same on both sides, so every block after that point parses as it
// did and the cache keeps it. The text engine owns the rule; the editor styles and
// splices what it answers.
#pragma once

#include "processor/token.h"

#include <cstdint>

struct _Glyphwork;
struct orv_engine;

// What a settle parsed and what the cache keeps of it. Offsets are those of the new text
// except `oldResume`, which counts in the text before the edit.
struct BlockSettle {
    enum class Outcome {
        Failed,     // nothing parsed (out of memory, or no engine)
        Met,        // the new blocks met the cached ones at a blank line
        ReachedEnd, // the parse ran to the text's end
        Unsettled,  // no meeting within the last window: the blocks up to the last
                    // complete one are kept, the rest is for the background
        OneBlock,   // the window held a single block that may go on past it: styled as
                    // parsed for now, nothing kept, the background parses from `start`
        NotMet,     // with a meeting limit: the blocks did not meet by it
    };
    Outcome outcome = Outcome::Failed;
    TokenPtr chain;             // the new blocks from `start` (OneBlock: to be styled only)
    uint64_t start = 0;         // where the parse began (the text before it is unchanged)
    uint64_t styledEnd = 0;     // where the styles of `chain` end
    uint64_t oldResume = UINT64_MAX; // Met, ReachedEnd: where the cached blocks kept begin
    uint64_t pendingFrom = UINT64_MAX; // Unsettled, OneBlock: where the background parses from
};

// Windows a settle parses, from the start block on: the first holds `first` units past
// the edit, each next one four times as many, up to `last`.
struct SettleWindows {
    uint64_t first = 4 * 1024;
    uint64_t last = 32 * 1024;
    // When set, only a meeting at a blank line ending by this offset counts (a run of edits
    // whose next edit lies after it): the parse reads no further than that line, and
    // answers Met or NotMet.
    uint64_t meetBy = UINT64_MAX;
};

// Parses the object's shadow with `engine` from the cached block `from` (a block of the
// chain before the edit, whose text the edit left as it was) on, in growing windows,
// until a blank line ending past `editEndNew` ends a cached blank line too (moved by
// `delta`, the edit's change of length) with more cached blocks after it: there both
// parses enter the next block in the same state. The cached chain is only read.
BlockSettle gw_settle_after_edit(_Glyphwork* gw, orv_engine* engine, const token* from, uint64_t editEndNew,
                                 int64_t delta, SettleWindows windows = {});

// The re-parse of the cached blocks an edit touched: from `start` (where a cached block
// starts; the text before it is unchanged) to `oldEnd` (where a cached block ends, in the
// text before the edit) moved by `delta`. The parse reads one line past that end, so that
// the last lines read as they do in the note, and is taken when the block it ends there is
// of the cached one's kind: both parses then enter the next block in the same state (a list
// that the next one after a blank line joins, or a definition that takes the blank line
// after it in, does not end there). Otherwise the next cached block joins the range, up to
// `joins` times; past that the answer is NotMet, and a settle in windows takes over.
// `near` is a cached block near the edit, where the search for the blocks starts.
// `tailCached`: the cached chain runs to the text's end (no blocks of it wait elsewhere).
// Met answers `oldResume` = the range's old end and `styledEnd` = its new end.
BlockSettle gw_settle_blocks(_Glyphwork* gw, orv_engine* engine, const token* near, uint64_t start, uint64_t oldEnd,
                             int64_t delta, int joins, bool tailCached);
