// SPDX-License-Identifier: MIT
// Source preparation run on a copy of a note before it is parsed: "{{file}}"
// markers replaced by the text of that file (recursively), and the values of
// the "orvheader" and "orvfooter" metadata keys put at the start of the body
// and at the end of the text.
#pragma once

#include "processor/d_string.h"
#include "processor/stack.h"

// Replaces the markers in place. search_folder: where relative names are
// found (NULL: nothing is transcluded unless the text has a "transclude base");
// source_path: the text's own file or NULL; format: an export_format code that
// resolves "name.*" markers; parsed: paths being included by outer levels
// (callers pass NULL; left as given); manifest: when given, receives a new heap
// copy of every path the text includes at any depth, once each (caller frees).
// A file is never included inside itself or one of its includers, under any
// spelling of its path; nesting stops at 1000 levels; only regular files are read,
// each at most once per call and none larger than 16 MiB; and all inclusions
// together add at most a fixed multiple of the note and the files it names (plus
// a floor), a message standing where they were cut.
void orv_transclude_source(DString* source, const char* search_folder, const char* source_path,
                           short format, stack* parsed, stack* manifest);

// The paths orv_transclude_source would add to `manifest` (with no includers given),
// without assembling the text: what the inclusions add is never held.
void list_transcluded_paths(DString* source, const char* search_folder, const char* source_path,
                            short format, stack* manifest);

void orv_prepend_orv_header(DString* source);
void orv_append_orv_footer(DString* source);
