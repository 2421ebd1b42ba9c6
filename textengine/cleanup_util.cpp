// SPDX-License-Identifier: MIT
#include "processor/token_types.h"
#include "textengine/cleanup.h"
#include "textengine/cleanup_internal.h"
#include "textengine/splice.h"

namespace cleanup {

// Gives the cleanup workers their common steps: tests on block types, the choice of blocks, the
// text edit and literal replacement. A list worker first calls blocks_of_interest, which parses
// the text and measures the span, then edits through splice while adding up the returned changes,
// and finally hands the span to report.
bool is_list(uint16_t type) {
    // Holds only while the list types stay contiguous in the token enumeration.
    return type >= BLOCK_LIST_BULLETED && type <= BLOCK_LIST_ENUMERATED_LOOSE;
}

bool is_list_item(uint16_t type) {
    return type == BLOCK_LIST_ITEM || type == BLOCK_LIST_ITEM_TIGHT;
}

bool is_block_container(uint16_t type) {
    return type == DOCUMENT || type == BLOCK_BLOCKQUOTE || type == BLOCK_DEFINITION_LIST ||
           type == BLOCK_DEFINITION || is_list(type) || is_list_item(type);
}

bool meets(const token* t, uint64_t location, uint64_t length) {
    // The end saturates instead of wrapping for a huge length. Both ranges exclude their end, and
    // an empty range meets only a token it lies strictly inside: for a token over 3 to 8, position
    // 5 meets it and position 3 does not.
    const uint64_t end = length > UINT64_MAX - location ? UINT64_MAX : location + length;
    const uint64_t t_end = static_cast<uint64_t>(t->start) + t->len;
    return t->start < end && location < t_end;
}

int64_t splice(DString* d, uint64_t position, uint64_t old_length, std::string_view text,
               range* selection) {
    if (position > d->length) position = d->length;
    if (old_length > d->length - position) old_length = d->length - position;
    // One tail move at most, none when the length stays (a list renumbered in place).
    d_string_splice(d, position, old_length, text.data(), text.size());
    const int64_t change = static_cast<int64_t>(text.size()) - static_cast<int64_t>(old_length);
    if (selection && !range_is_not_found(*selection) && change != 0) {
        // A selection at 10 moves to 8 when an edit at 4 removes two bytes. If the edit removes
        // 20, the start stops at 4, the place of the edit.
        if (position < selection->location) {
            int64_t moved = static_cast<int64_t>(selection->location) + change;
            if (moved < static_cast<int64_t>(position)) moved = static_cast<int64_t>(position);
            selection->location = static_cast<uint64_t>(moved);
        } else if (position - selection->location < selection->length) {
            int64_t grown = static_cast<int64_t>(selection->length) + change;
            selection->length = grown < 0 ? 0 : static_cast<uint64_t>(grown);
        }
    }
    return change;
}

Blocks blocks_of_interest(orv_engine* e, uint64_t location, uint64_t length) {
    Blocks b;
    if (!e || !orv_engine_d_string(e)) return b;
    orv_engine_parse_string(e);
    token* root = orv_engine_root(e);
    if (!root) return b;
    b.first = token_first_child_in_range(root, location, length);
    b.last = token_last_child_in_range(root, location, length);
    // Both ends must exist and be in order; otherwise callers get null tokens and the default
    // span.
    if (!b.first || !b.last || b.last->start < b.first->start) {
        b.first = b.last = nullptr;
        return b;
    }
    // The span covers whole blocks, so it can be wider than the range asked for.
    const uint64_t start = b.first->start;
    const uint64_t end = static_cast<uint64_t>(b.last->start) + b.last->len;
    b.span.replaced_location = start;
    b.span.replaced_length = end - start;
    b.span.new_length = end - start;
    // UTF-16 units: one per ASCII byte or lead byte of a 2- or 3-byte sequence, two per
    // lead byte of a 4-byte one, none for continuation bytes.
    auto units = [](const char* p, uint64_t n) {
        uint64_t count = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c < 0x80 || (c >= 0xC0 && c <= 0xEF))
                count += 1;
            else if (c >= 0xF0 && c <= 0xF7)
                count += 2;
        }
        return count;
    };
    // Must be counted now, since the callers' edits replace the old text. The count starts at the
    // beginning of the text, so its cost grows with the position.
    b.span.utf16_location = units(orv_engine_d_string(e)->text, start);
    b.span.utf16_length = units(orv_engine_d_string(e)->text + start, end - start);
    return b;
}

void report(const Span& s, uint64_t* replaced_location, uint64_t* replaced_length,
            uint64_t* new_length, uint64_t* utf16_location, uint64_t* utf16_length) {
    if (replaced_location) *replaced_location = s.replaced_location;
    if (replaced_length) *replaced_length = s.replaced_length;
    if (new_length) *new_length = s.new_length;
    if (utf16_location) *utf16_location = s.utf16_location;
    if (utf16_length) *utf16_length = s.utf16_length;
}

Wide widen(std::string_view bytes) {
    // The cast to unsigned char below matters where char is signed: byte 0xE2 must become 0x00E2,
    // not 0xFFE2, to stay below the placeholders.
    Wide w(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        w[i] = static_cast<unsigned char>(bytes[i]);
    return w;
}

std::string narrow(const Wide& w) {
    std::string s;
    s.reserve(w.size());
    // Only the low byte survives, so a leftover 0x102 would come out as 0x02.
    for (char16_t c : w)
        s += static_cast<char>(static_cast<unsigned char>(c)); // placeholders are gone by now
    return s;
}

namespace {
template <typename S, typename V> void replace_all_in(S& s, V from, V to) {
    // An empty search text would match at `i` forever without advancing.
    if (from.empty()) return;
    S out;
    size_t i = 0;
    bool any = false;
    while (true) {
        const size_t hit = s.find(from.data(), i, from.size());
        if (hit == S::npos) break;
        if (!any) out.reserve(s.size());
        any = true;
        out.append(s, i, hit - i);
        out.append(to.data(), to.size());
        // Continues behind the match in the source, so inserted text is not searched again: "aaa"
        // with "aa" to "b" gives "ba".
        i = hit + from.size();
    }
    if (!any) return;
    out.append(s, i, S::npos);
    s.swap(out);
}
} // namespace

void replace_all(Wide& w, std::u16string_view from, std::u16string_view to) {
    replace_all_in(w, from, to);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    replace_all_in(s, from, to);
}

} // namespace cleanup

void token_range_of_interest(orv_engine* e, uint64_t location, uint64_t length, token** root,
                             token** first, token** last, uint64_t* replaced_location,
                             uint64_t* replaced_length, uint64_t* new_length,
                             uint64_t* utf16_location, uint64_t* utf16_length) {
    cleanup::Blocks b = cleanup::blocks_of_interest(e, location, length);
    // Read after blocks_of_interest, which does the parse. The engine is not reset here because
    // the caller receives tokens of that parse.
    if (root) *root = e ? orv_engine_root(e) : nullptr;
    if (first) *first = b.first;
    if (last) *last = b.last;
    cleanup::report(b.span, replaced_location, replaced_length, new_length, utf16_location,
                    utf16_length);
}
