// SPDX-License-Identifier: MIT
// Helpers shared by the cleanup workers.
#pragma once

#include "processor/d_string.h"
#include "processor/orvelle.h"
#include "processor/token.h"
#include "textengine/range.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cleanup {

// Blocks that may hold other blocks: the walks enter these and no others (inline
// tokens never hold a list, paragraph or table).
bool is_block_container(uint16_t type);
bool is_list(uint16_t type);
bool is_list_item(uint16_t type);
bool meets(const token* t, uint64_t location, uint64_t length);

// Replaces [position, position + old_length) of `d` (clamped to it) by `text`; the
// selection follows: an edit before its start moves it, an edit inside it changes its
// length. Returns the length change.
int64_t splice(DString* d, uint64_t position, uint64_t old_length, std::string_view text,
               range* selection);

// The list renumbering over the blocks from `first` through `last` (NULL: to the end of
// the chain); positions of the parse plus *delta are positions in `d`.
void clean_lists(DString* d, token* first, token* last, int64_t* delta, range* selection);

// The span of a worker, in the old text and after the edits.
struct Span {
    uint64_t replaced_location = RANGE_NOT_FOUND_VALUE;
    uint64_t replaced_length = 0;
    uint64_t new_length = 0;
    uint64_t utf16_location = 0;
    uint64_t utf16_length = 0;
};

// The blocks of interest, with the span they cover (see token_range_of_interest).
struct Blocks {
    token* first = nullptr;
    token* last = nullptr;
    Span span;
};
Blocks blocks_of_interest(orv_engine* e, uint64_t location, uint64_t length);
void report(const Span& s, uint64_t* replaced_location, uint64_t* replaced_length,
            uint64_t* new_length, uint64_t* utf16_location, uint64_t* utf16_length);

// Text rewriting for the block cleaners. The text is widened to 16-bit units so that
// the cleaners' own placeholders (units above 0xFF) can never be confused with the
// user's bytes, whatever those bytes are.
using Wide = std::u16string;
Wide widen(std::string_view bytes);
std::string narrow(const Wide& w);
// Every occurrence of `from`, left to right without overlap, becomes `to`; linear.
void replace_all(Wide& w, std::u16string_view from, std::u16string_view to);
void replace_all(std::string& s, std::string_view from, std::string_view to);
inline constexpr char16_t kHardBreakMarker = 0x100;
inline constexpr char16_t kEscapedBreakMarker = 0x101;
inline constexpr char16_t kSentenceMarker = 0x102;
inline constexpr char16_t kEscapedPipeMarker = 0x103;

} // namespace cleanup
