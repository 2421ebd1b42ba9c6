// SPDX-License-Identifier: MIT
#include "textengine/block_cache.h"

#include "processor/token.h"
#include "processor/token_arena.h"
#include "textengine/command_parse.h"
#include "textengine/comment_reach.h"
#include "textengine/fence_marks.h"
#include "textengine/glyphwork.h"
#include "textengine/line_scanners.h"
#include "textengine/metadata_reach.h"

#include <string_view>

namespace {

constexpr range kEverything{0, RANGE_NOT_FOUND_VALUE};

uint64_t block_end(const token* t) {
    return range_max(range{t->start, t->len});
}

bool is_list(const token* t) {
    return t->type >= BLOCK_LIST_BULLETED && t->type <= BLOCK_LIST_ENUMERATED_LOOSE;
}

bool is_line_end(const token* t) {
    return t->type >= LINEBREAK && t->type <= NEWLINE;
}

token* last_in_chain(token* t) {
    while (t && t->next)
        t = t->next;
    return t;
}

// Line ends at the end of a list's trailing blank block: they belong to the blank lines
// after the list, not to the list.
uint64_t trailing_line_ends_of_list(const token* list) {
    token* item = last_in_chain(list->child);
    token* blank = item ? last_in_chain(item->child) : nullptr;
    if (!blank || blank->type != BLOCK_EMPTY) return 0;
    uint64_t run = 0;
    for (const token* t = blank->child; t; t = t->next)
        run = is_line_end(t) ? run + t->len : 0;
    return run;
}

bool only_blanks(std::string_view text) {
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// Whether no more than one line of the text holds more than blanks (the search stops at
// the second).
bool at_most_one_line_of_text(std::string_view text) {
    int lines = 0;
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        if (!only_blanks(text.substr(from, end - from)) && ++lines > 1) return false;
        from = end + 1;
    }
    return true;
}

// Blocks led by a space or a tab that an edit's re-style steps back over, at most: each
// may go on with the block above it.
constexpr int kBlankLedSteps = 4;
// Blocks a re-style steps back over at most: those led by a blank and the blank lines
// around them.
constexpr int kStepsBack = 2 * kBlankLedSteps + 1;

// A block led by a space or a tab; or, other than a blank line, by a line end: an edit left
// its first line blank.
bool blank_led(std::string_view shadow, const token* block) {
    if (block->start >= shadow.size()) return false;
    const char c = shadow[block->start];
    return c == ' ' || c == '\t' || ((c == '\n' || c == '\r') && block->type != BLOCK_EMPTY);
}

// Where a re-styled range that reaches `block` starts: above the blocks led by a blank
// over it, and off the blank lines between them. Indented, such a block may go on with
// the block above a blank line, as blank lines go on with indented code above them. (Its
// first line reads as after a line end from its own start too: the tokenizer hands a
// part that starts a line its one leading space as indentation.)
token* range_start_at(const _Glyphwork* gw, token* block) {
    const std::string_view shadow = gw->nstring ? d_string_view(gw->nstring) : std::string_view();
    token* first = block;
    for (int n = 0, led = 0; n < kStepsBack && first->prev(); ++n) {
        // A blank line of spaces is led by a blank too, and counts as such a block.
        const bool blank = blank_led(shadow, first);
        if ((!blank && first->type != BLOCK_EMPTY) || (blank && ++led > kBlankLedSteps)) break;
        first = first->prev();
    }
    return first;
}

// Whether no blank line parts `before` from the block after it: they touch, or only lines
// that make no block lie between (a quote's marker line after indented code in the quote,
// which a paragraph after it takes in with the quote). An edit at `location` inside such
// lines counts too.
bool no_blank_line_between(const _Glyphwork* gw, const token* before, const token* block, uint64_t location) {
    const uint64_t from = block_end(before);
    if (from == block->start) return true;
    if (from > block->start || !gw->nstring) return false;
    if (location < block->start) return true;
    const std::string_view shadow = d_string_view(gw->nstring);
    if (block->start > shadow.size()) return false;
    const std::string_view between = shadow.substr(from, block->start - from);
    for (size_t at = 0; at < between.size();) {
        size_t end = between.find('\n', at);
        if (end == std::string_view::npos) end = between.size();
        if (only_blanks(between.substr(at, end - at))) return false;
        at = end + 1;
    }
    return true;
}

// A range that starts in metadata read from the text's start (or on the blank line that
// ends it) starts at the text's start: parsed on its own, a part reads none.
token* from_text_start_when_in_metadata(token* first) {
    token* head = leading_metadata_over(first->prev());
    return head ? head : first;
}

// Whether metadata may lead the text: the cached blocks from `first` (at the text's start)
// begin with it, or the text's first line now may open it: a metadata line, or a line that
// starts with two dashes (any such line is taken, also one that is no line of dashes).
bool leads_with_metadata(const _Glyphwork* gw, const token* first) {
    if (gw->orv_extensions & (EXT_COMPATIBILITY | EXT_SKIP_METADATA)) return false;
    while (first && first->len == 0)
        first = first->next;
    if (first && opens_metadata(first)) return true;
    if (!gw->nstring) return false;
    const char* text = gw->nstring->text;
    const char* line = text + scan_non_indent_space(text);
    return scan_metadata_line(text) > 0 || (line[0] == '-' && line[1] == '-');
}

// An edit past the last cached block. When no more than one line of text follows that
// block, edit included, the map held every block of the text and the edit falls in the
// lines after it that belong to no block (blank lines, a quote marker and spaces; a map
// still being filled by a pass in the background ends before more): the range is from the
// last block, which the typed text may join, to the text's end. Otherwise everything.
range edit_after_last_block(_Glyphwork* gw, uint64_t location, uint64_t new_length) {
    token* last = gw->nstring ? token_chain_last(gw->token_map) : nullptr;
    if (!last || location < block_end(last)) return kEverything;
    const std::string_view shadow = d_string_view(gw->nstring);
    const uint64_t edit_end = location + new_length;
    if (edit_end > shadow.size() || !at_most_one_line_of_text(shadow.substr(block_end(last))))
        return kEverything;
    token* first = range_start_at(gw, last);
    gw->token_map_cursor = first;
    return range{first->start, shadow.size() - first->start};
}

} // namespace

