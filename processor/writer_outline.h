// SPDX-License-Identifier: MIT
// OPML and ITMZ writers: a note as an outline whose items nest as its headers do.
// Each item's text is a header's text and its note the Markdown source up to the
// next header; the text before the first header becomes a preamble item and the
// metadata a metadata item, so that the readers can rebuild the same Markdown.
// Only the document's own children are looked at, and the tree is only read: a
// header-list walk needs none of the writer driver's blank-line or nesting work.
#pragma once

#include "processor/d_string.h"
#include "processor/token.h"

struct orv_engine;
struct scratch_pad;

// The dispatch's writers: the whole outline of the tree at `root`.
void orv_export_opml(DString* out, const char* source, const token* root, scratch_pad* scratch);
void orv_export_itmz(DString* out, const char* source, const token* root, scratch_pad* scratch);

// The same starting from any chain: only the document token and headers write.
void orv_export_token_tree_opml(DString* out, const char* source, const token* first,
                                scratch_pad* scratch);
void orv_export_token_tree_itmz(DString* out, const char* source, const token* first,
                                scratch_pad* scratch);

// Attribute text: tab, line ends, quotes, "&", "<" and ">" as references. Bytes XML
// cannot carry (other control characters, invalid UTF-8) become U+FFFD, so that the
// document stays well-formed whatever the note holds.
void orv_print_source_opml(DString* out, const char* source, size_t start, size_t len);
void orv_print_source_itmz(DString* out, const char* source, size_t start, size_t len);

// A header's text, escaped: from its first child that is no ATX marker to its last
// child that is no blank, marker, underline or line end.
void orv_export_header_opml(DString* out, const char* source, const token* header);
void orv_export_header_itmz(DString* out, const char* source, const token* header);

// Standalone pieces of the two documents.
void orv_export_title_opml(DString* out, scratch_pad* scratch);    // head element, with a title
void orv_export_metadata_opml(DString* out, scratch_pad* scratch); // metadata outline
void orv_export_title_itmz(DString* out, scratch_pad* scratch);    // opens the root topic
void orv_export_metadata_itmz(DString* out, scratch_pad* scratch); // metadata topic
// A "uuid" attribute with a new random identifier, and one blank.
void print_uuid_itmz(DString* out);

// The map zipped: a new archive holding `xml` as "mapdata.xml".
DString* itmz_create(DString* xml, orv_engine* e);
// A fixed style element of the map format (new DString); the writer does not use it.
DString* itmz_style();
