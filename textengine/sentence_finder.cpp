// SPDX-License-Identifier: MIT
// The sentence around a range: sentence breaks are looked for only inside the innermost
// block of the Markdown structure that holds the range, so that a sentence never runs
// over a header, a list item or a paragraph's edge.
#include "processor/char.h"
#include "processor/orvelle.h"
#include "processor/token.h"
#include "textengine/glyphwork.h"
#include "textengine/selection.h"

namespace {

using byte = unsigned char;

byte at(const char* text, uint64_t i) {
    return static_cast<byte>(text[i]);
}

bool is_inverted_mark(const char* p) {
    return at(p, 0) == 0xC2 && (at(p, 1) == 0xA1 || at(p, 1) == 0xBF);
}

// Width of the break that starts at p: 2 for the inverted marks, else 1.
uint64_t break_width(const char* p) {
    return is_inverted_mark(p) ? 2 : 1;
}

// Whether a sentence break ends right before offset s.
bool break_ends_at(const char* text, uint64_t s, uint64_t floor) {
    if (s >= floor + 2 && is_inverted_mark(text + s - 2)) return true;
    return s >= floor + 1 && at(text, s - 1) < 0x80 && char_is_sentence_break(text + s - 1);
}

range token_range(const token* t) {
    return range{t->start, t->len};
}

// An ATX header's title: without the leading marks and blanks, and without the
// trailing line ending, blanks, closing marks and blanks.
range header_title(const token* t, const char* text) {
    uint64_t start = t->start, end = range_max(token_range(t));
    while (start < end && at(text, start) == '#')
        ++start;
    while (start < end && char_is_whitespace(at(text, start)))
        ++start;
    while (end > start && char_is_line_ending(at(text, end - 1)))
        --end;
    while (end > start && char_is_whitespace(at(text, end - 1)))
        --end;
    while (end > start && at(text, end - 1) == '#')
        --end;
    while (end > start && char_is_whitespace(at(text, end - 1)))
        --end;
    return range{start, end - start};
}

} // namespace

bool char_is_sentence_break(const char* p) {
    if (!p) return false;
    switch (at(p, 0)) {
    case '!':
    case ';':
    case '?':
        return true;
    case '.':
        return char_is_whitespace_or_line_ending_or_punctuation(at(p, 1));
    default:
        return is_inverted_mark(p);
    }
}

range sentence_range_for_range(token* chain, uint64_t location, uint64_t length, const char* text) {
    const range wanted{location, length};
    // Descends into the innermost container without recursion: a deep tree costs no stack.
    range found = RANGE_NOT_FOUND;
    for (token* t = chain; t;) {
        if (t->type == TEXT || !range_inside_range(wanted, token_range(t))) {
            t = t->next;
            continue;
        }
        if (t->type >= BLOCK_H1 && t->type <= BLOCK_H6) return header_title(t, text);
        found = token_range(t);
        t = t->child;
    }
    return found;
}

range orv_sentence_range_for_range(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw) return RANGE_NOT_FOUND;
    const DString* text = gw_dstring(gw);
    if (location > text->length || length > text->length - location) return RANGE_NOT_FOUND;
    // A parse of its own on a copy: the object's block cache and text stay as they are.
    DStringPtr copy = make_d_string("");
    d_string_append_c_array(copy.get(), text->text, text->length);
    uint64_t extensions =
        gw->orv_extensions & ~static_cast<uint64_t>(EXT_SOURCE_OPML | EXT_SOURCE_ITMZ);
    OrvEnginePtr engine(orv_engine_create_with_dstring(copy.get(), extensions));
    if (!engine) return RANGE_NOT_FOUND;
    orv_engine_set_language(engine.get(), static_cast<unsigned short>(gw->orv_language));
    TokenPtr root(orv_engine_parse_substring(engine.get(), 0, copy->length));
    if (!root) return RANGE_NOT_FOUND;
    const char* t = text->text;
    range container = sentence_range_for_range(root->child, location, length, t);
    if (range_is_not_found(container)) return RANGE_NOT_FOUND;

    const uint64_t floor = container.location, ceiling = range_max(container);
    uint64_t start = location;
    if (floor < location)
        while (start > floor && !break_ends_at(t, start, floor))
            --start;
    uint64_t end = location + length;
    while (end < ceiling && !char_is_sentence_break(t + end))
        ++end;
    while (end < ceiling && char_is_sentence_break(t + end))
        end += break_width(t + end);
    if (end > ceiling) end = ceiling;
    // A walk that ran to the block's end leaves its closing line ending and blanks out:
    // they are no part of the last sentence.
    while (end > location + length && char_is_whitespace_or_line_ending(at(t, end - 1)))
        --end;
    while (start < end && char_is_whitespace_or_line_ending(at(t, start)))
        ++start;
    return range{start, end - start};
}