void ext_init_orv(_Glyphwork* gw) {
    gw->token_map_start = 0;
    gw->token_map = nullptr;
    gw->token_map_cursor = nullptr;
    gw->token_map_valid = 0;
    gw->token_arenas = nullptr;
    gw->kept_parse = nullptr;
    gw->options |= GLYPH_UTF16_SHADOW;
}

void ext_cleanup_orv(_Glyphwork* gw) {
    token_tree_free(gw->token_map);
    gw->token_map = nullptr;
    gw->token_map_cursor = nullptr;
    gw->token_map_valid = 0;
    // The kept parse's arena goes back to the pool before the object lets go of the pool.
    gw_free_kept_command_parse(gw);
    if (gw->token_arenas) gw->token_arenas->release(); // arenas still held keep it
    gw->token_arenas = nullptr;
}

void gw_set_orv_extensions(_Glyphwork* gw, uint64_t bits) {
    if (gw) gw->orv_extensions = bits;
}

void gw_set_orv_language(_Glyphwork* gw, int16_t language) {
    if (gw) gw->orv_language = language;
}

void gw_store_token_map(_Glyphwork* gw, token* chain, uint64_t start) {
    if (!gw) {
        token_tree_free(chain);
        return;
    }
    if (chain != gw->token_map) token_tree_free(gw->token_map);
    gw->token_map = chain;
    gw->token_map_start = start;
    gw->token_map_cursor = chain;
    gw->token_map_valid = chain != nullptr;
}

token* gw_disconnect_token_map(_Glyphwork* gw) {
    if (!gw) return nullptr;
    token* chain = gw->token_map;
    gw->token_map = nullptr;
    gw->token_map_cursor = nullptr;
    gw->token_map_valid = 0;
    return chain;
}

void gw_token_map_range(_Glyphwork* gw, uint64_t location, uint64_t length, token** first,
                        token** last) {
    token* f = nullptr;
    token* b = nullptr;
    if (gw) {
        if (token* cursor = gw->token_map_cursor) {
            f = cursor;
            if (f->start > location && location < f->start - location && gw->token_map) {
                // Nearer the text's start than the cursor: from the first block, to the
                // block the walk back would find (the last that starts at or before the
                // location). A command's first range, after the cursor was left at the
                // end of the map, walked back over every block of the note, missing the
                // cache at each.
                f = gw->token_map;
                if (f->start > location) f = nullptr;
                while (f && f->next && f->next->start <= location)
                    f = f->next;
            } else if (f->start > location) {
                while (f && f->start > location)
                    f = f->prev();
            } else {
                while (f && block_end(f) < location)
                    f = f->next;
            }
        } else if (gw->token_map_valid) {
            f = gw->token_map;
            while (f && block_end(f) < location)
                f = f->next;
        }
    }
    if (f) {
        const uint64_t end = range_max(range{location, length});
        const uint64_t f_end = block_end(f);
        if (end < f_end) {
            b = f;
        } else if (end == f_end) {
            b = f->next ? f->next : f;
        } else {
            token* reach = f;
            while (reach && block_end(reach) < end)
                reach = reach->next;
            if (reach) b = reach->next ? reach->next : reach;
        }
    }
    if (!b) f = nullptr;
    if (first) *first = f;
    if (last) *last = b;
}

