// SPDX-License-Identifier: MIT
#include "textengine/color.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Converts colours between hexadecimal text and the packed value. color_from_hex lets the text's
// length choose one or two digits per component and reads each through colorComponent;
// hex_from_color unpacks and prints. Bad digits raise no error: they end the number or count as 0.
int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Digits read up to `limit` characters; stops at the first non-digit.
uint32_t read_digits(const char* text, size_t limit) {
    uint32_t value = 0;
    for (size_t i = 0; i < limit && text[i]; ++i) {
        int d = hex_digit(static_cast<unsigned char>(text[i]));
        if (d < 0) break;
        // Beyond eight digits the unsigned value wraps and keeps the last eight: "123456789" gives
        // 0x23456789.
        value = value * 16u + static_cast<uint32_t>(d);
    }
    return value;
}

} // namespace

uint32_t color_black() {
    return 0xFF000000u;
}
uint32_t color_white() {
    return 0xFFFFFFFFu;
}
uint32_t color_clear() {
    return 0x00FFFFFFu;
}

uint8_t colorComponent(const char* text, int width) {
    if (!text) return 0;
    if (text[0] == '0' && text[1] == 'x') return 0; // a bare "0x" prefix
    if (width == 1) {
        int d = hex_digit(static_cast<unsigned char>(text[0]));
        // Times 17 doubles the digit: "A" is 10, giving 170, or 0xAA.
        return d < 0 ? 0 : static_cast<uint8_t>(d * 17);
    }
    return static_cast<uint8_t>(read_digits(text, 2));
}

uint32_t xtoi(const char* text) {
    if (!text) return 0;
    if (text[0] == '0' && text[1] == 'x') text += 2;
    return read_digits(text, SIZE_MAX);
}

uint32_t color_from_hex(const char* text) {
    if (!text) return color_black();
    while (*text == '#')
        ++text;
    const size_t length = strlen(text);
    // Alpha starts at 255, so forms without an alpha part are opaque.
    color c{0, 0, 0, 255};
    switch (length) {
    case 3:
    case 4:
        c.red = colorComponent(text, 1);
        c.green = colorComponent(text + 1, 1);
        c.blue = colorComponent(text + 2, 1);
        if (length == 4) c.alpha = colorComponent(text + 3, 1);
        break;
    case 6:
    case 8:
        c.red = colorComponent(text, 2);
        c.green = colorComponent(text + 2, 2);
        c.blue = colorComponent(text + 4, 2);
        if (length == 8) c.alpha = colorComponent(text + 6, 2);
        break;
    default:
        return color_black();
    }
    return color_pack(c);
}

char* hex_from_color(uint32_t packed) {
    const color c = color_unpack(packed);
    // Ten bytes: "#", eight digits and the terminating NUL.
    char* out = static_cast<char*>(malloc(10));
    if (!out) return nullptr;
    snprintf(out, 10, "#%02X%02X%02X%02X", c.red, c.green, c.blue, c.alpha);
    return out;
}
