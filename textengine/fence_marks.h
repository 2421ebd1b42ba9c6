// SPDX-License-Identifier: MIT
// Where three backticks in a row start in the shadow, kept in step with it edit by edit.
// After an edit, the highlighter asks whether such a run starts in the blocks it parses
// again (a fence may change the styles far after them). Searching the blocks' text for it
// read every byte of them, a whole list for a word changed in one item, mostly text no
// command had touched since it was parsed; the marks answer with a binary search, and an
// edit looks only at its own text and the two units on either side of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct _Glyphwork;

struct FenceMarks {
    std::vector<uint64_t> starts; // in increasing order; overlapping runs ("````") each count
};

// One edit of the shadow: `length` units at `location` (before any edit of the same pass)
// replaced by `inserted` units.
struct ShadowSplice {
    uint64_t location, length, inserted;
};

// The marks of the whole shadow, found the first time they are asked for and kept from
// then on; NULL without a shadow (or memory).
const FenceMarks* gw_fence_marks(_Glyphwork* gw);
// Brings the marks, when kept, up to date after the splices (in text order, apart) went
// into the shadow, which `shadow` now is.
void gw_fence_marks_after_splices(_Glyphwork* gw, const ShadowSplice* splices, size_t count,
                                  std::string_view shadow);
// The shadow was made again from the text: the marks are found again when next asked for.
void gw_drop_fence_marks(_Glyphwork* gw);
// Whether a run starts at an offset in [from, to).
bool fence_mark_in(const FenceMarks& marks, uint64_t from, uint64_t to);
