// SPDX-License-Identifier: MIT
// The change list of a text object: its CriticMarkup markers paired into changes, the
// classification of an edit against it, and the finders of the change at, after or
// before a position.
#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_pairs.h"
#include "textengine/critic_tracking.h"
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"

namespace {

range span_of(const token* t) {
    return range{t->start, t->len};
}

// Overlap as the change list counts it: an insertion point only strictly inside.
bool overlaps(const token* t, uint64_t location, uint64_t length) {
    // Both comparisons are strict, so touching is no overlap: for a change over bytes 10 to 20,
    // insertions at 10 and at 20 miss it and one at 11 hits. A range of 5 bytes from 5 ends at 10
    // and misses too.
    return t->start < range_max(range{location, length}) && location < range_max(span_of(t));
}

// Looks at direct children only; a nested change is reached by passing its parent as root. A null
// root, as after a failed rebuild of the map, finds nothing.
token* first_overlapping(const token* root, uint64_t location, uint64_t length) {
    if (!root) return nullptr;
    for (token* t = root->child; t; t = t->next)
        if (overlaps(t, location, length)) return t;
    return nullptr;
}

// Runs through the whole chain and keeps the latest hit, which together with first_overlapping
// gives both ends of a run of siblings.
token* last_overlapping(const token* root, uint64_t location, uint64_t length) {
    token* found = nullptr;
    if (!root) return nullptr;
    for (token* t = root->child; t; t = t->next)
        if (overlaps(t, location, length)) found = t;
    return found;
}

bool strictly_inside(uint64_t location, const token* t) {
    return t->start < location && location < range_max(span_of(t));
}

} // namespace

// Leaves the marker between start and cur and returns its type, so repeated calls walk the text. A
// result of 0 stands for the end or a zero byte, which is why no marker type may be 0. In
// {~~a~>b~~} the calls find the opener at 0, the divider at 4 and the closer at 7.
int critic_scan(critic_cursor* cursor, const char* end) {
    if (!cursor || !cursor->cur) return 0;
    const char* p = cursor->cur;
    auto has = [end](const char* q, size_t n) { return q < end && static_cast<size_t>(end - q) >= n; };
    while (p < end && *p) {
        const char c = p[0];
        // A backslash before a line feed or a zero byte counts as a plain byte; skipping two there
        // would step over the zero byte that stops the scan.
        if (c == '\\' && has(p, 2) && p[1] != '\n' && p[1] != 0) {
            p += 2; // an escaped marker is no marker
            continue;
        }
        int type = 0;
        size_t width = 3;
        if (has(p, 3) && c == '{' && p[1] == p[2]) {
            switch (p[1]) {
            case '+': type = CHANGE_ADD_OPEN; break;
            case '-': type = CHANGE_DEL_OPEN; break;
            case '=': type = CHANGE_HI_OPEN; break;
            case '>': type = CHANGE_COM_OPEN; break;
            case '~': type = CHANGE_SUB_OPEN; break;
            default: break;
            }
        } else if (has(p, 3) && p[1] == c && p[2] == '}') {
            switch (c) {
            case '+': type = CHANGE_ADD_CLOSE; break;
            case '-': type = CHANGE_DEL_CLOSE; break;
            case '<': type = CHANGE_COM_CLOSE; break;
            case '=': type = CHANGE_HI_CLOSE; break;
            case '~': type = CHANGE_SUB_CLOSE; break;
            default: break;
            }
        }
        if (!type && has(p, 2) && c == '~' && p[1] == '>') {
            type = CHANGE_SUB_DIV;
            width = 2;
        }
        if (type) {
            cursor->start = p;
            cursor->cur = p + width;
            return type;
        }
        // Advancing by a single byte matters for runs: in +++} the closer is found from the second
        // plus.
        ++p;
    }
    cursor->start = cursor->cur = p;
    return 0;
}

