// SPDX-License-Identifier: MIT
// The writer of each output format, as the export dispatch reaches it.
//
// A format writer appends the whole export of its format to the output. It is
// handed the note's source, the root token and the export state after the
// metadata settings were applied, so `scratch->extensions & EXT_COMPLETE`
// tells whether a complete document with head and foot is wanted. The family
// writers compose their own pieces:
//   HTML (also EPUB, TextBundle and HTML with assets): document start when
//     complete (always for EPUB and TextBundle), the token tree, the footnote,
//     glossary and citation lists, document end when complete (always for
//     EPUB and TextBundle);
//   LaTeX and Memoir: document start when complete, the token tree, the
//     citation list, document end when complete;
//   Beamer: LaTeX document start when complete, the token tree, the closing
//     of every open frame, the citation list, Beamer document end when complete;
//   OpenDocument (flat and zipped), OPML, ITMZ: the token tree.
#pragma once

#include "processor/d_string.h"
#include "processor/token.h"

struct scratch_pad;

// The tree is only read (see processor/writer_driver.h): a tree may be written twice,
// or by two writers, with the same output.
using format_writer = void (*)(DString* out, const char* source, const token* root,
                               scratch_pad* scratch);

struct export_route {
    const char* name;     // format name for messages
    format_writer writer; // NULL while the format has no writer
    short package_assets; // references rewritten to packaged assets
    short record_assets;  // image URLs recorded, written unchanged
    bool writes_nothing;  // the format's export is empty by design
};

// The route of an export_format code; NULL for unknown codes.
const export_route* export_route_for_format(short format);
