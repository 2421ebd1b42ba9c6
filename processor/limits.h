// SPDX-License-Identifier: MIT
// The processor's limits, each with its unit and the reason for it. A note is outside
// input: whatever its shape, a conversion must end, in bounded time and memory, and
// never overflow the native stack. The recursions these bound would otherwise go as
// deep as a note nests.
#pragma once

#include <cstdint>

// Nesting levels of container re-parses (quotes, list items, indented blocks)
// beyond which a container's lines are left unparsed: each level is a parser and a
// few native stack frames.
inline constexpr unsigned short kMaxParseDepth = 1000;

// Nesting levels below which inline roles, pairing passes and the emphasis step stop
// descending into a token's children.
inline constexpr unsigned short kMaxInlineDepth = 1000;

// Nesting levels of token pairing inside pairs.
inline constexpr unsigned short kMaxPairingDepth = 1000;

// Nesting levels of token chains a writer writes; a chain deeper is not written.
inline constexpr short MAX_RECURSION_DEPTH = 1000;

// Bytes of a table's column alignment letters with their NUL: 47 columns carry an
// alignment of their own; later columns are read as 'n' (no alignment).
inline constexpr int TABLE_ALIGNMENT_CAPACITY = 48;

// Bytes of a text the tokenizer takes: token offsets are 32 bits wide so that a token
// fills one cache line, and the sum of two offsets below this never wraps.
inline constexpr uint32_t kMaxTokenText = INT32_MAX;
