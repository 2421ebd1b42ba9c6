// SPDX-License-Identifier: MIT
// The prose finder: for a range, the part of each prose block's text that lies inside
// it, leaving out block markup (list and quote markers, header hashes, blank lines).
#include "processor/token.h"
#include "processor/token_types.h"
#include "textengine/inline_commands.h"
#include "textengine/range.h"
#include "textengine/small_stack.h"

#include <algorithm>

namespace {

// Containers a walk holds open without the heap: a list in a quote in a list is three.
constexpr size_t kChainsHeld = 8;

// The end stops at UINT64_MAX instead of wrapping: location 5 with length UINT64_MAX would
// otherwise end at 4, before its own start.
uint64_t span_end(uint64_t location, uint64_t length) {
    return length > UINT64_MAX - location ? UINT64_MAX : location + length;
}

// The walk looks for prose among the children of these types. TABLE_CELL is left out because a
// cell is itself prose.
bool is_container(uint16_t type) {
    switch (type) {
    case DOCUMENT:
    case BLOCK_BLOCKQUOTE:
    case BLOCK_DEFINITION_LIST:
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
    case BLOCK_LIST_ITEM:
    case BLOCK_LIST_ITEM_TIGHT:
    case BLOCK_TABLE:
    case BLOCK_TABLE_HEADER:
    case BLOCK_TABLE_SECTION:
    case TABLE_ROW:
        return true;
    default:
        return false;
    }
}

// Each block of these types yields one fragment, and the walk does not enter its children.
bool is_prose_block(uint16_t type) {
    switch (type) {
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case BLOCK_DEFINITION:
    case BLOCK_PARA:
    case BLOCK_TERM:
    case TABLE_CELL:
        return true;
    default:
        return false;
    }
}

// Relies on BLOCK_H1 to BLOCK_H6 being consecutive values in the token enumeration.
bool is_atx_header(uint16_t type) {
    return type >= BLOCK_H1 && type <= BLOCK_H6;
}

// Where a prose block's words start: after a leading blank token and the quote or list
// marker that may follow it.
uint64_t prose_start(const token* block) {
    const token* c = block->child;
    if (c && c->type == NON_INDENT_SPACE) c = c->next;
    // Without a child, or with nothing after the blank token, the whole block counts as prose.
    if (!c) return block->start;
    if (c->type == MARKER_BLOCKQUOTE || c->type == MARKER_LIST_BULLET ||
        c->type == MARKER_LIST_ENUMERATOR)
        return static_cast<uint64_t>(c->start) + c->len;
    return c->start;
}

// Builds a token of the block's type over the part of [prose, block end) inside the range. When
// there is no such part the token is still made, with kMaxTokenOffset as its start, so a range
// that covers just a list marker still reports the block. NULL means no memory.
token* make_fragment(token* block, uint64_t prose, const char* text, uint64_t location,
                     uint64_t length, bool header) {
    const uint64_t block_end = static_cast<uint64_t>(block->start) + block->len;
    uint64_t start = 0, len = 0;
    token* fragment = nullptr;
    // Guards the unsigned subtraction below, which would wrap if the markup reached past the
    // block's end.
    if (prose < block_end) {
        intersection_of_split_ranges(prose, block_end - prose, location, length, &start, &len);
    } else {
        start = RANGE_NOT_FOUND_VALUE;
    }
    if (start == RANGE_NOT_FOUND_VALUE) {
        fragment = token_new(block->type, 0, 0);
        if (fragment) fragment->start = kMaxTokenOffset;
    } else {
        fragment = token_new(block->type, start, len);
        if (fragment) {
            // Trimmed before the hashes, so that blanks after them don't hide them, and again
            // afterwards: "Title ## " becomes "Title ##", then "Title ", then "Title".
            token_trim_whitespace(fragment, text);
            if (header) {
                while (fragment->len > 0 && text[fragment->start + fragment->len - 1] == '#')
                    --fragment->len;
                token_trim_whitespace(fragment, text);
            }
        }
    }
    if (fragment) fragment->child = block; // borrowed: the tree owns the block
    return fragment;
}

} // namespace