// Builds a flat tree: one child per marker, none for the text between, with byte offsets from the
// start of the text. The caller owns the root.
token* critic_tokenize_string(const char* text, uint64_t length) {
    if (!text) return nullptr;
    token* root = token_new(CHANGE_ROOT, 0, 0);
    if (!root) return nullptr;
    critic_cursor cursor{text, text};
    while (int type = critic_scan(&cursor, text + length)) {
        token_append_child(root, token_new(static_cast<unsigned short>(type),
                                           static_cast<size_t>(cursor.start - text),
                                           static_cast<size_t>(cursor.cur - cursor.start)));
    }
    return root;
}

void critic_free_map(_Glyphwork* gw) {
    if (!gw) return;
    token_tree_free(gw->critic_map);
    gw->critic_map = nullptr;
}

// The old map goes first, so an early return leaves critic_map null, which the finders read as a
// text without changes.
void critic_update_map(_Glyphwork* gw) {
    if (!gw) return;
    critic_free_map(gw);
    const DString* text = gw_dstring(gw);
    TokenPtr root(critic_tokenize_string(text->text, text->length));
    if (!root) return;
    // A small table built per rebuild rather than kept in a process-wide global.
    TokenPairEnginePtr pairs(token_pair_engine_new());
    StackPtr pending = make_stack();
    if (!pairs || !pending) return;
    // The divider ~> gets no pairing of its own; it stays a plain token inside its substitution,
    // where critic_can_edit_sub looks for it.
    constexpr int kOptions = PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH;
    token_pair_engine_add_pairing(pairs.get(), CHANGE_ADD_OPEN, CHANGE_ADD_CLOSE, CHANGE_ADDITION, kOptions);
    token_pair_engine_add_pairing(pairs.get(), CHANGE_DEL_OPEN, CHANGE_DEL_CLOSE, CHANGE_DELETION, kOptions);
    token_pair_engine_add_pairing(pairs.get(), CHANGE_COM_OPEN, CHANGE_COM_CLOSE, CHANGE_COMMENT, kOptions);
    token_pair_engine_add_pairing(pairs.get(), CHANGE_SUB_OPEN, CHANGE_SUB_CLOSE, CHANGE_SUBSTITUTION,
                                  kOptions);
    token_pair_engine_add_pairing(pairs.get(), CHANGE_HI_OPEN, CHANGE_HI_CLOSE, CHANGE_HIGHLIGHT, kOptions);
    token_pairs_match_pairs_inside_token(root.get(), pairs.get(), pending.get(), 0);
    // The text object owns the tree from here until critic_free_map.
    gw->critic_map = root.release();
}

// Only the new side of a substitution may be edited. In {~~a~>b~~} the divider starts at 4:
// replacing b at 6 passes, replacing a at 3 does not. Without a divider the answer is false.
bool critic_can_edit_sub(const token* change, uint64_t location, uint64_t length) {
    if (!change || change->type != CHANGE_SUBSTITUTION || !change->child) return false;
    const token* opener = change->child;
    const token* closer = token_chain_last(change->child);
    const range edit{location, length};
    if (ranges_intersect(edit, span_of(opener)) || ranges_intersect(edit, span_of(closer))) return false;
    for (const token* t = opener->next; t && t != closer; t = t->next) {
        if (t->type != CHANGE_SUB_DIV) continue;
        return !ranges_intersect(edit, span_of(t)) && t->start < location;
    }
    return false;
}

