// SPDX-License-Identifier: MIT
// TextBundle package: the note's Markdown with its picture and style-sheet
// references pointed at "assets/", the HTML an export wrote, an info.json
// description and the files themselves, as one zip archive in memory.
#pragma once

#include "processor/d_string.h"
#include "processor/token.h"

struct orv_engine;

// The archive (new DString) of the engine's last TextBundle export `html`;
// `directory` (may be NULL) is where the note's pictures are looked up. The inputs
// stay the caller's. Failures are reported through the engine's sink; the package
// still holds what could be added.
DString* textbundle_create(DString* html, orv_engine* e, const char* directory);
// The same archive written to `path`. False (with "path: reason") when it cannot be.
bool textbundle_write_wrapper(const char* path, DString* html, orv_engine* e,
                              const char* directory);

// The bundle unpacked: a folder at `path` (made when missing) holding the members
// of the archive. False when it cannot be written; the reason went to the sink.
bool textbundle_write_folder(const char* path, DString* html, orv_engine* e, const char* directory);

// New heap text of info.json (caller frees).
char* textbundle_info_json();

// Rewrites `markdown`, a copy of the engine's source, in place: every picture and
// style-sheet reference that the last export stored as an asset now names
// "assets/" and the stored name.
void sub_asset_paths(DString* markdown, orv_engine* e);
// The picture destinations and link definitions in `chain` and below it, rewritten
// in `markdown`. `*offset` carries the change in length of the copy so far: the
// tokens' offsets are those of the parsed text.
void traverse_for_images(token* chain, DString* markdown, orv_engine* e, long* offset);
