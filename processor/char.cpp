// SPDX-License-Identifier: MIT
#include "processor/char.h"

namespace {
// Keeps the top two bits: 0xA9 gives 0x80 and passes, 0xC3 gives 0xC0 and fails.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
} // namespace

bool char_is_windows_line_ending(const char* c) {
    if (!c) return false;
    if (*c == '\n') return c[-1] == '\r';
    if (*c == '\r') return c[1] == '\n';
    return false;
}

const char* utf8_check(const char* s) {
    if (!s) return nullptr;
    // Where plain char is signed, bytes from 0x80 up would compare as negative and pass for ASCII.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int trailing;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        // 0xC0 and 0xC1 could only spell code points below 0x80, an overlong form.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            if (lead == 0xE0) low = 0xA0;
            // ED A0 80 would be U+D800, the first surrogate.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0) low = 0x90;
            // F4 8F BF BF is U+10FFFF, the last code point.
            if (lead == 0xF4) high = 0x8F;
        } else {
            return reinterpret_cast<const char*>(p);
        }
        // A NUL is below `low`, so a sequence cut short returns here before p[2] is read.
        if (p[1] < low || p[1] > high) return reinterpret_cast<const char*>(p);
        for (int i = 2; i <= trailing; ++i) // stops at the NUL: it is no continuation byte
            if (!is_continuation(p[i])) return reinterpret_cast<const char*>(p);
        if (lead == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
            return reinterpret_cast<const char*>(p); // U+FFFE, U+FFFF
        p += trailing + 1;
    }
    return nullptr;
}