// The answer is 1 for an edit that goes in as it is, 0 for one to refuse, and -1 for one outside
// the paired changes, which ext_replace_critic may wrap. With tracking off, or nothing removed and
// nothing added, it is 1.
int change_request_status(_Glyphwork* gw, uint64_t location, uint64_t length, uint64_t new_length) {
    if (!gw || !(gw->options & GLYPH_TRACK_CHANGES) || (length == 0 && new_length == 0)) return 1;
    // A map that exists is used as it stands, so it has to be rebuilt or freed once the text has
    // changed.
    if (!gw->critic_map) critic_update_map(gw);
    const token* change = first_overlapping(gw->critic_map, location, length);
    if (!change || !change->child) return -1;
    const range edit{location, length};
    // Judging the first change alone is enough for an edit that runs over its edge: such an edit
    // covers part of the opener or closer and is refused here.
    if (ranges_intersect(edit, span_of(change->child)) ||
        ranges_intersect(edit, span_of(token_chain_last(change->child))))
        return 0;
    switch (change->type) {
    case CHANGE_ADDITION:
    case CHANGE_COMMENT:
        return 1;
    case CHANGE_DELETION:
    case CHANGE_HIGHLIGHT:
        return 0;
    case CHANGE_SUBSTITUTION:
        return critic_can_edit_sub(change, location, length) ? 1 : 0;
    default:
        return -1;
    }
}

// The change around a range: the innermost change (or run of neighbouring changes) that
// holds it. The walk descends instead of recursing, so nesting of any depth costs no
// stack; an unpaired marker is no change.
bool tightest_child_range(const token* parent, uint64_t location, uint64_t length, range* out) {
    const range wanted{location, length};
    bool found = false;
    range best = RANGE_NOT_FOUND;
    for (const token* level = parent; level;) {
        const token* first = first_overlapping(level, location, length);
        const token* last = last_overlapping(level, location, length);
        if (!first) break;
        bool complete = true;
        for (const token* t = first; t != last; t = t->next)
            complete = complete && t->child;
        if (!complete || (first == last && !first->child)) break;
        range candidate{first->start, range_max(span_of(last)) - first->start};
        // The outermost candidate is accepted on overlap alone: for a change over 0 to 7 and a
        // wanted range from 5 to 15, the result is still 0 to 7. Deeper ones must hold the whole
        // range.
        if (found && !range_inside_range(wanted, candidate)) break; // a tighter one must hold it
        best = candidate;
        found = true;
        if (first != last || !range_inside_range(wanted, candidate)) break;
        // In {++a{--b--}c++} a range on b gives first 0 to 15, then 4 to 11. Below that only
        // markers remain, so the deletion is the result.
        level = first;
    }
    if (found && out) *out = best;
    return found;
}

range critic_intersecting_change(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw) return RANGE_NOT_FOUND;
    critic_update_map(gw);
    range found = RANGE_NOT_FOUND;
    if (!gw->critic_map || !tightest_child_range(gw->critic_map, location, length, &found))
        return RANGE_NOT_FOUND;
    return found;
}

// A change that begins at the position counts as the next one; one around it is skipped. With
// changes over 0 to 7 and 10 to 17, position 3 and position 10 both give the second, while 12 and
// 17 wrap to the first. A lone change around the position is found again by the wrap.
range critic_next_change_after_position(_Glyphwork* gw, uint64_t location, range* out) {
    range result = RANGE_NOT_FOUND;
    if (gw && location <= gw_length(gw)) {
        critic_update_map(gw);
        const uint64_t size = gw_length(gw);
        token* t = first_overlapping(gw->critic_map, location, size - location);
        if (t && strictly_inside(location, t)) t = t->next;
        if (!t) t = first_overlapping(gw->critic_map, 0, location); // wrap to the start
        if (t) result = span_of(t);
    }
    if (out) *out = result;
    return result;
}

// Mirrors the search forward: a change ending at the position counts. With the same two changes,
// 17 gives the second, 12 the first, and 3 wraps to the second. A position past the text gives
// RANGE_NOT_FOUND.
range critic_prev_change_before_position(_Glyphwork* gw, uint64_t location, range* out) {
    range result = RANGE_NOT_FOUND;
    if (gw && location <= gw_length(gw)) {
        critic_update_map(gw);
        const uint64_t size = gw_length(gw);
        token* t = last_overlapping(gw->critic_map, 0, location);
        if (t && strictly_inside(location, t)) t = t->prev();
        if (!t) t = last_overlapping(gw->critic_map, location, size - location); // wrap to the end
        if (t) result = span_of(t);
    }
    if (out) *out = result;
    return result;
}
