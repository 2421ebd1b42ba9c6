// SPDX-License-Identifier: MIT
// The text of a code block in as few tokens as its writers need.
#pragma once

struct token;

// The writers a tree's code is joined for.
enum class code_writers {
    every, // any format's
    html,  // the HTML writer's alone, which treats fewer tokens apart
};

// Joins each run of the code block's own leaf tokens that lie next to each other in
// the source and that the writers write in code as their source bytes, escaped byte
// by byte, into one TEXT token, and frees the others: code makes a token for every
// few bytes, which no later stage reads apart. Tokens a writer treats on their own in
// code (for some formats line ends and tabs; markup characters, escapes, fences, list
// markers) and the lines kept whole (fences) stay as they are. Only for a tree that
// no one reads but those writers: the editor styles some code tokens by type.
void join_code_text(token* block, code_writers writers);
