// SPDX-License-Identifier: MIT
// The cleanup commands: a copy of the whole text is cleaned with a parse of its own and
// the span that changed replaces the old one in one edit.
#include "textengine/cleanup.h"

#include "textengine/cleanup_internal.h"
#include "textengine/command_edits.h"
#include "textengine/command_engine.h"
#include "textengine/glyphwork.h"
#include "textengine/selection.h"

#include <algorithm>

using namespace cleanup;

namespace {

// Grows the full cleanup's span by one step's span: the current text's [location,
// location + now) stands for the old text's [location, location + old).
struct Tracked {
    uint64_t location, old, now;
    // Text the step reaches outside the span has not changed yet, so it adds equally to `old` and
    // `now`; only then is the step's own change applied. With location 100, old 50 and now 60, a
    // step at 90 that turns 80 bytes into 75 gives location 90, old 70 and now 75.
    void add(uint64_t step_location, uint64_t step_length, uint64_t step_new_length) {
        if (step_location == RANGE_NOT_FOUND_VALUE) return;
        if (step_location < location) {
            old += location - step_location;
            now += location - step_location;
            location = step_location;
        }
        const uint64_t step_end = step_location + step_length;
        if (step_end > location + now) {
            old += step_end - (location + now);
            now += step_end - (location + now);
        }
        now = now - step_length + step_new_length;
    }
};

using RangeCleaner = void (*)(orv_engine*, uint64_t, uint64_t, uint64_t*);

// Where a position of the text lands once [location, location + length) is cleaned.
uint64_t cleaned_position(const DString* text, uint64_t location, uint64_t length,
                          uint64_t position, RangeCleaner clean) {
    // Cleans the text from the range's start up to the position in a scratch engine and uses the
    // resulting length. For the range [10, 30), position 15 moves to 13 if those five bytes clean
    // to three; position 40 moves to 36 if the whole range shrinks from 20 to 16.
    if (position <= location) return position;
    const uint64_t end = location + length;
    const uint64_t upto = position < end ? position : end;
    DStringPtr part = make_d_string("");
    d_string_append_c_array(part.get(), text->text + location, upto - location);
    OrvEnginePtr engine(orv_engine_create_with_dstring(part.get(), 0));
    // Starts as the uncleaned length, so without an engine the position stays where it was.
    uint64_t cleaned = part->length;
    if (engine) clean(engine.get(), 0, part->length, &cleaned);
    const uint64_t moved = location + cleaned;
    return position < end ? moved : moved + (position - end);
}

using BlockWorker = void (*)(orv_engine*, uint64_t, uint64_t, uint64_t*, uint64_t*, uint64_t*,
                             uint64_t*, uint64_t*);

// The block cleanups do not follow the selection themselves. A position before the
// cleaned span stays, one after it moves by the span's change, and one inside it goes
// where the span's text up to it ends once cleaned alone, inside the cleaned span.
uint64_t block_cleaned_position(const _Glyphwork* gw, range span, uint64_t new_length,
                                uint64_t position, BlockWorker worker) {
    // Reads the object's text, so it has to be called before the replacement is made there. `span`
    // is the replaced span of that old text and `new_length` its length once cleaned.
    if (position <= span.location) return position;
    // The position is at or past the span's end, so subtracting the span's length first cannot
    // wrap below zero.
    if (position >= range_max(span)) return position - span.length + new_length;
    DStringPtr part = make_d_string("");
    d_string_append_c_array(part.get(), gw_dstring(gw)->text + span.location,
                            position - span.location);
    // The worker cleans the part in place.
    if (OrvEnginePtr engine = command_engine(gw, part.get())) {
        // The worker's results are discarded; only the length of the cleaned part matters.
        Span s;
        worker(engine.get(), 0, part->length, &s.replaced_location, &s.replaced_length,
               &s.new_length, nullptr, nullptr);
    }
    const uint64_t cleaned = part->length;
    // A part cut off in mid-block can clean differently from the whole, so the result is held
    // within the new span.
    return span.location + std::min(cleaned, new_length);
}

// Null means that orv_cleanup_core leaves the selection as the kind's own cleaning set it.
BlockWorker block_worker_of(int kind) {
    switch (kind) {
    case CLEANUP_PARAGRAPHS:
        return &orv_engine_cleanup_paragraphs;
    case CLEANUP_METADATA:
        return &orv_engine_cleanup_meta;
    case CLEANUP_TABLES:
        return &orv_engine_cleanup_tables;
    default:
        return nullptr;
    }
}

// Steps back to the start of the UTF-8 character that holds the position.
uint64_t character_start(const DString* d, uint64_t position) {
    // Continuation bytes have the top bits 10. For a three-byte character at 4 to 6, position 6
    // steps back to 4. The end of the text is already a boundary and is returned unchanged.
    while (position > 0 && position < d->length &&
           (static_cast<unsigned char>(d->text[position]) & 0xC0) == 0x80)
        --position;
    return position;
}

} // namespace

