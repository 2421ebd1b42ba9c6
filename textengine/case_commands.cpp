// SPDX-License-Identifier: MIT
#include "textengine/case_commands.h"

#include "processor/token.h"
#include "textengine/case_engine.h"
#include "textengine/command_edits.h"
#include "textengine/command_parse.h"
#include "textengine/glyphwork.h"
#include "textengine/inline_commands.h"
#include "textengine/replace_batch.h"
#include "textengine/undo.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

void map_ascii(DString* buffer, uint64_t offset, uint64_t length, bool upper) {
    for (uint64_t j = offset; j < offset + length && j < buffer->length; ++j) {
        const char c = buffer->text[j];
        if (upper && c >= 'a' && c <= 'z') buffer->text[j] = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') buffer->text[j] = static_cast<char>(c - 'A' + 'a');
    }
}

// The range's text with the prose of its fragments changed. Upper and lower case keep
// every byte's place and change the buffer in place; title and sentence case may change
// lengths, so the new text is put together in one pass over the fragments in text order,
// each changed alone.
void change_fragments(DString* buffer, const char* text, uint64_t location, stack* fragments,
                      uint16_t kind) {
    if (kind == CASE_CHANGE_LOWER || kind == CASE_CHANGE_UPPER) {
        for (size_t k = 0; k < fragments->size; ++k) {
            auto* f = static_cast<token*>(fragments->item[k]);
            if (fragment_is_empty(f) || f->start < location) continue;
            const uint64_t o = f->start - location;
            if (o > buffer->length || f->len > buffer->length - o) continue;
            map_ascii(buffer, o, f->len, kind == CASE_CHANGE_UPPER);
        }
        return;
    }
    std::string out;
    out.reserve(buffer->length + buffer->length / 16);
    uint64_t done = 0; // bytes of the buffer taken so far
    for (size_t k = 0; k < fragments->size; ++k) {
        auto* f = static_cast<token*>(fragments->item[k]);
        if (fragment_is_empty(f) || f->start < location) continue;
        const uint64_t o = f->start - location;
        if (o < done || o > buffer->length || f->len > buffer->length - o) continue;
        CStringPtr changed(kind == CASE_CHANGE_SENTENCE
                               ? sentence_case_string_len(text + f->start, f->len)
                               : title_case_string_len(text + f->start, f->len));
        if (!changed) continue;
        out.append(buffer->text + done, o - done);
        out += changed.get();
        done = o + f->len;
    }
    if (done == 0 && out.empty()) return;
    out.append(buffer->text + done, buffer->length - done);
    buffer->length = 0;
    buffer->text[0] = '\0';
    d_string_append_c_array(buffer, out.data(), out.size());
}

} // namespace

void case_change_core(_Glyphwork* gw, uint16_t kind) {
    if (!gw) return;
    if (!(gw->options & GLYPH_COMMANDS)) {
        gw_flag_action_halted(gw);
        return;
    }
    if (!range_stack_validate(gw->selections, gw_length(gw))) return;
    // One parse of the text as it was serves every range: the ranges are edited from
    // the last to the first, so a range's offsets are still those of the parse. It is of
    // a copy, which the edits leave as it was; the object keeps it for the next command.
    KeptCommandParse* kept = gw_kept_command_parse(gw);
    orv_engine* engine = kept ? kept->current(gw) : nullptr;
    if (!engine) return;
    const DString* copy = orv_engine_d_string(engine);

    CommandEdits command(gw);
    UndoStep step(gw); // every range's change is one
    const uint64_t count = gw->selections->count;
    DStringPtr buffer = make_d_string("");
    std::vector<int64_t> deltas(count);
    ReplaceBatch batch(gw, count);
    // One stack for every range's fragments, emptied for the next.
    FragmentStackPtr fragments(stack_new(0));
    for (uint64_t i = count; i-- > 0;) {
        const range r = gw->selections->items[i];
        if (i > 0) kept->warm(gw->selections->items[i - 1].location);
        orv_fragment_stack_clear(fragments.get());
        if (token* block = kept->blockAt(r.location))
            parse_tokens_for_fragments(block, fragments.get(), copy->text, r.location, r.length);
        buffer->length = 0;
        buffer->text[0] = '\0';
        d_string_append_c_array(buffer.get(), copy->text + r.location, r.length);
        change_fragments(buffer.get(), copy->text, r.location, fragments.get(), kind);

        const uint64_t before = gw_batched_length(gw);
        range left = gw_replace(gw, r.location, r.length, buffer->text, buffer->length);
        // The caret after the changed text; with change tracking, where the tracking put
        // it, after the markup rather than inside the text it wraps.
        if (!range_is_not_found(left)) gw->selection = left;
        gw_load_results_into_index(gw, i);
        deltas[i] = static_cast<int64_t>(gw_batched_length(gw) - before);
    }
    gw_flush_replace_batch(gw);
    gw_adjust_ranges_for_deltas(gw, deltas.data(), count);
    gw_merge_modification_ranges(gw, count);
}

void gw_lower_case_selections(_Glyphwork* gw) {
    case_change_core(gw, CASE_CHANGE_LOWER);
}
void gw_sentence_case_selections(_Glyphwork* gw) {
    case_change_core(gw, CASE_CHANGE_SENTENCE);
}
void gw_title_case_selections(_Glyphwork* gw) {
    case_change_core(gw, CASE_CHANGE_TITLE);
}
void gw_upper_case_selections(_Glyphwork* gw) {
    case_change_core(gw, CASE_CHANGE_UPPER);
}
