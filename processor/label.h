// The two text normalisations behind every lookup key of the processor. Both return
// a new heap string (caller frees), NULL for a NULL text or when allocation fails.
#pragma once

// Label: ASCII letters lower-cased, digits and "-.:_" kept, multi-byte characters
// copied unchanged, everything else dropped. "My Header: Part 2!" -> "myheader:part2".
char* label_from_string(const char* str);

// Runs of blanks and line ends collapsed to one space (none at either end);
// optionally lower-cased (ASCII) and unescaped (backslashes dropped, "&amp;" -> "&").
char* clean_string(const char* str, bool lowercase, bool unescape);