void orv_engine_cleanup_full(orv_engine* e, uint64_t location, uint64_t length,
                             uint64_t* replaced_location, uint64_t* replaced_length,
                             uint64_t* new_length, uint64_t* utf16_location, uint64_t* utf16_length,
                             range* selection) {
    // Lists go first and are the step that updates the selection. Their span is the starting point
    // for the rest, so when no block is found the whole cleanup stops here.
    Span first;
    orv_engine_cleanup_list(e, location, length, &first.replaced_location, &first.replaced_length,
                            &first.new_length, &first.utf16_location, &first.utf16_length,
                            selection);
    if (first.replaced_location == RANGE_NOT_FOUND_VALUE) {
        report(Span{}, replaced_location, replaced_length, new_length, utf16_location,
               utf16_length);
        return;
    }
    Tracked span{first.replaced_location, first.replaced_length, first.new_length};
    for (BlockWorker worker :
         {&orv_engine_cleanup_paragraphs, &orv_engine_cleanup_meta, &orv_engine_cleanup_tables}) {
        Span step;
        // Each step is given the span as it stands in the current text, after the earlier steps
        // changed its length. No UTF-16 values are asked for: those describe the text before the
        // edits, which only the list step saw.
        worker(e, span.location, span.now, &step.replaced_location, &step.replaced_length,
               &step.new_length, nullptr, nullptr);
        // A step that found nothing, such as the metadata step on a range without metadata, leaves
        // the span as it is.
        span.add(step.replaced_location, step.replaced_length, step.new_length);
    }
    uint64_t now = span.now;
    // These two edit only inside the range they are given, so just `now` changes; the second call
    // needs the length the first one left.
    orv_engine_cleanup_html_entities(e, span.location, now, &now);
    orv_engine_cleanup_smart_typography(e, span.location, now, &now);
    span.now = now;
    report(Span{span.location, span.old, span.now, first.utf16_location, first.utf16_length},
           replaced_location, replaced_length, new_length, utf16_location, utf16_length);
}

