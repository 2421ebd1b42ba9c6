// SPDX-License-Identifier: MIT
// Bold, Italic and Make Link over every selected range, the prose finder ("fragments":
// the part of each prose block inside a range) that commands use to touch words and
// not markup, and the driver every multi-range command shares (declared in
// glyphwork.h: gw_load_results_into_index, gw_adjust_ranges_for_delta,
// gw_merge_modification_ranges).
#pragma once

#include "processor/d_string.h"
#include "processor/orvelle.h"
#include "processor/stack.h"

#include <cstdint>
#include <memory>

struct _Glyphwork;
struct token;

void orv_add_emphasis_to_selections(_Glyphwork* gw);
void orv_add_strong_to_selections(_Glyphwork* gw);
void orv_make_link_from_selections(_Glyphwork* gw);

// One toggle on one byte range: type PAIR_EMPHASIS or PAIR_STRONG, any other does nothing.
void add_orv_markup_to_byte_range(_Glyphwork* gw, unsigned short type, uint64_t location,
                                  uint64_t length);
void add_orv_link_to_byte_range(_Glyphwork* gw, uint64_t location, uint64_t length);

// The string (malloc'd) that is to replace the adjusted range *location, *length; the
// selection to set afterwards goes to *sel_location, *sel_length. NULL without an
// engine or with a range outside its text.
char* orv_string_by_wrapping_fragments(orv_engine* e, uint64_t* location, uint64_t* length,
                                       uint64_t* sel_location, uint64_t* sel_length,
                                       const char* opening, const char* closing, bool strong,
                                       bool emph);
// Blanks and line ends trimmed off the range, adjacent '*' and '_' taken into it; the
// counts of marker bytes at its start and end.
void orv_adjust_range_for_adding_markup(const DString* text, uint64_t* location, uint64_t* length,
                                        uint64_t* leading, uint64_t* trailing);

// Fragments: tokens of a prose block's type whose start and length are the prose inside
// the range and whose child points (without owning) to the block; a block that meets
// the range only in its markers gives start kMaxTokenOffset and length 0.
void parse_tokens_for_fragments(token* first, stack* fragments, const char* text, uint64_t location,
                                uint64_t length);
// Where a fragment search for a range starting at `location` may begin instead of at the
// tree's root: the first block of `hint`'s chain (the root's children) that ends after
// `location`, found by walking from `hint`; NULL when none does. Ranges visited in order
// (either way) walk the chain once in all.
token* fragment_search_start(token* hint, uint64_t location);
// Parses the engine's whole text (the tree stays in the engine, for as long as the
// fragments are used) and returns a new stack of the range's fragments.
stack* orv_fragments_in_range(orv_engine* e, uint64_t location, uint64_t length);
void orv_fragment_stack_free(stack* fragments);
// Frees the fragments and leaves the stack empty, for the next range.
void orv_fragment_stack_clear(stack* fragments);
struct FragmentStackDeleter {
    void operator()(stack* fragments) const { orv_fragment_stack_free(fragments); }
};
using FragmentStackPtr = std::unique_ptr<stack, FragmentStackDeleter>;
// Whether a fragment found no prose inside the range.
bool fragment_is_empty(const token* fragment);

// Removes the delimiters of the spans of `type` (PAIR_STRONG or PAIR_EMPHASIS) that meet
// the range, from `d`, which holds the text from the range's start; *offset is the
// running shift of positions after earlier removals.
void strip_marker(DString* d, token* first, unsigned short type, int64_t* offset, uint64_t location,
                  uint64_t length);
void strip_strong(DString* d, token* block, uint64_t location, uint64_t length);
void strip_emph(DString* d, token* block, uint64_t location, uint64_t length);

// The intersection of two ranges, or location all ones and length 0; returns whether the
// first starts at or after the end of the second.
bool intersection_of_split_ranges(uint64_t location1, uint64_t length1, uint64_t location2,
                                  uint64_t length2, uint64_t* out_location, uint64_t* out_length);
