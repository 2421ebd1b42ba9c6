// SPDX-License-Identifier: MIT
// Metadata as the writers see it: lookups through the export state and the
// keys that change how an export is made (header levels, language, quote
// style, LaTeX mode, bibliography). Every other key makes the export a
// complete document unless snippets were asked for.
#pragma once

struct orv_engine;
struct scratch_pad;
struct meta;

// The entry whose key equals the given key cleaned and lower-cased; NULL when absent.
meta* extract_meta_from_stack(scratch_pad* scratch, const char* key);
// The value (owned by the entry) for the key in label form; NULL when absent.
const char* extract_metadata(scratch_pad* scratch, const char* key);
void process_metadata_stack(orv_engine* e, scratch_pad* scratch);
