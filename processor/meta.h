// SPDX-License-Identifier: MIT
// One metadata entry of a note: normalised key, clean value, offset of the key.
#pragma once

#include <cstddef>
#include <memory>

struct meta {
    char* key;    // label of the key text: "Base Header Level" -> "baseheaderlevel"
    char* value;  // clean text of the value (blanks collapsed); NULL until set
    size_t start; // byte offset of the key in the source
};

// New entry whose key is the label of the source bytes [start, start + len),
// stopping early at a NUL. NULL when source is NULL or allocation fails.
meta* meta_new(const char* source, size_t start, size_t len);

// Replaces the value by the clean text of `value`; a NULL value is ignored.
void meta_set_value(meta* m, const char* value);

void meta_free(meta* m);

struct MetaDeleter {
    void operator()(meta* m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta, MetaDeleter>;
