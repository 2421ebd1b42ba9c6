// SPDX-License-Identifier: MIT
// What in a note's bytes deserves a warning: the processor still converts it, but the
// result may not be what the writer of the note meant.
#pragma once

#include <optional>
#include <string_view>

// Offset of the first NUL byte.
std::optional<size_t> first_nul(std::string_view text);

// Offset of the first byte that does not begin or continue a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF included).
std::optional<size_t> first_invalid_utf8(std::string_view text);
