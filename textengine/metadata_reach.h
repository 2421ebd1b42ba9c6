// SPDX-License-Identifier: MIT
// Metadata is read from a text's first line on, up to its first blank line, when that
// line is a metadata line or a line of dashes: until the blank line every line of the
// form of a metadata line is one, whatever blocks stand between (a line of dashes first
// opens it whatever the line after it is). What a block there is then depends on the
// text's first line and on every line before it, and an edit there may change what the
// blocks after it are, up to the blank line. Whatever parses or styles again only the
// blocks around an edit must reach back to the text's start, and on to the blank line.
#pragma once

struct token;

// Whether `block`, the first block of a text with bytes, opens metadata so.
bool opens_metadata(const token* block);

// The first block of `block`'s chain (a text's top-level blocks) when metadata opened
// there runs on over `block`, else NULL: no blank line lies among the blocks up to and
// including it, and the first of them with bytes opens metadata. Blocks of no bytes are
// passed over; NULL for NULL. Walks back only to the first blank line.
token* leading_metadata_over(token* block);
