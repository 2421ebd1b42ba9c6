// SPDX-License-Identifier: MIT
#include "processor/export.h"

#include "processor/engine_state.h"

#include "processor/label.h"
#include "processor/links.h"
#include "processor/meta.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/table_rows.h"
#include "processor/writer_metadata.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Pops each note before freeing it, so the stack is left empty rather than holding dangling
// pointers. A null stack is accepted because the destructor also runs on a pad whose make_stack()
// calls failed.
void free_inline_notes(stack* notes) {
    if (!notes) return;
    while (notes->size)
        footnote_free(static_cast<footnote*>(stack_pop(notes)));
}

// Visits items from index 0 upward and leaves them on the stack, so the engine's lists survive for
// the next pad. A null list counts as empty.
template <class F> void for_each_item(stack* s, F f) {
    if (!s) return;
    for (size_t i = 0; i < s->size; ++i)
        f(s->item[i]);
}

} // namespace

scratch_pad::scratch_pad()
    : used_footnotes(make_stack()), inline_footnotes(make_stack()), used_citations(make_stack()),
      inline_citations(make_stack()), used_glossaries(make_stack()),
      inline_glossaries(make_stack()), used_abbreviations(make_stack()),
      inline_abbreviations(make_stack()), outline_stack(make_stack()) {}

// Only the inline stacks are drained here: the pad owns the notes on them. The used_* stacks are
// left undrained, so notes listed there are not freed through them. This body runs before the
// members are destroyed, so the stacks still exist while they are emptied.
scratch_pad::~scratch_pad() {
    free_inline_notes(inline_footnotes.get());
    free_inline_notes(inline_citations.get());
    free_inline_notes(inline_glossaries.get());
    free_inline_notes(inline_abbreviations.get());
}

// Returns a pad the caller must release, or null when the engine is null or an allocation checked
// here fails. The pad points into the engine's headers, links, notes and metadata instead of
// owning them, so the engine must outlive it.
scratch_pad* scratch_pad_new(orv_engine* e, short format) {
    if (!e) return nullptr;
    scratch_pad* s = new (std::nothrow) scratch_pad;
    if (!s) return nullptr;
    if (!s->used_footnotes || !s->inline_footnotes || !s->used_citations || !s->inline_citations ||
        !s->used_glossaries || !s->inline_glossaries || !s->used_abbreviations ||
        !s->inline_abbreviations || !s->outline_stack) {
        delete s;
        return nullptr;
    }
    s->extensions = e->extensions;
    s->output_format = format;
    s->language = e->language;
    s->quote_style = e->quote_language;
    s->header_list = e->header_stack;
    s->source_readable = e->source ? e->source->length : 0;
    s->ranges = e->ranges;
    // The row maker is built only when the tree needs it; failing to get one fails the whole pad.
    if (e->state && e->state->tree_holds_remade_rows) {
        s->remade_rows.reset(new (std::nothrow) row_maker(e));
        if (!s->remade_rows) {
            delete s;
            return nullptr;
        }
    }
    // The budget grows linearly with the source length; with no source it is just kExpansionFloor.
    s->expansion_left = kExpansionFloor + kExpansionPerSourceByte * s->source_readable;
    // Seeds are drawn in a fixed order so that a seeded generator repeats an export.
    if (e->state) s->engine_state = e->state;
    // A reference, so the draws below advance the engine's generator, and a second pad gets
    // different seeds. That is why epub_create overwrites label_seed after making its pad.
    orv_random& random = s->engine_state->random;
    // The remainder keeps a seed below 32000: a draw of 70001 gives 6001.
    if (e->extensions & EXT_RANDOM_FOOT) s->footnote_seed = random.next() % 32000;
    if (e->extensions & EXT_RANDOM_LABELS) s->label_seed = random.next() % 32000;

    if (e->link_stack) s->link_table.reserve(2 * e->link_stack->size); // two keys a link
    for_each_item(e->link_stack, [s](void* l) { store_link(s, static_cast<struct link*>(l)); });
    for_each_item(e->citation_stack,
                  [s](void* n) { store_citation(s, static_cast<footnote*>(n)); });
    for_each_item(e->footnote_stack,
                  [s](void* n) { store_footnote(s, static_cast<footnote*>(n)); });
    for_each_item(e->glossary_stack,
                  [s](void* n) { store_glossary(s, static_cast<footnote*>(n)); });
    for_each_item(e->abbreviation_stack,
                  [s](void* n) { store_abbreviation(s, static_cast<footnote*>(n)); });
    for_each_item(e->metadata_stack, [s](void* m) { store_metadata(s, static_cast<meta*>(m)); });
    return s;
}

void scratch_pad_free(scratch_pad* scratch) {
    delete scratch;
}

// Either key may be null and is then skipped; a link with neither is not entered at all.
void store_link(scratch_pad* scratch, struct link* l) {
    if (!scratch || !l) return;
    // The engine's link records outlive every pad made from it: their keys need no copy.
    if (l->clean_text) scratch->link_table.insert_borrowed(l->clean_text, l);
    if (l->label_id) scratch->link_table.insert_borrowed(l->label_id, l);
}

// Both keys lead to the same note, so a reference can match by its text or by its label.
void store_footnote(scratch_pad* scratch, footnote* note) {
    if (!scratch || !note) return;
    scratch->footnote_table.insert(note->clean_text, note);
    scratch->footnote_table.insert(note->label_id, note);
}

void store_citation(scratch_pad* scratch, footnote* note) {
    if (!scratch || !note) return;
    scratch->citation_table.insert(note->clean_text, note);
    scratch->citation_table.insert(note->label_id, note);
}

void store_glossary(scratch_pad* scratch, footnote* note) {
    if (!scratch || !note) return;
    scratch->glossary_table.insert(note->clean_text, note);
    scratch->glossary_table.insert(note->label_id, note);
}

// Unlike the other notes, an abbreviation is entered under its label only, so its clean_text finds
// nothing here.
void store_abbreviation(scratch_pad* scratch, footnote* note) {
    if (!scratch || !note) return;
    scratch->abbreviation_table.insert(note->label_id, note);
}

// The EPUB writer's metadata_value reads this table; a missing "title", for instance, makes it
// write "Untitled".
void store_metadata(scratch_pad* scratch, meta* m) {
    if (!scratch || !m) return;
    scratch->metadata_table.insert(m->key, m);
}
