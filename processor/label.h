// SPDX-License-Identifier: MIT
// The two text normalisations behind every lookup key of the processor. Both return
// a new heap string (caller frees), NULL for a NULL text or when allocation fails.
#pragma once

#include <cstddef>

// Label: ASCII letters lower-cased, digits and "-.:_" kept, multi-byte characters
// copied unchanged, everything else dropped. "My Header: Part 2!" -> "myheader:part2".
char* label_from_string(const char* str);

// Runs of blanks and line ends collapsed to one space (none at either end);
// optionally lower-cased (ASCII) and unescaped (backslashes dropped, "&amp;" -> "&").
char* clean_string(const char* str, bool lowercase, bool unescape);

// The same for the first `n` bytes of `text` (up to a NUL among them), read as if
// they had been copied into a string of their own: no byte after them is looked at.
char* label_from_bytes(const char* text, size_t n);
char* clean_bytes(const char* text, size_t n, bool lowercase, bool unescape);

// The same written into `out`, which has room for n + 1 bytes (neither normalisation
// makes a text longer): the length written, with a NUL after it. For records that hold
// their texts in their own block.
size_t label_into(char* out, const char* text, size_t n);
size_t clean_into(char* out, const char* text, size_t n, bool lowercase, bool unescape);
