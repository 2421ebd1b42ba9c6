// SPDX-License-Identifier: MIT
// EPUB 3 package: the XHTML document an EPUB export wrote, wrapped with its
// container, package and navigation documents and the pictures and style sheets it
// refers to under "assets/", as one zip archive in memory.
#pragma once

#include "processor/d_string.h"

#include <string>
#include <vector>

struct orv_engine;
struct scratch_pad;

// The archive (new DString) of the engine's last EPUB export `xhtml`; `directory`
// (may be NULL) is where the note's pictures are looked up. The inputs stay the
// caller's. Failures are reported through the engine's sink; the package still
// holds what could be added.
DString* epub_create(DString* xhtml, orv_engine* e, const char* directory);
// The same archive written to `path`. False (with "path: reason") when it cannot be.
bool epub_write_wrapper(const char* path, DString* xhtml, orv_engine* e, const char* directory);

// Pieces of the package, each a new heap text (caller frees).
char* epub_mimetype();
char* epub_container_xml();
// A file the package carries beside its documents, as its manifest declares it.
struct epub_item {
    std::string href;       // relative to the package document
    const char* media_type; // a static text
};
char* epub_package_document(scratch_pad* scratch);
char* epub_package_document(scratch_pad* scratch, const std::vector<epub_item>& files);
char* epub_nav(orv_engine* e, scratch_pad* scratch);

// One list of the table of contents, with its nested lists, appended to `out`: the
// headers from `*header_index` on while their level is at least `min_level`;
// `*header_index` is left on the last header taken.
void epub_export_nav_entry(DString* out, const char* source, scratch_pad* scratch,
                           int* header_index, short min_level);
// The whole table of contents; the export state's label counter is left as it was.
void epub_export_nav(DString* out, orv_engine* e, scratch_pad* scratch);
