// SPDX-License-Identifier: MIT
// Three-way merge by position: each side's changes are found by diffing it against the
// base, line by line, and taken where the other side left the base alone. Where both
// sides changed the same lines, the lines are merged again word by word; changes that
// still overlap conflict. A change is laid where the diff aligns it, never searched for
// by its context, so an edit to one of two equal paragraphs stays on that paragraph.
//
// Where equal lines or words make a diff's alignment a choice (a paragraph inserted
// next to an equal one, a line deleted from a run of equal lines), the merge is made
// with both extreme choices; when they give different texts the merge does not pick
// one: it reports the place of a change as not unique, to be asked like a conflict.
#pragma once

#include <string>
#include <string_view>

namespace KLBTextEngine {

struct ThreeWayMerge {
    enum class Kind {
        Clean,     // `text` holds both sides' changes
        Conflict,  // both sides changed the same text differently
        Ambiguous, // where a change belongs is not unique
    };
    Kind kind;
    std::string text; // for Clean only
};

// Merges the changes from `base` to `ours` and from `base` to `theirs`.
ThreeWayMerge mergeThreeWay(std::string_view base, std::string_view ours, std::string_view theirs);

} // namespace KLBTextEngine
