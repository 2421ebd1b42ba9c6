// SPDX-License-Identifier: MIT
// The points where the engine hands work to the readers, writers and packagers of
// the other formats. Each returns false (and prints why on standard error) when
// the format's code is not part of this build; the tasks that add a writer,
// packager or reader wire it in here.
#pragma once

#include "processor/d_string.h"
#include "processor/orvelle.h"

class output_stream;

// Appends the export of the engine's parsed tree in `format` to `out`; with a
// `stream`, the writer may hand the output on as it goes (output_stream.h).
bool export_tree(DString* out, orv_engine* e, unsigned short format,
                 output_stream* stream = nullptr);

// Replaces an exported text by its package (EPUB, OpenDocument, TextBundle, ITMZ);
// formats without a package keep the text. `*out` may be replaced.
bool package_export(DString** out, orv_engine* e, unsigned short format, const char* directory);

// Writes a packaged format to `path`: EPUB, zipped TextBundle and ITMZ as a file,
// an unpacked TextBundle as a folder.
bool write_package_file(DString* exported, orv_engine* e, unsigned short format,
                        const char* directory, const char* path);

// Replaces the range of an OPML or ITMZ source by its Markdown.
bool read_foreign_source(orv_engine* e, size_t start, size_t len);

// Paths that transclusion of the engine's text would include.
stack* transclusion_manifest(orv_engine* e, const char* search_folder, const char* source_path);
