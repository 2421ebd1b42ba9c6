// SPDX-License-Identifier: MIT
// The scroll map that keeps editor and preview at corresponding places: pairs of
// matching positions, each a fraction of the editor's document height and a fraction of
// the page height. The note's top-level blocks (from a parse) are paired with the
// page's top-level elements (whose rectangles a page script reports), kind by kind, and
// a position on one side is mapped to the other by linear interpolation between pairs.
// Plain computation: no Qt, no page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

struct ScrollMapEntry {
    float editOffset = 0; // fraction of the editor's document height
    float webOffset = 0;  // fraction of the page height (at zoom 1)
    bool operator==(const ScrollMapEntry&) const = default;
};
using ScrollMap = std::vector<ScrollMapEntry>;

// The ends the map's positions are clamped to.
struct ScrollMapEnds {
    double minWeb = 0, maxWeb = 1, minEdit = 0, maxEdit = 1;
};

// One top-level element of the page, keyed by its upper-case tag name ("BODY", "H1",
// "P", "DIV", …), with its top and bottom in the page's viewport coordinates.
struct PageElement {
    std::string tag;
    double top = 0, bottom = 0;
};

// One top-level block of the note: its token type and where it stands in the editor,
// as fractions of the editor's document height.
struct EditorBlock {
    uint16_t type = 0;
    double top = 0, height = 0;
};

// What the page reported: the JSON text of an array of one-key objects {tag: rect};
// nothing when it is not such an array. Entries without a numeric top are skipped.
std::optional<std::vector<PageElement>> pageElementsFromJSON(std::string_view json);

// o ÷ max(t − v, 0), 0 when o is 0 or the divisor is 0.
double relativeScrollForOffset(double offset, double totalHeight, double viewHeight);
// r clamped to [0, 1] (NaN counts as 0), times (t − v).
double scrollOffsetForRelativeScroll(double relative, double totalHeight, double viewHeight);

// Raises the heading blocks by (base level − 1), so "#" pairs with the heading element
// the page shows for it. A heading raised beyond level 6 pairs with nothing.
void raiseHeadings(std::vector<EditorBlock>& blocks, int baseLevel);

// The map of the note's top-level `blocks` (in order; `document` is the whole note's
// block) against the page's `elements` (the body first), the page scrolled to `scrollY`
// with the full height `webTotalHeight` at zoom `zoom`: the two end anchors, the
// metadata and footnote points and the pairs of each kind, sorted and cleaned.
ScrollMap buildScrollMap(const std::vector<EditorBlock>& blocks, const EditorBlock& document,
                         const std::vector<PageElement>& elements, double scrollY, double webTotalHeight,
                         double zoom);

// Drops, in one pass, an entry whose webOffset equals the one before it (the earlier
// one instead when the later is the (1, 1) end) and an entry whose editOffset is above
// the next one's.
void cleanScrollMap(ScrollMap& map);

double webOffsetFromEditorOffset(const ScrollMap& map, double x, const ScrollMapEnds& ends = {});
double editorOffsetFromWebOffset(const ScrollMap& map, double x, const ScrollMapEnds& ends = {});

// The note's top-level blocks from a parse of `text` with the processor's `extensions`;
// `measure` gives a block's top and height fractions from its byte range. The base
// heading level comes from the note's "baseheaderlevel" metadata. Nothing when the
// parse yields no tree.
struct NoteBlocks {
    std::vector<EditorBlock> blocks;
    EditorBlock document;
};
std::optional<NoteBlocks> noteBlocks(const std::string& text, uint64_t extensions,
                                     const std::function<std::pair<double, double>(size_t, size_t)>& measure);

} // namespace preview
