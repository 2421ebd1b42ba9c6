// SPDX-License-Identifier: MIT
// The text of a code block in as few tokens as its writers need.
#pragma once

struct token;

// Joins each run of the code block's own leaf tokens that lie next to each other in
// the source and that every writer writes in code as their source bytes, escaped
// byte by byte, into one TEXT token, and frees the others: code makes a token for
// every few bytes, which no later stage reads apart. Tokens a writer treats on their
// own in code (line ends, tabs, markup characters, escapes, fences, list markers)
// and the lines kept whole (fences) stay as they are. Only for a tree that no one
// reads but the writers: the editor styles some code tokens by type.
void join_code_text(token* block);
