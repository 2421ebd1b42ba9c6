// SPDX-License-Identifier: MIT
// Lists: renumbering, toggling between bulleted and enumerated, and the blank after
// the markers. Walks are loops over an explicit stack: a note may nest lists and quotes
// as deep as the parser allows.
#include "processor/token_types.h"
#include "textengine/cleanup.h"
#include "textengine/cleanup_internal.h"

#include <string>
#include <vector>

namespace cleanup {

namespace {

// Edits list markers directly in the engine's text, guided by the token tree of a parse. Token
// positions describe the text as parsed, so each pass carries a running delta that turns them into
// current positions; this relies on visiting markers in document order. Renumbering walks the
// blocks of interest. Toggling and changing the blank first edit the items of one chosen list,
// then parse the resulting span again and renumber it. Once the edits are done the engine is
// reset, because the tree no longer matches the text.
enum ListKind { kNone, kBulleted, kEnumerated };

// One level of the walk: the next sibling to visit and the token to stop before (null: the end of
// the chain). The count and the bullet live in the frame of their list, so a nested list starts
// its own and the outer one resumes where it left off.
struct ListFrame {
    token* next;
    token* stop;
    ListKind kind;
    int number;
    char bullet;
    bool have_bullet;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The marker of an item whose first block is a list-item line or a paragraph: the
// block's first child (after a leading blank); an empty block there stands for a marker
// with nothing in it once trimmed.
bool item_marker(token* item, const DString* d, int64_t delta, uint64_t* start, uint64_t* length) {
    token* block = item->child;
    if (!block || (block->type != LINE_LIST_BULLETED && block->type != LINE_LIST_ENUMERATED &&
                   block->type != BLOCK_PARA))
        return false;
    token* marker = block->child;
    if (marker && marker->type == NON_INDENT_SPACE) marker = marker->next;
    if (!marker) return false;
    uint64_t s = marker->start, n = marker->len;
    if (marker->type == BLOCK_EMPTY) {
        // The trim must read the text as it now is, hence the delta. A position outside the text
        // reads as NUL, which is no blank and so ends both loops.
        auto at = [&](uint64_t p) {
            const int64_t q = static_cast<int64_t>(p) + delta;
            return q >= 0 && static_cast<uint64_t>(q) < d->length ? d->text[q] : '\0';
        };
        // Line ends are dropped only at the back. For a block of " *\n" at 10, this leaves length
        // 2 and the next loop moves the start to 11 with length 1. A block of blanks alone ends
        // with length 0, so a marker is inserted there rather than replaced.
        while (n > 0 && (is_blank(at(s + n - 1)) || at(s + n - 1) == '\n' || at(s + n - 1) == '\r'))
            --n;
        while (n > 0 && is_blank(at(s))) {
            ++s;
            --n;
        }
    } else if (marker->type != MARKER_LIST_BULLET && marker->type != MARKER_LIST_ENUMERATOR) {
        return false;
    }
    *start = s;
    *length = n;
    // The start handed back is still a position of the parse; the caller adds the delta.
    return true;
}

// Maps a position of the parse to the edited text, stopping at 0 if the delta would take it below.
uint64_t current(uint64_t parsed, int64_t delta) {
    const int64_t p = static_cast<int64_t>(parsed) + delta;
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

} // namespace

void clean_lists(DString* d, token* first, token* last, int64_t* delta, range* selection) {
    std::vector<ListFrame> frames;
    // Only this outermost frame needs a stop, so that the walk ends after `last`; child chains run
    // to their own end.
    frames.push_back({first, last ? last->next : nullptr, kNone, 0, 0, false});
    while (!frames.empty()) {
        ListFrame& f = frames.back();
        token* t = f.next;
        if (!t || t == f.stop) {
            frames.pop_back();
            continue;
        }
        // Advance before anything is pushed: push_back may move the frames and leave `f` dangling,
        // so it is not used after a push.
        f.next = t->next;
        if (is_list(t->type)) {
            const bool bulleted =
                t->type == BLOCK_LIST_BULLETED || t->type == BLOCK_LIST_BULLETED_LOOSE;
            // The items get a frame that carries the list's kind. Frames of other containers have
            // kNone, so an item met there is entered but not numbered.
            frames.push_back({t->child, nullptr, bulleted ? kBulleted : kEnumerated, 0, 0, false});
            continue;
        }
        if (is_list_item(t->type)) {
            uint64_t ms = 0, ml = 0;
            if (f.kind != kNone && item_marker(t, d, *delta, &ms, &ml)) {
                const uint64_t at = current(ms, *delta);
                if (f.kind == kEnumerated) {
                    // Counting starts at 1 whatever the text says: "5.", "5.", "9." become "1.",
                    // "2.", "3.". Items without a recognised marker do not count. When a two-byte
                    // marker becomes "10.", delta grows by 1 and later markers are found one byte
                    // further on.
                    ++f.number;
                    const std::string number = std::to_string(f.number) + ".";
                    *delta += splice(d, at, ml, number, selection);
                } else if (!f.have_bullet) {
                    // The first item with a non-empty marker sets the bullet for the list and is
                    // itself left alone. Later items are rewritten if their marker differs, and an
                    // empty one receives the bullet.
                    if (ml > 0 && at < d->length) {
                        f.bullet = d->text[at];
                        f.have_bullet = true;
                    }
                } else if (ml != 1 || d->text[at] != f.bullet) {
                    *delta += splice(d, at, ml, std::string(1, f.bullet), selection);
                }
            }
            // Entered even when the item had no usable marker, so that lists nested in it are
            // still handled. It comes after the item's own marker edit, which keeps the edits in
            // document order.
            if (t->child) frames.push_back({t->child, nullptr, kNone, 0, 0, false});
            continue;
        }
        if (is_block_container(t->type) && t->child)
            frames.push_back({t->child, nullptr, kNone, 0, 0, false});
    }
}

namespace {

// The first list, in document order, with an item that meets the range.
token* first_list_in(token* first, token* stop, uint64_t location, uint64_t length) {
    struct Resume {
        token* next;
        token* stop;
    };
    std::vector<Resume> resume{{first, stop}};
    while (!resume.empty()) {
        token* t = resume.back().next;
        if (!t || t == resume.back().stop) {
            resume.pop_back();
            continue;
        }
        resume.back().next = t->next;
        // A block outside the range is skipped with everything below it.
        if (!meets(t, location, length)) continue;
        if (is_list(t->type)) {
            // The list meeting the range is not enough; one of its items must meet it too.
            for (token* item = t->child; item; item = item->next)
                if (is_list_item(item->type) && meets(item, location, length)) return t;
        }
        if (is_block_container(t->type) && t->child) resume.push_back({t->child, nullptr});
    }
    return nullptr;
}

// The list to toggle: the innermost list below the first item that meets the range
// that again has an item meeting it, else the list that holds that item.
token* list_to_toggle(token* first, token* stop, uint64_t location, uint64_t length) {
    token* list = first_list_in(first, stop, location, length);
    while (list) {
        token* item = nullptr;
        // Only the first matching item is searched for a deeper list. With "b" nested under "a", a
        // range on both lines picks the inner list, while a range on the line of "a" alone picks
        // the outer one.
        for (token* c = list->child; c && !item; c = c->next)
            if (is_list_item(c->type) && meets(c, location, length)) item = c;
        token* deeper = item ? first_list_in(item->child, nullptr, location, length) : nullptr;
        if (!deeper) return list;
        list = deeper;
    }
    return nullptr;
}

// Depth-first: the first bullet or enumerator marker inside an item.
token* first_list_marker(token* item) {
    std::vector<token*> resume;
    token* t = item->child;
    while (t || !resume.empty()) {
        if (!t) {
            t = resume.back();
            resume.pop_back();
            continue;
        }
        if (t->type == MARKER_LIST_BULLET || t->type == MARKER_LIST_ENUMERATOR) return t;
        if (t->child) {
            // The sibling is kept for after the subtree. It may be null, in which case popping it
            // just leads on to the next entry.
            resume.push_back(t->next);
            t = t->child;
        } else {
            t = t->next;
        }
    }
    return nullptr;
}

// Toggle or indent: `change_item` edits one item of the chosen list; then the span is
// parsed again and renumbered, so that a list turned enumerated counts 1, 2, 3.
template <typename ChangeItem>
void change_list(orv_engine* e, uint64_t location, uint64_t length, Span* out, range* selection,
                 ChangeItem change_item) {
    // The span is stored before any edit, so the caller gets it even if no list is found.
    Blocks b = blocks_of_interest(e, location, length);
    *out = b.span;
    if (!b.first) return;
    token* list = list_to_toggle(b.first, b.last->next, location, length);
    if (!list) {
        orv_engine_reset(e);
        return;
    }
    // All items of the list share this delta, which `change_item` must update with each splice; it
    // also gives the new size of the span.
    int64_t delta = 0;
    for (token* item = list->child; item; item = item->next)
        if (is_list_item(item->type)) change_item(orv_engine_d_string(e), item, &delta);
    // The renumbering parse covers the span as it now is; the replaced span of the old
    // text keeps its length whatever the renumbering adds.
    const uint64_t span_now =
        static_cast<uint64_t>(static_cast<int64_t>(b.span.replaced_length) + delta);
    // The edits made the old positions stale, so the tokens of the first parse are not used from
    // here on, and the renumbering starts with a delta of its own at 0.
    Blocks again = blocks_of_interest(e, b.span.replaced_location, span_now);
    int64_t renumbered = 0;
    if (again.first)
        clean_lists(orv_engine_d_string(e), again.first, again.last, &renumbered, selection);
    // For a span of 40 bytes where three "*" became "1.", span_now is 43. Renumbering to "1.",
    // "2.", "3." adds nothing, so new_length is 43 while replaced_length stays 40.
    out->new_length = static_cast<uint64_t>(static_cast<int64_t>(span_now) + renumbered);
    orv_engine_reset(e);
}

} // namespace

} // namespace cleanup

using namespace cleanup;

void orv_engine_cleanup_list(orv_engine* e, uint64_t location, uint64_t length,
                             uint64_t* replaced_location, uint64_t* replaced_length,
                             uint64_t* new_length, uint64_t* utf16_location, uint64_t* utf16_length,
                             range* selection) {
    Blocks b = blocks_of_interest(e, location, length);
    // Without blocks nothing is edited, and the report gives RANGE_NOT_FOUND_VALUE as location and
    // 0 for the lengths.
    if (b.first) {
        int64_t delta = 0;
        clean_lists(orv_engine_d_string(e), b.first, b.last, &delta, selection);
        b.span.new_length =
            static_cast<uint64_t>(static_cast<int64_t>(b.span.replaced_length) + delta);
        orv_engine_reset(e);
    }
    report(b.span, replaced_location, replaced_length, new_length, utf16_location, utf16_length);
}

void orv_engine_toggle_list_type(orv_engine* e, uint64_t location, uint64_t length,
                                 uint64_t* replaced_location, uint64_t* replaced_length,
                                 uint64_t* new_length, uint64_t* utf16_location,
                                 uint64_t* utf16_length, char bullet, range* selection) {
    Span span;
    change_list(e, location, length, &span, selection,
                [&](DString* d, token* item, int64_t* delta) {
                    token* marker = first_list_marker(item);
                    if (!marker || marker->len == 0) return;
                    const uint64_t at = current(marker->start, *delta);
                    if (at >= d->length) return;
                    const char c = d->text[at];
                    // Each item is switched by its own first byte, not by the type of the list.
                    // Every bullet becomes "1."; the renumbering in change_list then supplies the
                    // real numbers. In the other direction the whole marker goes, so a three-byte
                    // "12." lowers delta by 2.
                    if (c == '*' || c == '+' || c == '-')
                        *delta += splice(d, at, 1, "1.", selection);
                    else
                        *delta += splice(d, at, marker->len, std::string(1, bullet), selection);
                });
    report(span, replaced_location, replaced_length, new_length, utf16_location, utf16_length);
}

void orv_engine_convert_list_indent(orv_engine* e, uint64_t location, uint64_t length,
                                    uint64_t* replaced_location, uint64_t* replaced_length,
                                    uint64_t* new_length, uint64_t* utf16_location,
                                    uint64_t* utf16_length, const char* blank, range* selection) {
    // Returns before the report, so the output parameters keep their old values.
    if (!blank) return;
    Span span;
    const std::string_view text(blank);
    change_list(
        e, location, length, &span, selection, [&](DString* d, token* item, int64_t* delta) {
            token* marker = first_list_marker(item);
            if (!marker) return;
            const uint64_t at = current(static_cast<uint64_t>(marker->start) + marker->len, *delta);
            // Measures the blanks right behind the marker. A run of 0 makes the splice a plain
            // insertion; three spaces replaced by one tab lower delta by 2.
            uint64_t run = 0;
            while (at + run < d->length && is_blank(d->text[at + run]))
                ++run;
            if (std::string_view(d->text + at, run) == text) return;
            *delta += splice(d, at, run, text, selection);
        });
    report(span, replaced_location, replaced_length, new_length, utf16_location, utf16_length);
}
