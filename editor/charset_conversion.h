// SPDX-License-Identifier: MIT
// Strict conversion of bytes in a named character set to UTF-8, and the character-set
// detector's ranked guesses. Private to the decoder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace charset {

// The bytes as UTF-8, or nothing when the character set is unknown, a byte sequence is
// not valid in it, the bytes end inside a character, the text would start with a
// byte-order mark read in the wrong byte order, or it would hold a NUL character: the
// text engine and the diff library work on NUL-terminated text, so a NUL would silently
// cut the note short at its next save.
std::optional<std::string> toUtf8(std::string_view bytes, const char* charsetName);

struct Guess {
    std::string charsetName; // as the converter knows it ("ISO-8859-1", "UTF-16LE", …)
    int confidence;          // 0 to 100
};

// The statistical detector's guesses, most likely first; `declared` is the encoding the
// caller expects, which the detector weighs in.
std::vector<Guess> detect(std::string_view bytes, const char* declared);

// A second, independent detector's single answer; empty when it has none.
std::string secondOpinion(std::string_view bytes);

// Whether two names denote the same character set ("WINDOWS-1251", "windows-1251").
bool sameCharset(std::string_view a, std::string_view b);

} // namespace charset
