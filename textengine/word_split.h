// SPDX-License-Identifier: MIT
// The words of a text for the completion lists: runs that start with a letter and go
// on with letters, apostrophes and hyphens, and single CJK characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// Byte lengths of the run that begins at `p` (0 when none); `end` bounds every read.
uint64_t scan_utf8_letter(const char* p, const char* end);     // one or more letters
uint64_t scan_utf8_intra_word(const char* p, const char* end); // a word run
uint64_t scan_utf8_cjk(const char* p, const char* end);        // one or more CJK characters

// Calls `word` with every word of the text in order; splitting stops at a NUL.
void split_completion_words(std::string_view text,
                            const std::function<void(std::string_view)>& word);