void orv_cleanup_dstring(_Glyphwork* gw, DString* copy, range* r, range* new_range,
                         range* selection, int kind) {
    // `r` is both input and output: the range to clean on entry, the replaced span on success. On
    // every early return it keeps its value, and from here on *new_range says whether anything was
    // done.
    if (!gw || !copy || !r || !new_range) return;
    *new_range = RANGE_NOT_FOUND;
    if (kind < CLEANUP_LISTS || kind > CLEANUP_HTML_ENTITIES) return;
    OrvEnginePtr engine = command_engine(gw, copy);
    if (!engine) return;
    orv_engine* e = engine.get();
    Span s;
    uint64_t* outs[] = {&s.replaced_location, &s.replaced_length, &s.new_length, &s.utf16_location,
                        &s.utf16_length};
    const uint64_t loc = r->location, len = r->length;
    switch (kind) {
    case CLEANUP_LISTS:
        orv_engine_cleanup_list(e, loc, len, outs[0], outs[1], outs[2], outs[3], outs[4],
                                selection);
        break;
    case CLEANUP_PARAGRAPHS:
        orv_engine_cleanup_paragraphs(e, loc, len, outs[0], outs[1], outs[2], outs[3], outs[4]);
        break;
    case CLEANUP_METADATA:
        orv_engine_cleanup_meta(e, loc, len, outs[0], outs[1], outs[2], outs[3], outs[4]);
        break;
    case CLEANUP_TABLES:
        orv_engine_cleanup_tables(e, loc, len, outs[0], outs[1], outs[2], outs[3], outs[4]);
        break;
    case CLEANUP_FULL:
        orv_engine_cleanup_full(e, loc, len, outs[0], outs[1], outs[2], outs[3], outs[4],
                                selection);
        break;
    case CLEANUP_TOGGLE_LIST: {
        // The plus option wins if both options are set; with neither, the bullet is an asterisk.
        const char bullet = gw->options & GLYPH_ORV_PLUS_BULLET    ? '+'
                            : gw->options & GLYPH_ORV_MINUS_BULLET ? '-'
                                                                   : '*';
        orv_engine_toggle_list_type(e, loc, len, outs[0], outs[1], outs[2], outs[3], outs[4],
                                    bullet, selection);
        break;
    }
    case CLEANUP_LIST_INDENT_SPACE:
    case CLEANUP_LIST_INDENT_TAB:
        orv_engine_convert_list_indent(e, loc, len, outs[0], outs[1], outs[2], outs[3], outs[4],
                                       kind == CLEANUP_LIST_INDENT_SPACE ? " " : "\t", selection);
        break;
    case CLEANUP_TYPOGRAPHY:
    case CLEANUP_HTML_ENTITIES: {
        auto clean = kind == CLEANUP_TYPOGRAPHY ? orv_engine_cleanup_smart_typography
                                                : orv_engine_cleanup_html_entities;
        // The selection follows the edits: an end inside the range goes where the text
        // before it ends once cleaned, an end after it moves by the whole change.
        if (selection && !range_is_not_found(*selection)) {
            // Both ends are mapped before the cleaning below, since cleaned_position reads the
            // uncleaned text from `copy`, which the engine edits.
            const uint64_t start = selection->location, end = range_max(*selection);
            const uint64_t new_start = cleaned_position(copy, loc, len, start, clean);
            const uint64_t new_end = cleaned_position(copy, loc, len, end, clean);
            *selection = range{new_start, new_end > new_start ? new_end - new_start : 0};
        }
        // These cleaners report only a new length, so the range passed in serves as the replaced
        // span, whether or not anything in it changes.
        s.replaced_location = loc;
        s.replaced_length = len;
        clean(e, loc, len, &s.new_length);
        break;
    }
    default:
        break;
    }
    if (s.replaced_location == RANGE_NOT_FOUND_VALUE) return;
    *r = range{s.replaced_location, s.replaced_length};
    *new_range = range{s.replaced_location, s.new_length};
}

void orv_cleanup_list_dstring(_Glyphwork* gw, DString* text) {
    if (!gw || !text) return;
    OrvEnginePtr engine = command_engine(gw, text);
    if (!engine) return;
    // The list worker moves the selection it is given, so it gets a local copy and the object's
    // own stays put.
    range selection = gw->selection;
    orv_engine_cleanup_list(engine.get(), 0, text->length, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &selection);
}

