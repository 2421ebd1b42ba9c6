// SPDX-License-Identifier: MIT
// The Cleanup menu and the list commands: renumber lists, unwrap hard-wrapped
// paragraphs, align the metadata block, normalise pipe tables, turn typographic HTML
// entities and Unicode punctuation into ASCII, toggle a list between bulleted and
// enumerated, and set the blank after list markers. A command cleans a copy of the
// whole text with a parse of its own and replaces the span that changed in one edit;
// the selection handed in follows the edits and becomes the object's selection.
#pragma once

#include "processor/d_string.h"
#include "processor/orvelle.h"
#include "textengine/range.h"

#include <cstdint>

struct _Glyphwork;
struct token;

enum cleanup_kind : int {
    CLEANUP_LISTS = 1,
    CLEANUP_PARAGRAPHS = 2,
    CLEANUP_TYPOGRAPHY = 3,
    CLEANUP_METADATA = 4,
    CLEANUP_TABLES = 5,
    CLEANUP_FULL = 6,
    CLEANUP_TOGGLE_LIST = 7,
    CLEANUP_LIST_INDENT_SPACE = 8,
    CLEANUP_LIST_INDENT_TAB = 9,
    CLEANUP_HTML_ENTITIES = 10,
};

// Commands: (object, location, length, selection); the selection must not be NULL.
void orv_cleanup_lists_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                range* selection);
void orv_cleanup_paragraphs_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                     range* selection);
void orv_cleanup_typography_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                     range* selection);
void orv_cleanup_metadata_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                   range* selection);
void orv_cleanup_tables_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                 range* selection);
void orv_cleanup_full_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                               range* selection);
void orv_toggle_list_type_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                   range* selection);
void orv_convert_list_indent_to_space_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                               range* selection);
void orv_convert_list_indent_to_tab_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                                             range* selection);
void orv_cleanup_html_in_range(_Glyphwork* gw, uint64_t location, uint64_t length,
                               range* selection);

void orv_cleanup_core(_Glyphwork* gw, uint64_t location, uint64_t length, int kind,
                      range* selection);
// Cleans `copy` (the object's whole text) with the worker of `kind`: on success *r becomes
// the replaced span of the old text and *new_range the same span in `copy`; *new_range is
// the not-found range when nothing was done.
void orv_cleanup_dstring(_Glyphwork* gw, DString* copy, range* r, range* new_range,
                         range* selection, int kind);
// Renumbers every list of a whole text (the selection is a copy of the object's, dropped).
void orv_cleanup_list_dstring(_Glyphwork* gw, DString* text);

// Workers over an engine's text. Results: the replaced span of the old text (location
// all ones when there is nothing to do), its length afterwards, and the span's UTF-16
// location and length before the edits.

void orv_engine_cleanup_list(orv_engine* e, uint64_t location, uint64_t length,
                             uint64_t* replaced_location, uint64_t* replaced_length,
                             uint64_t* new_length, uint64_t* utf16_location, uint64_t* utf16_length,
                             range* selection);
void orv_engine_cleanup_paragraphs(orv_engine* e, uint64_t location, uint64_t length,
                                   uint64_t* replaced_location, uint64_t* replaced_length,
                                   uint64_t* new_length, uint64_t* utf16_location,
                                   uint64_t* utf16_length);
void orv_engine_cleanup_meta(orv_engine* e, uint64_t location, uint64_t length,
                             uint64_t* replaced_location, uint64_t* replaced_length,
                             uint64_t* new_length, uint64_t* utf16_location,
                             uint64_t* utf16_length);
void orv_engine_cleanup_tables(orv_engine* e, uint64_t location, uint64_t length,
                               uint64_t* replaced_location, uint64_t* replaced_length,
                               uint64_t* new_length, uint64_t* utf16_location,
                               uint64_t* utf16_length);
void orv_engine_cleanup_full(orv_engine* e, uint64_t location, uint64_t length,
                             uint64_t* replaced_location, uint64_t* replaced_length,
                             uint64_t* new_length, uint64_t* utf16_location, uint64_t* utf16_length,
                             range* selection);
void orv_engine_toggle_list_type(orv_engine* e, uint64_t location, uint64_t length,
                                 uint64_t* replaced_location, uint64_t* replaced_length,
                                 uint64_t* new_length, uint64_t* utf16_location,
                                 uint64_t* utf16_length, char bullet, range* selection);
void orv_engine_convert_list_indent(orv_engine* e, uint64_t location, uint64_t length,
                                    uint64_t* replaced_location, uint64_t* replaced_length,
                                    uint64_t* new_length, uint64_t* utf16_location,
                                    uint64_t* utf16_length, const char* blank, range* selection);
// Edit only inside [location, location + length) of the engine's text.
void orv_engine_cleanup_html_entities(orv_engine* e, uint64_t location, uint64_t length,
                                      uint64_t* new_length);
void orv_engine_cleanup_smart_typography(orv_engine* e, uint64_t location, uint64_t length,
                                         uint64_t* new_length);

// Parses the engine's whole text (the tree stays in the engine) and finds the first and
// last top-level blocks that meet the range; the replaced span runs from the first's
// start to the last's end. No such block: *first is NULL and the location all ones.
void token_range_of_interest(orv_engine* e, uint64_t location, uint64_t length, token** root,
                             token** first, token** last, uint64_t* replaced_location,
                             uint64_t* replaced_length, uint64_t* new_length,
                             uint64_t* utf16_location, uint64_t* utf16_length);
