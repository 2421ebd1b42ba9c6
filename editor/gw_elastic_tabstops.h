// SPDX-License-Identifier: MIT
// Elastic tabstops: consecutive lines that hold tabs form a block, and each column of a
// block gets a tab stop just right of its widest cell; deeper columns are aligned within
// the consecutive lines that have them. The stops are set as tab positions on the
// blocks' formats of the storage's document (the text never changes) and laid out by
// LineSpacingLayout. A stop whose every earlier cell is empty (text indented with tabs)
// also becomes the block's head indent while it is narrow, so wrapped lines hang under
// the text.
//
// Cells are measured in the document's font with the highlighting of their block, and
// the widths are cached on the block until its text, its highlighting or the font
// change, so re-aligning a long table after a keystroke measures only the edited lines.
//
// Main thread only (the storage's document is a main-thread object).
#pragma once

#include "editor/gw_text_storage.h" // CharRange

#include <cstdint>

class GWElasticTabstops {
public:
    // Writing-direction code: only right-to-left changes anything (right-aligned stops).
    static constexpr uint64_t kRightToLeft = 2;
    // A stop at or beyond this many points never becomes a head indent: wrapped lines of
    // a wide table would leave too little room beside it.
    static constexpr double kMaxHangingIndent = 216.0;

    // Aligns the whole text.
    static void alignTabStops(GWTextStorage& storage, uint64_t writingDirection, double minCellWidth);
    // Aligns the blocks of tab lines that `range` touches: from the first line of the block
    // above the range's first line to the last line of the block below its last line.
    // Lines of the range without tabs lose their stops. The range must hold every line
    // whose text changed since the last alignment (the storage passes each edit's lines):
    // the lines around it are taken as measured before while their length is the same.
    static void alignTabStops(GWTextStorage& storage, CharRange range, uint64_t writingDirection,
                              double minCellWidth);
    // Sets the stops of column `depth` and deeper on the whole lines of `range` (the stops
    // before `depth` stay; at depth 1 every stop is set anew).
    static void configureTabStops(GWTextStorage& storage, int32_t depth, CharRange range, uint64_t writingDirection,
                                  double minCellWidth);
    // The width column `column` gets over the lines of `range` that have it: its widest cell,
    // at least the minimum cell width (scaled by the storage's zoom). 0 below column 1.
    static double widthOfCell(int32_t column, CharRange range, GWTextStorage& storage, double minCellWidth);
    // Removes every stop and head indent the alignment set (the setting was turned off).
    static void clearTabStops(GWTextStorage& storage);
};