bool gw_blockless_tail_from(const _Glyphwork* gw, uint64_t at) {
    if (!gw || !gw->nstring) return false;
    const std::string_view shadow = d_string_view(gw->nstring);
    return at <= shadow.size() && at_most_one_line_of_text(shadow.substr(at));
}

token* gw_restyle_start(const _Glyphwork* gw, token* block) {
    if (!gw || !block) return block;
    return from_text_start_when_in_metadata(range_start_at(gw, block));
}

bool adjust_char_range_for_edge_cases(const _Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw || !gw->nstring || length < 3) return false;
    std::string_view shadow = d_string_view(gw->nstring);
    if (location >= shadow.size()) return false;
    // A fence may start anywhere inside the range and run past its end.
    uint64_t starts = std::min<uint64_t>(length, shadow.size() - location);
    if (gw->fence_marks) return fence_mark_in(*gw->fence_marks, location, location + starts);
    std::string_view window =
        shadow.substr(location, std::min<uint64_t>(starts + 2, shadow.size() - location));
    size_t found = window.find("```");
    return found != std::string_view::npos && found < starts;
}

range orv_highlight_range_for_edit_range(_Glyphwork* gw, uint64_t location, uint64_t old_length,
                                         uint64_t new_length) {
    if (!gw || !gw->token_map_valid || gw->token_map_start > location) return kEverything;
    token* first = nullptr;
    token* last = nullptr;
    gw_token_map_range(gw, location, old_length, &first, &last);
    if (!first || !last) return edit_after_last_block(gw, location, new_length);

    const uint64_t edit_end = range_max(range{location, old_length});
    if (new_length == 0 && first->start == location && edit_end != RANGE_NOT_FOUND_VALUE &&
        edit_end + 1 >= block_end(last)) {
        // A deletion that empties a block from its start joins its neighbours.
        first = first->prev();
        last = last->next;
        if (!first || !last) return kEverything;
    } else {
        token* after = last->next;
        if (after && after->type == BLOCK_EMPTY) after = after->next;
        if (after && after->type == BLOCK_CODE_INDENTED) last = after;
    }
    first = range_start_at(gw, first);
    // A block that the edited one touches, with no blank line between, may take the
    // edited lines in: a paragraph continued by what was a definition or an HTML block,
    // or made a heading by a line of dashes.
    if (token* before = first->prev();
        before && before->type != BLOCK_EMPTY && no_blank_line_between(gw, before, first, location))
        first = range_start_at(gw, before);
    // A comment opened blocks before may close in the edited lines, or no longer close.
    if (gw->nstring)
        if (const size_t opening = comment_opening_reaching(d_string_view(gw->nstring), first->start);
            opening != std::string_view::npos) {
            while (first->prev() && first->start > opening)
                first = first->prev();
            first = range_start_at(gw, first);
        }
    first = from_text_start_when_in_metadata(first);
    // Metadata runs from the text's first line on, over blocks, up to its first blank line:
    // a range from the text's start that held it or now holds it may have begun or ended
    // it, and the blocks after with it.
    if (first->start == 0 && leads_with_metadata(gw, first))
        while (last->next && last->type != BLOCK_EMPTY)
            last = last->next;
    if (last->type == BLOCK_EMPTY && last->next) last = last->next;
    if (last->next && last->next->start == block_end(last)) last = last->next;
    const uint64_t trailing = is_list(last) ? trailing_line_ends_of_list(last) : 0;

    // Signed arithmetic: the new end may lie before the old one.
    int64_t end = static_cast<int64_t>(block_end(last)) + static_cast<int64_t>(new_length) -
                  static_cast<int64_t>(old_length) - static_cast<int64_t>(trailing);
    int64_t span = end - static_cast<int64_t>(first->start);
    range result{first->start, span > 0 ? static_cast<uint64_t>(span) : 0};
    if (!last->next && gw->nstring) {
        // Blank lines and spaces after the last block are in no block until an edit makes
        // one take them (a list item or indented code reaching the end of the text), and
        // nor is a last line that makes no block (a quote marker and spaces): the range
        // then runs to the text's end. A longer rest is still to be parsed in the
        // background.
        const std::string_view shadow = d_string_view(gw->nstring);
        const int64_t after_last = static_cast<int64_t>(block_end(last)) +
                                   static_cast<int64_t>(new_length) -
                                   static_cast<int64_t>(old_length);
        if (after_last >= 0 && static_cast<uint64_t>(after_last) < shadow.size()) {
            if (at_most_one_line_of_text(shadow.substr(static_cast<uint64_t>(after_last))))
                result.length = shadow.size() - result.location;
        }
    }
    // The next lookup starts here, also when a fence makes this answer everything.
    gw->token_map_cursor = first;
    gw_fence_marks(gw); // found once; the edits from then on keep them
    if (adjust_char_range_for_edge_cases(gw, result.location, result.length)) return kEverything;
    return result;
}
