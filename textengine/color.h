// SPDX-License-Identifier: MIT
// Colours of the themes: four bytes red, green, blue, alpha, handled as one packed value
// with red in the low byte and alpha in the high byte. An alpha of 0 means "not set"
// wherever themes merge styles. Theme files write colours as "#" and hexadecimal digits.
#pragma once

#include <cstdint>

struct color {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};

inline uint32_t color_pack(color c) {
    return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16 | uint32_t(c.alpha) << 24;
}
inline color color_unpack(uint32_t v) {
    return color{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline bool color_is_set(uint32_t v) {
    return (v >> 24) != 0;
}

uint32_t color_black();
uint32_t color_white();
uint32_t color_clear();

// "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (any number of leading "#"); opaque black for
// any other length. Never fails; NULL reads as the empty text.
uint32_t color_from_hex(const char* text);
// New heap string "#RRGGBBAA" (upper-case digits); the caller frees it.
char* hex_from_color(uint32_t packed);
// One component from the text: width 2 reads two digits, width 1 one digit written twice.
uint8_t colorComponent(const char* text, int width);
// The unsigned 32-bit value of a hexadecimal text, after an optional "0x".
uint32_t xtoi(const char* text);
