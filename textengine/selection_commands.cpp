// SPDX-License-Identifier: MIT
// Grow and shrink every selection one step (word, sentence or line, paragraph, whole
// text) and move every selection a paragraph back or forward.
#include "textengine/glyphwork.h"
#include "textengine/selection.h"

#include <cstdlib>
#include <cstring>

namespace {

// Replaces each selected range with a wider, narrower or neighbouring one and leaves the text
// itself alone. The four commands hand a step to for_each_selection, which stores each result over
// its range and then copies the first into gw->selection. Growing and shrinking share
// previous_selections: entry i remembers where range i started, growing looks around the current
// range, and shrinking measures its candidates around the remembered one. That entry has to be
// written on the way up for the way down to end where it began.
bool touch(range a, range b) {
    return range_max(a) == b.location || range_max(b) == a.location;
}

// Fills the gap up to i with not-found entries, which remembered_range takes as nothing
// remembered: with one entry and i = 3, three are pushed and the last is overwritten.
void set_entry(range_stack* stack, uint64_t i, range r) {
    while (stack->count <= i)
        range_stack_push(stack, RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE);
    stack->items[i] = r;
}

const char* text_of(const _Glyphwork* gw) {
    return gw_dstring(gw)->text;
}

// The range remembered for index i, when it still lies inside the text: edits since it
// was remembered may have made the text shorter.
range remembered_range(const _Glyphwork* gw, uint64_t i) {
    range r = range_stack_peek_index(gw->previous_selections, i);
    const uint64_t size = gw_length(gw);
    // The location is tested first so that size - r.location cannot wrap. In a text of 10 bytes,
    // {8, 5} is dropped because 5 > 2.
    if (range_is_not_found(r) || r.location > size || r.length > size - r.location)
        return RANGE_NOT_FOUND;
    return r;
}

// Runs a per-range step over every selected range; refused without GLYPH_COMMANDS.
template <typename Step> void for_each_selection(_Glyphwork* gw, Step step) {
    if (!gw) return;
    if (!(gw->options & GLYPH_COMMANDS)) {
        gw_flag_action_halted(gw);
        return;
    }
    if (!range_stack_validate(gw->selections, gw_length(gw))) return;
    // Ascending order does no harm here, unlike in commands that edit: no step changes the text,
    // so the offsets of later ranges stay valid.
    for (uint64_t i = 0; i < gw->selections->count; ++i)
        gw->selections->items[i] = step(i, gw->selections->items[i]);
    gw->selection = gw->selections->items[0];
}

} // namespace

void gw_clear_selections(_Glyphwork* gw) {
    if (!gw) return;
    gw->selections->count = 0;
    gw->slot_replaced->count = 1;
    gw->slot_inserted->count = 1;
    gw->slot_selections->count = 1;
}

// The caller frees the copy. At least one range is allocated, so an empty selection still gives a
// pointer, and a null one with count 0 means the allocation failed.
void gw_get_selections(const _Glyphwork* gw, range** out, uint64_t* count) {
    if (!gw || !count) return;
    uint64_t n = gw->selections->count;
    range* copy = static_cast<range*>(malloc((n ? n : 1) * sizeof(range)));
    if (copy && n) memcpy(copy, gw->selections->items, n * sizeof(range));
    *count = copy ? n : 0;
    if (out)
        *out = copy;
    else
        free(copy);
}

range increased_range_for_index(_Glyphwork* gw, uint64_t i) {
    if (!gw || i >= gw->selections->count) return RANGE_NOT_FOUND;
    const range q = gw->selections->items[i];
    const char* text = text_of(gw);

    // Where a run of increases started: kept while it still has to do with q.
    range origin = remembered_range(gw, i);
    // A selection inside the remembered range starts a new run, as does one that lies apart from
    // it. Touching counts as related because a caret at 5 that grew to the word {0, 5} only meets
    // its edge.
    if (range_is_not_found(origin) || range_inside_range(q, origin) ||
        !(ranges_intersect(q, origin) || touch(q, origin)))
        origin = q;
    set_entry(gw->previous_selections, i, origin);

    // The word comes first because it is cheap: the sentence finder further down parses a copy of
    // the whole text on each call.
    range word = word_range_for_range(text, q.location, q.length);
    if (word.length > q.length) return word;

    range line = line_range_for_range(text, q.location, q.length);
    range sentence = orv_sentence_range_for_range(gw, q.location, q.length);
    // An empty line does not grow.
    if (q.length == 0 && line.length == 1 &&
        (range_is_not_found(sentence) || sentence.length < line.length))
        return q;
    // Line and sentence have no fixed order of size, so the shorter is tried first. A sentence
    // that was not found stays in longer, where it is checked before its length is used.
    range shorter = line, longer = sentence;
    if (!range_is_not_found(sentence) && sentence.length < line.length) {
        shorter = sentence;
        longer = line;
    }
    if (shorter.length > q.length) return shorter;
    if (!range_is_not_found(longer) && longer.length > q.length) return longer;

    range paragraph = para_range_for_range(text, q.location, q.length);
    if (paragraph.length > q.length) return paragraph;
    // The last step up; growing again from here gives the whole text once more.
    return range{0, gw_length(gw)};
}

range decreased_range_for_index(_Glyphwork* gw, uint64_t i) {
    if (!gw || i >= gw->selections->count) return RANGE_NOT_FOUND;
    const range q = gw->selections->items[i];
    const char* text = text_of(gw);

    range base = remembered_range(gw, i);
    // The remembered range serves only while the selection reaches beyond it or touches it;
    // otherwise the selection becomes its own base and has no larger start to return to.
    if (range_is_not_found(base) ||
        !((ranges_intersect(base, q) && !range_inside_range(q, base)) || touch(base, q)))
        base = q;
    set_entry(gw->previous_selections, i, base);

    range line = line_range_for_range(text, base.location, base.length);
    range sentence = orv_sentence_range_for_range(gw, base.location, base.length);
    range longer = line, shorter = sentence;
    if (!range_is_not_found(sentence) && sentence.length > line.length) {
        longer = sentence;
        shorter = line;
    }
    const range candidates[] = {para_range_for_range(text, base.location, base.length), longer,
                                shorter, word_range_for_range(text, base.location, base.length)};
    // The candidates run from the paragraph down to the word, and the first one shorter than the
    // selection wins. From a caret with a word of 5, a line of 25 and a paragraph of 40, a
    // selection of 40 shrinks to 25, then 5, then back to the caret.
    for (range c : candidates)
        if (!range_is_not_found(c) && c.length < q.length) return c;
    return base;
}

void gw_selections_increase(_Glyphwork* gw) {
    for_each_selection(gw, [gw](uint64_t i, range) { return increased_range_for_index(gw, i); });
}

void gw_selections_decrease(_Glyphwork* gw) {
    for_each_selection(gw, [gw](uint64_t i, range) { return decreased_range_for_index(gw, i); });
}

void gw_selections_prev_paragraph(_Glyphwork* gw) {
    for_each_selection(gw, [gw](uint64_t, range r) {
        return prev_para_for_range(text_of(gw), r.location, r.length);
    });
}

void gw_selections_next_paragraph(_Glyphwork* gw) {
    for_each_selection(gw, [gw](uint64_t, range r) {
        return next_para_for_range(text_of(gw), r.location, r.length);
    });
}
