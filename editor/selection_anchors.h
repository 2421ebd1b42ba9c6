// SPDX-License-Identifier: MIT
// Keeping the user's selection on the same words when the whole text of the editor is
// replaced (a merge of an outside change, a reload). A selection is remembered by its
// offsets and by the text that follows each end; on the new text each end is looked
// for near its old place by approximate matching, and the offsets serve when a text
// is not found.
#pragma once

#include "textengine/range.h"

#include <cstdint>
#include <string>
#include <string_view>

// How much text after each end of the selection is remembered, in UTF-16 units.
inline constexpr uint64_t kSelectionSuffixUnits = 25;

struct SelectionAnchors {
    uint64_t startOffset = 0; // UTF-16 positions in the editor text
    uint64_t stopOffset = 0;
    std::string startSuffix; // UTF-8 text from each position, at most 25 UTF-16 units
    std::string stopSuffix;  // the start suffix itself for an empty selection
};

// The anchors of a selection (UTF-16 location and length) in UTF-8 `text`; a range
// reaching past the text is cut at its end.
SelectionAnchors saveRange(std::string_view text, range selection);

// Where the anchored selection lies in `text`, as a UTF-16 range.
range restoreRange(std::string_view text, const SelectionAnchors& anchors);
