// SPDX-License-Identifier: MIT
// Three-way merge of a note: the text both sides started from (the baseline, as last
// read from or written to disk), the text another program left on disk, and the text
// in the editor. Hunks are made with the diff library and placed by approximate
// matching, so edits in different places of the note merge silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KLBTextEngine {

// A hunk is placed only where its context is nearly unchanged (the library's own
// default, 0.5, would lay a change onto text the other side rewrote).
inline constexpr float kMergeMatchThreshold = 0.1f;

struct MergeResult {
    // The merged text; on failure, the text with the hunks that could be placed.
    // Nothing when the patched bytes are not valid UTF-8 or an input holds a NUL
    // character (the diff library stops at the first one).
    std::optional<std::string> text;
    bool success; // every hunk was placed
};

// Lays the changes from `base` to `alternative` onto `newText`; when one of them
// cannot be placed, lays the changes from `base` to `newText` onto `alternative`
// instead, and `success` tells how that second attempt went. Equal `newText` and
// `alternative` give `alternative` with success, whatever the base.
MergeResult mergeOriginalString(std::string_view base, std::string_view newText,
                                std::string_view alternative);

// A merge that could not place every change. Nothing is thrown away: both whole
// versions are here for the user to choose from.
struct MergeConflict {
    std::string diskText;
    std::string editorText;
    std::optional<std::string> partialMerge; // the changes that could be placed
    std::string reason;
};

// What an outside change to the open note means for the editor.
struct OutsideChangeMerge {
    enum class Kind {
        EditorUpToDate, // the merge leaves the editor text as it is
        Merged,         // `mergedText` holds both sides' changes
        Conflict,       // `conflict` holds both versions
    };
    Kind kind;
    std::string mergedText;
    std::optional<MergeConflict> conflict;
};

inline constexpr std::string_view kMergeFailedReason = "Merge failed";
inline constexpr std::string_view kMergeUnreadableReason = "Merged text is not valid UTF-8";
inline constexpr std::string_view kMergeAmbiguousReason = "The place of a change is not unique";

// Merges the disk's and the editor's changes to the baseline by position (see
// three_way_merge.h): changes to different lines, or to different words of a line,
// merge; changes to the same words conflict, and so does a change whose place is not
// unique (one of equal paragraphs), rather than being laid on a guessed copy. When
// both sides only inserted text at the same place (a line appended on disk while the
// user typed at the end), both insertions are kept, the disk's first.
OutsideChangeMerge mergeOutsideChange(std::string_view baseline, std::string_view diskText,
                                      std::string_view editorText);

} // namespace KLBTextEngine