// The result does not say whether the ranges meet: it is true when the first starts at or after
// the end of the second. Overlap is read from out_location, which is RANGE_NOT_FOUND_VALUE when
// they are apart. Ends are exclusive, so 0+5 and 5+3 do not meet, while an empty range at 5
// strictly inside 3+5 gives location 5, length 0. Either out pointer may be null.
bool intersection_of_split_ranges(uint64_t location1, uint64_t length1, uint64_t location2,
                                  uint64_t length2, uint64_t* out_location, uint64_t* out_length) {
    const uint64_t end1 = span_end(location1, length1), end2 = span_end(location2, length2);
    uint64_t start = RANGE_NOT_FOUND_VALUE, len = 0;
    if (location1 < end2 && location2 < end1) {
        start = std::max(location1, location2);
        len = std::min(end1, end2) - start;
    }
    if (out_location) *out_location = start;
    if (out_length) *out_length = len;
    return location1 >= end2;
}

// Visits the chain in text order and appends to the stack without clearing it, so fragments
// already there stay.
void parse_tokens_for_fragments(token* first, stack* fragments, const char* text, uint64_t location,
                                uint64_t length) {
    if (!fragments || !text) return;
    const uint64_t end = span_end(location, length);
    // Containers are entered without recursion: the chains still to finish wait here.
    SmallStack<token*, kChainsHeld> resume;
    token* t = first;
    // A popped chain may be null, when the container was the last of its siblings; the loop then
    // pops the next one.
    while (t || !resume.empty()) {
        if (!t) {
            t = resume.top();
            resume.pop();
            continue;
        }
        if (t->start >= end) {
            // Siblings follow each other in the text: the rest of this chain lies after
            // the range too.
            t = nullptr;
            continue;
        }
        token* next = t->next;
        const uint64_t t_end = static_cast<uint64_t>(t->start) + t->len;
        // A block ending at or before the range is skipped with everything under it.
        if (location < t_end) {
            if (is_container(t->type) && t->child) {
                resume.push(next);
                t = t->child;
                continue;
            }
            token* fragment = nullptr;
            if (is_prose_block(t->type)) {
                fragment = make_fragment(t, prose_start(t), text, location, length, false);
            } else if (is_atx_header(t->type)) {
                // A header's first child is taken as its opening hashes: in "## Title" it ends at
                // 2, and the space left in front is trimmed in make_fragment.
                const uint64_t prose =
                    t->child ? static_cast<uint64_t>(t->child->start) + t->child->len : t->start;
                fragment = make_fragment(t, prose, text, location, length, true);
            }
            if (fragment) stack_push(fragments, fragment);
        }
        t = next;
    }
}

// Finds the first block of the hint's sibling chain that ends after the location, or null if there
// is none. With blocks 0-10, 10-20 and 20-30, a hint at the third and location 12, it steps back
// to the second and stays there, since the first ends at 10.
token* fragment_search_start(token* hint, uint64_t location) {
    token* t = hint;
    if (!t) return nullptr;
    while (t->prev() && static_cast<uint64_t>(t->prev()->start) + t->prev()->len > location)
        t = t->prev();
    while (t && static_cast<uint64_t>(t->start) + t->len <= location)
        t = t->next;
    return t;
}

// Parses before reading the root, so the tree belongs to the current text. The caller owns the
// returned stack and releases it with orv_fragment_stack_free; without a root it is empty, not
// null.
stack* orv_fragments_in_range(orv_engine* e, uint64_t location, uint64_t length) {
    if (!e || !orv_engine_d_string(e)) return nullptr;
    orv_engine_parse_string(e);
    stack* fragments = stack_new(0);
    if (fragments && orv_engine_root(e))
        parse_tokens_for_fragments(orv_engine_root(e), fragments, orv_engine_d_string(e)->text,
                                   location, length);
    return fragments;
}

// Frees the fragments but keeps the stack, which can be filled again.
void orv_fragment_stack_clear(stack* fragments) {
    if (!fragments) return;
    for (size_t i = 0; i < fragments->size; ++i) {
        auto* fragment = static_cast<token*>(fragments->item[i]);
        if (!fragment) continue;
        fragment->child = nullptr; // the block belongs to the parse tree
        token_free(fragment);
    }
    fragments->size = 0;
}

void orv_fragment_stack_free(stack* fragments) {
    if (!fragments) return;
    orv_fragment_stack_clear(fragments);
    stack_free(fragments);
}

// Looks at the start, not the length: a fragment trimmed down to length 0 is not empty in this
// sense.
bool fragment_is_empty(const token* fragment) {
    return !fragment || fragment->start == kMaxTokenOffset;
}
