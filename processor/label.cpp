#include "processor/label.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

bool is_label_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '.' || c == ':' || c == '_';
}

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

char* heap_copy(const std::string& s) {
    auto* out = static_cast<char*>(malloc(s.size() + 1));
    if (out) memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // namespace

char* label_from_string(const char* str) {
    if (!str) return nullptr;
    std::string label;
    const auto* s = reinterpret_cast<const unsigned char*>(str);
    while (*s) {
        if (is_continuation(s[1])) {
            // A multi-byte character is kept as it is, letter case included.
            label += static_cast<char>(*s++);
            while (is_continuation(*s))
                label += static_cast<char>(*s++);
            continue;
        }
        if (is_label_char(*s)) label += static_cast<char>(ascii_lower(*s));
        ++s;
    }
    return heap_copy(label);
}

char* clean_string(const char* str, bool lowercase, bool unescape) {
    if (!str) return nullptr;
    std::string out;
    // The one character a run of blanks becomes, written once text follows it; runs
    // at either end of the text are dropped.
    char separator = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(str);
    while (*s) {
        const unsigned char c = *s;
        if (is_blank(c)) {
            if (!out.empty() && !separator) separator = ' ';
            ++s;
            continue;
        }
        if (!unescape && c == '\\' && (s[1] == '\n' || s[1] == '\r')) {
            // An escaped line end stays a line end, standing for its whole run.
            if (!out.empty()) separator = '\n';
            s += 2;
            continue;
        }
        if (unescape && c == '\\') { // dropped without ending a run of blanks
            ++s;
            continue;
        }
        if (separator) out += separator;
        separator = 0;
        if (unescape && strncmp(reinterpret_cast<const char*>(s), "&amp;", 5) == 0) {
            out += '&';
            s += 5;
            continue;
        }
        out += static_cast<char>(lowercase ? ascii_lower(c) : c);
        ++s;
    }
    return heap_copy(out);
}
