// SPDX-License-Identifier: MIT
// A line that opens an HTML comment ("<!--") is an HTML block only while the comment
// closes, and a comment runs on over lines, and over blocks, up to its "-->": an edit
// after such an opening may settle what the opening's block is, however many blocks
// before the edit it lies. Whatever parses or styles again only the blocks around an
// edit must reach back to it.
#pragma once

#include <cstddef>
#include <string_view>

// The first place in `text` before `at` where a comment opens that may run on to `at`,
// or npos. A comment holds no '>' and no NUL, and each line end in it is followed by a
// comment character, so no opening before a '>', a NUL or a blank line reaches past it.
// An opening cut off by `at` counts: the text from `at` on may complete it.
size_t comment_opening_reaching(std::string_view text, size_t at);
