// SPDX-License-Identifier: MIT
#include "tools/orv-convert/text_check.h"

// Finds the first byte in a text that is a NUL, or the first that starts an invalid UTF-8
// sequence, and gives nullopt when there is none. Offsets count from the start of the view passed
// in, so anything removed beforehand is not included.
std::optional<size_t> first_nul(std::string_view text) {
    const size_t at = text.find('\0');
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::optional<size_t> first_invalid_utf8(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;  // overlong
            if (lead == 0xED) high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;  // overlong
            if (lead == 0xF4) high = 0x8F; // past U+10FFFF
        } else {
            return i;
        }
        // Must come before the continuation bytes are read: "a\xE6\x9D" needs 3 bytes from offset
        // 1 but has 2, so 1 is returned.
        if (length > text.size() - i) return i;
        // Only the second byte can have a narrowed range; later ones take the full 0x80 to 0xBF.
        if (byte(i + 1) < low || byte(i + 1) > high) return i;
        for (size_t k = 2; k < length; ++k)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return i;
        i += length;
    }
    return std::nullopt;
}
