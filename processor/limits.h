// SPDX-License-Identifier: MIT
// The processor's limits, each with its unit and the reason for it. A note is outside
// input: whatever its shape, a conversion must end, in bounded time and memory, and
// never overflow the native stack. The recursions these bound would otherwise go as
// deep as a note nests.
#pragma once

#include <cstddef>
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
// stays small (processor/token.h), and the sum of two offsets below this never wraps.
inline constexpr uint32_t kMaxTokenText = INT32_MAX;

// Bytes the references of one export may write: links and images with what their
// definitions hold, abbreviations with their expansions, glossary terms, footnotes,
// citations with their locators, and tables of contents. A fixed multiple of the note,
// plus a floor for short notes: short references to one long definition would
// otherwise write it once each, and a note of a few hundred kilobytes would become
// hundreds of megabytes of output, and as much memory.
// The multiple: the notes people write use at most about 5 bytes of it per byte of
// note in any format, and notes dense with links about 6.5. The floor lets a short
// note use one long definition many times: with nothing else in the note, a link of
// 1 KB at least 90 times, a picture of 10 KB written into the note 35 times, one of
// 100 KB 11 times. It bounds what a note of 10 KB gives the preview to render at
// every keystroke to about 350 KB.
inline constexpr size_t kExpansionPerSourceByte = 8;
inline constexpr size_t kExpansionFloor = size_t{256} << 10;

// Bytes from a transclusion marker's "{{" to its "}}" beyond which it is no marker.
inline constexpr size_t MAX_MARKER_NAME = 999;

// Nesting levels of transclusion: files including files.
inline constexpr size_t MAX_TRANSCLUDE_DEPTH = 1000;

// Bytes of the largest file a note may include. Far beyond any note a person writes;
// a bigger one is a log, a disk image or a mistake, and reading it whole would stall
// every keystroke's conversion.
inline constexpr size_t kMaxIncludedFile = size_t{16} << 20;

// Bytes all inclusions of one transclusion may add: twice what the note and the files
// it names hold, or a floor for small notes while that is more. A file included
// twice by each of twenty nested files would otherwise add a million copies of itself.
// The parser reads the note as one text, so what the inclusions add is held whole, beside
// the parse's own memory, while the note is parsed and written at every keystroke: a
// note whose files hold 10 KB in all converts within about 80 KB of its own (with eight
// times and a floor of 256 KB on top, 450 KB). The multiple counts every file named, so a
// note that includes each of its files up to twice never reaches it, and a book
// that includes its chapters once is far from it. The floor lets a short note include a
// small file many times: one of 1 KB about 16 times, one of 200 bytes about 75.
inline constexpr size_t kIncludedPerSourceByte = 2;
inline constexpr size_t kIncludedFloor = size_t{16} << 10;
