// SPDX-License-Identifier: MIT
#include "processor/export_dispatch.h"

#include "processor/blank_runs.h"
#include "processor/export.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/ran_array.h"
#include "processor/writer_html.h"
#include "processor/writer_driver.h"
#include "processor/writer_latex.h"
#include "processor/writer_metadata.h"
#include "processor/writer_opendocument.h"
#include "processor/writer_outline.h"

#include <cstdio>

namespace {

// Writers are plugged in here as they are built. A format without one is
// reported as not available rather than exported as an empty text.
constexpr export_route routes[] = {
    /* EXPORT_HTML */ {"HTML", orv_export_html, 0, 0, false},
    /* EXPORT_EPUB */ {"EPUB", orv_export_html, 1, 0, false},
    /* EXPORT_LATEX */ {"LaTeX", orv_export_latex, 0, 0, false},
    /* EXPORT_BEAMER */ {"Beamer", orv_export_beamer, 0, 0, false},
    /* EXPORT_MEMOIR */ {"Memoir", orv_export_memoir, 0, 0, false},
    /* EXPORT_FODT */ {"flat OpenDocument", orv_export_opendocument, 0, 0, false},
    /* EXPORT_ODT */ {"OpenDocument", orv_export_opendocument, 1, 0, false},
    /* EXPORT_TEXTBUNDLE */ {"TextBundle", orv_export_html, 1, 0, false},
    /* EXPORT_TEXTBUNDLE_ZIP */ {"TextBundle", orv_export_html, 1, 0, false},
    /* EXPORT_OPML */ {"OPML", orv_export_opml, 0, 0, false},
    /* EXPORT_ITMZ */ {"ITMZ", orv_export_itmz, 0, 0, false},
    /* EXPORT_ORV_SOURCE */ {"Markdown source", nullptr, 0, 0, true},
    /* EXPORT_HTML_ASSETS */ {"HTML", orv_export_html, 0, 1, false},
};

static_assert(sizeof routes / sizeof routes[0] == EXPORT_HTML_ASSETS + 1);

// The engine keeps the export's assets as a list in the order they were met.
void hand_over_assets(orv_engine* e, scratch_pad* scratch) {
    asset_list_free(e->asset_hash);
    e->asset_hash = nullptr;
    asset** tail = &e->asset_hash;
    for (auto& entry : scratch->asset_table) {
        asset* a = entry.value.release();
        a->next = nullptr;
        *tail = a;
        tail = &a->next;
    }
    scratch->asset_table.clear();
}

// The engine's list of CriticMarkup holds what the last export that lists it wrote.
void hand_over_critic_list(orv_engine* e, const scratch_pad* scratch) {
    if (!e->critic_stack) return;
    e->critic_stack->size = 0;
    for (const token* t : scratch->critic_list)
        stack_push(e->critic_stack, const_cast<token*>(t)); // the engine's own tree
}

} // namespace

void orv_engine_finish_parse(orv_engine* e) {
    if (!e || e->parse_finished) return;
    process_definition_stack(e);
    process_header_stack(e);
    process_table_stack(e);
    if (!(e->extensions & EXT_COMPATIBILITY)) identify_global_search_terms(e);
    e->parse_finished = 1;
}

const export_route* export_route_for_format(short format) {
    if (format < 0 || format > EXPORT_HTML_ASSETS) return nullptr;
    return &routes[format];
}

bool orv_engine_export_token_tree(DString* out, orv_engine* e, short format,
                                  output_stream* stream) {
    if (!out || !e || !e->source) return false;
    const char* source = e->source->text;

    orv_engine_finish_parse(e);
    if (e->state && e->state->tree_holds_blank_runs) hand_blank_runs_to_html_writer(e);
    // A note's number is its place among the notes this export uses.
    for (stack* notes :
         {e->abbreviation_stack, e->citation_stack, e->footnote_stack, e->glossary_stack})
        for (size_t i = 0; notes && i < notes->size; ++i)
            static_cast<footnote*>(stack_peek_index(notes, i))->number = -1;

    if (e->ranges) e->ranges->clear();
    // Each export obfuscates e-mail addresses as a fresh engine does: a note written
    // twice is written alike.
    if (e->state && e->state->coin) *e->state->coin = ran_state{};
    ScratchPadPtr scratch(scratch_pad_new(e, format));
    if (!scratch) return false;
    scratch->stream = stream;
    process_metadata_stack(e, scratch.get());

    bool written = false;
    const export_route* route = export_route_for_format(format);
    if (!route) {
        scratch->engine_state->report("Unknown export format: %d\n", format);
    } else {
        scratch->package_assets = route->package_assets;
        scratch->record_assets = route->record_assets;
        if (format == EXPORT_HTML_ASSETS) scratch->output_format = EXPORT_HTML;
        // Metadata may have switched a LaTeX export to Beamer or Memoir.
        const export_route* writer_route = export_route_for_format(scratch->output_format);
        if (format == EXPORT_HTML_ASSETS) writer_route = route;
        if (writer_route->writes_nothing) {
            written = true;
        } else if (!writer_route->writer) {
            scratch->engine_state->report(
                "Export to %s is not available: no writer for format %d\n", writer_route->name,
                scratch->output_format);
        } else {
            writer_route->writer(out, source, e->root, scratch.get());
            written = true;
            if (writer_route->writer == orv_export_html) hand_over_critic_list(e, scratch.get());
        }
    }

    hand_over_assets(e, scratch.get());
    e->random_seed_base_labels = static_cast<uint32_t>(scratch->label_seed);
    return written;
}