// Runs one command from checks to final selection. The object's text stays untouched until
// gw_replace, so the steps before it can compare old and new bytes and map positions in the old
// text.
void orv_cleanup_core(_Glyphwork* gw, uint64_t location, uint64_t length, int kind,
                      range* selection) {
    if (!gw) return;
    range r{location, length};
    // Commands must be enabled, the selection present and the range valid; otherwise the action is
    // flagged as halted and nothing changes.
    if (!(gw->options & GLYPH_COMMANDS) || !selection || !gw_validate_range(gw, &r)) {
        gw_flag_action_halted(gw);
        return;
    }
    CommandEdits command(gw);
    // The range grows to whole lines before cleaning. If no line range comes back, the validated
    // range is used as it is.
    range widened = line_range_for_range(gw_dstring(gw)->text, r.location, r.length);
    if (range_is_not_found(widened)) widened = r;
    DStringPtr copy = make_d_string("");
    d_string_append_c_array(copy.get(), gw_dstring(gw)->text, gw_length(gw));
    range new_range = RANGE_NOT_FOUND;
    // Afterwards `widened` is the span to replace in the old text and `new_range` the matching
    // span in `copy`. Both start at the same offset, as the text before them is unchanged.
    orv_cleanup_dstring(gw, copy.get(), &widened, &new_range, selection, kind);
    // Nothing to clean, or cleaning gives the span's own bytes back: no edit at all.
    if (range_is_not_found(new_range) || new_range.location >= copy->length ||
        d_string_view(copy.get()).substr(new_range.location, new_range.length) ==
            d_string_view(gw_dstring(gw)).substr(widened.location, widened.length)) {
        // Both ranges are cleared so that they do not go on describing an earlier edit.
        gw->replaced_range = RANGE_NOT_FOUND;
        gw->inserted_range = RANGE_NOT_FOUND;
        return;
    }
    // The paragraph, metadata and table workers take no selection, so its two ends are mapped
    // here, while the object still holds the old text.
    if (BlockWorker worker = block_worker_of(kind); worker && !range_is_not_found(*selection)) {
        const uint64_t start = block_cleaned_position(gw, widened, new_range.length,
                                                      selection->location, worker);
        const uint64_t end = block_cleaned_position(gw, widened, new_range.length,
                                                    range_max(*selection), worker);
        *selection = range{start, end > start ? end - start : 0};
    }
    // Only the changed span is handed over, not the whole copy, which makes the command one edit.
    range left = gw_replace(gw, widened.location, widened.length, copy->text + new_range.location,
                            new_range.length);
    // If the replacement fails, the object's selection is not set.
    if (range_is_not_found(left)) return;
    range s = *selection;
    const DString* now = gw_dstring(gw);
    const uint64_t size = now->length;
    // A selection that starts past the new text becomes a caret at its end. The next line compares
    // with the room left rather than adding location and length, which could overflow.
    if (s.location > size) s = range{size, 0};
    if (s.length > size - s.location) s.length = size - s.location;
    // Whatever the cleaning did around it, the selection holds whole characters.
    const uint64_t end = character_start(now, range_max(s));
    s.location = character_start(now, s.location);
    s.length = end > s.location ? end - s.location : 0;
    // With change tracking on, the range gw_replace returned takes the place of the mapped
    // selection.
    if (gw->options & GLYPH_TRACK_CHANGES) s = left; // after the tracked change
    gw->selection = s;
    *selection = s;
}

// Every public command has the same body and differs only in the kind it passes on, so checks and
// selection handling belong in orv_cleanup_core.
#define CLEANUP_COMMAND(name, kind)                                                                \
    void name(_Glyphwork* gw, uint64_t location, uint64_t length, range* selection) {              \
        orv_cleanup_core(gw, location, length, kind, selection);                                   \
    }
CLEANUP_COMMAND(orv_cleanup_lists_in_range, CLEANUP_LISTS)
CLEANUP_COMMAND(orv_cleanup_paragraphs_in_range, CLEANUP_PARAGRAPHS)
CLEANUP_COMMAND(orv_cleanup_typography_in_range, CLEANUP_TYPOGRAPHY)
CLEANUP_COMMAND(orv_cleanup_metadata_in_range, CLEANUP_METADATA)
CLEANUP_COMMAND(orv_cleanup_tables_in_range, CLEANUP_TABLES)
CLEANUP_COMMAND(orv_cleanup_full_in_range, CLEANUP_FULL)
CLEANUP_COMMAND(orv_toggle_list_type_in_range, CLEANUP_TOGGLE_LIST)
CLEANUP_COMMAND(orv_convert_list_indent_to_space_in_range, CLEANUP_LIST_INDENT_SPACE)
CLEANUP_COMMAND(orv_convert_list_indent_to_tab_in_range, CLEANUP_LIST_INDENT_TAB)
CLEANUP_COMMAND(orv_cleanup_html_in_range, CLEANUP_HTML_ENTITIES)
#undef CLEANUP_COMMAND
